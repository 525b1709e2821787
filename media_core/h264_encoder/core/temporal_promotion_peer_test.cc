// Temporal-layer promotion in whole streams: a scene cut that lands on a picture of the upper
// temporal layer promotes that picture to the base layer as a reference; ffmpeg must decode the
// stream, CAVLC and CABAC, to exactly the encoder's reconstruction dump.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_recorder_test_util.h"

namespace lumo {
namespace {

constexpr int32_t kWidth = 176, kHeight = 144;
constexpr int32_t kCutAt = 9;  // an upper-layer picture of a GOP of two
constexpr int32_t kFrames = 16;

struct Coded {
  std::string stream;
  std::vector<int32_t> temporal_ids;  // of the picture's slice layer
  std::vector<int32_t> ref_idcs;      // of its first slice NAL unit
  TraceRecorder trace;
};

void Encode(const std::string& source, bool promote, bool cabac, const std::string& dump,
            Coded* out) {
  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  LumoTraceCallback callback = TraceRecorder::Trace;
  void* context = &out->trace;
  int32_t level = LUMO_LOG_LEVEL_WARNING;
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &callback), 0);
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CONTEXT, &context), 0);
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kWidth;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kHeight;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_BITRATE_MODE;
  // Enough for the cellular automaton after the cut at QP below 51: a rate it cannot reach would
  // have the rate control skip pictures, and every picture must be coded here.
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 800000;
  p.iTemporalLayerNum = 2;
  p.uiIntraPeriod = 0;
  p.bEnableFrameSkip = false;
  p.bEnableSceneChangeDetect = false;  // the cut must stay a P picture
  p.iEntropyCodingModeFlag = cabac ? 1 : 0;
  if (cabac) p.sSpatialLayers[0].uiProfileIdc = PRO_MAIN;
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  bool on = promote;
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_SCENE_CHANGE_T0, &on), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  for (int32_t i = 0; i < kFrames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, kWidth, kHeight);
    FrameBsInfo info;
    ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    int32_t tid = -1, ref_idc = -1;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      out->stream.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
      if (layer.uiLayerType == 1 && tid < 0) {
        tid = layer.uiTemporalId;
        ref_idc = (layer.pBsBuf[4] >> 5) & 3;  // after the 4-byte start code
      }
    }
    out->temporal_ids.push_back(tid);
    out->ref_idcs.push_back(ref_idc);
  }
  DestroyH264SVCEncoder(encoder);
}

class TemporalPromotionPeerTest : public ::testing::TestWithParam<bool> {};

TEST_P(TemporalPromotionPeerTest, CutInTheUpperLayerBecomesABaseLayerReference) {
  const bool cabac = GetParam();
  TempDir dir;
  const std::string source =
      test::LavfiI420(dir, "calm.yuv", "testsrc2=s=176x144:r=30,scale=176:144", kCutAt) +
      test::LavfiI420(dir, "cut.yuv",
                      "cellauto=s=176x144:r=30:rule=110:random_fill_ratio=0.5,scale=176:144",
                      kFrames - kCutAt);
  ASSERT_EQ(source.size(), static_cast<size_t>(kWidth) * kHeight * 3 / 2 * kFrames);
  for (const bool promote : {false, true}) {
    SCOPED_TRACE(promote ? "promotion on" : "promotion off");
    const std::string dump = dir.File(promote ? "recon_on.yuv" : "recon_off.yuv");
    Coded coded;
    Encode(source, promote, cabac, dump, &coded);
    // Before the cut the GOP alternates: base-layer references and upper-layer non-references.
    for (int32_t i = 0; i < kCutAt; ++i) {
      EXPECT_EQ(coded.temporal_ids[i], i % 2) << i;
      EXPECT_EQ(coded.ref_idcs[i], i % 2 == 0 ? 3 : 0) << i;
    }
    EXPECT_EQ(coded.trace.Has("changed t1 to t0"), promote);
    if (promote) {
      EXPECT_EQ(coded.temporal_ids[kCutAt], 0);
      EXPECT_EQ(coded.ref_idcs[kCutAt], 3);
      // The GOP starts again at the cut.
      EXPECT_EQ(coded.temporal_ids[kCutAt + 1], 1);
      EXPECT_EQ(coded.ref_idcs[kCutAt + 1], 0);
      EXPECT_EQ(coded.temporal_ids[kCutAt + 2], 0);
    } else {
      EXPECT_EQ(coded.temporal_ids[kCutAt], 1);
      EXPECT_EQ(coded.ref_idcs[kCutAt], 0);
    }
    ASSERT_NO_FATAL_FAILURE(
        test::ExpectDecodesToTheDump(dir, coded.stream, dump, kWidth, kHeight, kFrames));
  }
}

INSTANTIATE_TEST_SUITE_P(EntropyCoders, TemporalPromotionPeerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "cabac" : "cavlc");
                         });

}  // namespace
}  // namespace lumo
