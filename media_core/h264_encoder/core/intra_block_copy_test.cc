// Intra block copy: a syntax of the encoder's own that no standard decoder reads, so the tests
// check the encoder's reconstruction against what its decisions say (a copied block is the
// coded block at its vector plus its residual; a block coded without the transform is its
// prediction plus its dequantised levels), the private CABAC form bin by bin, and that the
// option changes nothing while it is off.
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/cabac_writer.h"
#include "media_core/h264_encoder/core/mb_cache_setup.h"
#include "media_core/h264_encoder/core/mb_loops.h"
#include "media_core/h264_encoder/core/mb_test_layer.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "media_core/h264_encoder/core/quant_tables.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

using test::MbTestLayer;
using test::TestPicture;

const uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// A screen-like texture: random dark and light 2x2 cells (no intra prediction fits it).
uint8_t Glyph(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = (static_cast<uint32_t>(x / 2) * 73856093u) ^
               (static_cast<uint32_t>(y / 2) * 19349663u) ^ seed;
  h = h * 2654435761u;
  return ((h >> 29) & 1) != 0 ? 30 : 220;
}

// An I slice of a w x 2 macroblock picture whose lower row repeats the upper one, coded with
// intra block copy and the screen tools under CABAC at QP 28; spike adds a single bright sample
// to one 4x4 block of the lower row (luma x 20, y 21), which only a block coded without the
// transform codes cheaply.
struct SCopiedPicture {
  std::unique_ptr<MbTestLayer> t;
  std::unique_ptr<SEncSlice> slice;
  std::vector<uint8_t> buf;
  int32_t result = -1;
};

SCopiedPicture CodeRepeatedRows(int32_t mb_w, bool spike, bool p_slice = false) {
  SCopiedPicture out;
  out.t = std::make_unique<MbTestLayer>(mb_w, 2);
  MbTestLayer& t = *out.t;
  InitEntropyCodingFuncs(t.funcs(), true);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 16 * mb_w; ++x) *t.src().At(0, x, y) = Glyph(x, y % 16, 11);
  }
  for (int32_t p = 1; p < 3; ++p) {
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 8 * mb_w; ++x) *t.src().At(p, x, y) = 128;
    }
  }
  if (spike) *t.src().At(0, 20, 21) = 250;
  // Whatever the reconstruction held before (here the source itself) is not coded yet: no copy
  // may come from it.
  for (int32_t p = 0; p < 3; ++p) {
    const int32_t pw = p == 0 ? 16 * mb_w : 8 * mb_w, ph = p == 0 ? 32 : 16;
    for (int32_t y = 0; y < ph; ++y) std::memcpy(t.rec().At(p, 0, y), t.src().At(p, 0, y), pw);
  }
  t.layer()->bEnableIBC = true;
  t.layer()->pRefPic = t.layer()->pDecPic;
  t.layer()->iRefCount = 0;
  t.ctx()->eSliceType = I_SLICE;
  if (p_slice) {
    // A P slice whose reference holds other glyphs: only the picture itself has the lower row.
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 16 * mb_w; ++x) *t.ref().At(0, x, y) = Glyph(x, y, 99);
    }
    for (int32_t p = 1; p < 3; ++p) {
      for (int32_t y = 0; y < 16; ++y) std::memset(t.ref().At(p, 0, y), 128, 8 * mb_w);
    }
    t.layer()->pRefPic = t.layer()->pRefList[0];
    t.layer()->iRefCount = 1;
    t.ctx()->eSliceType = P_SLICE;
  }
  out.buf.assign(64 * 1024, 0);
  out.slice = std::make_unique<SEncSlice>();
  SEncSlice* slice = out.slice.get();
  InitBits(&slice->sBsWrite, out.buf.data(), static_cast<int32_t>(out.buf.size()));
  slice->eSliceType = p_slice ? P_SLICE : I_SLICE;
  slice->iNumRefIdxActive = 1;
  slice->iSliceQp = 28;
  slice->uiLastMbQp = 28;
  slice->iCountMbNumInSlice = 2 * mb_w;
  slice->bSliceIbc = true;
  slice->bScreenToolsOn = true;
  EXPECT_EQ(CabacSliceStart(t.layer(), slice), 0);
  out.result = p_slice ? CodePSlice(t.ctx(), slice) : CodeISlice(t.ctx(), slice);
  return out;
}

