#include "tests/support/transport_feedback_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tests/support/emulated_link.h"

namespace qx_test {
namespace {

TEST(TransportFeedbackSourceTest, ReportsWhatTheLinkDeliveredThroughTheWireForm) {
  EmulatedLink::Config config;
  config.rate_bps = 1000000;
  config.propagation_delay_us = 50000;
  config.random_loss = 0.05;
  config.jitter_us = 3000;
  config.seed = 5;
  EmulatedLink link(config);
  TransportFeedbackSource source(100000);

  std::map<int64_t, int64_t> delivered;  // sequence number -> arrival time
  std::vector<mrtc_qos::rtcp::TransportFeedback> feedbacks;
  int64_t seq = 0;
  // 800 kbit/s of 1000-byte packets for 5 s, the clock stepping 1 ms at a time.
  for (int64_t now = 0; now <= 5300000; now += 1000) {
    if (now < 5000000 && now % 10000 == 0) link.Send(now, seq++, 1000);
    for (const auto& a : link.PopArrivals(now)) {
      delivered[a.id] = a.arrival_time_us;
      source.OnPacketArrived(a.id, a.arrival_time_us);
    }
    for (auto& f : source.MaybeBuild(now)) feedbacks.push_back(std::move(f));
  }
  ASSERT_GT(link.stats().packets_lost_random, 10);
  // One feedback per 100 ms with arrivals in it.
  EXPECT_NEAR(static_cast<double>(feedbacks.size()), 50.0, 2.0);

  std::map<int64_t, int64_t> reported;
  int64_t statuses = 0;
  uint8_t expected_feedback_seq = 0;
  for (const auto& f : feedbacks) {
    EXPECT_EQ(f.GetFeedbackSequenceNumber(), expected_feedback_seq++);
    EXPECT_EQ(f.sender_ssrc(), 0x11111111u);
    statuses += f.GetPacketStatusCount();
    int64_t t = f.GetBaseTimeUs();
    for (const auto& p : f.GetReceivedPackets()) {
      t += p.delta_us();
      reported[p.sequence_number()] = t;
    }
  }
  ASSERT_EQ(reported.size(), delivered.size());
  // Statuses cover every number from the first to the last arrival of each feedback, so the
  // lost packets between arrivals are in them as not received.
  EXPECT_GE(statuses, static_cast<int64_t>(delivered.size()));
  EXPECT_LE(statuses, seq);
  // Arrival times come back to within one 250 us tick, relative to the first packet.
  const int64_t offset = reported.begin()->second - delivered.begin()->second;
  for (const auto& [id, arrival] : delivered) {
    ASSERT_EQ(reported.count(id), 1u) << id;
    EXPECT_LE(std::llabs(reported[id] - arrival - offset), 250) << id;
  }
}

TEST(TransportFeedbackSourceTest, NothingBeforeTheIntervalAndOldNumbersIgnored) {
  TransportFeedbackSource source(100000);
  EXPECT_TRUE(source.MaybeBuild(0).empty());
  source.OnPacketArrived(5, 10000);
  EXPECT_TRUE(source.MaybeBuild(50000).empty());
  auto feedbacks = source.MaybeBuild(100000);
  ASSERT_EQ(feedbacks.size(), 1u);
  EXPECT_EQ(feedbacks[0].GetBaseSequence(), 5);
  source.OnPacketArrived(4, 110000);  // older than one already reported
  source.OnPacketArrived(7, 120000);
  feedbacks = source.MaybeBuild(200000);
  ASSERT_EQ(feedbacks.size(), 1u);
  ASSERT_EQ(feedbacks[0].GetReceivedPackets().size(), 1u);
  EXPECT_EQ(feedbacks[0].GetReceivedPackets()[0].sequence_number(), 7);
  EXPECT_EQ(source.feedbacks_sent(), 2);
}

}  // namespace
}  // namespace qx_test
