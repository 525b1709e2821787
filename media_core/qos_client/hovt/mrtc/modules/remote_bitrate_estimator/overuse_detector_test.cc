#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_detector.h"

#include <cmath>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_estimator.h"

namespace mrtc_qos {
namespace {

TEST(OveruseDetectorTest, FewerThanTwoDeltasIsAlwaysNormal) {
  OveruseDetector d;
  EXPECT_EQ(d.Detect(1.0, 1000, 1, 0), kBwNormal);
  EXPECT_EQ(d.Detect(-1.0, 1000, 0, 10), kBwNormal);
  EXPECT_DOUBLE_EQ(d.threshold(), 12.5);
}

TEST(OveruseDetectorTest, OffsetIsClampedThenScaledByAtMostSixtyDeltas) {
  struct Case {
    double offset;
    int deltas;
    BandwidthUsage state;
  };
  const Case cases[] = {
      // -3.0 is clamped to -1: T = -5 is inside the threshold. Unclamped it would underuse.
      {-3.0, 5, kBwNormal},
      // -1 x 13 = -13 < -12.5.
      {-3.0, 13, kBwUnderusing},
      {-0.2, 62, kBwNormal},       // -0.2 x 60 = -12 (not -12.4)
      {-0.21, 100, kBwUnderusing}  // -12.6
  };
  for (const Case& c : cases) {
    OveruseDetector d;
    EXPECT_EQ(d.Detect(c.offset, 5, c.deltas, 0), c.state) << c.offset << " x " << c.deltas;
  }
}

TEST(OveruseDetectorTest, ThresholdAdaptsWithTheCappedTrend) {
  // T = 0.3 x min(100, 60) = 18, within threshold + 15: the threshold moves up by
  // k_up x (18 - 12.5) x 100 ms. Uncapped (T = 30) it would be left alone.
  OveruseDetector d;
  d.Detect(0.3, 5, 100, 1000);
  EXPECT_DOUBLE_EQ(d.threshold(), 12.5);
  // 500 ms later: the time step counts at most 100 ms.
  d.Detect(0.3, 5, 100, 1500);
  EXPECT_NEAR(d.threshold(), 12.5 + 0.0087 * 5.5 * 100, 1e-9);
  // Below the threshold it falls with k_down.
  const double before = d.threshold();
  d.Detect(0.1, 5, 100, 1510);
  EXPECT_NEAR(d.threshold(), before + 0.039 * (6.0 - before) * 10, 1e-9);
  // Never below 6.
  d.Detect(0.0, 5, 100, 1610);
  EXPECT_DOUBLE_EQ(d.threshold(), 6.0);
}

TEST(OveruseDetectorTest, SpikeAboveThresholdPlusFifteenLeavesThresholdAndItsTime) {
  OveruseDetector d;
  d.Detect(0.0, 5, 100, 0);   // sets the update time to 0
  d.Detect(1.0, 5, 100, 50);  // T = 60 > 27.5: no change, time stays at 0
  EXPECT_DOUBLE_EQ(d.threshold(), 12.5);
  d.Detect(0.3, 5, 100, 100);  // 100 ms since the last real update
  EXPECT_NEAR(d.threshold(), 12.5 + 0.0087 * 5.5 * 100, 1e-9);
}

TEST(OveruseDetectorTest, OveruseNeedsTwoSamplesLongerThanTheTimeThresholdAndNoFallingOffset) {
  struct Case {
    const char* name;
    double offsets[3];
    double ts_delta;
    BandwidthUsage states[3];
  };
  const Case cases[] = {
      // 30, 90, 150 ms over: over-use once past 100 ms.
      {"steady", {1.0, 1.0, 1.0}, 60, {kBwNormal, kBwNormal, kBwOverusing}},
      // 125 ms at the first sample is past 100 ms, but one sample is not enough.
      // A verdict stays until the trend falls below the threshold.
      {"long first", {1.0, 1.0, 1.0}, 250, {kBwNormal, kBwOverusing, kBwOverusing}},
      // The offset fell: no verdict even past the time threshold; it rose again: over-use.
      {"falling", {1.0, 0.9, 0.95}, 250, {kBwNormal, kBwNormal, kBwOverusing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OveruseDetector d;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(d.Detect(c.offsets[i], c.ts_delta, 60, 10 * i), c.states[i]) << "sample " << i;
    }
  }
}

TEST(OveruseDetectorTest, OveruseTimeThresholdFollowsTheDelaySpread) {
  struct Case {
    const char* name;
    double qdelay;
    int64_t spread;
    int queue_class;
    double settles_at;
  };
  const Case cases[] = {
      {"wide spread", 50, 110, 0, 400},   // target 500, capped at 400
      {"huge spread", 50, 1000, 0, 400},  // the spread counts up to 110
      {"spread 60", 50, 60, 1, 250},      // 5 x 60 - 50
      {"small spread", 50, 29, 0, 100},   // below 30: 100
      {"high queue", 50, 110, 2, 100},    // the hard condition: 100
      {"huge queue", 6000, 110, 0, 100},  // qdelay > 5000 is hard too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OveruseDetector d;
    for (int i = 0; i < 400; ++i) d.UpdateMaxDS(c.qdelay, 30 * i, c.spread, c.queue_class);
    EXPECT_NEAR(d.overusing_time_threshold(), c.settles_at, 0.01);
  }
  // One step: 100 x 0.95 + 0.05 x 250.
  OveruseDetector d;
  d.UpdateMaxDS(0, 0, 60, 0);
  EXPECT_NEAR(d.overusing_time_threshold(), 100.0 * 0.95f + (1 - 0.95f) * 250.0, 1e-9);
  // A high queue pulls it back fast: from 400 one step of 0.6 toward 100.
  for (int i = 0; i < 400; ++i) d.UpdateMaxDS(0, 0, 110, 0);
  d.UpdateMaxDS(0, 0, 110, 2);
  EXPECT_NEAR(d.overusing_time_threshold(), 400 * 0.6 + 0.4 * 100, 1e-4);
}

TEST(OveruseEstimatorTest, TracksAConstantQueueGrowth) {
  // Every group arrives 2 ms later than it was sent after the last one: the offset settles
  // near 2 and the noise variance stays at its floor.
  OveruseEstimator e{OverUseDetectorOptions()};
  for (int i = 0; i < 500; ++i) e.Update(22, 20.0, 0, kBwNormal, i * 20);
  EXPECT_NEAR(e.offset(), 2.0, 0.1);
  EXPECT_EQ(e.num_of_deltas(), 500u);
  EXPECT_GE(e.var_noise(), 1.0);
}

TEST(OveruseEstimatorTest, SizeDeltaGoesToTheSlope) {
  // Larger groups take longer: 0.01 ms per byte of size difference, alternating sizes.
  OveruseEstimator e{OverUseDetectorOptions()};
  for (int i = 0; i < 3000; ++i) {
    const int size_delta = (i % 2) ? 1000 : -1000;
    e.Update(20 + size_delta / 100, 20.0, size_delta, kBwNormal, i * 20);
  }
  EXPECT_NEAR(e.slope(), 0.01, 0.002);
  EXPECT_NEAR(e.offset(), 0.0, 0.5);
}

TEST(OveruseEstimatorTest, DeltaCountStopsAtAThousandAndNoiseIsFlooredAtOne) {
  OveruseEstimator e{OverUseDetectorOptions()};
  for (int i = 0; i < 5000; ++i) e.Update(20, 20.0, 0, kBwNormal, i * 20);
  EXPECT_EQ(e.num_of_deltas(), 1000u);
  EXPECT_DOUBLE_EQ(e.var_noise(), 1.0);
  EXPECT_NEAR(e.offset(), 0.0, 1e-3);
}

}  // namespace
}  // namespace mrtc_qos