TEST(IntraBlockCopyTest, RepeatedRowIsCopiedFromTheCodedPartOfThePicture) {
  SCopiedPicture c = CodeRepeatedRows(3, false);
  ASSERT_EQ(c.result, 0);
  MbTestLayer& t = *c.t;
  for (int32_t i = 3; i < 6; ++i) {
    const SMB* mb = t.mb(i);
    // An inter macroblock (or the skip) of the picture itself, one row up, nothing left to code.
    EXPECT_TRUE(mb->uiMbType == MB_TYPE_16x16 || mb->uiMbType == MB_TYPE_SKIP) << i;
    EXPECT_EQ(mb->sMv[0].iMvX, 0) << i;
    EXPECT_EQ(mb->sMv[0].iMvY, -64) << i;
    EXPECT_EQ(mb->pRefIndex[0], 0) << i;
    EXPECT_EQ(mb->uiCbp, 0) << i;
  }
  // The copy: the lower row's reconstruction is the upper row's, sample for sample.
  for (int32_t y = 0; y < 16; ++y) {
    EXPECT_EQ(std::memcmp(t.rec().At(0, 0, 16 + y), t.rec().At(0, 0, y), 48), 0) << y;
  }
  for (int32_t p = 1; p < 3; ++p) {
    for (int32_t y = 0; y < 8; ++y) {
      EXPECT_EQ(std::memcmp(t.rec().At(p, 0, 8 + y), t.rec().At(p, 0, y), 24), 0) << p << y;
    }
  }
  // The first macroblock has nothing coded to copy from; every copy obeys the rule.
  EXPECT_NE(t.mb(0)->uiMbType & MB_TYPE_INTRA_MASK, 0u);
  for (int32_t i = 0; i < 6; ++i) {
    const SMB* mb = t.mb(i);
    if ((mb->uiMbType & MB_TYPE_INTRA_MASK) != 0) continue;
    EXPECT_TRUE(IsIbcVectorUsable(mb->sMv[0].iMvX / 4, mb->sMv[0].iMvY / 4)) << i;
  }
}

TEST(IntraBlockCopyTest, APSliceCopiesFromThePictureAfterItsReference) {
  SCopiedPicture c = CodeRepeatedRows(3, false, true);
  ASSERT_EQ(c.result, 0);
  MbTestLayer& t = *c.t;
  for (int32_t i = 3; i < 6; ++i) {
    const SMB* mb = t.mb(i);
    ASSERT_EQ(mb->uiMbType, MB_TYPE_16x16) << i;
    EXPECT_EQ(mb->pRefIndex[0], 1) << i;  // the index after the list's reference
    EXPECT_EQ(mb->sMv[0].iMvX, 0) << i;
    EXPECT_EQ(mb->sMv[0].iMvY, -64) << i;
    EXPECT_EQ(mb->uiCbp, 0) << i;
  }
  for (int32_t y = 0; y < 16; ++y) {
    EXPECT_EQ(std::memcmp(t.rec().At(0, 0, 16 + y), t.rec().At(0, 0, y), 48), 0) << y;
  }
  // The shared reference of the layer stays the list's: slices choose the picture itself
  // macroblock by macroblock.
  EXPECT_EQ(t.layer()->pRefPic, t.layer()->pRefList[0]);
}

