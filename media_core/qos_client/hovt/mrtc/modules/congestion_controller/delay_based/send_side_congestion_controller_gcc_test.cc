#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/send_side_congestion_controller_gcc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "tests/support/send_side_loop.h"

namespace mrtc_qos {
namespace {

// The delay/loss road runs with `enable_bbr` off, which also puts the pacer in its single-queue
// mode; the switches come back to their load-time values afterwards.
class GccSwitches {
 public:
  GccSwitches() { OxuGlobalConfig::qos_config.enable_bbr = 0; }
  ~GccSwitches() {
    OxuGlobalConfig::qos_config.enable_bbr = saved_bbr_;
    OxuGlobalConfig::qos_config.enable_gcc_padding = saved_padding_;
  }

 private:
  const int32_t saved_bbr_ = OxuGlobalConfig::qos_config.enable_bbr;
  const uint8_t saved_padding_ = OxuGlobalConfig::qos_config.enable_gcc_padding;
};

qx_test::SendSideLoop::Config GccLinkOf(int64_t rate_bps, int64_t rtt_ms, double loss = 0.0) {
  qx_test::SendSideLoop::Config c;
  c.link.rate_bps = rate_bps;
  c.link.propagation_delay_us = rtt_ms * 500;
  c.link.queue_bytes = rate_bps / 8 / 2;  // about 500 ms at the link rate
  c.link.random_loss = loss;
  c.link.seed = 7;
  c.make_controller = [](mrtc::Clock* clock, PacedSender::PacketSender* sender,
                         ServerNotifyContext* context) {
    return std::make_unique<SendSideCongestionControllerGcc>(clock, nullptr, sender, context, 0);
  };
  return c;
}

struct TargetStats {
  double mean = 0;
  uint32_t min = 0;
  uint32_t max = 0;
};

TargetStats TargetsBetween(const qx_test::SendSideLoop& loop, int64_t from_ms, int64_t to_ms) {
  TargetStats stats;
  stats.min = UINT32_MAX;
  double sum = 0;
  int n = 0;
  for (const auto& s : loop.targets()) {
    if (s.time_ms < from_ms || s.time_ms >= to_ms) continue;
    sum += s.target_bps;
    stats.min = std::min(stats.min, s.target_bps);
    stats.max = std::max(stats.max, s.target_bps);
    ++n;
  }
  stats.mean = n ? sum / n : 0;
  return stats;
}

void Trace(const qx_test::SendSideLoop& loop) {
  if (!getenv("GCC_TRACE")) return;
  for (const auto& s : loop.targets()) {
    if (s.time_ms % 1000 == 0) {
      printf("t=%lld target=%u delivered=%lld\n", (long long)s.time_ms, s.target_bps,
             (long long)loop.DeliveredBytes(s.time_ms - 1000, s.time_ms) * 8);
    }
  }
}

TEST(GccRoadTest, SteadyStateOnOneMegabit) {
  GccSwitches switches;
  qx_test::SendSideLoop loop(GccLinkOf(1000000, 100));
  loop.RunForMs(40000);
  Trace(loop);
  const int64_t end = loop.now_ms();
  const TargetStats last = TargetsBetween(loop, end - 10000, end);
  EXPECT_GE(last.mean, 600000);
  EXPECT_LE(last.mean, 1000000);
  // The increase overshoots the link a little before each cut, never by much.
  EXPECT_GE(last.min, 600000u);
  EXPECT_LE(last.max, 1100000u);
  // What the link delivered matches: the link is used, not flooded.
  const double delivered_bps = loop.DeliveredBytes(end - 10000, end) * 8 / 10.0;
  EXPECT_GT(delivered_bps, 850000);
}

// Every cut of the target (a fall of more than 5 % between two 100 ms samples) lands below the
// link rate, before and after the link steps down from 1 Mbit/s to 500 kbit/s; before the step
// the target stays between 0.9 of the link and the link itself.
TEST(GccRoadTest, AfterOveruseTheTargetStaysBelowTheLinkRate) {
  GccSwitches switches;
  qx_test::SendSideLoop::Config config = GccLinkOf(1000000, 100);
  const int64_t start_us = 1000000;
  const int64_t down_ms = 31000;
  config.link.rate_steps = {{start_us + 30000000, 500000}};
  qx_test::SendSideLoop loop(config);
  loop.RunForMs(60000);
  Trace(loop);
  int cuts_after = 0;
  const auto& targets = loop.targets();
  for (size_t i = 1; i < targets.size(); ++i) {
    const uint32_t before = targets[i - 1].target_bps;
    const uint32_t now = targets[i].target_bps;
    if (targets[i].time_ms < 5000 || now >= before * 0.95) continue;
    const uint32_t link_bps = targets[i].time_ms < down_ms ? 1000000u : 500000u;
    EXPECT_LT(now, link_bps) << "cut at " << targets[i].time_ms << " ms";
    if (targets[i].time_ms >= down_ms) ++cuts_after;
  }
  EXPECT_GE(cuts_after, 1);
  const TargetStats before_step = TargetsBetween(loop, 5000, down_ms - 1000);
  EXPECT_GE(before_step.min, 900000u);
  EXPECT_LE(before_step.max, 1000000u);
  // On average below the new rate once it is known.
  EXPECT_LT(TargetsBetween(loop, down_ms + 5000, down_ms + 29000).mean, 500000);
  EXPECT_GT(TargetsBetween(loop, down_ms + 5000, down_ms + 29000).mean, 350000);
}

// A step down and back up: once under the new rate the target stays at or under it until the
// link widens again (the increase stops at the capacity the last over-use or probe measured,
// where it used to run on past the link until the queue showed an over-use: up to 1.17 of it),
// keeps the narrow link used, and a probe finds the wide link again within a few seconds.
TEST(GccRoadTest, AfterAStepDownTheTargetStaysAtOrUnderTheLinkAndFindsTheStepUp) {
  struct Case {
    int64_t rate_bps;
    int64_t low_bps;
    int64_t rtt_ms;
    int64_t queue_ms;
  };
  const Case cases[] = {
      {300000, 150000, 100, 500}, {1000000, 500000, 50, 500}, {3000000, 800000, 60, 300}};
  const int64_t start_us = 1000000;
  const int64_t down_ms = 30000;
  const int64_t up_ms = 60000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_bps);
    GccSwitches switches;
    qx_test::SendSideLoop::Config config = GccLinkOf(c.rate_bps, c.rtt_ms);
    config.link.queue_bytes = c.rate_bps / 8 * c.queue_ms / 1000;
    config.link.rate_steps = {
        {start_us + (down_ms - 1000) * 1000, c.low_bps, c.low_bps / 8 * c.queue_ms / 1000},
        {start_us + (up_ms - 1000) * 1000, c.rate_bps, c.rate_bps / 8 * c.queue_ms / 1000}};
    config.max_bitrate_bps = static_cast<int>(std::max<int64_t>(2000000, 2 * c.rate_bps));
    config.max_padding_bitrate_bps = static_cast<int>(c.rate_bps * 3 / 2);
    qx_test::SendSideLoop loop(config);
    loop.RunForMs(70000);
    Trace(loop);
    int64_t under_ms = -1;
    int64_t back_ms = -1;
    for (const auto& s : loop.targets()) {
      if (s.time_ms >= down_ms && s.time_ms < up_ms) {
        if (under_ms < 0 && s.target_bps < c.low_bps) under_ms = s.time_ms;
        if (under_ms >= 0) {
          EXPECT_LE(s.target_bps, c.low_bps) << "at " << s.time_ms << " ms";
        }
      }
      if (back_ms < 0 && s.time_ms >= up_ms && s.target_bps >= c.rate_bps * 85 / 100) {
        back_ms = s.time_ms;
      }
    }
    ASSERT_GE(under_ms, 0);
    EXPECT_LE(under_ms - down_ms, 2000);
    EXPECT_GE(TargetsBetween(loop, down_ms + 5000, up_ms).mean, 0.85 * c.low_bps);
    ASSERT_GE(back_ms, 0);
    EXPECT_LE(back_ms - up_ms, 5000);
  }
}

