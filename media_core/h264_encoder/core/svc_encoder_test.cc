/*
 * Drives the encoder through its public interface and checks what comes back: result codes, logged
 * lines, the parameter record read through GetOption, and the bytes of the NAL units. The fixture
 * creates an encoder and points its log at a recorder, so a test can look for a message as well as
 * a code. A typical test takes Params, edits a few fields, initialises, then sets options or codes
 * pictures and reads the state back. Recorded lines pile up until a test clears them, and settings
 * persist from one step to the next, so the order of steps within a test matters. The padding test
 * at the end works without the fixture and manages its own encoder.
 */
#include "media_core/h264_encoder/core/svc_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/param_validation.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/trace_recorder_test_util.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

using Recorder = TraceRecorder;

// One encoder and one recorder per test. The encoder is left uninitialised, so tests can also
// check how it answers before InitializeExt.
class SvcEncoderTest : public ::testing::Test {
 protected:
  // SetOption takes the address of the value, so the callback goes in as a pointer to a function
  // pointer and the context as a pointer to a pointer. The level is raised to debug because many
  // tests look for informational lines. The LTR test also calls this by hand to get a fresh
  // encoder; rec_ is not cleared here.
  void SetUp() override {
    ASSERT_EQ(CreateH264SVCEncoder(&encoder_), 0);
    LumoTraceCallback callback = Recorder::Trace;
    void* context = &rec_;
    int32_t level = LUMO_LOG_LEVEL_DEBUG;
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &callback), 0);
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CONTEXT, &context), 0);
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  }
  // Runs before the fixture's members are destroyed, so the recorder still exists if the encoder
  // logs while it is torn down. Tests may leave the encoder initialised.
  void TearDown() override { DestroyH264SVCEncoder(encoder_); }
  // Starts from the encoder's defaults so that fields not named here hold defined values. Size,
  // frame rate and bitrate exist both for the whole stream and for layer 0 and are written
  // together; a test that edits one of them usually has to edit its twin.
  SEncParamExt Params() {
    SEncParamExt p;
    encoder_->FillDefaultParams(&p);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 320;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = 240;
    p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 500000;
    p.iRCMode = RC_BITRATE_MODE;
    return p;
  }
  // A failed ASSERT here only leaves this helper, and the calling test goes on. Calling it on an
  // initialised encoder initialises it again with the standard record.
  void Init() {
    SEncParamExt p = Params();
    ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  }
  // Owned by the fixture; created in SetUp, released in TearDown.
  CLumoH264SVCEncoder* encoder_ = nullptr;
  // The encoder holds this object's address as its trace context, so it has to outlive the
  // encoder.
  Recorder rec_;
};

TEST_F(SvcEncoderTest, TraceLinesCarryPrefixLevelAndFilter) {
  EXPECT_EQ(encoder_->Initialize(nullptr), 1);
  char prefix[64];
  // The literal 0x comes before %p, which on some platforms prints its own 0x. Building the
  // expected text with the same format keeps the comparison valid whichever way %p prints.
  snprintf(prefix, sizeof(prefix), "[Lumo264] this = 0x%p, ", static_cast<void*>(encoder_));
  ASSERT_FALSE(rec_.lines.empty());
  EXPECT_EQ(rec_.lines.back().first, LUMO_LOG_LEVEL_ERROR);
  EXPECT_EQ(
      rec_.lines.back().second,
      std::string(prefix) + "Error:CLumoH264SVCEncoder::Initialize(), invalid argv= 0x" + [] {
        // The text of a null pointer depends on the C library: glibc gives "(nil)", so the line
        // ends in "0x(nil)" there. It is therefore printed here and not written out.
        char text[32];
        snprintf(text, sizeof(text), "%p", static_cast<void*>(nullptr));
        return std::string(text);
      }());
  // The version line is already on record although no initialisation has succeeded yet.
  EXPECT_TRUE(
      rec_.Has(std::string(prefix) +
               "Info:CLumoH264SVCEncoder::InitEncoder(), lumo264 codec version = 72d1069+M"));
  // Level 2 keeps errors and warnings only; a negative level is ignored.
  int32_t level = LUMO_LOG_LEVEL_WARNING;
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  level = -1;
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  // Clearing first makes the count below exact: the refused call must add its error line and
  // nothing else. That the error still arrives also shows that level -1 did not silence the log.
  rec_.lines.clear();
  EXPECT_EQ(encoder_->Initialize(nullptr), 1);
  ASSERT_EQ(rec_.lines.size(), 1u);
  EXPECT_EQ(rec_.lines[0].first, LUMO_LOG_LEVEL_ERROR);
  const SCodecVersion version = GetCodecVersion();
  EXPECT_EQ(version.uMajor, 1u);
  EXPECT_EQ(version.uMinor, 8u);
  EXPECT_EQ(version.uReserved, 1806u);
}

// Null wins over the missing initialisation: the same option answers 4 with a valid pointer and 1
// with a null one.
TEST_F(SvcEncoderTest, OptionsBeforeInitialisationAndNullValues) {
  int32_t value = 1;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &value), 4);
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RC_MODE, &value), 4);
  EXPECT_EQ(encoder_->GetOption(ENCODER_OPTION_IDR_INTERVAL, &value), 4);
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, nullptr), 1);
  // The trace options work before initialisation, as SetUp relies on, so null is what is refused
  // here.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, nullptr), 1);
  FrameBsInfo info;
  EXPECT_EQ(encoder_->EncodeParamSets(&info), 4);
  EXPECT_EQ(encoder_->ForceIntraFrame(true), 4);
  // A request with idr false has nothing to do, so it succeeds and logs that even without a
  // context, while idr true needs one and answers 4.
  EXPECT_EQ(encoder_->ForceIntraFrame(false), 0);
  EXPECT_TRUE(rec_.Has("nothing to do as bIDR set to false"));
}

TEST_F(SvcEncoderTest, InitialisationChecks) {
  struct Case {
    void (*edit)(SEncParamExt*);
    int32_t result;
    const char* line;
  };
  // Each entry is one edit to a good record, the expected result and a piece of the line that
  // explains it. The first entry is the unedited record, which must be accepted and have its layer
  // logged.
  const Case cases[] = {
      {[](SEncParamExt*) {}, 0, "sSpatialLayers[0]: .iVideoWidth= 320;"},
      {[](SEncParamExt* p) { p->iSpatialLayerNum = 0; }, 1,
       "CLumoH264SVCEncoder::Initialize(), invalid iSpatialLayerNum= 0, valid at range of [1, 4]."},
      {[](SEncParamExt* p) { p->iTemporalLayerNum = 5; }, 1,
       "invalid iTemporalLayerNum= 5, valid at range of [1, 4]."},
      {[](SEncParamExt* p) {
         // Three temporal layers make a group of 1 << 2 = 4 pictures. An intra period of 6 is
         // above 4 but not a multiple of it, so it is refused.
         p->iTemporalLayerNum = 3;
         p->uiIntraPeriod = 6;
       },
       1, "exceeds specified uiGopSize= 4 also multiple of it."},
      {[](SEncParamExt* p) { p->iLoopFilterDisableIdc = 5; }, 1,
       "CLumoH264SVCEncoder::Initialize(), LumoInitEncoderExt failed."},
  };
  for (const Case& c : cases) {
    // Without this, a line left by an earlier case could satisfy the check for this one.
    rec_.lines.clear();
    SEncParamExt p = Params();
    c.edit(&p);
    EXPECT_EQ(encoder_->InitializeExt(&p), c.result) << c.line;
    EXPECT_TRUE(rec_.Has(c.line)) << c.line;
  }
  // Only the last case's lines are left at this point, and that case was refused, so the
  // parameters are logged even for a record that fails.
  EXPECT_TRUE(rec_.Has("iUsageType = 0,iPicWidth= 320;"));
  // The members are usage, width, height, bitrate, rate control mode and frame rate, in that
  // order.
  SEncParamBase base{0, 320, 240, 500000, RC_BITRATE_MODE, 30};
  EXPECT_EQ(encoder_->Initialize(&base), 0);
  // Initialising a running encoder is allowed: it succeeds again and logs the reinitialisation.
  EXPECT_EQ(encoder_->Initialize(&base), 0);
  EXPECT_TRUE(rec_.Has("CLumoH264SVCEncoder::Initialize(), reinitialize, m_bInitialFlag= 1."));
  // Zeroed so that the values checked below can only have come from GetOption.
  SEncParamBase read{};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, &read), 0);
  EXPECT_EQ(read.iPicWidth, 320);
  EXPECT_EQ(read.iTargetBitrate, 500000);
}