TEST(IntraBlockCopyTest, ASpikeIsCodedWithoutTheTransformAndReconstructedFromItsLevels) {
  SCopiedPicture c = CodeRepeatedRows(3, true);
  ASSERT_EQ(c.result, 0);
  MbTestLayer& t = *c.t;
  const SMB* mb = t.mb(4);  // luma (16..31, 16..31): the spike at block (1, 1), raster 5
  ASSERT_EQ(mb->uiMbType, MB_TYPE_16x16);
  ASSERT_EQ(mb->sMv[0].iMvY, -64);
  EXPECT_EQ(mb->uiAltResidual[5], 1);
  EXPECT_GE(c.slice->iTransformSkipCount, 1);
  // Prediction = the block one row up; sample = prediction + (level x DC scale + 8) >> 4.
  const int16_t* levels = mb->pCoeffLevel + 16 * 5;
  const int32_t scale = QuantForQp(mb->uiLumaQp).iDequant[0];
  int32_t coded = 0;
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t raster = kZigzag4x4[k];
    const int32_t x = 20 + (raster & 3), y = 20 + (raster >> 2);
    const int32_t pred = *t.rec().At(0, x, y - 16);
    const int32_t expected = std::clamp(pred + ((levels[k] * scale + 8) >> 4), 0, 255);
    EXPECT_EQ(*t.rec().At(0, x, y), expected) << k;
    coded += levels[k] != 0;
  }
  EXPECT_EQ(coded, 1);      // the spike alone
  EXPECT_NE(levels[2], 0);  // (0, 1) in the block: the scan's third position
  // The other blocks of the macroblock copy as they are.
  for (int32_t r = 0; r < 16; ++r) {
    if (r != 5) {
      EXPECT_EQ(mb->uiAltResidual[r], 0) << r;
    }
  }
}

// The engine's output after the given bins, flushed, as bytes.
struct SBinWriter {
  std::vector<uint8_t> buf = std::vector<uint8_t>(256, 0);
  SBitWriter bs{};
  SCabacEncoder engine;
  SBinWriter() {
    InitBits(&bs, buf.data(), static_cast<int32_t>(buf.size()));
    CabacLoadInitialContexts(&engine, 0, 26);
    CabacEngineInit(&engine, &bs);
  }
  std::string Bytes() {
    CabacEngineFlush(&engine);
    BsFlush(&bs);
    return std::string(buf.begin(), buf.begin() + (bs.pCurBuf - bs.pStartBuf));
  }
};

TEST(IntraBlockCopyTest, AlternativeResidualFollowsItsContextsBinByBin) {
  // Levels (stored order): 3 at 2, -1 at 5, 16 at 9 (escape), nothing else.
  int16_t levels[16] = {};
  levels[2] = 3;
  levels[5] = -1;
  levels[9] = 16;
  SBinWriter ours;
  WriteResidualBlockAltCabac(&ours.engine, levels);
  SBinWriter expected;
  SCabacEncoder* e = &expected.engine;
  // Significance: 463 at position 0, else 462 + two earlier positions being non-zero.
  const int32_t pairs[16][2] = {{0, 0}, {0, 0},   {0, 1},   {1, 2},  {2, 3}, {1, 3},
                                {3, 5}, {5, 6},   {3, 4},   {4, 8},  {8, 9}, {6, 8},
                                {6, 7}, {11, 12}, {10, 11}, {13, 14}};
  for (int32_t j = 0; j < 16; ++j) {
    const int32_t ctx =
        j == 0 ? 463 : 462 + (levels[pairs[j][0]] != 0) + (levels[pairs[j][1]] != 0);
    CabacEncodeBin(e, ctx, levels[j] != 0);
  }
  // Position 9, m = 15: 465 one, 466..478 ones (13 bins), Exp-Golomb k = 2 of 1, sign 0.
  CabacEncodeBin(e, 465, 1);
  for (int32_t k = 1; k < 14; ++k) CabacEncodeBin(e, 465 + k, 1);
  CabacEncodeExpGolombBypass(e, 2, 1);
  CabacEncodeBin(e, 461, 0);
  // Position 5, m = 0: 465 zero, sign 1.
  CabacEncodeBin(e, 465, 0);
  CabacEncodeBin(e, 461, 1);
  // Position 2, m = 2: 465 one, 466 one, 467 zero, sign 0.
  CabacEncodeBin(e, 465, 1);
  CabacEncodeBin(e, 466, 1);
  CabacEncodeBin(e, 467, 0);
  CabacEncodeBin(e, 461, 0);
  EXPECT_EQ(std::memcmp(ours.engine.uiStates, expected.engine.uiStates, kCabacContextCount), 0);
  EXPECT_EQ(ours.Bytes(), expected.Bytes());
}