// Under random loss the probes that look for room above the estimate lose a packet now and
// then, which reads as a narrower link; that must not cut the target (before, it fell to 0.81 of
// the link every few seconds at 2 % loss and climbed back over the next probes).
TEST(GccRoadTest, LossyCapacityProbesDoNotCutTheTarget) {
  GccSwitches switches;
  qx_test::SendSideLoop::Config config = GccLinkOf(5000000, 20, 0.02);
  config.max_bitrate_bps = 10000000;
  config.max_padding_bitrate_bps = 7500000;
  qx_test::SendSideLoop loop(config);
  loop.RunForMs(40000);
  Trace(loop);
  const TargetStats steady = TargetsBetween(loop, 15000, 40000);
  EXPECT_GE(steady.min, 4500000u);
  EXPECT_LE(steady.max, 5000000u);
}

TEST(GccRoadTest, PaddingStopsWhileTheEstimateStaysHighAndStartsWhenItFalls) {
  GccSwitches switches;
  OxuGlobalConfig::qos_config.enable_gcc_padding = 1;
  qx_test::SendSideLoop::Config config = GccLinkOf(3000000, 50);
  config.max_bitrate_bps = 4000000;
  const int64_t start_us = 1000000;
  config.link.rate_steps = {{start_us + 30000000, 500000}};
  qx_test::SendSideLoop loop(config);
  auto& controller = static_cast<SendSideCongestionControllerGcc&>(loop.any_controller());
  ASSERT_TRUE(controller.padding_on());
  // Above 1 Mbit/s with no queue for 5 s (the padding optimisation is on): padding stops.
  int64_t stopped_ms = -1;
  while (loop.now_ms() < 30000 && stopped_ms < 0) {
    loop.RunForMs(100);
    if (!controller.padding_on()) stopped_ms = loop.now_ms();
  }
  ASSERT_GE(stopped_ms, 0);
  const TargetStats before = TargetsBetween(loop, stopped_ms - 5000, stopped_ms);
  EXPECT_GE(before.min, 1000000u);
  // The link falls to 500 kbit/s: once the estimate is below 1 Mbit/s padding is back.
  int64_t restarted_ms = -1;
  while (loop.now_ms() < 45000 && restarted_ms < 0) {
    loop.RunForMs(100);
    if (loop.now_ms() > 31000 && controller.padding_on()) restarted_ms = loop.now_ms();
  }
  ASSERT_GE(restarted_ms, 0);
  EXPECT_LT(loop.target_bps(), 1000000u);
}