// One encoder goes through all steps, and later checks read what earlier steps left: the period of
// 60, the QP range and the weights are verified together further down. Moving a step can change
// the outcome of another.
TEST_F(SvcEncoderTest, OptionTable) {
  Init();
  int32_t i = 0;
  float f = 0;
  bool b = false;
  // Data format, intra period, frame rate.
  i = 0;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &i), 1);
  // A negative period is not refused but stored as 0. The variable still holds -5 before the read,
  // so the 0 is the encoder's answer.
  i = -5;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  EXPECT_EQ(i, 0);
  i = 60;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  EXPECT_TRUE(rec_.Has("uiIntraPeriod updated to 60"));
  f = 0;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &f), 1);
  // Too high a rate is corrected to 60 and accepted, while 0 just above is refused.
  f = 120;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &f), 0);
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_FRAME_RATE, &f), 0);
  EXPECT_FLOAT_EQ(f, 60);
  // Bitrates: bad values are refused and leave the setting.
  SBitrateInfo rate{0, 0};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_BITRATE, &rate), 1);
  // The first member is the layer, the second the bitrate. Here the rate is fine and the layer is
  // out of range.
  rate = {5, 400000};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_BITRATE, &rate), 1);
  rate = {0, 400000};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_BITRATE, &rate), 0);
  // The layer member is an input of GetOption too; the bitrate is cleared so that a stale 400000
  // cannot pass.
  rate = {0, 0};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_BITRATE, &rate), 0);
  EXPECT_EQ(rate.iBitrate, 400000);
  // Refused because the bitrate in force is the 400000 set above.
  rate = {0, 300000};  // max below the bitrate
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_MAX_BITRATE, &rate), 1);
  rate = {0, 0};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_MAX_BITRATE, &rate), 0);
  // The test pins down only that the refused value was not stored, not which maximum is in force.
  EXPECT_NE(rate.iBitrate, 300000);
  // QP range, weights, profile and level layers.
  SMinMaxQp qp{30, 20};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_MINMAX_QP, &qp), 1);
  EXPECT_TRUE(rec_.Has("ENCODER_OPTION_MINMAX_QP, error!"));
  qp = {10, 40};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_MINMAX_QP, &qp), 0);
  i = 2;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_TL_WEIGHTS, &i), 1);
  i = 1;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_TL_WEIGHTS, &i), 0);
  SProfileInfo profile{4, PRO_HIGH};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_PROFILE, &profile), 1);
  EXPECT_TRUE(rec_.Has("ENCODER_OPTION_PROFILE,iLayer = 4(rang0-3)"));
  profile = {0, PRO_MAIN};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_PROFILE, &profile), 0);
  // One read of the whole record verifies several options at once, which also shows that the
  // refused values between them left nothing behind.
  SEncParamExt ext;
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  EXPECT_EQ(ext.sSpatialLayers[0].uiProfileIdc, PRO_MAIN);
  EXPECT_EQ(ext.iMinQp, 10);
  EXPECT_EQ(ext.iTLWIdx, 1);
  EXPECT_EQ(ext.uiIntraPeriod, 60u);
  // Frame skip with rate control off is ignored.
  i = RC_OFF_MODE;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RC_MODE, &i), 0);
  b = false;
  // Answers 0 but changes nothing, so the result alone does not tell whether it was applied. The
  // record read below still has the flag at its default of true.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &b), 0);
  EXPECT_TRUE(rec_.Has("rc off, frame-skip setting(0) un-useful"));
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  EXPECT_TRUE(ext.bEnableFrameSkip);
  // Strategy: unknown kept, known applied.
  i = 4;
  // An unknown strategy also answers 0, so success here does not mean the value was taken.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_SPS_PPS_ID_STRATEGY, &i), 0);
  i = CONSTANT_ID;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_SPS_PPS_ID_STRATEGY, &i), 0);
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  EXPECT_EQ(ext.eSpsPpsIdStrategy, CONSTANT_ID);
  // Vary percentage is clamped.
  i = 300;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_BITS_VARY_PERCENTAGE, &i), 0);
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  EXPECT_EQ(ext.iBitsVaryPercentage, 100);
  // Fast converge, the get-only statistics, the unsupported spatial prediction.
  SFastConverge fc{true, -1};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RC_FAST_CONVERGE, &fc), 1);
  // Setting a get-only option and setting an unsupported one both answer 0, unlike the unknown
  // option number at the end, which answers 1.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_GET_STATISTICS, &i), 0);
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_INTER_SPATIAL_PRED, &i), 0);
  EXPECT_TRUE(
      rec_.Has("ENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported at present."));
  // The "ns" flags refuse a setting that does not change them.
  b = false;
  // The flag is off by default, so false changes nothing and is refused.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_NS_RCC, &b), 1);
  EXPECT_TRUE(rec_.Has("ns-rcc (0) flag is not changed! invalid setting!"));
  b = true;
  // This value is a change, and it makes the next picture an IDR. The logged input count is 0
  // because no picture has been coded yet.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_NS_SCC, &b), 0);
  EXPECT_TRUE(rec_.Has("ForceCodingIDR(iDid 0-0)at InputFrameCount=0"));
  // The current size again is a success with a log line, whereas an unchanged flag above is an
  // error.
  SResolution size{320, 240};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RESOLUTION_CHANGE, &size), 0);
  EXPECT_TRUE(rec_.Has("resolution has no change, invalid setting!"));
  // The height is acceptable; the width of 8 is below the minimum of 16.
  size = {8, 480};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RESOLUTION_CHANGE, &size), 1);
  size = {640, 480};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_RESOLUTION_CHANGE, &size), 0);
  EXPECT_EQ(encoder_->SetOption(99, &i), 1);
}