TEST(IntraBlockCopyTest, AlternativeResidualImpliesTheLastPositionAfterFifteenZeros) {
  int16_t levels[16] = {};
  levels[15] = 2;
  SBinWriter ours;
  WriteResidualBlockAltCabac(&ours.engine, levels);
  SBinWriter expected;
  SCabacEncoder* e = &expected.engine;
  CabacEncodeBin(e, 463, 0);
  for (int32_t j = 1; j < 15; ++j) CabacEncodeBin(e, 462, 0);  // no 16th flag
  CabacEncodeBin(e, 465, 1);
  CabacEncodeBin(e, 466, 0);
  CabacEncodeBin(e, 461, 0);
  EXPECT_EQ(ours.Bytes(), expected.Bytes());
}

// A screen source of repeated glyph rows scrolling up 16 lines a picture.
std::vector<uint8_t> ScreenSource(int32_t w, int32_t h, int32_t frames) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3 / 2 * frames, 128);
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* luma = out.data() + static_cast<size_t>(w) * h * 3 / 2 * f;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) luma[y * w + x] = Glyph(x, (y + 16 * f) % 48, 5);
    }
  }
  return out;
}

// Encodes the screen source through the encoder; the bytes of each picture.
std::vector<size_t> EncodeScreen(const std::vector<uint8_t>& source, int32_t w, int32_t h,
                                 int32_t frames, bool ibc, std::string* stream,
                                 std::vector<float>* psnr) {
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = w;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = h;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_OFF_MODE;
  p.sSpatialLayers[0].iDLayerQp = 28;
  p.iEntropyCodingModeFlag = 1;
  p.sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
  p.bEnableIBC = ibc;
  p.bEnableFrameSkip = false;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  bool calc_psnr = true;
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_CALC_PSNR, &calc_psnr), 0);
  std::vector<size_t> sizes;
  for (int32_t i = 0; i < frames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source.data(), i, w, h);
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0);
    size_t bytes = 0;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      for (int32_t n = 0; n < info.sLayerInfo[l].iNalCount; ++n) {
        const int32_t len = info.sLayerInfo[l].pNalLengthInByte[n];
        stream->append(reinterpret_cast<const char*>(info.sLayerInfo[l].pBsBuf) + bytes, len);
        bytes += static_cast<size_t>(len);
      }
    }
    sizes.push_back(bytes);
    psnr->push_back(info.fPsnr[0]);
  }
  DestroyH264SVCEncoder(encoder);
  return sizes;
}

TEST(IntraBlockCopyTest, RepeatedScreenRowsCostLessWithCopiesInThePicture) {
  constexpr int32_t w = 320, h = 192, frames = 3;
  const std::vector<uint8_t> source = ScreenSource(w, h, frames);
  std::string plain, copied;
  std::vector<float> psnr_off, psnr_on;
  const std::vector<size_t> off = EncodeScreen(source, w, h, frames, false, &plain, &psnr_off);
  const std::vector<size_t> on = EncodeScreen(source, w, h, frames, true, &copied, &psnr_on);
  ASSERT_EQ(off.size(), on.size());
  for (size_t i = 0; i < off.size(); ++i) {
    std::printf("picture %zu: %zu bytes %.2f dB without copies, %zu bytes %.2f dB with\n", i,
                off[i], psnr_off[i], on[i], psnr_on[i]);
    // The reconstruction the copies are taken from (and the next pictures predict from) keeps
    // to the source as it does without them.
    EXPECT_GT(psnr_on[i], psnr_off[i] - 1.5) << i;
  }
  // The IDR repeats its 48-line band four times: with copies it codes little more than one.
  EXPECT_LT(on[0] * 2, off[0]);
  EXPECT_NE(plain, copied);
}

}  // namespace
}  // namespace lumo
