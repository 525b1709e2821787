// A change of the picture size through the encoder's option: the rate control runs on across
// it (buffers, debt, the VGOP's progress and the temporal layers' records, with the complexity
// models scaled to the new macroblock count), the new size starts with an IDR budgeted from the
// running model, and a change with long-term references none of which the receiver confirmed
// says why it restarts.
#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_recorder_test_util.h"

namespace lumo {
namespace {

constexpr int32_t kW = 320, kH = 240, kNewW = 160, kNewH = 128;
constexpr int32_t kMbs = (kW / 16) * (kH / 16), kNewMbs = (kNewW / 16) * (kNewH / 16);
constexpr char kNoConfirmedLtr[] =
    "no confirmed-ltr for current resolution changing pic, so ltr recovery cannot be done for "
    "resolution change, force to encode IDR!";

// A moving diagonal pattern of width x height, so that every picture costs bits to code.
std::vector<uint8_t> Picture(int32_t width, int32_t height, int32_t index) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2, 128);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      frame[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(((x + 3 * index) * 7 + y * 5 + ((x ^ y) & 15) * 9) & 255);
    }
  }
  return frame;
}

class ResolutionChangeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateH264SVCEncoder(&encoder_), 0);
    LumoTraceCallback callback = TraceRecorder::Trace;
    void* context = &rec_;
    int32_t level = LUMO_LOG_LEVEL_INFO;
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &callback), 0);
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CONTEXT, &context), 0);
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  }
  void TearDown() override { DestroyH264SVCEncoder(encoder_); }

  void Init(bool ltr, bool lossless) {
    SEncParamExt p;
    encoder_->FillDefaultParams(&p);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
    p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 400000;
    p.iRCMode = RC_BITRATE_MODE;
    p.iTemporalLayerNum = 2;
    p.bEnableFrameSkip = false;
    p.uiIntraPeriod = 0;
    p.bIsLosslessLink = lossless;
    ASSERT_EQ(encoder_->InitializeExt(&p), 0);
    if (ltr) {
      SLtrConfig config{true, 2};
      ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_LTR, &config), 0);
    }
  }
  // Codes `count` pictures of width x height from picture `first` on; the last one's type.
  int32_t Code(int32_t width, int32_t height, int32_t first, int32_t count) {
    int32_t type = videoFrameTypeInvalid;
    for (int32_t i = first; i < first + count; ++i) {
      const std::vector<uint8_t> frame = Picture(width, height, i);
      SSourcePicture pic = test::PackedI420Picture(frame.data(), 0, width, height);
      pic.uiTimeStamp = i * 33;
      FrameBsInfo info;
      EXPECT_EQ(encoder_->EncodeFrame(&pic, &info), 0) << i;
      type = info.eFrameType;
    }
    return type;
  }
  int32_t Resize(int32_t width, int32_t height) {
    SResolution size{width, height};
    return encoder_->SetOption(ENCODER_OPTION_RESOLUTION_CHANGE, &size);
  }

  CLumoH264SVCEncoder* encoder_ = nullptr;
  TraceRecorder rec_;
};

int64_t Scaled(int64_t total) { return std::llround(static_cast<double>(total) * kNewMbs / kMbs); }