// Each bounded value of the parameter record at its limit and one step beyond. An accepted
// record must also code its first picture: a size that initialises and then fails every frame
// is worse than a refusal.
TEST_F(SvcEncoderTest, InitialisationTakesValuesAtTheirBoundsAndRefusesThoseBeyond) {
  struct Case {
    const char* name;
    void (*edit)(SEncParamExt*);
    int32_t result;
  };
  // Sets the stream's size and layer 0's size together, so that a refusal comes from the size
  // itself and not from a mismatch between the two.
  auto size = [](SEncParamExt* p, int32_t w, int32_t h) {
    p->iPicWidth = p->sSpatialLayers[0].iVideoWidth = w;
    p->iPicHeight = p->sSpatialLayers[0].iVideoHeight = h;
  };
  // The edits are plain function pointers, so their lambdas may not capture anything. A static
  // object can be named without capturing, which is how they reach the helper.
  static decltype(size) resize = size;
  // Sizes must be even and at least 16 each way. 330x250 is not a multiple of 16 but is accepted
  // and cropped. 4112x2304 is 257 x 144 = 37008 macroblocks, just over the 36864 that H.264 level
  // 5.2 allows, which 4096x2304 would meet exactly. Frame rates above 60 are accepted because they
  // are corrected, not refused.
  const Case cases[] = {
      {"usage 1", [](SEncParamExt* p) { p->iUsageType = SCREEN_CONTENT_REAL_TIME; }, 0},
      {"usage 2", [](SEncParamExt* p) { p->iUsageType = CAMERA_VIDEO_NON_REAL_TIME; }, 1},
      {"usage -1", [](SEncParamExt* p) { p->iUsageType = -1; }, 1},
      {"temporal 4", [](SEncParamExt* p) { p->iTemporalLayerNum = 4; }, 0},
      {"temporal 0", [](SEncParamExt* p) { p->iTemporalLayerNum = 0; }, 1},
      {"spatial 5", [](SEncParamExt* p) { p->iSpatialLayerNum = 5; }, 1},
      {"16x16", [](SEncParamExt* p) { resize(p, 16, 16); }, 0},
      {"14x16", [](SEncParamExt* p) { resize(p, 14, 16); }, 1},
      {"16x14", [](SEncParamExt* p) { resize(p, 16, 14); }, 1},
      {"2x2", [](SEncParamExt* p) { resize(p, 2, 2); }, 1},
      {"0x240", [](SEncParamExt* p) { resize(p, 0, 240); }, 1},
      {"321x240", [](SEncParamExt* p) { resize(p, 321, 240); }, 1},
      {"320x241", [](SEncParamExt* p) { resize(p, 320, 241); }, 1},
      {"330x250 cropped", [](SEncParamExt* p) { resize(p, 330, 250); }, 0},
      {"4112x2304 above level 5.2", [](SEncParamExt* p) { resize(p, 4112, 2304); }, 1},
      {"slice mode 4", [](SEncParamExt* p) { p->sSpatialLayers[0].sSliceArgument.uiSliceMode = 4; },
       1},
      {"entropy 1", [](SEncParamExt* p) { p->iEntropyCodingModeFlag = 1; }, 0},
      {"entropy 2", [](SEncParamExt* p) { p->iEntropyCodingModeFlag = 2; }, 1},
      {"entropy 5", [](SEncParamExt* p) { p->iEntropyCodingModeFlag = 5; }, 1},
      {"entropy -1", [](SEncParamExt* p) { p->iEntropyCodingModeFlag = -1; }, 1},
      {"complexity 2", [](SEncParamExt* p) { p->iComplexityMode = 2; }, 0},
      {"complexity 3", [](SEncParamExt* p) { p->iComplexityMode = 3; }, 1},
      {"complexity -1", [](SEncParamExt* p) { p->iComplexityMode = -1; }, 1},
      {"frame rate 60",
       [](SEncParamExt* p) { p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = 60; }, 0},
      {"frame rate 61 (corrected)",
       [](SEncParamExt* p) { p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = 61; }, 0},
      {"frame rate 1000 (corrected)",
       [](SEncParamExt* p) { p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = 1000; }, 0},
      {"frame rate -5",
       [](SEncParamExt* p) { p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = -5; }, 1},
      {"frame rate 0",
       [](SEncParamExt* p) { p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = 0; }, 1},
      {"loop filter idc 2", [](SEncParamExt* p) { p->iLoopFilterDisableIdc = 2; }, 0},
      {"loop filter idc 3", [](SEncParamExt* p) { p->iLoopFilterDisableIdc = 3; }, 1},
      {"alpha -6", [](SEncParamExt* p) { p->iLoopFilterAlphaC0Offset = -6; }, 0},
      {"alpha -7", [](SEncParamExt* p) { p->iLoopFilterAlphaC0Offset = -7; }, 1},
      {"beta 6", [](SEncParamExt* p) { p->iLoopFilterBetaOffset = 6; }, 0},
      {"beta 7", [](SEncParamExt* p) { p->iLoopFilterBetaOffset = 7; }, 1},
      {"rc mode 3", [](SEncParamExt* p) { p->iRCMode = RC_TIMESTAMP_MODE; }, 0},
      {"rc mode 4", [](SEncParamExt* p) { p->iRCMode = 4; }, 1},
      {"rc mode -1", [](SEncParamExt* p) { p->iRCMode = RC_OFF_MODE; }, 0},
      {"rc mode -2", [](SEncParamExt* p) { p->iRCMode = -2; }, 1},
      {"bitrate 0", [](SEncParamExt* p) { p->iTargetBitrate = 0; }, 1},
  };
  // Mid-grey samples, enough for the largest size accepted above: 330 * 250 * 3 / 2 = 123750
  // bytes. An accepted case with a larger picture would need a larger buffer.
  const std::string frames(330 * 250 * 3 / 2, '\x80');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SEncParamExt p = Params();
    c.edit(&p);
    EXPECT_EQ(encoder_->InitializeExt(&p), c.result);
    int32_t period = 30;
    if (c.result != 0) {
      // Nothing is left configured: the object answers as one never initialised.
      EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &period), 4);
      continue;
    }
    // Built from the layer's size after the edit, because a picture that differs from the
    // configured size is refused.
    SSourcePicture pic = test::PackedI420Picture(frames, 0, p.sSpatialLayers[0].iVideoWidth,
                                                 p.sSpatialLayers[0].iVideoHeight);
    FrameBsInfo info;
    EXPECT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
    EXPECT_EQ(info.eFrameType, videoFrameTypeIDR);
    EXPECT_GT(info.iFrameSizeInBytes, 0);
    // Returns to the uninitialised state so that each case stands alone and settings accepted in
    // one cannot answer for the next.
    encoder_->Uninitialize();
  }
}

// A rate above the encoder's 60 pictures a second is corrected to 60 at initialisation and in a
// new record, as the frame-rate option does, with the correction logged.
TEST_F(SvcEncoderTest, FrameRatesAboveTheMaximumAreCorrectedToIt) {
  // One step above the limit, twice the limit, and far beyond it.
  for (const float asked : {61.0f, 120.0f, 1000.0f}) {
    SCOPED_TRACE(asked);
    rec_.lines.clear();
    SEncParamExt p = Params();
    p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = asked;
    ASSERT_EQ(encoder_->InitializeExt(&p), 0);
    EXPECT_TRUE(rec_.Has("AUTO CORRECT: input frame rate"));
    SEncParamExt read;
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &read), 0);
    EXPECT_FLOAT_EQ(read.fMaxFrameRate, 60);
    EXPECT_FLOAT_EQ(read.sSpatialLayers[0].fFrameRate, 60);
    // The record just read is reused with the rate asked for again, which takes the correction
    // through SetOption as well. The second read overwrites it, so the 60 below is not left over
    // from the first.
    read.fMaxFrameRate = read.sSpatialLayers[0].fFrameRate = asked;
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &read), 0);
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &read), 0);
    EXPECT_FLOAT_EQ(read.fMaxFrameRate, 60);
  }
}

