#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/delay_based_bwe.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {
namespace {

PacketFeedback Packet(int64_t send_ms, int64_t arrival_ms, int cluster = PacingInfo::kNotAProbe) {
  PacketFeedback p;
  p.send_time_ms = send_ms;
  p.arrival_time_ms = arrival_ms;
  p.payload_size = 1000;
  if (cluster != PacingInfo::kNotAProbe) p.pacing_info = PacingInfo(800000, cluster, 5, 5000);
  return p;
}

class DelayBasedBweTest : public ::testing::Test {
 protected:
  DelayBasedBwe::Result Feedback(const std::vector<PacketFeedback>& packets,
                                 std::optional<uint32_t> acked = 800000) {
    return bwe_.IncomingPacketFeedbackVector(packets, acked, std::nullopt, false, 0, 0, 1.0f);
  }

  mrtc::SimulatedClock clock_{1000000000};
  DelayBasedBwe bwe_{nullptr, &clock_, true};
};

TEST_F(DelayBasedBweTest, FifthFeedbackWithoutSendTimesHalvesTheEstimate) {
  bwe_.SetStartBitrate(1000000);
  EXPECT_FALSE(Feedback({}).updated);  // an empty feedback is no delayed one
  for (int i = 0; i < 4; ++i) {
    clock_.AdvanceTimeMilliseconds(50);
    EXPECT_FALSE(Feedback({Packet(-1, 1000 + 50 * i)}).updated) << i;
  }
  clock_.AdvanceTimeMilliseconds(50);
  const DelayBasedBwe::Result r = Feedback({Packet(-1, 1200), Packet(-1, 1210)});
  EXPECT_TRUE(r.updated);
  EXPECT_FALSE(r.probe);
  EXPECT_EQ(r.target_bitrate_bps, 500000u);
  EXPECT_EQ(bwe_.latest_estimate_bps(), 500000u);
  // The count starts again.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Feedback({Packet(-1, 1300)}).updated);
}

// Probes count for the probe estimate wherever they stand in the feedback, also after packets
// sent outside the cluster (the pacer sends a cluster among media).
TEST_F(DelayBasedBweTest, ProbesAreMeasuredAlsoAfterOtherPackets) {
  // Five probes 10 ms apart both ways: 800 kbit/s.
  std::vector<PacketFeedback> probes;
  for (int i = 0; i < 5; ++i) probes.push_back(Packet(1000 + 10 * i, 1100 + 10 * i, 3));
  for (bool normal_first : {false, true}) {
    SCOPED_TRACE(normal_first);
    mrtc::SimulatedClock clock(1000000000);
    DelayBasedBwe bwe(nullptr, &clock, true);
    bwe.SetStartBitrate(300000);
    std::vector<PacketFeedback> packets;
    if (normal_first) packets.push_back(Packet(990, 1090));
    packets.insert(packets.end(), probes.begin(), probes.end());
    const DelayBasedBwe::Result r =
        bwe.IncomingPacketFeedbackVector(packets, 300000, std::nullopt, false, 0, 0, 1.0f);
    EXPECT_TRUE(r.updated);
    EXPECT_TRUE(r.probe);
    EXPECT_EQ(r.target_bitrate_bps, 800000u);
    EXPECT_EQ(bwe.latest_estimate_bps(), 800000u);
  }
}

// A cluster of six probes sent at 800 kbit/s whose last two arrive 20 ms apart: its first four
// alone read 800 kbit/s, the whole cluster 571 kbit/s received, so 0.95 of that. The result
// counts once the cluster is whole, or once a feedback without probes shows the rest lost.
TEST_F(DelayBasedBweTest, ASplitClusterCountsOnceItIsWhole) {
  const int64_t arrivals[] = {1100, 1110, 1120, 1130, 1150, 1170};
  std::vector<PacketFeedback> cluster;
  for (int i = 0; i < 6; ++i) cluster.push_back(Packet(1000 + 10 * i, arrivals[i], 4));
  const std::vector<PacketFeedback> first(cluster.begin(), cluster.begin() + 4);
  const std::vector<PacketFeedback> rest(cluster.begin() + 4, cluster.end());
  for (bool rest_lost : {false, true}) {
    SCOPED_TRACE(rest_lost);
    mrtc::SimulatedClock clock(1000000000);
    DelayBasedBwe bwe(nullptr, &clock, true);
    bwe.SetStartBitrate(300000);
    auto feedback = [&](const std::vector<PacketFeedback>& packets) {
      clock.AdvanceTimeMilliseconds(50);
      return bwe.IncomingPacketFeedbackVector(packets, 300000, std::nullopt, false, 0, 0, 1.0f);
    };
    const DelayBasedBwe::Result partial = feedback(first);
    EXPECT_FALSE(partial.probe);
    EXPECT_LT(partial.target_bitrate_bps, 400000u);
    EXPECT_LT(bwe.latest_estimate_bps(), 400000u);
    const DelayBasedBwe::Result whole = rest_lost ? feedback({Packet(1100, 1200)}) : feedback(rest);
    EXPECT_TRUE(whole.probe);
    const uint32_t expected = rest_lost ? 800000u : 542857u;
    EXPECT_NEAR(whole.target_bitrate_bps, expected, 2);
    EXPECT_NEAR(bwe.latest_estimate_bps(), expected, 2);
  }
}

TEST_F(DelayBasedBweTest, ProbeBelowTheEstimateKeepsTheTargetButSetsTheController) {
  bwe_.SetStartBitrate(1000000);
  std::vector<PacketFeedback> probes;
  for (int i = 0; i < 5; ++i) probes.push_back(Packet(1000 + 10 * i, 1100 + 10 * i, 3));
  const DelayBasedBwe::Result r = Feedback(probes);
  EXPECT_TRUE(r.probe);
  EXPECT_EQ(r.target_bitrate_bps, 1000000u);
  EXPECT_EQ(bwe_.latest_estimate_bps(), 800000u);
}

TEST_F(DelayBasedBweTest, LowUplinkThresholds) {
  struct Case {
    int max_padding;
    uint32_t begin;
    uint32_t end;
  };
  const Case cases[] = {{300000, 100000, 120000},
                        {2000000, 200000, 400000},
                        {0, 100000, 100000},
                        {750000, 150000, 300000}};
  for (const Case& c : cases) {
    uint32_t begin = 0;
    uint32_t end = 0;
    DelayBasedBwe::LowBwThresholds(c.max_padding, &begin, &end);
    EXPECT_EQ(begin, c.begin) << c.max_padding;
    EXPECT_EQ(end, c.end) << c.max_padding;
  }
}

// One packet per feedback, sent every 10 ms and arriving every `arrival_spacing_ms`.
// The feedback arrives 50 ms after the packet it reports, on the sender's clock.
struct Flow {
  explicit Flow(const mrtc::Clock& clock)
      : send_ms(clock.TimeInMilliseconds() - 100), arrival_ms(clock.TimeInMilliseconds() - 50) {}
  int64_t send_ms;
  int64_t arrival_ms;
};

DelayBasedBwe::Result Step(DelayBasedBwe* bwe, mrtc::SimulatedClock* clock, Flow* flow,
                           int arrival_spacing_ms, uint32_t acked, float pacer_queue = 1.0f) {
  flow->send_ms += 10;
  flow->arrival_ms += arrival_spacing_ms;
  clock->AdvanceTimeMilliseconds(arrival_spacing_ms);
  return bwe->IncomingPacketFeedbackVector({Packet(flow->send_ms, flow->arrival_ms)}, acked,
                                           std::nullopt, false, 0, 0, pacer_queue);
}

TEST_F(DelayBasedBweTest, SteadyFlowRaisesTheEstimateAndGrowingDelayCutsIt) {
  bwe_.SetStartBitrate(500000);
  Flow flow(clock_);
  for (int i = 0; i < 100; ++i) Step(&bwe_, &clock_, &flow, 10, 800000);
  EXPECT_EQ(bwe_.detector_state(), kBwNormal);
  EXPECT_FALSE(bwe_.overusing());
  EXPECT_GT(bwe_.latest_estimate_bps(), 500000u);
  // Now each packet arrives 4 ms later than the one before it was sent: a growing queue.
  bool cut = false;
  for (int i = 0; i < 200 && !cut; ++i) {
    const uint32_t before = bwe_.latest_estimate_bps();
    const DelayBasedBwe::Result r = Step(&bwe_, &clock_, &flow, 14, 700000);
    // Over-use cuts at most once per round trip; between cuts nothing is updated.
    if (bwe_.overusing() && r.updated) {
      EXPECT_LT(r.target_bitrate_bps, before);
      EXPECT_LE(r.target_bitrate_bps, 700000u * 9 / 10);
      cut = true;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_GT(bwe_.qdelay_ms() - bwe_.qdelay_min_ms(), 0);
}

TEST_F(DelayBasedBweTest, QueueMinimumFallsAtOnceAndRisesByATinyShare) {
  bwe_.SetStartBitrate(500000);
  Flow flow(clock_);
  int checked = 0;
  for (int i = 0; i < 300; ++i) {
    const double old_min = bwe_.qdelay_min_ms();
    // Delay grows, then shrinks, then grows.
    const int spacing = i < 100 ? 12 : (i < 200 ? 8 : 11);
    Step(&bwe_, &clock_, &flow, spacing, 800000);
    const double q = bwe_.qdelay_ms();
    if (q < old_min) {
      EXPECT_DOUBLE_EQ(bwe_.qdelay_min_ms(), q) << i;
    } else {
      EXPECT_NEAR(bwe_.qdelay_min_ms(), 0.998 * old_min + 0.002 * q, 1e-9) << i;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 300);
  // The queue class follows q = delay - minimum.
  const double q = bwe_.qdelay_ms() - bwe_.qdelay_min_ms();
  EXPECT_EQ(bwe_.qdelay_state(), q >= 250 ? 2 : (q >= 130 ? 1 : 0));
}

TEST_F(DelayBasedBweTest, LowUplinkFlagNeedsFourSecondsOfLowRateAndDelay) {
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 1;
  g_hovt_uplink_net_is_low_bw.store(0);
  DelayBasedBwe bwe(nullptr, &clock_, true);
  bwe.SetMaxPaddingBitrate(300000);  // begin 100 kbit/s
  bwe.SetStartBitrate(60000);
  // A 250 ms queue builds quickly, then the delay keeps growing: the estimate stays low.
  Flow flow(clock_);
  bool set = false;
  int64_t first_set_ms = -1;
  const int64_t start = clock_.TimeInMilliseconds();
  // 30 kbit/s acknowledged holds every increase below 100 kbit/s; media waits in the pacer.
  for (int i = 0; i < 2000 && !set; ++i) {
    Step(&bwe, &clock_, &flow, 20, 30000, 2.0f);
    if (g_hovt_uplink_net_is_low_bw.load() & 1) {
      set = true;
      first_set_ms = clock_.TimeInMilliseconds();
    }
  }
  ASSERT_TRUE(set);
  EXPECT_GT(first_set_ms - start, 4000);
  // A fast uplink: far above twice the end threshold, the flag clears.
  bwe.SetStartBitrate(2000000);
  for (int i = 0; i < 20; ++i) Step(&bwe, &clock_, &flow, 10, 2000000);
  EXPECT_EQ(g_hovt_uplink_net_is_low_bw.load() & 1, 0u);
  // Switched off, the flag is always clear.
  g_hovt_uplink_net_is_low_bw.store(1);
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
  for (int i = 0; i < 20; ++i) Step(&bwe, &clock_, &flow, 10, 2000000);
  EXPECT_EQ(g_hovt_uplink_net_is_low_bw.load() & 1, 0u);
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 1;
  g_hovt_uplink_net_is_low_bw.store(0);
}

TEST(TrendlineEstimatorTest, SlopeOfTheSmoothedDelayOverTheWindow) {
  TrendlineEstimator trend(15, 0.9, 4.0);
  // Each delta adds 1 ms of delay, 10 ms apart: the accumulated delay rises 0.1 ms per ms.
  double acc = 0;
  for (int i = 0; i < 14; ++i) acc = trend.Update(11, 10, 1000 + 10 * i);
  EXPECT_DOUBLE_EQ(acc, 14.0);
  EXPECT_DOUBLE_EQ(trend.trendline_slope(), 0.0);  // fewer than 15 points
  for (int i = 14; i < 200; ++i) trend.Update(11, 10, 1000 + 10 * i);
  EXPECT_NEAR(trend.trendline_slope(), 0.1, 1e-3);
  EXPECT_EQ(trend.num_of_deltas(), 200u);
  // All at one arrival time: the slope is undefined and the old one stays.
  TrendlineEstimator same(15, 0.9, 4.0);
  for (int i = 0; i < 30; ++i) same.Update(12, 10, 5000);
  EXPECT_DOUBLE_EQ(same.trendline_slope(), 0.0);
}

}  // namespace
}  // namespace mrtc_qos