// ceiling = max padding / (1 - averaged loss), at most 1 Mbit/s. The loop's feedback source
// does not report numbers lost between two feedbacks, so the loss the adapter measures is below
// the link's; the ceiling is checked against the loss the controller reports.
TEST(GccRoadTest, AveragedLossRaisesThePaddingCeiling) {
  for (double link_loss : {0.0, 0.5, 0.75}) {
    SCOPED_TRACE(link_loss);
    GccSwitches switches;
    OxuGlobalConfig::qos_config.enable_gcc_padding = 1;
    // Below 1 Mbit/s (link and estimate ceiling) padding stays on.
    qx_test::SendSideLoop::Config config = GccLinkOf(800000, 50, link_loss);
    config.max_padding_bitrate_bps = 400000;
    config.max_bitrate_bps = 900000;
    qx_test::SendSideLoop loop(config);
    auto& controller = static_cast<SendSideCongestionControllerGcc&>(loop.any_controller());
    loop.RunForMs(20000);
    int loss_percent = 0;
    int64_t rtt = 0, lost = 0, expected = 0;
    controller.GetTwccNetInfo(&loss_percent, &rtt, &lost, &expected);
    ASSERT_TRUE(controller.padding_on());
    if (link_loss == 0) {
      EXPECT_EQ(loss_percent, 0);
      EXPECT_EQ(controller.max_padding_bps_in_use(), 400000);
      continue;
    }
    ASSERT_GT(loss_percent, 5);
    const double ceiling = std::min(400000 / (1.0 - loss_percent / 100.0), 1000000.0);
    EXPECT_NEAR(controller.max_padding_bps_in_use(), ceiling, ceiling * 0.05);
    EXPECT_GT(controller.max_padding_bps_in_use(), 400000);
  }
}

// A controller with its own pacer output, for the controller's own edges.
class GccControllerTest : public ::testing::Test,
                          public PacedSender::PacketSender,
                          public SendSideCongestionController::Observer {
 protected:
  GccControllerTest() : clock_(1000000), controller_(&clock_, nullptr, this, &context_, 0) {
    controller_.SetNetworkObserver(this);
  }

  bool SendMediaPacket(uint32_t, uint16_t, int64_t, bool, const PacingInfo&) override {
    return true;
  }
  size_t SendPaddingBytes(size_t bytes, const PacingInfo&) override { return bytes; }
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t, bool, int64_t,
                        int64_t) override {
    reported_.push_back(target_bitrate_bps);
  }

  GccSwitches switches_;
  mrtc::SimulatedClock clock_;
  ServerNotifyContext context_;
  SendSideCongestionControllerGcc controller_;
  std::vector<uint32_t> reported_;
};

TEST_F(GccControllerTest, StartBitrateIsRaisedToTheMinimum) {
  controller_.SetBweBitrates(0, 5000, 0);
  uint32_t bandwidth = 0;
  ASSERT_TRUE(controller_.AvailableBandwidth(&bandwidth));
  EXPECT_EQ(bandwidth, 10000u);
  ASSERT_FALSE(reported_.empty());
  EXPECT_EQ(reported_.back(), 10000u);
}

TEST_F(GccControllerTest, NetworkDownReportsZeroAndPausesThePacer) {
  controller_.SetBweBitrates(30000, 500000, 2000000);
  ASSERT_FALSE(reported_.empty());
  EXPECT_EQ(reported_.back(), 500000u);
  controller_.pacer()->InsertPacket(RtpPacketSender::kNormalPriority, 1, 1,
                                    clock_.TimeInMilliseconds(), 1000, false);
  controller_.SignalNetworkState(NetworkState::kNetworkDown);
  EXPECT_EQ(reported_.back(), 0u);
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_EQ(controller_.GetPacerQueuingDelayMs(), 0);
  controller_.SignalNetworkState(NetworkState::kNetworkUp);
  EXPECT_EQ(reported_.back(), 500000u);
  EXPECT_GE(controller_.GetPacerQueuingDelayMs(), 0);
}

TEST_F(GccControllerTest, AllocationLimitsSetThePaddingCeiling) {
  OxuGlobalConfig::qos_config.enable_gcc_padding = 1;
  controller_.SetAllocatedBitrateLimits(30000, 1500000, 0);
  EXPECT_TRUE(controller_.padding_on());
  EXPECT_EQ(controller_.max_padding_bps_in_use(), 1000000);
  OxuGlobalConfig::qos_config.enable_gcc_padding = 0;
  controller_.SetAllocatedBitrateLimits(30000, 600000, 0);
  EXPECT_EQ(controller_.max_padding_bps_in_use(), 0);
}

}  // namespace
}  // namespace mrtc_qos