// Each option that has bounds, at the bound and beyond it: a refused value answers 1 and leaves
// the whole parameter record as it was.
TEST_F(SvcEncoderTest, OptionsTakeValuesAtTheirBoundsAndRefuseThoseBeyond) {
  // The value is a function and not a pointer because the cases share storage: it is filled only
  // when the case runs, just before SetOption reads it.
  struct Case {
    const char* name;
    int32_t option;
    std::function<void*()> value;
    int32_t result;
  };
  // Storage that the values point into. The lambdas below hold references to it, so it has to live
  // as long as the table.
  int32_t i = 0;
  float f = 0;
  SBitrateInfo rate{};
  SMinMaxQp qp{};
  SProfileInfo profile{};
  SFastConverge fc{};
  SEncParamExt ext{};
  SEncParamBase base{};
  // The argument is copied into the returned function, since it is gone once int_of returns; the
  // variable is held by reference so that the returned address stays valid.
  auto int_of = [&i](int32_t v) {
    return [&i, v]() -> void* {
      i = v;
      return &i;
    };
  };
  auto float_of = [&f](float v) {
    return [&f, v]() -> void* {
      f = v;
      return &f;
    };
  };
  // Builds a whole record from the defaults at the time of the call and applies one edit, so cases
  // do not inherit each other's edits through the shared variable.
  auto ext_with = [&ext, this](void (*edit)(SEncParamExt*)) {
    return [&ext, edit, this]() -> void* {
      ext = Params();
      edit(&ext);
      return &ext;
    };
  };
  const Case cases[] = {
      {"data format 0", ENCODER_OPTION_DATAFORMAT, int_of(0), 1},
      {"frame rate 1", ENCODER_OPTION_FRAME_RATE, float_of(1), 0},
      {"frame rate 0", ENCODER_OPTION_FRAME_RATE, float_of(0), 1},
      {"frame rate -1", ENCODER_OPTION_FRAME_RATE, float_of(-1), 1},
      {"bitrate 30 at 30 fps", ENCODER_OPTION_BITRATE,
       [&]() -> void* {
         // The lowest bitrate accepted equals the frame rate, one bit per picture: 30 bit/s at 30
         // pictures a second passes, and 29 in the next case does not.
         rate = {0, 30};
         return &rate;
       },
       0},
      {"bitrate 29 at 30 fps", ENCODER_OPTION_BITRATE,
       [&]() -> void* {
         rate = {0, 29};
         return &rate;
       },
       1},
      {"bitrate 0", ENCODER_OPTION_BITRATE,
       [&]() -> void* {
         rate = {0, 0};
         return &rate;
       },
       1},
      {"bitrate layer 5", ENCODER_OPTION_BITRATE,
       [&]() -> void* {
         rate = {5, 400000};
         return &rate;
       },
       1},
      {"bitrate layer -1", ENCODER_OPTION_BITRATE,
       [&]() -> void* {
         rate = {-1, 400000};
         return &rate;
       },
       1},
      {"rc mode 3", ENCODER_OPTION_RC_MODE, int_of(RC_TIMESTAMP_MODE), 0},
      {"rc mode -1", ENCODER_OPTION_RC_MODE, int_of(RC_OFF_MODE), 0},
      {"rc mode 4", ENCODER_OPTION_RC_MODE, int_of(4), 1},
      {"rc mode -2", ENCODER_OPTION_RC_MODE, int_of(-2), 1},
      {"weights 1", ENCODER_OPTION_TL_WEIGHTS, int_of(1), 0},
      {"weights 2", ENCODER_OPTION_TL_WEIGHTS, int_of(2), 1},
      {"weights -1", ENCODER_OPTION_TL_WEIGHTS, int_of(-1), 1},
      {"qp 0-51", ENCODER_OPTION_MINMAX_QP,
       [&]() -> void* {
         qp = {0, 51};
         return &qp;
       },
       0},
      {"qp 0-52", ENCODER_OPTION_MINMAX_QP,
       [&]() -> void* {
         qp = {0, 52};
         return &qp;
       },
       1},
      {"qp -1-40", ENCODER_OPTION_MINMAX_QP,
       [&]() -> void* {
         qp = {-1, 40};
         return &qp;
       },
       1},
      {"qp 30-29", ENCODER_OPTION_MINMAX_QP,
       [&]() -> void* {
         qp = {30, 29};
         return &qp;
       },
       1},
      {"profile layer 3", ENCODER_OPTION_PROFILE,
       [&]() -> void* {
         // Layer 3 is accepted although the stream is configured with fewer layers; the bound is
         // the range 0 to 3, not the layers in use.
         profile = {3, PRO_MAIN};
         return &profile;
       },
       0},
      {"profile layer 4", ENCODER_OPTION_PROFILE,
       [&]() -> void* {
         profile = {4, PRO_MAIN};
         return &profile;
       },
       1},
      {"level layer -1", ENCODER_OPTION_LEVEL,
       [&]() -> void* {
         // A level travels in the same structure as a profile: the layer, then the value. It is
         // the layer that is refused here.
         profile = {-1, 31};
         return &profile;
       },
       1},
      {"ltr period 0", ENCODER_LTR_MARKING_PERIOD, int_of(0), 0},
      {"ltr period -1", ENCODER_LTR_MARKING_PERIOD, int_of(-1), 1},
      {"ltr period -5", ENCODER_LTR_MARKING_PERIOD, int_of(-5), 1},
      {"complexity 0", ENCODER_OPTION_COMPLEXITY, int_of(0), 0},
      {"complexity 2", ENCODER_OPTION_COMPLEXITY, int_of(2), 0},
      {"complexity 3", ENCODER_OPTION_COMPLEXITY, int_of(3), 1},
      {"complexity 77", ENCODER_OPTION_COMPLEXITY, int_of(77), 1},
      {"complexity -1", ENCODER_OPTION_COMPLEXITY, int_of(-1), 1},
      {"fast converge 0", ENCODER_OPTION_RC_FAST_CONVERGE,
       [&]() -> void* {
         fc = {true, 0};
         return &fc;
       },
       0},
      {"fast converge -1", ENCODER_OPTION_RC_FAST_CONVERGE,
       [&]() -> void* {
         fc = {true, -1};
         return &fc;
       },
       1},
      {"preset -1", ENCODER_OPTION_PRESET, int_of(-1), 0},
      {"preset 0", ENCODER_OPTION_PRESET, int_of(0), 0},
      {"preset 2", ENCODER_OPTION_PRESET, int_of(2), 0},
      {"preset 3", ENCODER_OPTION_PRESET, int_of(3), 1},
      {"preset -2", ENCODER_OPTION_PRESET, int_of(-2), 1},
      {"preset 1234", ENCODER_OPTION_PRESET, int_of(1234), 1},
      {"record entropy 5", ENCODER_OPTION_SVC_ENCODE_PARAM_EXT,
       ext_with([](SEncParamExt* p) { p->iEntropyCodingModeFlag = 5; }), 1},
      {"record complexity 77", ENCODER_OPTION_SVC_ENCODE_PARAM_EXT,
       ext_with([](SEncParamExt* p) { p->iComplexityMode = 77; }), 1},
      {"record frame rate -1", ENCODER_OPTION_SVC_ENCODE_PARAM_EXT,
       ext_with([](SEncParamExt* p) { p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = -1; }),
       1},
      {"record 2x2", ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, ext_with([](SEncParamExt* p) {
         p->iPicWidth = p->sSpatialLayers[0].iVideoWidth = 2;
         p->iPicHeight = p->sSpatialLayers[0].iVideoHeight = 2;
       }),
       1},
      {"base record frame rate 0", ENCODER_OPTION_SVC_ENCODE_PARAM_BASE,
       [&]() -> void* {
         base = {0, 320, 240, 500000, RC_BITRATE_MODE, 0};
         return &base;
       },
       1},
      {"base record 320x240", ENCODER_OPTION_SVC_ENCODE_PARAM_BASE,
       [&]() -> void* {
         base = {0, 320, 240, 400000, RC_BITRATE_MODE, 30};
         return &base;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Initialises again for every case, so a value accepted earlier does not become the starting
    // point of the next.
    Init();
    SEncParamExt before{}, after{};
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &before), 0);
    EXPECT_EQ(encoder_->SetOption(c.option, c.value()), c.result);
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &after), 0);
    if (c.result != 0) {
      // Compares the raw bytes of the two records, so a field added to the record later is covered
      // without a change here. Accepted cases are judged by their result code alone.
      EXPECT_EQ(0, memcmp(&before, &after, sizeof(before)));
    }
    // Whatever was refused, the encoder still codes.
    const std::string frames(320 * 240 * 3 / 2, '\x80');
    // None of the accepted cases changes the picture size, so a 320x240 picture fits after each of
    // them.
    SSourcePicture pic = test::PackedI420Picture(frames, 0, 320, 240);
    FrameBsInfo info;
    EXPECT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
  }
}

