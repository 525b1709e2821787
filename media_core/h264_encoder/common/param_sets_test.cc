/*
 * Checks the parameter sets from both ends: the filled structs are compared with values worked out
 * by hand, and the written bits are parsed again by a small independent reader. The reader
 * consumes fields strictly in order, so a field that is added, dropped or moved in a writer shows
 * up as mismatches from that point on. The reference-count cases also capture log text through a
 * recorder, and several of them reuse one parameter struct, so their order matters.
 */
#include "media_core/h264_encoder/common/param_sets.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

// Reads back what the writers wrote.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Takes n bits, most significant first, and moves the position on. The position counts bits: its
  // quotient by 8 picks the byte and its remainder the bit within it.
  uint32_t U(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_LT(pos_ / 8, size_);
      v = (v << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  // Unsigned Exp-Golomb: the loop counts leading zeros and also consumes the 1 that ends them. For
  // 00101 it finds 2 zeros, then reads 01, giving 4 - 1 + 1 = 4.
  uint32_t Ue() {
    int zeros = 0;
    while (U(1) == 0) ++zeros;
    return (1u << zeros) - 1 + U(zeros);
  }
  // Maps codes to signed values alternately: odd codes are positive, even ones zero or negative.
  // Code 11 gives 6 and code 10 gives -5.
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Collects log messages. The context pointer must be the recorder itself, and the level argument
// is dropped, so tests can compare text but not severity.
struct Recorder {
  std::vector<std::string> lines;
  static void Trace(void* ctx, int32_t, const char* text) {
    static_cast<Recorder*>(ctx)->lines.push_back(text);
  }
};

// Everything not passed in is zero: profile 0 becomes 66, level 0 lets the level be chosen, no VUI
// is present, and a bitrate of 0 leaves bitrate out of that choice.
SLayerParamConfig Layer(int w, int h, float fps, int bitrate = 0) {
  SLayerParamConfig l{};
  l.iVideoWidth = w;
  l.iVideoHeight = h;
  l.fFrameRate = fps;
  l.iSpatialBitrate = bitrate;
  return l;
}

TEST(BitWriterTest, BitsAndExpGolombRoundTrip) {
  uint8_t buf[64] = {};
  SBitWriter bs;
  InitBits(&bs, buf, sizeof(buf));
  // The values sit around changes in code length: 0 takes one bit, 1 and 2 take three, 3 takes
  // five. 65535 takes 33 bits, more than one 32-bit word, and 1 << 20 takes 41.
  const uint32_t ues[] = {0, 1, 2, 3, 7, 8, 255, 65535, 1u << 20};
  for (uint32_t v : ues) ASSERT_EQ(BsWriteUE(&bs, v), 0);
  ASSERT_EQ(BsWriteBits(&bs, 32, 0xDEADBEEFu), 0);
  ASSERT_EQ(BsWriteSE(&bs, -5), 0);
  ASSERT_EQ(BsWriteSE(&bs, 6), 0);
  ASSERT_EQ(BsRbspTrailingBits(&bs), 0);
  // The trailing bits must end on a byte boundary, whatever the length of the data before them.
  EXPECT_EQ(BsGetBitsPos(&bs) % 8, 0);
  BitReader r(buf, sizeof(buf));
  for (uint32_t v : ues) EXPECT_EQ(r.Ue(), v);
  EXPECT_EQ(r.U(32), 0xDEADBEEFu);
  EXPECT_EQ(r.Se(), -5);
  EXPECT_EQ(r.Se(), 6);
  EXPECT_EQ(r.U(1), 1u);  // the stop bit
  // A full buffer is reported, not overrun.
  uint8_t tiny[4] = {};
  InitBits(&bs, tiny, 4);
  EXPECT_EQ(BsWriteBits(&bs, 32, 1), 0);
  // The buffer is already full, yet this write still returns 0. The overflow surfaces at the
  // flush, so a caller has to check that result as well.
  EXPECT_EQ(BsWriteBits(&bs, 8, 1), 0);
  EXPECT_NE(BsFlush(&bs), 0);
}

TEST(ParamSetsTest, SizesCroppingProfileAndLevel) {
  SLumoSps sps;
  SLayerParamConfig l = Layer(1280, 720, 30);
  InitSequenceParameterSet(&sps, &l, 1280, 720, 1, 0, true, 1, false);
  EXPECT_EQ(sps.iMbWidth, 80);
  EXPECT_EQ(sps.iMbHeight, 45);
  EXPECT_FALSE(sps.bFrameCroppingFlag);
  EXPECT_EQ(sps.uiProfileIdc, 66);
  EXPECT_TRUE(sps.bConstraintSet0Flag && sps.bConstraintSet1Flag);
  EXPECT_EQ(sps.iLevelIdc, 31);  // 3600 MBs, 108000 MB/s
  EXPECT_EQ(l.uiLevelIdc, 31);
  EXPECT_FALSE(sps.bGapsInFrameNumValueAllowedFlag);
  // A fresh layer is needed for each case, because the previous call stored its chosen level in
  // the old one and that would act as a floor.
  l = Layer(1270, 720, 30);
  InitSequenceParameterSet(&sps, &l, 1270, 720, 1, 0, true, 1, false);
  EXPECT_TRUE(sps.bFrameCroppingFlag);
  // 1270 is coded as 1280, and the 10 surplus columns make 5 crop units. The height of 720 is
  // already 45 whole macroblocks.
  EXPECT_EQ(sps.iFrameCropRight, 5);
  EXPECT_EQ(sps.iFrameCropBottom, 0);
  // QCIF at 15 fps: level 1 (MaxFS 99 >= 99).
  l = Layer(176, 144, 15);
  InitSequenceParameterSet(&sps, &l, 176, 144, 1, 0, true, 1, false);
  EXPECT_EQ(sps.iLevelIdc, 10);
  // With 100 kbit/s, level 1 (64 kbit/s) no longer fits: 1b, written as 11 with constraint 3.
  l = Layer(176, 144, 15, 100000);
  InitSequenceParameterSet(&sps, &l, 176, 144, 1, 0, true, 1, false);
  EXPECT_EQ(sps.iLevelIdc, 11);
  EXPECT_TRUE(sps.bConstraintSet3Flag);
  // Too large for every row.
  l = Layer(8192, 8192, 60);
  // 512 x 512 = 262144 macroblocks, far above the largest frame size in the table, 36864, so the
  // fallback level applies.
  InitSequenceParameterSet(&sps, &l, 8192, 8192, 4, 0, true, 1, false);
  EXPECT_EQ(sps.iLevelIdc, 51);
  // A configured higher level is kept; High profile has no Baseline constraints.
  l = Layer(640, 480, 30);
  l.uiLevelIdc = 40;
  l.uiProfileIdc = 100;
  // On its own, 640x480 at 30 fps with 2 references would get level 30 (1200 macroblocks, 36000
  // per second). Two layers together with the extra constraint raise flag 2.
  InitSequenceParameterSet(&sps, &l, 640, 480, 2, 3, true, 2, true);
  EXPECT_EQ(sps.iLevelIdc, 40);
  EXPECT_FALSE(sps.bConstraintSet0Flag || sps.bConstraintSet1Flag);
  EXPECT_TRUE(sps.bConstraintSet2Flag);
  EXPECT_TRUE(sps.bGapsInFrameNumValueAllowedFlag);
}

TEST(ParamSetsTest, WrittenSpsAndPpsReadBack) {
  SLumoSps sps;
  SLayerParamConfig l = Layer(1270, 720, 30);
  l.sVui.bVuiParamPresentFlag = true;
  l.sVui.bVideoSignalTypePresent = true;
  l.sVui.uiVideoFormat = 5;
  l.sVui.bFullRange = true;
  InitSequenceParameterSet(&sps, &l, 1270, 720, 2, 1, true, 1, false);
  uint8_t buf[128];
  SBitWriter bs;
  InitBits(&bs, buf, sizeof(buf));
  ASSERT_EQ(WriteSpsRbsp(&bs, sps), 0);
  // The size passed is what was actually written, not the whole buffer, so reading beyond the
  // set's end fails the test.
  BitReader r(buf, static_cast<size_t>(bs.pCurBuf - buf));
  EXPECT_EQ(r.U(8), 66u);
  // One byte holds the four constraint flags and four zero bits: 1100 0000.
  EXPECT_EQ(r.U(8), 0xC0u);  // constraint_set0 and 1
  EXPECT_EQ(r.U(8), 31u);
  EXPECT_EQ(r.Ue(), 1u);   // id
  EXPECT_EQ(r.Ue(), 11u);  // log2_max_frame_num - 4
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 12u);
  EXPECT_EQ(r.Ue(), 2u);  // references
  EXPECT_EQ(r.U(1), 1u);  // gaps allowed with 2 references
  EXPECT_EQ(r.Ue(), 79u);
  EXPECT_EQ(r.Ue(), 44u);
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.U(1), 1u);  // cropping
  // Offsets come in the order left, right, top, bottom, so the 5 belongs to the right edge.
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 5u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.U(1), 1u);  // VUI
  EXPECT_EQ(r.U(1), 0u);  // no aspect ratio
  EXPECT_EQ(r.U(1), 0u);  // no overscan
  EXPECT_EQ(r.U(1), 1u);  // video signal type
  EXPECT_EQ(r.U(3), 5u);
  EXPECT_EQ(r.U(1), 1u);

  SLumoPps pps;
  EXPECT_EQ(InitPictureParameterSet(&pps, nullptr, nullptr, 0, false, false, true, false, false),
            1);
  // A sequence set is supplied, but the subset is the one asked for, so the call still fails.
  EXPECT_EQ(InitPictureParameterSet(&pps, &sps, nullptr, 0, false, true, true, false, false), 1);
  ASSERT_EQ(InitPictureParameterSet(&pps, &sps, nullptr, 3, true, false, true, false, true), 0);
  EXPECT_EQ(pps.iSpsId, 1u);
  EXPECT_EQ(pps.iPicInitQp, 26);
  InitBits(&bs, buf, sizeof(buf));
  ASSERT_EQ(WritePpsRbsp(&bs, pps), 0);
  BitReader p(buf, static_cast<size_t>(bs.pCurBuf - buf));
  EXPECT_EQ(p.Ue(), 3u);
  EXPECT_EQ(p.Ue(), 1u);
  EXPECT_EQ(p.U(1), 1u);  // CABAC
  EXPECT_EQ(p.U(1), 0u);
  EXPECT_EQ(p.Ue(), 0u);
  EXPECT_EQ(p.Ue(), 0u);
  EXPECT_EQ(p.Ue(), 0u);
  // Reads two fields at once: the weighted_pred_flag bit and the two bits of weighted_bipred_idc.
  EXPECT_EQ(p.U(3), 0u);
  EXPECT_EQ(p.Se(), 0);
  EXPECT_EQ(p.Se(), 0);
  EXPECT_EQ(p.Se(), 0);
  EXPECT_EQ(p.U(1), 1u);  // deblocking control
  EXPECT_EQ(p.U(1), 0u);
  EXPECT_EQ(p.U(1), 0u);
  EXPECT_EQ(p.U(1), 1u);  // transform_8x8_mode_flag
}

