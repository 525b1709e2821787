#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/acknowledged_bitrate_estimator.h"

#include <vector>

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

PacketFeedback Acked(int64_t arrival_ms, size_t size) {
  PacketFeedback p;
  p.arrival_time_ms = arrival_ms;
  p.send_time_ms = arrival_ms;
  p.payload_size = size;
  return p;
}

// 1000 bytes every 10 ms (800 kbit/s) from `start` for `count` packets, one feedback each.
void Feed(AcknowledgedBitrateEstimator* e, int64_t start, int count, float loss = 0) {
  for (int i = 0; i < count; ++i)
    e->IncomingPacketFeedbackVector({Acked(start + 10 * i, 1000)}, loss);
}

TEST(AcknowledgedBitrateEstimatorTest, FirstEstimateNeeds500MsThen150MsWindows) {
  AcknowledgedBitrateEstimator e(true);
  Feed(&e, 0, 50);  // 0..490 ms: the window is not full yet
  EXPECT_FALSE(e.bitrate_bps());
  Feed(&e, 500, 1);
  ASSERT_TRUE(e.bitrate_bps());
  // 50 packets in the first 500 ms window.
  EXPECT_EQ(*e.bitrate_bps(), 800000u);
  EXPECT_FALSE(e.max_bitrate_bps());  // the first sample sets only the estimate
  // 140 ms more is not a 150 ms window; 150 ms is.
  Feed(&e, 510, 14);
  EXPECT_FALSE(e.max_bitrate_bps());
  Feed(&e, 650, 1);
  ASSERT_TRUE(e.max_bitrate_bps());
  EXPECT_EQ(*e.max_bitrate_bps(), 800000u);
  EXPECT_NEAR(*e.bitrate_bps(), 800000, 1);
}

TEST(AcknowledgedBitrateEstimatorTest, GapLongerThanTheWindowDropsTheBytesCounted) {
  // 300 ms of bytes, then a 610 ms gap: the bytes before it are dropped, the window time is
  // kept modulo the window (400 ms), so the window closes 100 ms later with only the ten
  // packets after the gap: 160 kbit/s.
  AcknowledgedBitrateEstimator e(true);
  Feed(&e, 0, 30);
  Feed(&e, 900, 10);
  EXPECT_FALSE(e.bitrate_bps());
  Feed(&e, 1000, 1);
  ASSERT_TRUE(e.bitrate_bps());
  EXPECT_EQ(*e.bitrate_bps(), 160000u);
  // Without the gap the same bytes give the full rate.
  AcknowledgedBitrateEstimator f(true);
  Feed(&f, 0, 30);
  Feed(&f, 300, 21);
  ASSERT_TRUE(f.bitrate_bps());
  EXPECT_EQ(*f.bitrate_bps(), 800000u);
}

TEST(AcknowledgedBitrateEstimatorTest, LossScalesSamplesWithoutTheOxuSwitch) {
  struct Case {
    float loss;
    double factor;
  };
  const Case cases[] = {{0.0f, 1.05}, {0.2f, 1.2}, {0.8f, 1.6}, {0.95f, 1.05}};
  for (const Case& c : cases) {
    AcknowledgedBitrateEstimator e(false);
    Feed(&e, 0, 51, c.loss);
    ASSERT_TRUE(e.bitrate_bps());
    EXPECT_NEAR(*e.bitrate_bps(), 800000 * c.factor, 2) << c.loss;
  }
}

TEST(AcknowledgedBitrateEstimatorTest, ResetNeverLowersAndPacketsWithoutSendTimeAreSkipped) {
  AcknowledgedBitrateEstimator e(true);
  Feed(&e, 0, 51);
  e.reset_bitrate_estimate(500000);
  EXPECT_EQ(*e.bitrate_bps(), 800000u);
  e.reset_bitrate_estimate(1200000);
  EXPECT_EQ(*e.bitrate_bps(), 1200000u);
  AcknowledgedBitrateEstimator g(true);
  std::vector<PacketFeedback> lost;
  for (int i = 0; i < 100; ++i) {
    PacketFeedback p = Acked(10 * i, 1000);
    p.send_time_ms = -1;
    lost.push_back(p);
  }
  g.IncomingPacketFeedbackVector(lost, 0);
  EXPECT_FALSE(g.bitrate_bps());
}

TEST(AcknowledgedBitrateEstimatorTest, BackwardsClockRestartsTheWindow) {
  AcknowledgedBitrateEstimator e(true);
  Feed(&e, 1000, 45);
  Feed(&e, 0, 10);  // the clock went back: 0..90 only
  EXPECT_FALSE(e.bitrate_bps());
  Feed(&e, 100, 41);
  EXPECT_TRUE(e.bitrate_bps());
}

}  // namespace
}  // namespace mrtc_qos