// The record's bEnableRCC is the in-place size change flag of option 42: set at initialisation,
// read back, taken from a new record, and written back into the record by the option.
TEST_F(SvcEncoderTest, TheRecordCarriesTheInPlaceSizeChangeFlag) {
  SEncParamExt p = Params();
  EXPECT_FALSE(p.bEnableRCC);  // off by default
  p.bEnableRCC = true;
  ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  // The option refuses the value already in force, and this shows that the record's flag reached
  // it.
  bool flag = true;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_NS_RCC, &flag), 1);
  EXPECT_TRUE(rec_.Has("ns-rcc (1) flag is not changed! invalid setting!"));
  SEncParamExt read;
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &read), 0);
  EXPECT_TRUE(read.bEnableRCC);
  read.bEnableRCC = false;
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &read), 0);
  flag = false;
  // False is now the refused value, which proves that the new record changed the state the option
  // compares with and not only the copy that GetOption returns.
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_NS_RCC, &flag), 1);
  flag = true;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_NS_RCC, &flag), 0);
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &read), 0);
  EXPECT_TRUE(read.bEnableRCC);
}

TEST_F(SvcEncoderTest, DumpFileNameIsOffByDefaultBoundedAndTerminated) {
  Init();
  SLumoEncoderCtx* ctx = encoder_->context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->sParam.sDependencyLayers[0].sRecFileName[0], '\0');
  // Longer than the name buffer, so the stored name is cut to MAX_DUMP_NAME_LEN - 1 characters and
  // the last byte stays free for the terminator.
  const std::string long_name(400, 'a');
  SDumpLayer dump{0, long_name.c_str()};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 0);
  // Points into the context and is read again after the next SetOption, which works only while the
  // dump option edits the context in place and does not rebuild it.
  const char* stored = ctx->sParam.sDependencyLayers[0].sRecFileName;
  EXPECT_EQ(std::string(stored), std::string(MAX_DUMP_NAME_LEN - 1, 'a'));
  // A null name is valid and switches the dump off by emptying the stored name.
  dump = {0, nullptr};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 0);
  EXPECT_EQ(stored[0], '\0');
  dump = {4, "x.yuv"};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_DUMP_FILE, &dump), 1);
}

TEST_F(SvcEncoderTest, PresetKeepsTheStream) {
  Init();
  int32_t preset = 2;
  // A preset changes how the encoder searches, here the sub-pel refinement from 1 to 4, while the
  // stream's own properties stay: the width is unchanged, and trellis stays off because the
  // entropy coder is still CAVLC.
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_PRESET, &preset), 0);
  SEncParamExt ext;
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  EXPECT_EQ(ext.iSubPelRefine, 4);
  EXPECT_FALSE(ext.bTrellis);  // CAVLC
  EXPECT_EQ(ext.sSpatialLayers[0].iVideoWidth, 320);
  EXPECT_TRUE(rec_.Has("LumoEncoderParamApplyPreset, iSubPelRefine: 1 -> 4"));
}

TEST_F(SvcEncoderTest, PicturesThatCannotBeReadAreRefused) {
  // Null arguments before anything is read (also before initialisation).
  EXPECT_EQ(encoder_->EncodeFrame(nullptr, nullptr), 4);
  Init();
  FrameBsInfo info;
  EXPECT_EQ(encoder_->EncodeFrame(nullptr, &info), 1);
  EXPECT_TRUE(rec_.Has("CLumoH264SVCEncoder::EncodeFrame(), cmInitParaError."));
  // Exactly the size of a 320x240 picture. The 480-row case below has only 240 rows behind it, so
  // it has to be refused before its samples are read.
  std::vector<uint8_t> y(320 * 240), u(160 * 120), v(160 * 120);
  SSourcePicture pic{};
  pic.iColorFormat = videoFormatI420;
  pic.iPicWidth = 320;
  pic.iPicHeight = 240;
  pic.iStride[0] = 320;
  pic.iStride[1] = pic.iStride[2] = 160;
  pic.pData[0] = y.data();
  pic.pData[1] = u.data();
  pic.pData[2] = v.data();
  struct Case {
    void (*edit)(SSourcePicture*);
    int32_t result;
    const char* line;
  };
  // Each edit spoils one property of a good picture. An unsupported size answers 2, the others 1.
  // A stride is too small when it is below its plane's width: 300 against 320 for luma, 100
  // against 160 for chroma.
  const Case cases[] = {
      {[](SSourcePicture* s) { s->iColorFormat = 1; }, 1, "wrong iColorFormat 1"},
      {[](SSourcePicture* s) { s->iPicWidth = 8; }, 2, "Don't support width(8) or height(240)"},
      {[](SSourcePicture* s) { s->pData[1] = nullptr; }, 1, "plane 1 unreadable"},
      {[](SSourcePicture* s) { s->iStride[0] = 300; }, 1, "plane 0 unreadable"},
      {[](SSourcePicture* s) { s->iStride[2] = 100; }, 1, "plane 2 unreadable"},
      {[](SSourcePicture* s) { s->iPicHeight = 480; }, 1,
       "source picture 320x480 differs from the configured 320x240"},
  };
  for (const Case& c : cases) {
    SSourcePicture bad = pic;
    c.edit(&bad);
    // A marker that no refused call should leave in place: the 0 checked below proves that the
    // output was reset even though nothing was coded.
    info.iLayerNum = 7;
    EXPECT_EQ(encoder_->EncodeFrame(&bad, &info), c.result) << c.line;
    // The log is not cleared between cases, which works because each expected line has its own
    // text, down to the plane number.
    EXPECT_TRUE(rec_.Has(c.line)) << c.line;
    EXPECT_EQ(info.iLayerNum, 0);
    ASSERT_NE(encoder_->context(), nullptr) << "a refused picture must not tear the encoder down";
  }
}

