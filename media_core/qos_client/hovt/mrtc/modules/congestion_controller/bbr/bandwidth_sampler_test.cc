#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bandwidth_sampler.h"

#include <functional>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/packet_number_indexed_queue.h"

namespace mrtc_qos {
namespace bbr {
namespace {

constexpr int64_t kMs = 1000;

TEST(PacketNumberIndexedQueueTest, GapsRemovalAndOrder) {
  PacketNumberIndexedQueue<int> q;
  EXPECT_TRUE(q.Emplace(10, 100));
  EXPECT_TRUE(q.Emplace(13, 130));  // 11 and 12 stay absent
  EXPECT_FALSE(q.Emplace(12, 120));
  EXPECT_FALSE(q.Emplace(13, 131));
  EXPECT_EQ(q.number_of_present_entries(), 2u);
  EXPECT_EQ(q.entry_slots_used(), 4u);
  EXPECT_EQ(q.GetEntry(11), nullptr);
  ASSERT_NE(q.GetEntry(13), nullptr);
  EXPECT_EQ(*q.GetEntry(13), 130);
  // Removing the front drops the absent entries behind it.
  EXPECT_TRUE(q.Remove(10));
  EXPECT_EQ(q.first_packet(), 13);
  EXPECT_EQ(q.entry_slots_used(), 1u);
  EXPECT_FALSE(q.Remove(10));
  // Entries do not move as the queue grows.
  int* kept = q.GetEntry(13);
  for (int64_t n = 14; n < 5000; ++n) q.Emplace(n, static_cast<int>(n));
  EXPECT_EQ(kept, q.GetEntry(13));
  EXPECT_TRUE(q.Remove(13));
  EXPECT_EQ(q.first_packet(), 14);
}

// A steady flow: 1000-byte packets every 10 ms (800 kbit/s), arriving 50 ms after sending and
// acknowledged 100 ms after sending, in feedbacks of `group` packets of which every `step`-th is
// reported (the others never are). `on_ack` sees each sample; the last one is returned.
BandwidthSample SteadyFlow(BandwidthSampler* sampler, int64_t group, int64_t step,
                           const std::function<void(const BandwidthSample&)>& on_ack) {
  sampler->SetStartBitrate(300000);
  int64_t next_send = 0, seq = 0, in_flight = 0;
  BandwidthSample last;
  for (int fb = 0; fb < 40; ++fb) {
    const int64_t first = fb * group;
    const int64_t last_reported = first + (group - 1) / step * step;
    // Send until the feedback time of this group.
    const int64_t feedback_time = last_reported * 10 * kMs + 100 * kMs;
    while (next_send <= feedback_time) {
      sampler->OnPacketSent(next_send, seq++, 1000, in_flight);
      in_flight += 1000;
      next_send += 10 * kMs;
    }
    const int64_t last_arrival = last_reported * 10 * kMs + 50 * kMs;
    for (int64_t n = first; n <= last_reported; n += step) {
      const int64_t sent = n * 10 * kMs;
      last = sampler->OnPacketAcknowledged(sent + 100 * kMs, n, sent + 50 * kMs, last_arrival,
                                           n == last_reported);
      in_flight -= 1000;
      on_ack(last);
    }
    sampler->RemoveObsoletePackets(last_reported + 1);
    sampler->OnFeedbackDone();
  }
  return last;
}

TEST(BandwidthSamplerTest, SteadyFlowMeasuresItsRateAndRtt) {
  BandwidthSampler sampler;
  const BandwidthSample last = SteadyFlow(&sampler, 5, 1, [](const BandwidthSample& sample) {
    EXPECT_EQ(sample.raw_rtt, 100 * kMs);
    EXPECT_EQ(sample.rtt, 100 * kMs);
    EXPECT_LE(sample.current_packet_rtt, sample.rtt);
  });
  EXPECT_EQ(sampler.total_data_acked(), 200 * 1000);
  EXPECT_EQ(sampler.total_data_untracked(), 0);
  EXPECT_NEAR(last.send_ack_min_rate, 800000, 40000);
  EXPECT_NEAR(last.ack_rate, 800000, 40000);
  EXPECT_NEAR(sampler.feedback_datarate(), 800000, 40000);
  EXPECT_NEAR(last.bandwidth, 800000, 40000);
  // The last packet of a feedback arrives last: its own RTT is the raw one.
  EXPECT_EQ(last.current_packet_rtt, 100 * kMs);
}

// The same 800 kbit/s flow, but the receiver reports on one of its two streams only (GStreamer's
// rtpbin reports its own session's packets, not the sound another receiver takes): every second
// packet is never acknowledged. Those went over the link all the same, so the delivery rate is
// the flow's, not the reported stream's 400 kbit/s.
TEST(BandwidthSamplerTest, PacketsTheFeedbackNeverReportsCountInTheDeliveryRate) {
  const bool out_of_order = OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt;
  for (bool ooo : {true, false}) {
    OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt = ooo;
    BandwidthSampler sampler;
    const BandwidthSample last = SteadyFlow(&sampler, 10, 2, [](const BandwidthSample&) {});
    EXPECT_EQ(sampler.total_data_acked(), 200 * 1000) << ooo;
    EXPECT_NEAR(sampler.total_data_untracked(), 200 * 1000, 1000) << ooo;
    EXPECT_NEAR(sampler.feedback_datarate(), 800000, 60000) << ooo;
    // The sample is the lower of that and the acknowledgement rate, which credits the
    // unreported packets a feedback late (600 kbit/s in this pattern): well above the 400.
    EXPECT_GE(last.bandwidth, 550000) << ooo;
    EXPECT_LE(last.bandwidth, 860000) << ooo;
  }
  OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt = out_of_order;
}

// 1000-byte packets every 10 ms (800 kbit/s) in feedbacks of five, arriving 50 ms after they
// left; one feedback puts its last arrival 2.4 s ahead of the rest (a receiver's malformed
// report). The rate taken over that span is a few kbit/s; the feedbacks after it arrive before
// that point again, the measurement restarts from the first of them, and the next one measures
// the flow again. Before, the few kbit/s held until the arrivals caught up 2.4 s later.
TEST(BandwidthSamplerTest, AnArrivalFarAheadHoldsTheFeedbackRateForOneFeedbackOnly) {
  BandwidthSampler sampler;
  sampler.SetStartBitrate(300000);
  int64_t seq = 0;
  std::vector<int64_t> rates;
  for (int fb = 0; fb < 20; ++fb) {
    const int64_t first = seq;
    for (int i = 0; i < 5; ++i, ++seq) sampler.OnPacketSent(seq * 10 * kMs, seq, 1000, 1000 * i);
    const int64_t jump = fb == 10 ? 2400 * kMs : 0;
    const int64_t last_arrival = (seq - 1) * 10 * kMs + 50 * kMs + jump;
    for (int64_t n = first; n < seq; ++n) {
      const bool last = n + 1 == seq;
      sampler.OnPacketAcknowledged(seq * 10 * kMs + 100 * kMs, n,
                                   last ? last_arrival : n * 10 * kMs + 50 * kMs, last_arrival,
                                   last);
    }
    sampler.RemoveObsoletePackets(seq);
    sampler.OnFeedbackDone();
    rates.push_back(sampler.feedback_datarate());
  }
  EXPECT_NEAR(rates[9], 800000, 40000);
  EXPECT_LT(rates[10], 50000);  // 5000 bytes over 2.45 s
  EXPECT_LT(rates[11], 50000);  // the restart takes no rate yet
  for (int fb = 12; fb < 20; ++fb) EXPECT_NEAR(rates[fb], 800000, 40000) << fb;
}

TEST(BandwidthSamplerTest, SendWithNothingInFlightRestartsTheMeasurement) {
  for (bool idle : {true, false}) {
    BandwidthSampler sampler;
    sampler.OnPacketSent(0, 0, 1000, 0);
    sampler.OnPacketAcknowledged(100 * kMs, 0, 50 * kMs, 50 * kMs, true);
    sampler.OnPacketSent(1000 * kMs, 1, 1000, idle ? 0 : 1000);
    sampler.OnPacketSent(1010 * kMs, 2, 1000, 1000);
    BandwidthSample s = sampler.OnPacketAcknowledged(1110 * kMs, 2, 1060 * kMs, 1060 * kMs, true);
    if (idle) {
      // Measured from the send at 1000 ms: 1000 bytes sent in 10 ms (800 kbit/s), 1000 bytes
      // acknowledged by the arrival at 1060 ms.
      EXPECT_EQ(s.ack_rate, int64_t{1000} * 8 * 1000000 / (60 * kMs));
      EXPECT_EQ(s.send_ack_min_rate, int64_t{1000} * 8 * 1000000 / (60 * kMs));
    } else {
      // Measured from the first packet: 2000 bytes sent in 1010 ms, 1000 bytes acknowledged
      // since its arrival at 50 ms.
      EXPECT_EQ(s.ack_rate, int64_t{1000} * 8 * 1000000 / (1010 * kMs));
      EXPECT_EQ(s.send_ack_min_rate, int64_t{1000} * 8 * 1000000 / (1010 * kMs));
    }
  }
}

TEST(BandwidthSamplerTest, AcknowledgementWithoutStateIsAnEmptySample) {
  BandwidthSampler sampler;
  BandwidthSample s = sampler.OnPacketAcknowledged(10 * kMs, 42, 5 * kMs, 5 * kMs, true);
  EXPECT_EQ(s.bandwidth, 0);
  EXPECT_EQ(s.rtt, 0);
  EXPECT_EQ(s.ack_rate, -1);
  EXPECT_EQ(s.prev_group_datarate, -1);
  EXPECT_EQ(sampler.total_data_acked(), 0);
}

// Sends packets 10 ms apart and acknowledges them with the given extra arrival delays, all in
// one feedback.
BandwidthSampler& DelayJumps(BandwidthSampler& sampler, const std::vector<int64_t>& extra_ms) {
  int64_t arrival = 50 * kMs;
  std::vector<int64_t> arrivals;
  for (size_t i = 0; i < extra_ms.size(); ++i) {
    sampler.OnPacketSent(static_cast<int64_t>(i) * 10 * kMs, static_cast<int64_t>(i), 1000,
                         static_cast<int64_t>(i) * 1000);
    if (i > 0) arrival += 10 * kMs + extra_ms[i] * kMs;
    arrivals.push_back(arrival);
  }
  for (size_t i = 0; i < extra_ms.size(); ++i) {
    sampler.OnPacketAcknowledged(arrivals.back() + 100 * kMs, static_cast<int64_t>(i), arrivals[i],
                                 arrivals.back(), i + 1 == extra_ms.size());
  }
  return sampler;
}

TEST(BandwidthSamplerTest, DelayJumpsBuildTheFastRttExtension) {
  BandwidthSampler sampler;
  sampler.ResetFastRttExt();
  // The first jump of 150 ms after a reset adds 50 ms, the second the full 150 ms.
  DelayJumps(sampler, {0, 150, 150});
  EXPECT_EQ(sampler.fast_rtt_ext_base(), 200 * kMs);
  EXPECT_EQ(sampler.fast_rtt_ext(), 200 * kMs);
  sampler.ResetFastRttExt();
  EXPECT_EQ(sampler.fast_rtt_ext(), 0);
  EXPECT_EQ(sampler.fast_rtt_ext_base(), 0);
}

TEST(BandwidthSamplerTest, SmallDelayChangesTakeOffTheExtension) {
  BandwidthSampler sampler;
  // A 300 ms jump (base 200 ms), then queues draining by 40 and 30 ms.
  DelayJumps(sampler, {0, 300, -40, -30});
  EXPECT_EQ(sampler.fast_rtt_ext_base(), 200 * kMs);
  EXPECT_EQ(sampler.fast_rtt_ext(), 130 * kMs);
}

TEST(BandwidthSamplerTest, ExtensionParameterCapsTheExtension) {
  struct Case {
    int param;
    int64_t expected_ms;
  };
  const Case cases[] = {{0, 900}, {1, 0}, {2, 100}, {6, 600}, {7, 800}, {9, 900}};
  for (const Case& c : cases) {
    OxuGlobalConfig::qos_config.fast_rtt_ext_param = c.param;
    BandwidthSampler sampler;
    DelayJumps(sampler, {0, 1000});
    EXPECT_EQ(sampler.fast_rtt_ext(), c.expected_ms * kMs) << c.param;
  }
  OxuGlobalConfig::qos_config.fast_rtt_ext_param = 0;
}

TEST(BandwidthSamplerTest, DownstreamDelayComesOffTheRttUnlessItIsLarger) {
  struct Case {
    int64_t downstream_ms;
    int64_t expected_rtt_ms;
  };
  const Case cases[] = {{0, 100}, {30, 70}, {100, 100}, {200, 100}};
  for (const Case& c : cases) {
    BandwidthSampler sampler;
    sampler.SetDownstreamCongestionDelay(c.downstream_ms * kMs);
    sampler.OnPacketSent(0, 0, 1000, 0);
    BandwidthSample s = sampler.OnPacketAcknowledged(100 * kMs, 0, 50 * kMs, 50 * kMs, true);
    EXPECT_EQ(s.raw_rtt, 100 * kMs);
    EXPECT_EQ(s.rtt, c.expected_rtt_ms * kMs) << c.downstream_ms;
  }
}

TEST(BandwidthSamplerTest, RttIsCappedAtTwoSeconds) {
  BandwidthSampler sampler;
  sampler.OnPacketSent(0, 0, 1000, 0);
  BandwidthSample s = sampler.OnPacketAcknowledged(3000 * kMs, 0, 1500 * kMs, 1500 * kMs, true);
  EXPECT_EQ(s.raw_rtt, 3000 * kMs);
  EXPECT_EQ(s.rtt, 2000 * kMs);
}

TEST(BandwidthSamplerTest, FrozenBandwidthReportsTheProfileRate) {
  BandwidthSampler sampler;
  sampler.SetProfileDataRate(123456);
  sampler.SetNeedFrozenBwe(true);
  EXPECT_TRUE(sampler.is_need_frozen_bwe());
  sampler.OnPacketSent(0, 0, 1000, 0);
  sampler.OnPacketSent(10 * kMs, 1, 1000, 1000);
  sampler.OnPacketAcknowledged(100 * kMs, 0, 50 * kMs, 60 * kMs, false);
  BandwidthSample s = sampler.OnPacketAcknowledged(110 * kMs, 1, 60 * kMs, 60 * kMs, true);
  EXPECT_EQ(s.send_ack_min_rate, 123456);
  EXPECT_EQ(s.ack_rate, 123456);
  EXPECT_EQ(s.last_group_datarate, 123456);
}

TEST(BandwidthSamplerTest, RatesAreFlooredAt50Kbps) {
  BandwidthSampler sampler;
  // 100 bytes every 100 ms: 8 kbit/s.
  for (int64_t n = 0; n < 4; ++n) sampler.OnPacketSent(n * 100 * kMs, n, 100, n * 100);
  BandwidthSample s;
  for (int64_t n = 0; n < 4; ++n) {
    s = sampler.OnPacketAcknowledged(n * 100 * kMs + 100 * kMs, n, n * 100 * kMs + 50 * kMs,
                                     350 * kMs, n == 3);
  }
  EXPECT_EQ(s.send_ack_min_rate, 8000);
  EXPECT_EQ(s.last_group_datarate, BandwidthSampler::kMinRateBps);
}

TEST(BandwidthSamplerTest, TooManyUnacknowledgedPacketsClearTheMap) {
  BandwidthSampler sampler;
  for (int64_t n = 0; n <= 2000; ++n) sampler.OnPacketSent(n * kMs, n, 100, n * 100);
  EXPECT_EQ(sampler.tracked_packets(), 2001u);
  sampler.OnPacketSent(2001 * kMs, 2001, 100, 200100);
  EXPECT_EQ(sampler.tracked_packets(), 0u);
  sampler.OnPacketSent(2002 * kMs, 2002, 100, 200200);
  EXPECT_EQ(sampler.tracked_packets(), 1u);
}

TEST(BandwidthSamplerTest, ObsoletePacketsCountAsUntracked) {
  const bool saved = OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt;
  for (bool out_of_order : {false, true}) {
    OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt = out_of_order;
    BandwidthSampler sampler;
    for (int64_t n = 0; n < 5; ++n) sampler.OnPacketSent(n * 10 * kMs, n, 1000, n * 1000);
    sampler.OnPacketAcknowledged(100 * kMs, 1, 60 * kMs, 60 * kMs, true);
    sampler.RemoveObsoletePackets(3);
    EXPECT_EQ(sampler.total_data_untracked(), 2000) << out_of_order;
    // Counted once, however often the least unacknowledged number is reported.
    sampler.RemoveObsoletePackets(3);
    EXPECT_EQ(sampler.total_data_untracked(), 2000) << out_of_order;
    EXPECT_EQ(sampler.tracked_packets(), out_of_order ? 4u : 2u);
    // Passed entries go once sends are more than 2 s past them.
    sampler.OnPacketSent(2100 * kMs, 5, 1000, 1000);
    sampler.OnFeedbackDone();
    EXPECT_EQ(sampler.tracked_packets(), 3u) << out_of_order;
  }
  OxuGlobalConfig::qos_config.enable_out_of_order_bbr_opt = saved;
}

TEST(BandwidthSamplerTest, AppLimitedEndsAfterThePhase) {
  BandwidthSampler sampler;
  sampler.OnPacketSent(0, 0, 1000, 0);
  sampler.OnPacketSent(10 * kMs, 1, 1000, 1000);
  sampler.OnAppLimited();
  sampler.OnPacketSent(20 * kMs, 2, 1000, 2000);
  EXPECT_TRUE(sampler.OnPacketAcknowledged(110 * kMs, 1, 60 * kMs, 60 * kMs, true).is_app_limited ==
              false);
  EXPECT_TRUE(sampler.is_app_limited());
  BandwidthSample s = sampler.OnPacketAcknowledged(120 * kMs, 2, 70 * kMs, 70 * kMs, true);
  EXPECT_TRUE(s.is_app_limited);
  EXPECT_FALSE(sampler.is_app_limited());
}

}  // namespace
}  // namespace bbr
}  // namespace mrtc_qos