TEST_F(ResolutionChangeTest, TheRateControlRunsOnAcrossTheChange) {
  Init(false, false);
  Code(kW, kH, 0, 21);
  const CLumoRateControl& was = *encoder_->context()->pRc[0];
  const SLumoSvcRc before = was.state();
  const std::vector<STemporalRc> records(before.pTemporalOverRc, before.pTemporalOverRc + 2);
  const int64_t debt = was.BitrateDebt();
  ASSERT_GT(before.iIdrNum, 0);
  ASSERT_GT(records[0].iPFrameNum, 0);
  ASSERT_GT(records[1].iPFrameNum, 0);
  ASSERT_GT(before.iIntraComplexity, 0);

  ASSERT_EQ(Resize(kNewW, kNewH), 0);
  const CLumoRateControl& rc = *encoder_->context()->pRc[0];
  const SLumoSvcRc& after = rc.state();
  EXPECT_EQ(after.iNumberMbFrame, kNewMbs);
  EXPECT_EQ(after.iIdrNum, before.iIdrNum);
  EXPECT_EQ(after.iBufferFullnessSkip, before.iBufferFullnessSkip);
  EXPECT_EQ(after.iRemainingBits, before.iRemainingBits);
  EXPECT_EQ(after.iFrameCodedInVGop, before.iFrameCodedInVGop);
  EXPECT_EQ(after.iAverageFrameQp, before.iAverageFrameQp);
  EXPECT_EQ(after.iPredFrameBit, before.iPredFrameBit);
  EXPECT_EQ(rc.BitrateDebt(), debt);
  EXPECT_EQ(after.iIntraComplexity, Scaled(before.iIntraComplexity));
  EXPECT_EQ(after.iIntraComplxMean, Scaled(before.iIntraComplxMean));
  for (int32_t tid = 0; tid < 2; ++tid) {
    SCOPED_TRACE(tid);
    const STemporalRc& t = after.pTemporalOverRc[tid];
    EXPECT_EQ(t.iPFrameNum, records[tid].iPFrameNum);
    EXPECT_EQ(t.iGopBitsDq, records[tid].iGopBitsDq);
    EXPECT_EQ(t.iMinBitsTl, records[tid].iMinBitsTl);
    EXPECT_EQ(t.iMaxBitsTl, records[tid].iMaxBitsTl);
    EXPECT_EQ(t.iTlayerWeight, records[tid].iTlayerWeight);
    EXPECT_EQ(t.iLinearCmplx, Scaled(records[tid].iLinearCmplx));
    EXPECT_EQ(t.iFrameCmplxMean, Scaled(records[tid].iFrameCmplxMean));
  }
  SEncoderStatistics stats{};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_GET_STATISTICS, &stats), 0);
  EXPECT_EQ(stats.uiResolutionChangeTimes, 1u);

  // The new size starts with an IDR, the next of the running model's, not a first one.
  EXPECT_EQ(Code(kNewW, kNewH, 21, 1), videoFrameTypeIDR);
  EXPECT_EQ(encoder_->context()->pRc[0]->state().iIdrNum, before.iIdrNum + 1);
  EXPECT_EQ(Code(kNewW, kNewH, 22, 1), videoFrameTypeP);
}

// The sequence parameter set of the new size: its macroblocks, and the bottom and right crop
// (in pairs of samples) of a size that is no multiple of 16.
TEST_F(ResolutionChangeTest, TheNewSizesSetCropsToIt) {
  const struct {
    int32_t width, height, mb_width, mb_height, crop_right, crop_bottom;
  } cases[] = {{160, 128, 10, 8, 0, 0}, {640, 360, 40, 23, 0, 4}, {200, 100, 13, 7, 4, 6}};
  Init(false, false);
  int32_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ASSERT_EQ(Resize(c.width, c.height), 0);
    const SLumoSps& sps = encoder_->context()->sSps[0];
    EXPECT_EQ(sps.iMbWidth, c.mb_width);
    EXPECT_EQ(sps.iMbHeight, c.mb_height);
    EXPECT_EQ(sps.bFrameCroppingFlag, c.crop_right != 0 || c.crop_bottom != 0);
    EXPECT_EQ(sps.iFrameCropRight, c.crop_right);
    EXPECT_EQ(sps.iFrameCropBottom, c.crop_bottom);
    EXPECT_EQ(Code(c.width, c.height, index, 2), videoFrameTypeP);
    index += 2;
  }
  // The size it has: nothing changes, the stream goes on without an IDR.
  ASSERT_EQ(Resize(200, 100), 0);
  EXPECT_EQ(Code(200, 100, index, 1), videoFrameTypeP);
}

TEST_F(ResolutionChangeTest, WithoutAConfirmedLongTermPictureTheChangeSaysItRestarts) {
  const struct {
    bool ltr, lossless, warned;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ltr " << c.ltr << " lossless " << c.lossless);
    DestroyH264SVCEncoder(encoder_);
    rec_.lines.clear();
    SetUp();
    Init(c.ltr, c.lossless);
    Code(kW, kH, 0, 8);
    ASSERT_EQ(Resize(kNewW, kNewH), 0);
    EXPECT_EQ(rec_.Has(kNoConfirmedLtr), c.warned);
    EXPECT_EQ(Code(kNewW, kNewH, 8, 1), videoFrameTypeIDR);
  }
}

}  // namespace
}  // namespace lumo