TEST_F(SvcEncoderTest, ParameterSetsAsNalUnits) {
  Init();
  FrameBsInfo info;
  ASSERT_EQ(encoder_->EncodeParamSets(&info), 0);
  ASSERT_EQ(info.iLayerNum, 1);
  const LayerBsInfo& layer = info.sLayerInfo[0];
  EXPECT_EQ(layer.uiLayerType, 0);
  ASSERT_EQ(layer.iNalCount, 2);
  EXPECT_EQ(info.eFrameType, videoFrameTypeIDR);
  // The units lie one after another in a single buffer. Each length includes the four-byte start
  // code, so adding it leads to the next start code.
  const uint8_t* nal = layer.pBsBuf;
  for (int32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(nal[0], 0);
    EXPECT_EQ(nal[1], 0);
    EXPECT_EQ(nal[2], 0);
    EXPECT_EQ(nal[3], 1);
    // 0x67 is binary 0 11 00111, type 7, and 0x68 ends in 01000, type 8.
    EXPECT_EQ(nal[4], k == 0 ? 0x67 : 0x68);  // nal_ref_idc 3, SPS then PPS
    nal += layer.pNalLengthInByte[k];
  }
  EXPECT_EQ(info.iFrameSizeInBytes, layer.pNalLengthInByte[0] + layer.pNalLengthInByte[1]);
  // In the first unit, bytes 0 to 3 are the start code and byte 4 the NAL header, so byte 5 is the
  // SPS's first byte, its profile.
  EXPECT_EQ(layer.pBsBuf[5], PRO_BASELINE);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// A 64x48 I420 picture over frame's samples.
SSourcePicture Picture64x48(std::vector<uint8_t>* frame) {
  // The frame has to hold 64 * 48 * 3 / 2 = 4608 bytes, the three planes packed without gaps.
  return test::PackedI420Picture(frame->data(), 0, 64, 48);
}

// References coded with sub-pel refinement carry half-pel planes that equal the six-tap filter of
// the reconstruction at every position, borders included.
TEST_F(SvcEncoderTest, ReferencesCarryHalfPelPlanes) {
  SEncParamExt p = Params();
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 64;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = 48;
  // With rate control off the test does not depend on bit budgets or skipped pictures.
  p.iRCMode = RC_OFF_MODE;
  p.iComplexityMode = 2;
  p.iSubPelRefine = 4;
  ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  std::vector<uint8_t> frame(64 * 48 * 3 / 2);
  uint32_t seed = qx::test::TestSeed(7);
  for (size_t i = 0; i < frame.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // A ramp across each luma row plus noise of 0 to 15, so neighbouring samples differ and a
    // filter shifted by one position would show. The largest value is 63 * 3 + 15 = 204, so
    // nothing wraps in eight bits.
    frame[i] = static_cast<uint8_t>((i % 64) * 3 + ((seed >> 16) & 15));
  }
  SSourcePicture pic = Picture64x48(&frame);
  FrameBsInfo info;
  ASSERT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
  ASSERT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
  EXPECT_TRUE(rec_.Has("LumoEncoderEncodeExt() OutputInfo iLayerNum = 2,iFrameSize = "));
  EXPECT_TRUE(
      rec_.Has("LumoEncoderEncodeExt() OutputInfo iLayerId = 1,iNalType = 1,iNalCount = 1"));
  SLayerCoder& lc = *encoder_->context()->pLayerCoder;
  const SEncPicture& ref = lc.sRecon[lc.iCurRecon].sPic;  // the next picture's reference
  ASSERT_TRUE(ref.bHalfPelPlanesValid);
  // Plane 0 is the reconstruction itself under a second pointer, not a copy; planes 1 to 3 are the
  // horizontal, vertical and centre half-sample positions.
  EXPECT_EQ(ref.pHalfPelPlanes[0], ref.pData[0]);
  const int32_t s = ref.iLineSize[0];
  // The weights 1, -5, 20, 20, -5, 1 add up to 32, so the result is unrounded and 32 times too
  // large. On a flat area of 100 it gives 3200, and (3200 + 16) >> 5 is 100 again. The step is 1
  // along a row and the line size down a column.
  auto tap = [](const uint8_t* q, int32_t step) {
    return q[-2 * step] - 5 * q[-step] + 20 * q[0] + 20 * q[step] - 5 * q[2 * step] + q[3 * step];
  };
  auto clip = [](int32_t v) { return std::min(255, std::max(0, v)); };
  // Inside the built region (8 around the picture) the planes are the filter itself.
  for (int32_t y = -8; y < 48 + 8; y += 5) {
    for (int32_t x = -8; x < 64 + 8; x += 3) {
      const uint8_t* q = ref.pData[0] + y * s + x;
      ASSERT_EQ(ref.pHalfPelPlanes[1][y * s + x], clip((tap(q, 1) + 16) >> 5)) << x << "," << y;
      ASSERT_EQ(ref.pHalfPelPlanes[2][y * s + x], clip((tap(q, s) + 16) >> 5)) << x << "," << y;
      // The centre position filters six neighbouring columns vertically, keeps the results
      // unrounded, then filters those across. The gain is 32 * 32 = 1024, hence + 512 and >> 10;
      // rounding after the first pass would give different samples.
      int32_t column[6];
      for (int k = 0; k < 6; ++k) column[k] = tap(q + (k - 2), s);
      const int32_t centre =
          column[0] - 5 * column[1] + 20 * column[2] + 20 * column[3] - 5 * column[4] + column[5];
      ASSERT_EQ(ref.pHalfPelPlanes[3][y * s + x], clip((centre + 512) >> 10)) << x << "," << y;
    }
  }
  // Beyond it, the edge repeats out to the 32-sample border.
  for (int k = 1; k < 4; ++k) {
    const uint8_t* plane = ref.pHalfPelPlanes[k];
    // The last built samples lie at -8 before the picture and at 64 + 7 and 48 + 7 after it. The
    // corner, the right side and the bottom are each compared with the nearest of these.
    EXPECT_EQ(plane[-32 * s - 32], plane[-8 * s - 8]) << k;
    EXPECT_EQ(plane[10 * s + 64 + 31], plane[10 * s + 64 + 7]) << k;
    EXPECT_EQ(plane[(48 + 31) * s + 5], plane[(48 + 7) * s + 5]) << k;
  }
}

// Long-term references on or off: the long-term count and the reference count the stream then
// needs, carried into the re-initialised encoder's sequence parameter set.
TEST_F(SvcEncoderTest, LtrOptionSetsTheReferencesTheStreamNeeds) {
  // The last two members are the expected long-term count and the total. In the enabled rows,
  // lossless screen content gets 4 long-term references and the others 2. What remains of the
  // total depends on the temporal layers: 6 - 2 = 4 for camera video with four, 7 - 4 = 3 for
  // lossless screen content with four.
  struct Case {
    int32_t usage, temporal_layers;
    bool lossless, enable;
    int32_t ltr, refs;
  } const cases[] = {
      {CAMERA_VIDEO_REAL_TIME, 1, false, true, 2, 3},
      {CAMERA_VIDEO_REAL_TIME, 3, false, false, 0, 2},
      {CAMERA_VIDEO_REAL_TIME, 4, false, true, 2, 6},
      {SCREEN_CONTENT_REAL_TIME, 3, true, true, 4, 6},
      {SCREEN_CONTENT_REAL_TIME, 4, true, true, 4, 7},
      {SCREEN_CONTENT_REAL_TIME, 1, false, true, 2, 3},
      {SCREEN_CONTENT_REAL_TIME, 3, false, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.usage << " T" << c.temporal_layers << " lossless "
                                    << c.lossless << " ltr " << c.enable);
    // A new encoder for each case, so the reference count read as the starting point does not come
    // from the previous case. TearDown releases the last one.
    DestroyH264SVCEncoder(encoder_);
    SetUp();
    SEncParamExt p = Params();
    p.iUsageType = c.usage;
    p.iTemporalLayerNum = c.temporal_layers;
    p.bIsLosslessLink = c.lossless;
    ASSERT_EQ(encoder_->InitializeExt(&p), 0);
    SEncParamExt before;
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &before), 0);
    // The second member has no influence on the count: it is 9 in every case, and 0, 2 or 4 is
    // read back.
    SLtrConfig ltr{c.enable, 9};
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_LTR, &ltr), 0);
    SEncParamExt ext;
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
    EXPECT_EQ(ext.bEnableLongTermReference, c.enable);
    EXPECT_EQ(ext.iLTRRefNum, c.ltr);
    EXPECT_EQ(ext.iNumRefFrame, c.refs);
    // The context is fetched again after the option, since the encoder may have been initialised
    // anew and an earlier pointer would then be stale.
    EXPECT_EQ(encoder_->context()->sSps[0].iNumRefFrames, c.refs);
    char line[160];
    snprintf(line, sizeof(line), "SetOption enable LTR = %d,ltrnum = %d", c.enable, c.ltr);
    EXPECT_TRUE(rec_.Has(line));
    snprintf(line, sizeof(line), "Required number of reference increased from Old = %d to New = %d",
             before.iNumRefFrame, c.refs);
    // The line is expected only when the number grows: with 1 before and 3 needed it must be
    // there, with 2 before and 2 needed it must not.
    EXPECT_EQ(rec_.Has(line), before.iNumRefFrame < c.refs);
  }
}

