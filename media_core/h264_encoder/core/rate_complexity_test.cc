// What the rate control is told a camera picture costs: an I picture the SAD of each macroblock
// against its own mean, a P picture the SAD of each macroblock against the reconstructed
// reference, with background detection (from its statistics) or without it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

constexpr int32_t kW = 176, kH = 144;

// A pattern moving two samples a picture, with a still corner.
std::vector<uint8_t> Picture(int32_t index) {
  std::vector<uint8_t> frame(kW * kH * 3 / 2, 128);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const int32_t m = x + 2 * index;
      frame[y * kW + x] = x < 48 && y < 48
                              ? static_cast<uint8_t>(60 + ((x * y) & 31))
                              : static_cast<uint8_t>((m * 5 + y * 3 + ((m ^ y) & 7) * 11) & 255);
    }
  }
  return frame;
}

int64_t MeanSad(const uint8_t* plane, int32_t stride) {
  int64_t total = 0;
  for (int32_t my = 0; my + 16 <= kH; my += 16) {
    for (int32_t mx = 0; mx + 16 <= kW; mx += 16) {
      int32_t sum = 0;
      for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) sum += plane[(my + y) * stride + mx + x];
      }
      const int32_t mean = (sum + 128) >> 8;
      for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x)
          total += std::abs(plane[(my + y) * stride + mx + x] - mean);
      }
    }
  }
  return total;
}

int64_t Sad(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  int64_t total = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) total += std::abs(a[y * as + x] - b[y * bs + x]);
  }
  return total;
}

// A kW x kH camera encoder at 300 kbit/s in the given rate-control mode, without frame skips,
// intra period or adaptive quantisation.
SEncParamExt CameraParams(CLumoH264SVCEncoder* encoder, int32_t rc_mode) {
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 300000;
  p.iRCMode = rc_mode;
  p.bEnableFrameSkip = false;
  p.uiIntraPeriod = 0;
  p.bEnableAdaptiveQuant = false;
  return p;
}

// Codes Picture(0) as an IDR picture and Picture(1) as a P picture; returns the SAD of the
// second against the first's reconstruction.
int64_t CodeIdrThenP(CLumoH264SVCEncoder* encoder) {
  const std::vector<uint8_t> first = Picture(0), second = Picture(1);
  SSourcePicture pic = test::PackedI420Picture(first.data(), 0, kW, kH);
  FrameBsInfo info;
  EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0);
  EXPECT_EQ(info.eFrameType, videoFrameTypeIDR);
  const SLayerCoder* lc = LayerCoderOf(encoder->context(), 0);
  const SEncPicture& recon = lc->sRecon[lc->iCurRecon].sPic;
  const std::vector<uint8_t> ref(recon.pData[0], recon.pData[0] + recon.iLineSize[0] * kH);
  const int32_t ref_stride = recon.iLineSize[0];
  pic = test::PackedI420Picture(second.data(), 0, kW, kH);
  pic.uiTimeStamp = 33;
  EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0);
  EXPECT_EQ(info.eFrameType, videoFrameTypeP);
  return Sad(second.data(), kW, ref.data(), ref_stride);
}

class RateComplexityTest : public testing::TestWithParam<bool> {};

TEST_P(RateComplexityTest, CameraPicturesCostTheirSadAgainstTheReference) {
  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p = CameraParams(encoder, RC_BITRATE_MODE);
  p.bEnableBackgroundDetection = GetParam();
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  SLumoEncoderCtx* ctx = encoder->context();
  const int64_t p_sad = CodeIdrThenP(encoder);
  EXPECT_EQ(ctx->pRc[0]->state().iIntraComplxMean, MeanSad(Picture(0).data(), kW));
  EXPECT_EQ(ctx->pRc[0]->state().pTemporalOverRc[0].iFrameCmplxMean, p_sad);
  DestroyH264SVCEncoder(encoder);
}

// The camera analysis (its GOM costs) serves the rate control in P pictures of the quality and
// bitrate modes, but not with long-term references, where the SAD against the reference does.
TEST(RateComplexityGatingTest, CameraAnalysisRunsOnlyWithoutLongTermReferences) {
  struct Case {
    int32_t rc_mode;
    bool ltr;
    bool analysed;
  };
  const Case cases[] = {
      {RC_BITRATE_MODE, false, true},   {RC_QUALITY_MODE, false, true},
      {RC_TIMESTAMP_MODE, false, true}, {RC_BITRATE_MODE, true, false},
      {RC_QUALITY_MODE, true, false},
  };
  for (const Case& c : cases) {
    CLumoH264SVCEncoder* encoder = nullptr;
    ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
    SEncParamExt p = CameraParams(encoder, c.rc_mode);
    p.bEnableBackgroundDetection = true;
    p.bEnableLongTermReference = c.ltr;
    ASSERT_EQ(encoder->InitializeExt(&p), 0) << c.rc_mode << " " << c.ltr;
    const int64_t p_sad = CodeIdrThenP(encoder);
    const SLayerCoder* lc = LayerCoderOf(encoder->context(), 0);
    EXPECT_EQ(!lc->pPreProcess->GomCosts().empty(), c.analysed) << c.rc_mode << " " << c.ltr;
    if (c.rc_mode != RC_QUALITY_MODE) {
      EXPECT_EQ(encoder->context()->pRc[0]->state().pTemporalOverRc[0].iFrameCmplxMean, p_sad)
          << c.rc_mode << " " << c.ltr;
    }
    DestroyH264SVCEncoder(encoder);
  }
}

INSTANTIATE_TEST_SUITE_P(BackgroundDetection, RateComplexityTest, testing::Bool());

}  // namespace
}  // namespace lumo
