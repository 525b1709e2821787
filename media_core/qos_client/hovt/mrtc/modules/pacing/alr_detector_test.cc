/*
 * Drives the detector with simulated time. Send advances a clock owned by the test, so successive
 * phases share the same sliding windows and each result depends on the phases before it. The trial
 * test clears the trial string when done, because the other tests count on the default thresholds
 * of 60 and 70 percent.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/alr_detector.h"

#include "gtest/gtest.h"
#include "media_core/common/mrtc/rtc_base/field_trial.h"

namespace mrtc_qos {
namespace {

TEST(AlrDetectorTest, ScreenshareTrialSettings) {
  EXPECT_FALSE(AlrDetector::ParseScreenshareAlrSettings());
  mrtc::field_trial::InitFieldTrialsFromStringForTesting(
      "MRTC-ProbingScreenshareBwe/1.0-2875-80-90_Dogfood/");
  std::optional<AlrDetector::AlrExperimentSettings> settings =
      AlrDetector::ParseScreenshareAlrSettings();
  ASSERT_TRUE(settings);
  EXPECT_FLOAT_EQ(settings->pacing_factor, 1.0f);
  EXPECT_EQ(settings->max_paced_queue_time, 2875);
  EXPECT_EQ(settings->alr_start_usage_percent, 80);
  EXPECT_EQ(settings->alr_end_usage_percent, 90);
  AlrDetector detector;
  EXPECT_EQ(detector.alr_start_usage_percent(), 80);
  // Two of the four fields: the whole trial is refused.
  mrtc::field_trial::InitFieldTrialsFromStringForTesting("MRTC-ProbingScreenshareBwe/1.0-2875/");
  EXPECT_FALSE(AlrDetector::ParseScreenshareAlrSettings());
  mrtc::field_trial::InitFieldTrialsFromStringForTesting(nullptr);
}

// Feeds `bps` of sends in 10 ms steps for `ms`.
void Send(AlrDetector* detector, int64_t* now_ms, int bps, int ms) {
  for (int t = 0; t < ms; t += 10) {
    // Bytes in one 10 ms step: 800000 bit/s gives 1000.
    detector->OnBytesSent(static_cast<size_t>(bps / 800), *now_ms);
    *now_ms += 10;
  }
}

TEST(AlrDetectorTest, StartsBelowSixtyEndsAboveSeventy) {
  AlrDetector detector;
  detector.SetEstimatedBitrate(1000000);
  int64_t now = 0;
  Send(&detector, &now, 800000, 1000);
  EXPECT_FALSE(detector.GetApplicationLimitedRegionStartTime());
  Send(&detector, &now, 500000, 1000);
  ASSERT_TRUE(detector.GetApplicationLimitedRegionStartTime());
  const int64_t started = *detector.GetApplicationLimitedRegionStartTime();
  // At 65 percent the region neither ends nor restarts, so the start time must be the very same.
  Send(&detector, &now, 650000, 1000);  // between the two limits: stays
  EXPECT_EQ(detector.GetApplicationLimitedRegionStartTime(), started);
  Send(&detector, &now, 900000, 1000);
  EXPECT_FALSE(detector.GetApplicationLimitedRegionStartTime());
  // The 2 s window holds the second at 650 kbit/s and the one at 900 kbit/s.
  EXPECT_NEAR(detector.SendUsageRatio(), 0.775, 0.03);
}

TEST(AlrDetectorTest, IdleStepsLowerTheUsageRatio) {
  AlrDetector detector;
  detector.SetEstimatedBitrate(1000000);
  int64_t now = 0;
  Send(&detector, &now, 1000000, 2000);
  const float busy = detector.SendUsageRatio();
  EXPECT_NEAR(busy, 1.0, 0.1);
  // Zero-byte steps still add to the target rate. After 1 s of them, half of the 2 s window is
  // idle and the ratio is near 0.5.
  Send(&detector, &now, 0, 1000);
  EXPECT_LT(detector.SendUsageRatio(), 0.6f);
}

}  // namespace
}  // namespace mrtc_qos