// Several spatial layers: a scalable stream (one access unit: all sets, the base layer's
// slices behind prefix units, the enhancement layer's scalable-extension slices) or simulcast
// (each layer its own stream).
TEST_F(SvcEncoderTest, SpatialLayersAreScalableOrSimulcast) {
  SEncParamExt p = Params();
  p.iRCMode = RC_OFF_MODE;
  p.iSpatialLayerNum = 2;
  // Copy first, shrink afterwards: layer 1 keeps the full width of 320 this way, while layer 0
  // becomes half the size in both directions.
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[0].iVideoWidth = 160;
  // 112 and 224 are multiples of 16, so both layers consist of whole macroblocks and keep the
  // exact 2:1 ratio.
  p.sSpatialLayers[0].iVideoHeight = 112;
  p.sSpatialLayers[1].iVideoHeight = p.iPicHeight = 224;
  ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  std::vector<uint8_t> gray(320 * 224 * 3 / 2, 90);
  SSourcePicture still = test::PackedI420Picture(gray.data(), 0, 320, 224);
  for (int32_t frame = 0; frame < 2; ++frame) {
    FrameBsInfo info;
    ASSERT_EQ(encoder_->EncodeFrame(&still, &info), 0);
    EXPECT_EQ(info.eFrameType, frame == 0 ? videoFrameTypeIDR : videoFrameTypeP);
    std::vector<int32_t> types;
    std::vector<int32_t> spatial_ids;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      const uint8_t* nal = layer.pBsBuf;
      for (int32_t k = 0; k < layer.iNalCount; ++k) {
        // The low five bits of the byte after the start code are the NAL unit type.
        types.push_back(nal[4] & 0x1f);
        spatial_ids.push_back(layer.uiSpatialId);
        nal += layer.pNalLengthInByte[k];
      }
    }
    if (frame == 0) {
      // In order: SPS, subset SPS, two PPS, the prefix unit, the base layer's IDR slice and the
      // enhancement layer's slice. The sets and the prefix unit are reported under spatial id 0,
      // so only the type 20 unit carries id 1.
      EXPECT_EQ(types, (std::vector<int32_t>{7, 15, 8, 8, 14, 5, 20}));
      EXPECT_EQ(spatial_ids, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1}));
    } else {
      // The second picture needs no parameter sets, and its base slice is type 1, a non-IDR slice.
      EXPECT_EQ(types, (std::vector<int32_t>{14, 1, 20}));
      EXPECT_EQ(spatial_ids, (std::vector<int32_t>{0, 0, 1}));
    }
  }
  // On request, the same sets as one record.
  FrameBsInfo sets;
  ASSERT_EQ(encoder_->EncodeParamSets(&sets), 0);
  ASSERT_EQ(sets.iLayerNum, 1);
  std::vector<int32_t> set_types;
  const uint8_t* nal = sets.sLayerInfo[0].pBsBuf;
  for (int32_t k = 0; k < sets.sLayerInfo[0].iNalCount; ++k) {
    set_types.push_back(nal[4] & 0x1f);
    nal += sets.sLayerInfo[0].pNalLengthInByte[k];
  }
  EXPECT_EQ(set_types, (std::vector<int32_t>{7, 15, 8, 8}));
  const SLumoEncoderCtx* ctx = encoder_->context();
  EXPECT_EQ(ctx->sSubsetSps[1].pSps.uiProfileIdc, PRO_SCALABLE_BASELINE);
  // The enhancement layer's PPS refers to the subset SPS, so it needs an id of its own; with a
  // shared id one PPS would replace the other in the decoder.
  EXPECT_TRUE(ctx->sPps[1].bUsesSubsetSps);
  EXPECT_NE(ctx->sPps[1].iPpsId, ctx->sPps[0].iPpsId);
  // The enhancement layer predicts from the base layer through this pointer, so it has to point at
  // the base coder's own layer data.
  EXPECT_EQ(LayerCoderOf(encoder_->context(), 1)->sDq.pRefLayer,
            &LayerCoderOf(encoder_->context(), 0)->sDq);

  p.bSimulcastAVC = true;
  // Initialises the running encoder again, so the context pointer taken above must not be used
  // from here on; the checks below fetch it anew.
  ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  FrameBsInfo info;
  ASSERT_EQ(encoder_->EncodeFrame(&still, &info), 0);
  EXPECT_EQ(info.eFrameType, videoFrameTypeIDR);
  // Per layer, lowest first: its SPS, its PPS, its slices.
  ASSERT_EQ(info.iLayerNum, 6);
  for (int32_t l = 0; l < 6; ++l) {
    // Six records are two layers of three: 0 to 2 belong to layer 0 and 3 to 5 to layer 1, and l %
    // 3 tells SPS, PPS and slices apart.
    EXPECT_EQ(info.sLayerInfo[l].uiSpatialId, l / 3) << l;
    EXPECT_EQ(info.sLayerInfo[l].uiLayerType, l % 3 == 2 ? 1 : 0) << l;
    EXPECT_EQ(info.sLayerInfo[l].pBsBuf[4] & 0x1f, l % 3 == 0 ? 7 : l % 3 == 1 ? 8 : 5) << l;
  }
  // Widths in macroblocks: 320 / 16 = 20 and 160 / 16 = 10.
  EXPECT_EQ(LayerCoderOf(encoder_->context(), 1)->sDq.iMbWidth, 20);
  EXPECT_EQ(LayerCoderOf(encoder_->context(), 0)->sDq.iMbWidth, 10);
}

