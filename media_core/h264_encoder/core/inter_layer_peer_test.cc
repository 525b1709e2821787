// Inter-layer motion prediction of a two-layer scalable stream (the top layer twice the base in
// both directions, CAVLC, fixed QP): the base layer decodes with ffmpeg to exactly its
// reconstruction and is the same with or without the prediction; every enhancement slice reads
// back along the scalable-extension syntax to its trailing bits, its P slices with the
// prediction's header fields and macroblocks that take the base motion; and the enhancement
// layer costs fewer bytes than when it is coded without the prediction, on two clips.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/annexb_test_util.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/encoder_params_test_util.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/svc_slice_reader_test_util.h"

namespace lumo {
namespace {

constexpr int32_t kBaseW = 176, kBaseH = 144, kW = 352, kH = 288, kFrames = 10;

struct LayeredStream {
  std::string base;  // the base layer's units (and the sets), as a plain decoder reads
  std::vector<std::string> enhancement;  // the enhancement layer's slice units
  int64_t enhancement_bytes = 0;
  std::vector<int64_t> enhancement_picture_bytes;  // per picture
  test::SvcLayerSets sets;
  // Per picture, one letter per base macroblock as the base layer coded it: 'I' intra, 'C'
  // intra block copy, '.' otherwise.
  std::vector<std::string> base_kinds;
};

// PSNR of the luma planes of two I420 sequences of the enhancement layer's size.
double LumaPsnr(const std::string& a, const std::string& b) {
  const size_t frame = static_cast<size_t>(kW) * kH * 3 / 2, luma = static_cast<size_t>(kW) * kH;
  if (a.size() != b.size() || a.size() % frame != 0 || a.empty()) return 0;
  double sse = 0;
  for (size_t f = 0; f < a.size() / frame; ++f) {
    for (size_t i = 0; i < luma; ++i) {
      const double d = static_cast<unsigned char>(a[f * frame + i]) -
                       static_cast<double>(static_cast<unsigned char>(b[f * frame + i]));
      sse += d * d;
    }
  }
  const double mse = sse / static_cast<double>(luma * (a.size() / frame));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Clip {
  const char* name;  // the lavfi source
  int32_t slices;    // fixed slices per layer, each on its own thread
  bool background_detection = true;
};

LayeredStream Encode(const Clip& clip, const std::string& source, bool inter_layer,
                     const std::string& base_dump, const std::string& top_dump) {
  LayeredStream out;
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  if (encoder == nullptr) return out;
  SEncParamExt p = test::FixedQpParams(encoder, kW, kH);
  p.iSpatialLayerNum = 2;
  p.iSubPelRefine = 4;
  p.iMultipleThreadIdc = static_cast<uint16_t>(clip.slices);
  p.bEnableBackgroundDetection = clip.background_detection;
  const int32_t sizes[2][2] = {{kBaseW, kBaseH}, {kW, kH}};
  for (int32_t did = 0; did < 2; ++did) {
    SSpatialLayerConfig& layer = p.sSpatialLayers[did];
    layer.iVideoWidth = sizes[did][0];
    layer.iVideoHeight = sizes[did][1];
    layer.fFrameRate = 30;
    layer.iSpatialBitrate = 300000;
    layer.iDLayerQp = 30;
    if (clip.slices > 1) {
      layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
      layer.sSliceArgument.uiSliceNum = static_cast<uint32_t>(clip.slices);
    }
  }
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  SLumoEncoderCtx* ctx = encoder->context();
  SLayerCoder* top = ctx->pUpperLayerCoders[0].get();
  EXPECT_NE(top, nullptr);
  if (top == nullptr) return out;
  EXPECT_TRUE(top->bUseInterLayerPred);
  top->bUseInterLayerPred = inter_layer;
  out.sets = {static_cast<int32_t>(top->pSps->uiLog2MaxFrameNum),
              static_cast<int32_t>(top->pSps->uiLog2MaxPocLsb),
              top->pPps->bDeblockingFilterControlPresentFlag,
              top->pPps->bTransform8x8ModeFlag,
              1,
              kW / 16,
              kH / 16};
  SDumpLayer dump{0, base_dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 0);
  SDumpLayer top_layer_dump{1, top_dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &top_layer_dump), 0);
  for (int32_t i = 0; i < kFrames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, kW, kH);
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    const SDqLayer& base = LayerCoderOf(ctx, 0)->sDq;
    std::string kinds(static_cast<size_t>(base.iMbWidth * base.iMbHeight), '.');
    for (size_t m = 0; m < kinds.size(); ++m) {
      const uint32_t type = base.sMbDataP[m].uiMbType;
      if ((type & MB_TYPE_INTRA_MASK) != 0) kinds[m] = 'I';
      if ((type & MB_TYPE_INTRA_BC) != 0) kinds[m] = 'C';
    }
    out.base_kinds.push_back(kinds);
    out.enhancement_picture_bytes.push_back(0);
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      const std::string bytes = LayerBytes(layer);
      for (const std::string& unit : SplitAnnexB(bytes)) {
        if (NalType(unit) == 20) {
          out.enhancement.push_back(unit);
          out.enhancement_bytes += static_cast<int64_t>(unit.size());
          out.enhancement_picture_bytes.back() += static_cast<int64_t>(unit.size());
        } else {
          out.base += unit;
        }
      }
    }
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

// The base layer of `with` is that of `without` and decodes with ffmpeg to its reconstruction.
void ExpectBaseDecodesToDump(const TempDir& dir, const LayeredStream& with,
                             const LayeredStream& without, const std::string& dump) {
  EXPECT_TRUE(with.base == without.base);
  CommandResult decode;
  const std::string decoded =
      test::DecodeToI420(dir, with.base, "base", test::Decoding::kStrict, &decode);
  EXPECT_TRUE(Succeeded(decode)) << decode.err;
  EXPECT_TRUE(decoded == ReadFile(dump).value_or("x"))
      << "decoded pictures differ from the reconstruction";
}

class InterLayerPeerTest : public ::testing::TestWithParam<Clip> {};

TEST_P(InterLayerPeerTest, BaseMotionSavesEnhancementBitsAndReadsBack) {
  const Clip& clip = GetParam();
  TempDir dir;
  const std::string source = test::LavfiI420(
      dir, "source.yuv",
      std::string(clip.name) + "=s=" + std::to_string(kW) + "x" + std::to_string(kH) + ":r=30",
      kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);
  const std::string dump_with = dir.File("base_with.yuv"), dump_without = dir.File("base.yuv");
  const LayeredStream with = Encode(clip, source, true, dump_with, dir.File("top_with.yuv"));
  const LayeredStream without = Encode(clip, source, false, dump_without, dir.File("top.yuv"));
  ASSERT_EQ(with.enhancement.size(), static_cast<size_t>(kFrames * clip.slices));
  ASSERT_EQ(without.enhancement.size(), with.enhancement.size());

  // The base layer is untouched by what the layer above does, and decodes to its dump.
  ExpectBaseDecodesToDump(dir, with, without, dump_with);

  const int32_t mbs = (kW / 16) * (kH / 16);
  int32_t base_mode = 0, read_mbs = 0;
  for (size_t i = 0; i < with.enhancement.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "slice " << i);
    const test::SvcSliceRead r = test::ReadSvcSlice(with.sets, with.enhancement[i]);
    ASSERT_EQ(r.error, "");
    read_mbs += r.mbs;
    EXPECT_EQ(r.dependency_id, 1);
    if (i < static_cast<size_t>(clip.slices)) {
      EXPECT_TRUE(r.idr);
      EXPECT_TRUE(r.no_inter_layer_pred);
      continue;
    }
    EXPECT_FALSE(r.no_inter_layer_pred);
    EXPECT_EQ(r.ref_layer_dq_id, 0);
    EXPECT_TRUE(r.adaptive_base_mode);
    EXPECT_FALSE(r.slice_skip);
    EXPECT_FALSE(r.adaptive_motion_prediction || r.default_motion_prediction);
    EXPECT_FALSE(r.adaptive_residual_prediction || r.default_residual_prediction);
    base_mode += r.base_mode;
    // Without the prediction the same picture reads as a slice that does not use it.
    const test::SvcSliceRead plain = test::ReadSvcSlice(without.sets, without.enhancement[i]);
    ASSERT_EQ(plain.error, "");
    EXPECT_TRUE(plain.no_inter_layer_pred);
    EXPECT_EQ(plain.mbs, r.mbs);
  }
  EXPECT_EQ(read_mbs, mbs * kFrames);
  EXPECT_GT(base_mode, mbs / 4);
  // Fewer bytes, not bought with much of the picture: the layer's reconstruction stays within a
  // few tenths of a dB of the source's.
  const double psnr_with = LumaPsnr(ReadFile(dir.File("top_with.yuv")).value_or(""), source);
  const double psnr_without = LumaPsnr(ReadFile(dir.File("top.yuv")).value_or(""), source);
  std::printf(
      "%s, %d slice(s): enhancement layer %lld bytes with inter-layer motion prediction, %lld "
      "without "
      "(%.1f %%); PSNR-Y %.2f dB, %.2f dB; %d of %d P macroblocks took the base motion\n",
      clip.name, clip.slices, static_cast<long long>(with.enhancement_bytes),
      static_cast<long long>(without.enhancement_bytes),
      100.0 * static_cast<double>(with.enhancement_bytes) /
          static_cast<double>(without.enhancement_bytes),
      psnr_with, psnr_without, base_mode, mbs * (kFrames - 1));
  EXPECT_LT(with.enhancement_bytes, without.enhancement_bytes);
  EXPECT_GT(psnr_with, psnr_without - 0.3);
}

INSTANTIATE_TEST_SUITE_P(Clips, InterLayerPeerTest,
                         ::testing::Values(Clip{"testsrc2", 1}, Clip{"mandelbrot", 1},
                                           Clip{"testsrc2", 3}),
                         [](const ::testing::TestParamInfo<Clip>& info) {
                           return std::string(info.param.name) + "_" +
                                  std::to_string(info.param.slices);
                         });

// A new object comes into a moving picture at picture 5: the base layer finds nothing to
// predict it from and codes it intra; the top layer's macroblocks over those intra macroblocks
// are then intra 16x16 themselves (or P_Skip), never inter, base mode or intra 4x4.
TEST(InterLayerIntraPeerTest, MacroblocksOverIntraBaseMacroblocksAreIntra16x16) {
  constexpr int32_t kAppears = 5;
  TempDir dir;
  const std::string source = test::LavfiI420(
      dir, "source.yuv",
      "testsrc2=s=" + std::to_string(kW) + "x" + std::to_string(kH) +
          ":r=30[bg];mandelbrot=s=128x128:r=30[obj];[bg][obj]overlay=x=112:y=80:enable='gte(n," +
          std::to_string(kAppears) + ")'",
      kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);
  // The background detection may settle a macroblock first (as an unchanged one, at a zero
  // vector); off, every macroblock over an intra base macroblock goes through the decision.
  const Clip clip{"testsrc2 with a new object", 1, false};
  const std::string dump_with = dir.File("base_with.yuv");
  const LayeredStream with = Encode(clip, source, true, dump_with, dir.File("top_with.yuv"));
  const LayeredStream without =
      Encode(clip, source, false, dir.File("base.yuv"), dir.File("top.yuv"));
  const double psnr_with = LumaPsnr(ReadFile(dir.File("top_with.yuv")).value_or(""), source);
  const double psnr_without = LumaPsnr(ReadFile(dir.File("top.yuv")).value_or(""), source);
  ASSERT_EQ(with.enhancement.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(with.base_kinds.size(), static_cast<size_t>(kFrames));
  ExpectBaseDecodesToDump(dir, with, without, dump_with);

  const int32_t mb_w = kW / 16, mb_h = kH / 16, base_w = kBaseW / 16;
  int32_t over_intra = 0, intra16 = 0, over_intra_at_appearance = 0, intra16_at_appearance = 0;
  for (int32_t f = 1; f < kFrames; ++f) {
    SCOPED_TRACE(testing::Message() << "picture " << f);
    const test::SvcSliceRead r = test::ReadSvcSlice(with.sets, with.enhancement[f]);
    ASSERT_EQ(r.error, "");
    ASSERT_FALSE(r.idr) << "the object was taken for a scene cut";
    ASSERT_EQ(r.mbs, mb_w * mb_h);
    for (int32_t y = 0; y < mb_h; ++y) {
      for (int32_t x = 0; x < mb_w; ++x) {
        if (with.base_kinds[f][(x / 2) + base_w * (y / 2)] != 'I') continue;
        const char kind = r.kinds[y * mb_w + x];
        ++over_intra;
        intra16 += kind == 'I';
        if (f == kAppears) {
          ++over_intra_at_appearance;
          intra16_at_appearance += kind == 'I';
        }
        EXPECT_TRUE(kind == 'I' || kind == 'S') << "macroblock (" << x << ", " << y << ") is "
                                                << kind << " over an intra base macroblock";
      }
    }
  }
  // The object covers 8 x 8 top-layer macroblocks, new to both layers: at least half of them
  // lie over intra base macroblocks and, with no skipped neighbour inside it, come out intra.
  EXPECT_GE(intra16_at_appearance, 8 * 8 / 2);
  // The layer as a whole still costs fewer bytes with the inter-layer decision than without.
  EXPECT_LT(with.enhancement_bytes, without.enhancement_bytes);
  std::printf(
      "new object: %d top-layer macroblocks over intra base macroblocks, %d of them intra "
      "16x16 (%d and %d at its appearance); top layer %lld bytes with inter-layer prediction, "
      "%lld without (PSNR-Y %.2f dB, %.2f dB); picture %d: %lld bytes, %lld without\n",
      over_intra, intra16, over_intra_at_appearance, intra16_at_appearance,
      static_cast<long long>(with.enhancement_bytes),
      static_cast<long long>(without.enhancement_bytes), psnr_with, psnr_without, kAppears,
      static_cast<long long>(with.enhancement_picture_bytes[kAppears]),
      static_cast<long long>(without.enhancement_picture_bytes[kAppears]));
}

}  // namespace
}  // namespace lumo
