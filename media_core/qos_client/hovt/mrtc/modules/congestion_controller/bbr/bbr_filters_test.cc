#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/loss_rate_filter.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/percentile_filter.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/rtt_stats.h"
#include "tests/support/test_kit.h"

namespace mrtc_qos {
namespace bbr {
namespace {

TEST(RttStatsTest, SmoothingTable) {
  struct Sample {
    int64_t send_delta, ack_delay;
    int64_t latest, min, smoothed, deviation;
  };
  const Sample samples[] = {
      // First sample: smoothed is the sample, deviation half of it.
      {100000, 0, 100000, 100000, 100000, 50000},
      // An ack delay leaving a positive sample is taken off; min uses the raw send delta.
      {90000, 10000, 80000, 90000, 97500, 42500},
      // An ack delay larger than the send delta leaves the sample equal to the send delta.
      {60000, 70000, 60000, 60000, 92813, 41250},
  };
  RttStats stats;
  EXPECT_EQ(stats.initial_rtt(), 100000);
  for (const Sample& s : samples) {
    stats.UpdateRtt(s.send_delta, s.ack_delay, 0);
    EXPECT_EQ(stats.latest_rtt(), s.latest) << s.send_delta;
    EXPECT_EQ(stats.min_rtt(), s.min) << s.send_delta;
    EXPECT_EQ(stats.smoothed_rtt(), s.smoothed) << s.send_delta;
    EXPECT_EQ(stats.mean_deviation(), s.deviation) << s.send_delta;
  }
  EXPECT_EQ(stats.previous_srtt(), 97500);
}

TEST(RttStatsTest, InvalidSendDeltasAreIgnored) {
  RttStats stats;
  stats.UpdateRtt(50000, 0, 0);
  for (int64_t bad : {int64_t{0}, int64_t{-5}, kPlusInfinity}) {
    stats.UpdateRtt(bad, 0, 0);
    EXPECT_EQ(stats.latest_rtt(), 50000);
    EXPECT_EQ(stats.smoothed_rtt(), 50000);
    EXPECT_EQ(stats.min_rtt(), 50000);
  }
  stats.OnConnectionMigration();
  EXPECT_EQ(stats.smoothed_rtt(), 0);
  EXPECT_EQ(stats.min_rtt(), 0);
  EXPECT_EQ(stats.initial_rtt(), 100000);
  // After a migration the next sample is a first sample again.
  stats.UpdateRtt(30000, 0, 0);
  EXPECT_EQ(stats.smoothed_rtt(), 30000);
  EXPECT_EQ(stats.mean_deviation(), 15000);
}

TEST(LossRateFilterTest, NeedsTwentyPacketsAndASecondBetweenEstimates) {
  LossRateFilter filter;
  // 19 packets leave the estimate untouched.
  filter.UpdateWithLossStatus(0, 19, 19);
  EXPECT_EQ(filter.GetLossRate(), 0.0);
  // The 20th triggers it: 19 + 1 lost of 20.
  filter.UpdateWithLossStatus(10, 1, 1);
  EXPECT_DOUBLE_EQ(filter.GetLossRate(), 1.0);
  EXPECT_EQ(filter.last_lost_packets(), 20);
  EXPECT_EQ(filter.last_expected_packets(), 20);
  for (int i = 0; i < LossRateFilter::kHistorySize; ++i) EXPECT_EQ(filter.history()[i], 1.0);
  // Plenty of packets but within the second: counted, no new estimate.
  filter.UpdateWithLossStatus(1009, 100, 0);
  EXPECT_DOUBLE_EQ(filter.GetLossRate(), 1.0);
  // At 1010 ms the 100 + 100 packets since the estimate, 10 lost, make the next one.
  filter.UpdateWithLossStatus(1010, 100, 10);
  EXPECT_DOUBLE_EQ(filter.GetLossRate(), 0.05);
  EXPECT_EQ(filter.last_expected_packets(), 200);
  EXPECT_EQ(filter.history()[0], 0.05);
  EXPECT_EQ(filter.history()[1], 1.0);
  EXPECT_EQ(filter.expected_packets_total(), 220);
  EXPECT_EQ(filter.lost_packets_total(), 30);
}

TEST(LossRateFilterTest, EstimateNeverExceedsOne) {
  LossRateFilter filter;
  // A report with more lost than sent (duplicate loss reports) still reads as 1.
  filter.UpdateWithLossStatus(0, 20, 40);
  EXPECT_EQ(filter.GetLossRate(), 1.0);
}

TEST(PercentileFilterTest, MatchesSortedIndexUnderInsertAndErase) {
  const uint32_t seed = qx::test::TestSeed(11);
  for (float p : {0.0f, 0.05f, 0.5f, 0.9f, 1.0f}) {
    PercentileFilter filter(p);
    EXPECT_EQ(filter.GetPercentileValue(), 0);
    std::vector<int64_t> reference;
    std::mt19937 rng(seed);
    for (int step = 0; step < 2000; ++step) {
      const bool erase = !reference.empty() && rng() % 3 == 0;
      if (erase) {
        const int64_t v = reference[rng() % reference.size()];
        EXPECT_TRUE(filter.Erase(v));
        reference.erase(std::find(reference.begin(), reference.end(), v));
      } else {
        const int64_t v = static_cast<int64_t>(rng() % 50);  // many duplicates
        filter.Insert(v);
        reference.push_back(v);
      }
      std::vector<int64_t> sorted = reference;
      std::sort(sorted.begin(), sorted.end());
      const int64_t expected =
          sorted.empty() ? 0
                         : sorted[static_cast<size_t>(p * static_cast<float>(sorted.size() - 1))];
      ASSERT_EQ(filter.GetPercentileValue(), expected) << "p " << p << " step " << step;
    }
  }
}

TEST(PercentileFilterTest, EraseOfAnAbsentValueFails) {
  PercentileFilter filter(0.5f);
  filter.Insert(10);
  EXPECT_FALSE(filter.Erase(11));
  EXPECT_TRUE(filter.Erase(10));
  EXPECT_FALSE(filter.Erase(10));
  EXPECT_EQ(filter.GetPercentileValue(), 0);
}

TEST(PercentileFilterDeathTest, PercentileOutsideZeroToOneIsFatal) {
  EXPECT_DEATH(PercentileFilter(1.5f), "percentile <= 1.0f");
  EXPECT_DEATH(PercentileFilter(-0.1f), "percentile >= 0.0f");
}

TEST(NetworkTypesTest, FeedbackSplitsByReceiveTimeInOrder) {
  TransportPacketsFeedback feedback;
  for (int64_t seq : {1, 2, 3, 4}) {
    PacketResult r;
    r.sent_packet.sequence_number = seq;
    r.receive_time = (seq % 2 == 0) ? kPlusInfinity : seq * 1000;
    feedback.packet_feedbacks.push_back(r);
  }
  auto received = feedback.ReceivedWithSendInfo();
  auto lost = feedback.LostWithSendInfo();
  ASSERT_EQ(received.size(), 2u);
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(received[0].sent_packet.sequence_number, 1);
  EXPECT_EQ(received[1].sent_packet.sequence_number, 3);
  EXPECT_EQ(lost[0].sent_packet.sequence_number, 2);
  EXPECT_EQ(feedback.PacketsWithFeedback().size(), 4u);

  // A feedback whose only packet is lost: one lost result, nothing acknowledged.
  TransportPacketsFeedback only_lost;
  only_lost.packet_feedbacks.push_back(PacketResult{});
  EXPECT_TRUE(only_lost.ReceivedWithSendInfo().empty());
  EXPECT_EQ(only_lost.LostWithSendInfo().size(), 1u);

  PacerConfig pacer;
  pacer.data_window = 12500;
  pacer.time_window = 100000;
  EXPECT_EQ(pacer.data_rate(), 1000000);
}

}  // namespace
}  // namespace bbr
}  // namespace mrtc_qos