// A scalable stream whose base layer the rate control skips skips the whole frame, and every
// layer's buffer counts the skip.
TEST_F(SvcEncoderTest, ASkippedBaseLayerSkipsTheScalableFrame) {
  SEncParamExt p = Params();
  p.iSpatialLayerNum = 2;
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[0].iVideoWidth = 160;
  p.sSpatialLayers[0].iVideoHeight = 112;
  p.sSpatialLayers[1].iVideoHeight = p.iPicHeight = 224;
  // The layers' rates add up to the total of 60000. At 30 pictures a second the base layer has
  // about 667 bits for a picture of noise, which forces skips.
  p.sSpatialLayers[0].iSpatialBitrate = 20000;
  p.sSpatialLayers[1].iSpatialBitrate = 40000;
  p.iTargetBitrate = 60000;
  p.bEnableFrameSkip = true;
  ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  std::vector<uint8_t> frame(320 * 224 * 3 / 2);
  // A fixed seed, carried on from picture to picture: every picture is new noise that prediction
  // cannot help with, and the pictures are the same on every run.
  uint32_t seed = 12345;
  int32_t skipped = 0;
  for (int32_t i = 0; i < 12; ++i) {
    for (uint8_t& v : frame) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    SSourcePicture pic = test::PackedI420Picture(frame.data(), 0, 320, 224);
    pic.uiTimeStamp = i * 33;
    FrameBsInfo info;
    // A skipped picture is still a success; it shows in the frame type and in the empty layer
    // list.
    ASSERT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
    if (info.eFrameType == videoFrameTypeSkip) {
      ++skipped;
      EXPECT_EQ(info.iLayerNum, 0) << i;
    } else {
      // A coded picture has to end with the enhancement layer, so the base layer is not sent
      // alone.
      EXPECT_EQ(info.sLayerInfo[info.iLayerNum - 1].uiSpatialId, 1) << i;
    }
  }
  EXPECT_GT(skipped, 0);
  const SLumoEncoderCtx* ctx = encoder_->context();
  EXPECT_EQ(ctx->pRc[0]->state().iSkipFrameNum, skipped);
  // The enhancement layer's rate control has to count the skip although the decision fell in the
  // base layer; otherwise the two buffer models would drift apart.
  EXPECT_EQ(ctx->pRc[1]->state().iSkipFrameNum, skipped);
}

// A frame above the level's compression floor is sent, with the warning.
TEST_F(SvcEncoderTest, FramesAboveTheLevelLimitAreSentWithAWarning) {
  SEncParamExt p = Params();
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 64;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = 48;
  p.iRCMode = RC_OFF_MODE;
  // Quantiser 0 with rate control off keeps nearly all of the noise, so the picture comes out very
  // large.
  p.sSpatialLayers[0].iDLayerQp = 0;
  ASSERT_EQ(encoder_->InitializeExt(&p), 0);
  std::vector<uint8_t> frame(64 * 48 * 3 / 2);
  uint32_t seed = qx::test::TestSeed(11);
  for (uint8_t& v : frame) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 16);
  }
  SSourcePicture pic = Picture64x48(&frame);
  FrameBsInfo info;
  ASSERT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
  // 2304 bytes, half of the 4608 bytes of the raw picture.
  EXPECT_GT(info.iFrameSizeInBytes, 64 * 48 * 3 / 4);
  EXPECT_EQ(info.eFrameType, videoFrameTypeIDR);
  EXPECT_TRUE(
      rec_.Has("Warning:LumoEncoderEncodeExt()MinCr Checking,codec bitstream size is larger "
               "than Level limitation"));
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// A flat picture codes in far fewer bits than 1 Mbit/s grants: with padding on, filler NAL units
// (type 12, 0xFF bytes and the stop bit) follow the pictures as layers of their own and bring
// the stream near its bitrate; without padding none are written.
TEST(SvcEncoderPaddingTest, FillerUnitsMakeUpForBitsTheRateGrants) {
  // Enough pictures, two seconds at 30 a second, for the average rate to mean something.
  constexpr int32_t kW = 176, kH = 144, kFrames = 60, kBitrate = 1000000;
  for (const int32_t padding : {0, 1}) {
    CLumoH264SVCEncoder* encoder = nullptr;
    ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
    SEncParamExt p;
    encoder->FillDefaultParams(&p);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
    p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
    p.iRCMode = RC_BITRATE_MODE;
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = kBitrate;
    // The maximum is twice the target, so the target and not the cap governs the rate.
    p.sSpatialLayers[0].iMaxSpatialBitrate = kBitrate * 2;
    p.iMaxBitrate = kBitrate * 2;
    // Without skipping, every picture is coded, so the average below can divide by the full number
    // of pictures.
    p.bEnableFrameSkip = false;
    p.iPaddingFlag = padding;
    ASSERT_EQ(encoder->InitializeExt(&p), 0);
    std::vector<uint8_t> frame(kW * kH * 3 / 2, 128);
    int64_t bytes = 0;
    int32_t fillers = 0;
    bool well_formed = true;
    for (int32_t f = 0; f < kFrames; ++f) {
      SSourcePicture pic = test::PackedI420Picture(frame.data(), 0, kW, kH);
      pic.uiTimeStamp = f * 33;
      FrameBsInfo info;
      ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0);
      bytes += info.iFrameSizeInBytes;
      for (int32_t l = 0; l < info.iLayerNum; ++l) {
        const LayerBsInfo& layer = info.sLayerInfo[l];
        // Looking at the first unit of each layer is enough, because filler travels in a layer of
        // its own; iNalCount is checked for that below.
        if ((layer.pBsBuf[4] & 0x1f) != 12) continue;
        ++fillers;
        const int32_t n = layer.pNalLengthInByte[0];
        // The whole header byte is 12 because a filler unit has nal_ref_idc 0. The last byte,
        // 0x80, is the stop bit followed by zero bits.
        well_formed = well_formed && layer.uiLayerType == 0 && layer.iNalCount == 1 &&
                      layer.pBsBuf[4] == 12 && layer.pBsBuf[5] == 0xff &&
                      layer.pBsBuf[n - 1] == 0x80;
      }
    }
    // There is no fixture here, so each pass releases its own encoder.
    DestroyH264SVCEncoder(encoder);
    // Average rate in kbit/s: 250000 bytes over the 60 pictures would be 250000 * 8 * 30 / 60 /
    // 1000 = 1000, exactly the target. The bounds are therefore below 500 without padding and
    // between 800 and 1100 with it.
    const double kbps = bytes * 8.0 * 30 / kFrames / 1000;
    if (padding == 0) {
      EXPECT_EQ(fillers, 0);
      EXPECT_LT(kbps, kBitrate / 1000 * 0.5);
    } else {
      EXPECT_GT(fillers, 10);
      EXPECT_TRUE(well_formed);
      EXPECT_GT(kbps, kBitrate / 1000 * 0.8);
      EXPECT_LT(kbps, kBitrate / 1000 * 1.1);
    }
  }
}

}  // namespace
}  // namespace lumo
