#include "tests/support/emulated_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace qx_test {
namespace {

constexpr size_t kPacketBytes = 1250;  // 10000 bits: 10 ms at 1 Mbit/s

struct FlowResult {
  std::vector<EmulatedLink::Arrival> arrivals;
  EmulatedLink::Stats stats;
  int64_t max_queued_bytes = 0;
};

// Sends a constant-rate flow of equal packets for duration_us and collects every arrival.
FlowResult RunFlow(EmulatedLink::Config config, int64_t flow_bps, int64_t duration_us) {
  EmulatedLink link(config);
  FlowResult result;
  const int64_t interval_us = kPacketBytes * 8 * 1000000 / flow_bps;
  int64_t id = 0;
  for (int64_t t = 0; t < duration_us; t += interval_us) {
    link.Send(t, id++, kPacketBytes);
    result.max_queued_bytes = std::max(result.max_queued_bytes, link.QueuedBytesAt(t));
    for (auto& a : link.PopArrivals(t)) result.arrivals.push_back(a);
  }
  for (auto& a : link.PopArrivals(duration_us * 10)) result.arrivals.push_back(a);
  result.stats = link.stats();
  return result;
}

TEST(EmulatedLinkTest, FlowBelowTheRateSeesOnlyPropagationAndSerialisation) {
  EmulatedLink::Config config;
  config.rate_bps = 1000000;
  config.propagation_delay_us = 50000;
  FlowResult r = RunFlow(config, 500000, 2000000);
  ASSERT_EQ(r.stats.packets_sent, 100);
  ASSERT_EQ(r.arrivals.size(), 100u);
  for (const auto& a : r.arrivals) {
    EXPECT_EQ(a.arrival_time_us - a.send_time_us, 60000) << a.id;
    EXPECT_EQ(a.queueing_delay_us, 0);
  }
  EXPECT_EQ(r.max_queued_bytes, static_cast<int64_t>(kPacketBytes));
}

TEST(EmulatedLinkTest, OverloadFillsTheQueueAndDropsTheTail) {
  EmulatedLink::Config config;
  config.rate_bps = 1000000;
  config.propagation_delay_us = 20000;
  config.queue_bytes = 25000;  // 200 ms at 1 Mbit/s
  // Twice the link rate for 10 s: half the packets are dropped, the rest wait about 200 ms.
  FlowResult r = RunFlow(config, 2000000, 10000000);
  EXPECT_EQ(r.stats.packets_sent, 2000);
  EXPECT_NEAR(r.stats.packets_dropped_queue, 1000, 25);
  EXPECT_LE(r.max_queued_bytes, config.queue_bytes);
  EXPECT_GT(r.max_queued_bytes, config.queue_bytes - static_cast<int64_t>(kPacketBytes));
  // The bottleneck delivers its rate: 10 ms per packet, back to back.
  for (size_t i = 1; i < r.arrivals.size(); ++i) {
    EXPECT_EQ(r.arrivals[i].arrival_time_us - r.arrivals[i - 1].arrival_time_us, 10000);
  }
  const auto& last = r.arrivals.back();
  EXPECT_NEAR(last.queueing_delay_us, 190000, 10000);
  EXPECT_NEAR(last.arrival_time_us - last.send_time_us, 190000 + 10000 + 20000, 10000);
}

TEST(EmulatedLinkTest, LossMatchesTheConfiguredFigures) {
  struct Case {
    double random_loss;
    double burst_start;
    double burst_mean_length;
    double expected_loss;
    double expected_mean_burst;
  };
  const Case cases[] = {
      {0.02, 0.0, 1.0, 0.02, 1.0},
      {0.05, 0.0, 1.0, 0.05, 1.05},
      // Bursts of mean length 5 started with 1 % per good packet: loss 5/(100+5) ~ 4.8 %.
      {0.0, 0.01, 5.0, 5.0 / 105.0, 5.0},
  };
  for (const Case& c : cases) {
    EmulatedLink::Config config;
    config.rate_bps = 10000000;
    config.random_loss = c.random_loss;
    config.burst_start = c.burst_start;
    config.burst_mean_length = c.burst_mean_length;
    config.seed = 7;
    FlowResult r = RunFlow(config, 5000000, 200000000);  // 100000 packets
    const int64_t lost = r.stats.packets_sent - static_cast<int64_t>(r.arrivals.size());
    EXPECT_EQ(lost, r.stats.packets_lost_random + r.stats.packets_lost_burst);
    EXPECT_NEAR(static_cast<double>(lost) / r.stats.packets_sent, c.expected_loss,
                c.expected_loss * 0.1)
        << c.random_loss << " " << c.burst_start;
    // Mean run of consecutive lost ids.
    int64_t runs = 0;
    for (size_t i = 0; i < r.arrivals.size(); ++i) {
      const int64_t prev = i == 0 ? -1 : r.arrivals[i - 1].id;
      if (r.arrivals[i].id != prev + 1) ++runs;
    }
    ASSERT_GT(runs, 0);
    EXPECT_NEAR(static_cast<double>(lost) / runs, c.expected_mean_burst,
                c.expected_mean_burst * 0.1);
  }
}

TEST(EmulatedLinkTest, SameSeedSameRunOtherSeedOtherRun) {
  EmulatedLink::Config config;
  config.random_loss = 0.1;
  config.jitter_us = 5000;
  config.seed = 3;
  FlowResult a = RunFlow(config, 500000, 5000000);
  FlowResult b = RunFlow(config, 500000, 5000000);
  config.seed = 4;
  FlowResult c = RunFlow(config, 500000, 5000000);
  ASSERT_EQ(a.arrivals.size(), b.arrivals.size());
  bool differs = a.arrivals.size() != c.arrivals.size();
  for (size_t i = 0; i < a.arrivals.size(); ++i) {
    EXPECT_EQ(a.arrivals[i].id, b.arrivals[i].id);
    EXPECT_EQ(a.arrivals[i].arrival_time_us, b.arrivals[i].arrival_time_us);
    if (!differs && a.arrivals[i].arrival_time_us != c.arrivals[i].arrival_time_us) differs = true;
  }
  EXPECT_TRUE(differs);
}

TEST(EmulatedLinkTest, JitterStaysInItsRangeAndKeepsOrderUnlessAllowed) {
  for (bool reorder : {false, true}) {
    EmulatedLink::Config config;
    config.rate_bps = 10000000;
    config.propagation_delay_us = 30000;
    config.jitter_us = 20000;
    config.allow_reorder = reorder;
    FlowResult r = RunFlow(config, 1000000, 10000000);
    int64_t min_extra = 1 << 30, max_extra = 0;
    bool out_of_order = false;
    for (size_t i = 0; i < r.arrivals.size(); ++i) {
      const int64_t extra = r.arrivals[i].arrival_time_us - r.arrivals[i].send_time_us - 31000;
      min_extra = std::min(min_extra, extra);
      max_extra = std::max(max_extra, extra);
      if (i > 0 && r.arrivals[i].id < r.arrivals[i - 1].id) out_of_order = true;
    }
    EXPECT_GE(min_extra, 0);
    EXPECT_LT(min_extra, 1000);
    if (reorder) {
      EXPECT_LE(max_extra, 20000);
      EXPECT_GT(max_extra, 19000);
    }
    EXPECT_EQ(out_of_order, reorder);
  }
}

TEST(EmulatedLinkTest, RateStepsChangeTheServiceRate) {
  EmulatedLink::Config config;
  config.rate_bps = 1000000;
  config.queue_bytes = 1 << 30;
  config.rate_steps = {{2000000, 500000}, {4000000, 1000000}};
  EXPECT_EQ(EmulatedLink(config).RateAt(1999999), 1000000);
  EXPECT_EQ(EmulatedLink(config).RateAt(2000000), 500000);
  EXPECT_EQ(EmulatedLink(config).RateAt(5000000), 1000000);
  // A 1 Mbit/s flow: fine before the step, a queue builds at half rate, then it drains no faster
  // than the flow keeps coming, so the backlog of the 2 s at half rate stays.
  FlowResult r = RunFlow(config, 1000000, 6000000);
  auto delivered_between = [&](int64_t from, int64_t to) {
    int64_t bytes = 0;
    for (const auto& a : r.arrivals) {
      if (a.arrival_time_us >= from && a.arrival_time_us < to) bytes += a.bytes;
    }
    return bytes * 8 * 1000000 / (to - from);
  };
  EXPECT_NEAR(delivered_between(0, 2000000), 1000000, 10000);
  EXPECT_NEAR(delivered_between(2100000, 3900000), 500000, 10000);
  EXPECT_NEAR(delivered_between(4100000, 6000000), 1000000, 10000);
  // The backlog built at half rate: 1 s of queueing for the last packet.
  EXPECT_NEAR(r.arrivals.back().queueing_delay_us, 1000000, 20000);
}

TEST(EmulatedLinkTest, AStepCanResizeTheQueueToTheSameTimeAtTheNewRate) {
  // 200 ms of queue at each rate, as a tbf whose limit is set again with its rate.
  EmulatedLink::Config config;
  config.rate_bps = 1000000;
  config.queue_bytes = 25000;
  config.rate_steps = {{2000000, 250000, 6250}, {4000000, 1000000, 25000}};
  // Twice the rate in force throughout: the queue stays full, so the wait is the queue's time.
  // What was queued before the step down leaves at the new rate, so the low phase is read from
  // 1 s after it.
  EmulatedLink link(config);
  int64_t id = 0;
  std::vector<EmulatedLink::Arrival> arrivals;
  int64_t max_queued_low = 0;
  for (int64_t t = 0; t < 6000000; t += 5000) {
    const int64_t rate = link.RateAt(t);
    // One packet every 5 ms at twice the rate: 1250 bytes at 1 Mbit/s, 312 at 250 kbit/s.
    const size_t bytes = static_cast<size_t>(rate * 2 / 8 * 5000 / 1000000);
    link.Send(t, id++, bytes);
    if (t >= 3000000 && t < 4000000) {
      max_queued_low = std::max(max_queued_low, link.QueuedBytesAt(t));
    }
    for (auto& a : link.PopArrivals(t)) arrivals.push_back(a);
  }
  EXPECT_LE(max_queued_low, 6250);
  EXPECT_GT(max_queued_low, 6250 - 1250);
  auto longest_wait = [&](int64_t from, int64_t to) {
    int64_t wait = 0;
    for (const auto& a : arrivals) {
      if (a.send_time_us >= from && a.send_time_us < to) wait = std::max(wait, a.queueing_delay_us);
    }
    return wait;
  };
  // At the low rate the wait is about 200 ms again, not the 800 ms the old byte limit would hold.
  EXPECT_NEAR(longest_wait(3000000, 4000000), 200000, 30000);
  EXPECT_NEAR(longest_wait(4500000, 6000000), 200000, 30000);
}

}  // namespace
}  // namespace qx_test