TEST(ParamSetsTest, LevelByBitrate) {
  SLayerParamConfig l = Layer(1280, 720, 30, 30000000);
  EXPECT_EQ(SelectLevelByBitrate(&l, 0), 0);
  EXPECT_EQ(l.uiLevelIdc, 41);  // 4.0's 20 Mbit/s x 1.2 = 24 Mbit/s is short; 4.1 has 60
  l.iSpatialBitrate = 500000000;
  // Level 5.1 covers 240000 x 1200 = 288 Mbit/s, less than the 500 requested.
  EXPECT_EQ(SelectLevelByBitrate(&l, 0), 1);  // only 5.2 would be next
}

TEST(ParamSetsTest, ReferenceCountChecks) {
  Recorder rec;
  const SLogContext log{Recorder::Trace, &rec};
  SRefLimitParams camera{};
  camera.bEnableLongTermReference = true;
  camera.iLTRRefNum = 3;
  camera.iGopSize = 4;
  camera.iTemporalLayerNum = 3;
  camera.iNumRefFrame = -1;
  camera.iMaxNumRefFrame = -1;
  EXPECT_EQ(CheckRefFrameLimitByNumRef(&log, &camera), 0);
  EXPECT_EQ(camera.iLTRRefNum, 2);
  EXPECT_EQ(camera.iNumRefFrame, 4);  // short-term 2 + long-term 2
  // The automatic maximum of -1 is lifted to the count just computed.
  EXPECT_EQ(camera.iMaxNumRefFrame, 4);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "iLTRRefNum(3) does not equal to currently supported 2, will be reset");

  SRefLimitParams screen{};
  screen.iUsageType = 1;
  screen.bEnableLongTermReference = true;
  screen.bIsLosslessLink = true;
  screen.iLTRRefNum = 4;
  screen.iGopSize = 8;
  screen.iTemporalLayerNum = 4;
  screen.iNumRefFrame = 2;
  screen.iMaxNumRefFrame = 2;
  rec.lines.clear();
  // Needed here are log2(8) = 3 short-term and 4 long-term references. The failing call leaves the
  // count at 2, which lets the next check raise the same struct to 7.
  EXPECT_EQ(CheckRefFrameLimitByNumRef(&log, &screen), 2);
  EXPECT_EQ(
      rec.lines.back(),
      "iNumRefFrame(2) setting does not support the temporal and LTR setting, will be reset to 7");
  EXPECT_EQ(CheckRefFrameLimitByLevel(&log, &screen), 0);
  EXPECT_EQ(screen.iNumRefFrame, 7);
  EXPECT_EQ(screen.iMaxNumRefFrame, 7);

  // Level first: a 1280x720 layer at level 3.1 holds 18000 / 3600 = 5 references.
  SRefLimitParams level{};
  // This setup needs just 1 reference, so the configured 6 passes the first step and only the
  // level can lower it.
  level.iGopSize = 1;
  level.iTemporalLayerNum = 1;
  level.iNumRefFrame = 6;
  level.iMaxNumRefFrame = 6;
  level.iSpatialLayerNum = 1;
  level.uiLevelIdc[0] = 31;
  level.iWidth[0] = 1280;
  level.iHeight[0] = 720;
  rec.lines.clear();
  EXPECT_EQ(CheckRefFrameLimitByLevel(&log, &level), 0);
  EXPECT_EQ(level.iMaxNumRefFrame, 5);
  EXPECT_EQ(level.iNumRefFrame, 5);
  // One message reports the lowered maximum and the other the lowered count.
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0],
            "iMaxNumRefFrame(6) adjusted to 5 because of limitation from uiLevelIdc=31");
  // A small picture at a high level: the level's limit is large, but a picture buffer holds 16.
  level.iWidth[0] = 176;
  level.iHeight[0] = 144;
  level.uiLevelIdc[0] = 51;
  level.iNumRefFrame = 40;
  level.iMaxNumRefFrame = 40;
  // Both counts of 40 are already cut to 16 before the level is looked at, and the level's own
  // limit is 16 too, so nothing is lowered further.
  EXPECT_EQ(CheckRefFrameLimitByLevel(&log, &level), 0);
  EXPECT_EQ(level.iMaxNumRefFrame, 16);
  EXPECT_EQ(level.iNumRefFrame, 16);
}

}  // namespace
}  // namespace lumo
