/*
 * Exercises the detector and its usage estimators on a simulated clock, so the timing is exact and
 * needs no waiting. The fixture pushes evenly spaced frames through capture and send and checks
 * what reaches the recorder; the remaining tests call the estimators directly.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/overuse_frame_detector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mrtc_qos {
namespace {

class MetricsRecorder : public CpuOveruseMetricsObserver {
 public:
  void OnEncodeTimeMeasured(int encode_time_ms, const CpuOveruseMetrics& metrics) override {
    ++calls;
    last_encode_ms = encode_time_ms;
    last_usage = metrics.encode_usage_percent;
  }
  int calls = 0;
  int last_encode_ms = -1;
  int last_usage = -1;
};

class OveruseFrameDetectorTest : public ::testing::Test {
 protected:
  // Captures and sends `frames` frames `interval_ms` apart, each encoded in `encode_ms`.
  void Run(int frames, int interval_ms, int encode_ms, int width = 640, int height = 480) {
    for (int i = 0; i < frames; ++i) {
      const int64_t capture_us = clock_.TimeInMicroseconds();
      detector_.OnFrameCaptured(width, height, timestamp_, capture_us);
      detector_.OnFrameSent(timestamp_, capture_us + encode_ms * 1000, encode_ms);
      // RTP video timestamps run at 90 ticks per millisecond.
      timestamp_ += 90 * interval_ms;
      clock_.AdvanceTimeMilliseconds(interval_ms);
    }
  }

  mrtc::SimulatedClock clock_{1000000};
  MetricsRecorder metrics_;
  // Declared after the clock and the recorder, whose addresses it holds, so it is destroyed before
  // them.
  OveruseFrameDetector detector_{CpuOveruseOptions(), &clock_, nullptr, nullptr, &metrics_};
  uint32_t timestamp_ = 0;
};

TEST_F(OveruseFrameDetectorTest, ReportsOnlyOnceTheCaptureIsOneSecondOld) {
  Run(30, 33, 10);
  // 30 frames over 990 ms: nothing is a second old yet.
  EXPECT_EQ(0, metrics_.calls);
  // The 31st frame is sent 30 * 33 + 10 = 1000 ms after the first capture, just enough to process
  // the first frame.
  Run(2, 33, 10);
  EXPECT_GT(metrics_.calls, 0);
  EXPECT_EQ(10, metrics_.last_encode_ms);
}

TEST_F(OveruseFrameDetectorTest, UsageReadsTheMidpointUntilEnoughSamplesThenTheRealShare) {
  // The last send comes at 99 * 33 + 20 = 3287 ms, so 70 frames are old enough. They give 69
  // samples, short of the 120 required.
  Run(100, 33, 20);
  EXPECT_EQ(64, metrics_.last_usage);
  // 20 ms of work in a 33 ms interval settles at about 60 %.
  Run(1500, 33, 20);
  EXPECT_NEAR(60, metrics_.last_usage, 3);
  // A new input size resets the measurement.
  Run(40, 33, 5, 320, 240);
  // Only nine frames of the new size are old enough by then, so the midpoint is back.
  EXPECT_EQ(64, metrics_.last_usage);
}

TEST_F(OveruseFrameDetectorTest, HeavierEncodingRaisesUsage) {
  // 30 ms of work in a 33 ms interval settles near 90 %.
  Run(1500, 33, 30);
  EXPECT_GT(metrics_.last_usage, 85);
}

TEST(SendProcessingUsageTest, TargetFrameRateBoundsTheFrameInterval) {
  mrtc::SimulatedClock clock(0);
  OveruseFrameDetector detector(CpuOveruseOptions(), &clock, nullptr, nullptr, nullptr);
  detector.SetTargetFramerate(60);
  EXPECT_EQ(30, detector.target_framerate());
  OveruseFrameDetector::SendProcessingUsage usage{CpuOveruseOptions()};
  EXPECT_FLOAT_EQ(45.0f, usage.max_interval_ms());
  usage.SetMaxSampleDiffMs(1000.0f / 7 * 1.35f);
  EXPECT_NEAR(192.857f, usage.max_interval_ms(), 0.01f);
}

TEST(SendProcessingUsageTest, FrameIntervalAboveTheBoundIsCapped) {
  CpuOveruseOptions options;
  OveruseFrameDetector::SendProcessingUsage usage(options);
  // Enough rounds to pass the 120-sample gate and let both filters move from their seeds to the
  // fed values.
  for (int i = 0; i < 2000; ++i) {
    usage.AddCaptureSample(200.0f);
    usage.AddSample(45.0f, 200);
  }
  // 45 ms over an interval capped at 45 ms is 100 %, not 22 %.
  EXPECT_EQ(100, usage.UsagePercent());
}

TEST(OverdoseInjectorTest, CyclesThroughSimulatedPhases) {
  mrtc::SimulatedClock clock(0);
  OveruseFrameDetector::OverdoseInjector injector(CpuOveruseOptions(), &clock, 1000, 500, 300);
  EXPECT_EQ(64, injector.UsagePercent());
  // A phase ends only when strictly more than its period has passed, hence 1001 and not 1000. The
  // normal phase reads 64 because no samples were added.
  clock.AdvanceTimeMilliseconds(1001);
  EXPECT_EQ(250, injector.UsagePercent());
  clock.AdvanceTimeMilliseconds(501);
  EXPECT_EQ(5, injector.UsagePercent());
  clock.AdvanceTimeMilliseconds(301);
  EXPECT_EQ(64, injector.UsagePercent());
}

}  // namespace
}  // namespace mrtc_qos
