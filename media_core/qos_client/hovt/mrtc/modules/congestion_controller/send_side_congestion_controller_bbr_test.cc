#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/send_side_congestion_controller_bbr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "tests/support/send_side_loop.h"

namespace mrtc_qos {
namespace {

qx_test::SendSideLoop::Config LinkOf(int64_t rate_bps, int64_t rtt_ms, double loss = 0.0) {
  qx_test::SendSideLoop::Config c;
  c.link.rate_bps = rate_bps;
  c.link.propagation_delay_us = rtt_ms * 500;
  // About 500 ms of queue at the link rate.
  c.link.queue_bytes = rate_bps / 8 / 2;
  c.link.random_loss = loss;
  c.link.seed = 7;
  return c;
}

double MeanTarget(const qx_test::SendSideLoop& loop, int64_t from_ms, int64_t to_ms) {
  double sum = 0;
  int n = 0;
  for (const auto& s : loop.targets()) {
    if (s.time_ms >= from_ms && s.time_ms < to_ms) {
      sum += s.target_bps;
      ++n;
    }
  }
  return n ? sum / n : 0;
}

double MeanQueueingMs(const qx_test::SendSideLoop& loop, int64_t from_ms, int64_t to_ms) {
  double sum = 0;
  int n = 0;
  for (const auto& [arrival_us, delay_us] : loop.queueing_delays()) {
    if (arrival_us >= from_ms * 1000 && arrival_us < to_ms * 1000) {
      sum += static_cast<double>(delay_us) / 1000.0;
      ++n;
    }
  }
  return n ? sum / n : 0;
}

void Trace(const qx_test::SendSideLoop& loop) {
  if (!getenv("BBR_TRACE")) return;
  for (const auto& s : loop.targets()) {
    if (s.time_ms % 1000 == 0) {
      printf("t=%lld target=%u delivered=%lld q=%.1f\n", (long long)s.time_ms, s.target_bps,
             (long long)loop.DeliveredBytes(s.time_ms - 1000, s.time_ms) * 8,
             MeanQueueingMs(loop, s.time_ms - 1000, s.time_ms));
    }
  }
}

TEST(BbrRoadTest, SteadyStateOnOneMegabitHundredMs) {
  qx_test::SendSideLoop loop(LinkOf(1000000, 100));
  loop.RunForMs(30000);
  Trace(loop);
  const int64_t end = loop.now_ms();
  const double target = MeanTarget(loop, end - 10000, end);
  EXPECT_GE(target, 850000);
  EXPECT_LE(target, 1000000);
  EXPECT_LT(MeanQueueingMs(loop, end - 10000, end), 100.0);
}

// The first sample at or after `from_ms` that satisfies `ok`, -1 when none does.
template <typename Pred>
int64_t FirstTimeWhere(const qx_test::SendSideLoop& loop, int64_t from_ms, Pred ok) {
  for (const auto& s : loop.targets()) {
    if (s.time_ms >= from_ms && ok(s.target_bps)) return s.time_ms;
  }
  return -1;
}

double QueueingPercentileMs(const qx_test::SendSideLoop& loop, int64_t from_ms, int64_t to_ms,
                            double percentile) {
  std::vector<int64_t> delays;
  for (const auto& [arrival_us, delay_us] : loop.queueing_delays()) {
    if (arrival_us >= from_ms * 1000 && arrival_us < to_ms * 1000) delays.push_back(delay_us);
  }
  if (delays.empty()) return 0;
  std::sort(delays.begin(), delays.end());
  return static_cast<double>(delays[static_cast<size_t>(percentile * delays.size())]) / 1000.0;
}

// Above 1 Mbit/s the network counts as good; a source given the whole estimate there filled
// the link and the probing phase queued up to the congestion window (p95 about 200 ms).
TEST(BbrRoadTest, FastLinksKeepTheQueueShortWithAndWithoutLoss) {
  struct Case {
    int64_t rate_bps;
    int64_t rtt_ms;
    double loss;
  };
  for (const Case& c : {Case{4000000, 40, 0.0}, Case{4000000, 40, 0.02}, Case{5000000, 20, 0.0},
                        Case{5000000, 20, 0.02}}) {
    SCOPED_TRACE(::testing::Message() << c.rate_bps << " bit/s, loss " << c.loss);
    qx_test::SendSideLoop::Config config = LinkOf(c.rate_bps, c.rtt_ms, c.loss);
    // The streams may pad up to the link rate and a half; the ceiling is above the link.
    config.max_padding_bitrate_bps = static_cast<int>(c.rate_bps * 3 / 2);
    config.max_bitrate_bps = static_cast<int>(c.rate_bps * 2);
    qx_test::SendSideLoop loop(config);
    loop.RunForMs(30000);
    Trace(loop);
    const int64_t end = loop.now_ms();
    EXPECT_LE(QueueingPercentileMs(loop, end - 20000, end, 0.95), 100.0);
    // Still most of the link.
    EXPECT_GE(loop.DeliveredBytes(end - 20000, end) * 8 / 20, c.rate_bps * 85 / 100);
    EXPECT_LE(MeanTarget(loop, end - 20000, end), c.rate_bps * 0.95);
  }
}

// After the first cut the estimate went back to the best of its recent values, the old rate.
TEST(BbrRoadTest, AfterAStepDownTheTargetStaysAtTheNewRate) {
  qx_test::SendSideLoop::Config config = LinkOf(4000000, 40);
  config.max_padding_bitrate_bps = 6000000;
  config.max_bitrate_bps = 8000000;
  const int64_t start_us = 1000000;
  config.link.rate_steps = {{start_us + 29000000, 2000000}, {start_us + 59000000, 4000000}};
  qx_test::SendSideLoop loop(config);
  loop.RunForMs(66000);
  Trace(loop);
  const int64_t down_ms = 30000;
  const int64_t below = FirstTimeWhere(loop, down_ms, [](uint32_t t) { return t < 2000000; });
  ASSERT_GE(below, 0);
  EXPECT_LE(below - down_ms, 1000);
  uint32_t highest = 0;
  for (const auto& s : loop.targets()) {
    if (s.time_ms >= below && s.time_ms < 60000) highest = std::max(highest, s.target_bps);
  }
  EXPECT_LE(highest, 2100000u);
  const int64_t recovered =
      FirstTimeWhere(loop, 60000, [](uint32_t t) { return t >= 4000000 * 85 / 100; });
  ASSERT_GE(recovered, 0);
  EXPECT_LE(recovered - 60000, 5000);
}

// 3 Mbit/s stepping to 0.8 at 30 s and back at 60 s, the bottleneck holding 300 ms at the rate
// in force (a tbf set again with each step).
qx_test::SendSideLoop::Config ThreeToPointEightAndBack() {
  qx_test::SendSideLoop::Config config = LinkOf(3000000, 60);
  config.link.queue_bytes = 3000000 / 8 * 300 / 1000;
  config.max_padding_bitrate_bps = 4500000;
  const int64_t start_us = 1000000;
  config.link.rate_steps = {{start_us + 29000000, 800000, 800000 / 8 * 300 / 1000},
                            {start_us + 59000000, 3000000, 3000000 / 8 * 300 / 1000}};
  return config;
}

// After the step down the target goes under the new rate within a second and does not fall to
// half of it meanwhile (the encoder would starve a link it could fill).
TEST(BbrRoadTest, StepFromThreeToPointEightMegabitsNeitherLagsNorUndershoots) {
  qx_test::SendSideLoop loop(ThreeToPointEightAndBack());
  loop.RunForMs(62000);
  Trace(loop);
  const int64_t down_ms = 30000;
  const int64_t below = FirstTimeWhere(loop, down_ms, [](uint32_t t) { return t < 800000; });
  ASSERT_GE(below, 0);
  EXPECT_LE(below - down_ms, 1000);
  uint32_t lowest = UINT32_MAX;
  for (const auto& s : loop.targets()) {
    if (s.time_ms >= below && s.time_ms < 60000) lowest = std::min(lowest, s.target_bps);
  }
  EXPECT_GE(lowest, 400000u);
}

// The same link back at 3 Mbit/s: what the road sends (media and padding, as the link
// delivers it) comes back to 85 % of the link within 5 s. Each probe's gain reached the
// estimate only a second after it was measured, so the way back took about ten seconds (10.1 s
// here); with every probe's gain taken at once, under seven (6.9 s), one probe per cycle of
// eight phases of at least a feedback interval each; with a probe that found the link wider
// followed by the next one at once, 3.5 s.
TEST(BbrRoadTest, BackFromPointEightToThreeMegabitsTakesEveryProbesGain) {
  qx_test::SendSideLoop loop(ThreeToPointEightAndBack());
  loop.RunForMs(75000);
  Trace(loop);
  const int64_t up_ms = 60000;
  int64_t back_ms = -1;
  for (int64_t t = up_ms + 1000; t <= up_ms + 15000 && back_ms < 0; t += 100) {
    if (loop.DeliveredBytes(t - 1000, t) * 8 >= 3000000 * 85 / 100) back_ms = t - up_ms;
  }
  ASSERT_GE(back_ms, 0) << "never back at 85 % of the link";
  EXPECT_LE(back_ms, 5000);
  // Not by filling the queue: the way back keeps the bottleneck's delay down.
  EXPECT_LE(QueueingPercentileMs(loop, up_ms, up_ms + 15000, 0.95), 150.0);
}

TEST(BbrRoadTest, FollowsAStepDownAndBackUp) {
  qx_test::SendSideLoop::Config config = LinkOf(1000000, 100);
  const int64_t start_us = 1000000;
  config.link.rate_steps = {{start_us + 30000000, 500000}, {start_us + 60000000, 1000000}};
  qx_test::SendSideLoop loop(config);
  loop.RunForMs(80000);
  Trace(loop);
  const int64_t down_ms = 31000;
  const int64_t below = FirstTimeWhere(loop, down_ms, [](uint32_t t) { return t < 550000; });
  ASSERT_GE(below, 0);
  EXPECT_LE(below - down_ms, 2000);
  // It stays under the new rate once there.
  EXPECT_LT(MeanTarget(loop, down_ms + 5000, down_ms + 29000), 550000);
  const int64_t up_ms = 61000;
  const int64_t recovered = FirstTimeWhere(loop, up_ms, [](uint32_t t) { return t >= 850000; });
  ASSERT_GE(recovered, 0);
  EXPECT_LE(recovered - up_ms, 10000);
}

TEST(BbrRoadTest, FivePercentRandomLossDoesNotHalveTheTarget) {
  qx_test::SendSideLoop clean(LinkOf(1000000, 100));
  clean.RunForMs(30000);
  qx_test::SendSideLoop lossy(LinkOf(1000000, 100, 0.05));
  lossy.RunForMs(30000);
  Trace(lossy);
  const double clean_target = MeanTarget(clean, 20000, 31000);
  const double lossy_target = MeanTarget(lossy, 20000, 31000);
  EXPECT_GT(lossy_target, clean_target / 2);
  EXPECT_GT(lossy_target, 600000);
}

// A receiver that reports only with its RTCP, seconds apart: the acknowledgements come in
// bursts, but the target neither collapses nor rises above the link, and the link stays used.
TEST(BbrRoadTest, FeedbackSecondsApartNeitherStallsNorFloodsTheLink) {
  for (int64_t interval_ms : {500, 2000}) {
    qx_test::SendSideLoop::Config config = LinkOf(1000000, 100);
    config.feedback_interval_us = interval_ms * 1000;
    qx_test::SendSideLoop loop(config);
    loop.RunForMs(40000);
    Trace(loop);
    const int64_t end = loop.now_ms();
    const double target = MeanTarget(loop, end - 20000, end);
    EXPECT_GE(target, 600000) << interval_ms;
    EXPECT_LE(target, 1000000) << interval_ms;
    EXPECT_GE(loop.DeliveredBytes(end - 20000, end) * 8 / 20, 700000) << interval_ms;
  }
}

// The first report of a receiver that reports seconds apart carries no delivery rate yet (the
// rate needs two reports): until the second report the link stays in use at about the start
// rate, and the target never falls towards the floor while the estimate builds.
TEST(BbrRoadTest, AFirstReportSecondsLateKeepsTheLinkInUse) {
  for (int64_t interval_ms : {2000, 3000}) {
    qx_test::SendSideLoop::Config config = LinkOf(1000000, 100);
    config.feedback_interval_us = interval_ms * 1000;
    qx_test::SendSideLoop loop(config);
    const int64_t start_ms = loop.now_ms();
    loop.RunForMs(4 * interval_ms + 2000);
    Trace(loop);
    // From just after the first report (one interval after the first arrival, plus the way
    // back) to the second.
    const int64_t from_ms = start_ms + interval_ms + 300;
    const int64_t to_ms = start_ms + 2 * interval_ms;
    const int64_t between_bps = loop.DeliveredBytes(from_ms, to_ms) * 8 * 1000 / (to_ms - from_ms);
    EXPECT_GE(between_bps, 500000) << interval_ms;
    uint32_t lowest = UINT32_MAX;
    for (const auto& s : loop.targets()) {
      if (s.time_ms >= from_ms) lowest = std::min(lowest, s.target_bps);
    }
    EXPECT_GE(lowest, 100000u) << interval_ms;
  }
}

// The transport-wide numbers are 16 bits: at about 850 packets a second (250 bytes each) they
// wrap after some 77 s. Past the wrap the road still follows the link: a step down to half the
// rate at 100 s takes the target under it within a second and a half, and it stays near it.
TEST(BbrRoadTest, FollowsTheLinkPastTheTransportWideNumbersWrap) {
  qx_test::SendSideLoop::Config config = LinkOf(2000000, 40);
  config.packet_bytes = 250;
  const int64_t start_us = 1000000;
  config.link.rate_steps = {{start_us + 100000000, 1000000}};
  qx_test::SendSideLoop loop(config);
  loop.RunForMs(111000);
  Trace(loop);
  EXPECT_GE(loop.DeliveredBytes(90000, 100000) * 8 / 10, 1500000);  // reported on past the wrap
  const int64_t below = FirstTimeWhere(loop, 101000, [](uint32_t t) { return t < 1000000; });
  ASSERT_GE(below, 0);
  EXPECT_LE(below - 101000, 1500);
  const double after = MeanTarget(loop, 104000, 111000);
  EXPECT_GE(after, 600000);
  EXPECT_LE(after, 1000000);
}

// Audio the receiver never reports (its transport-wide feedback covers only the video, as
// GStreamer's rtpbin gives it to the streams whose caps name the extension) shares a 1 Mbit/s
// link at 64 kbit/s. A 3 s outage, or 5 s at 40 kbit/s where the audio fills the link, leaves no
// video to report, so the estimate holds and the video is back in the first second after the
// link. 20 s at 80 kbit/s leaves the video a sliver beside the audio: the estimate falls well
// under the audio rate (to 6 kbit/s), yet the video that still leaves is reported and lifts it
// again; the way back from there takes about 21 s, so the bound only says it is not stuck (with
// the audio reported too, the estimate fell only to 24 kbit/s and the video was back in 3.8 s).
TEST(BbrRoadTest, VideoComesBackAfterTroubleWithAudioLeftOutOfTheFeedback) {
  struct Case {
    const char* name;
    int64_t rate_bps;  // while the trouble lasts; 0 for an outage
    int64_t length_ms;
    int64_t back_within_ms;
  };
  constexpr int64_t kAudioBps = 64000;
  for (const Case& c : {Case{"outage", 0, 3000, 5000}, Case{"40 kbit/s", 40000, 5000, 5000},
                        Case{"80 kbit/s", 80000, 20000, 40000}}) {
    SCOPED_TRACE(c.name);
    qx_test::SendSideLoop::Config config = LinkOf(1000000, 100);
    config.unreported_audio_bps = kAudioBps;
    // Times on the loop's clock, which the link shares.
    const int64_t down_ms = 30000;
    const int64_t up_ms = down_ms + c.length_ms;
    const int64_t down_us = down_ms * 1000;
    const int64_t up_us = up_ms * 1000;
    if (c.rate_bps == 0) {
      config.outages = {{down_us, up_us}};
    } else {
      // 500 ms of queue at the rate in force, and never less than three full packets.
      config.link.rate_steps = {{down_us, c.rate_bps, std::max<int64_t>(c.rate_bps / 16, 3600)},
                                {up_us, 1000000, 1000000 / 16}};
    }
    qx_test::SendSideLoop loop(config);
    loop.RunForMs(up_ms + c.back_within_ms + 5000);
    Trace(loop);
    const int64_t before_bps = loop.SentBytes(down_ms - 10000, down_ms, false) * 8 / 10;
    int64_t back_ms = -1;
    for (int64_t t = up_ms + 1000; t <= up_ms + c.back_within_ms + 5000 && back_ms < 0; t += 100) {
      if (loop.SentBytes(t - 1000, t, false) * 8 >= before_bps * 85 / 100) back_ms = t - up_ms;
    }
    uint32_t lowest = UINT32_MAX;
    for (const auto& s : loop.targets()) {
      if (s.time_ms >= down_ms && s.time_ms < up_ms) lowest = std::min(lowest, s.target_bps);
    }
    if (getenv("BBR_TRACE")) {
      printf("%s: video before %lld bit/s, lowest target %u, back after %lld ms\n", c.name,
             static_cast<long long>(before_bps), lowest, static_cast<long long>(back_ms));
    }
    EXPECT_GE(before_bps, 700000);
    // The audio reached the receiver beside the video before the trouble.
    EXPECT_GE(loop.DeliveredAudioBytes(down_ms - 10000, down_ms) * 8 / 10, kAudioBps * 9 / 10);
    if (c.rate_bps > kAudioBps) {
      EXPECT_LT(lowest, kAudioBps);
    }
    ASSERT_GE(back_ms, 0) << "the video never came back to 85 % of its rate";
    EXPECT_LE(back_ms, c.back_within_ms);
  }
}

// A controller shell with its own feedback, for the edge cases of the shell itself.
class BbrShellTest : public ::testing::Test, public PacedSender::PacketSender {
 protected:
  BbrShellTest()
      : clock_(1000000), shell_(&clock_, nullptr, this, 800000, 30000, 2000000, &context_, 0) {}

  bool SendMediaPacket(uint32_t, uint16_t, int64_t, bool, const PacingInfo&) override {
    return true;
  }
  size_t SendPaddingBytes(size_t bytes, const PacingInfo&) override { return bytes; }

  mrtc::SimulatedClock clock_;
  ServerNotifyContext context_;
  SendSideCongestionControllerBbr shell_;
};

TEST_F(BbrShellTest, AllocationWithoutPaddingMeansAudioOnlyLimits) {
  shell_.SetAllocatedBitrateLimits(30000, 0, 500000);
  EXPECT_EQ(shell_.network_quality().total_requested_padding_bitrate(), 1u);
  shell_.SetAllocatedBitrateLimits(30000, 1000000, 500000);
  EXPECT_EQ(shell_.network_quality().total_requested_padding_bitrate(), 1000000u);
}

TEST_F(BbrShellTest, RembIsKeptForAMinute) {
  EXPECT_EQ(shell_.GetRecentRembBitrate(), 0u);
  shell_.OnReceivedEstimatedBitrate(100000);
  clock_.AdvanceTimeMilliseconds(60000);
  EXPECT_EQ(shell_.GetRecentRembBitrate(), 100000u);
  clock_.AdvanceTimeMilliseconds(1000);
  EXPECT_EQ(shell_.GetRecentRembBitrate(), 0u);
}

TEST_F(BbrShellTest, OwnsABitrateControllerForRtcp) {
  ASSERT_NE(shell_.GetBitrateController(), nullptr);
  EXPECT_EQ(shell_.GetBandwidthObserver(),
            static_cast<RtcpBandwidthObserver*>(shell_.GetBitrateController()));
  EXPECT_EQ(shell_.GetTransportFeedbackObserver(), &shell_);
  EXPECT_NE(shell_.GetRetransmissionRateLimiter(), nullptr);
}

class CountingObserver : public SendSideCongestionController::Observer {
 public:
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t, bool, int64_t,
                        int64_t) override {
    targets.push_back(target_bitrate_bps);
  }
  std::vector<uint32_t> targets;
};

TEST_F(BbrShellTest, BweBitratesWithAnUnsetValueAreIgnored) {
  CountingObserver observer;
  shell_.SetNetworkObserver(&observer);
  shell_.SetBweBitrates(30000, -1, 2000000);
  shell_.SetBweBitrates(30000, 800000, -1);
  EXPECT_TRUE(observer.targets.empty());
  // A full set reaches the controller, whose first rate is the start rate (the encoder gets
  // 0.9 of it).
  shell_.SetBweBitrates(30000, 800000, 2000000);
  ASSERT_EQ(observer.targets.size(), 1u);
  EXPECT_EQ(observer.targets[0], 720000u);
  uint32_t bandwidth = 0;
  EXPECT_TRUE(shell_.AvailableBandwidth(&bandwidth));
  EXPECT_EQ(bandwidth, 800000u);
  // A second observer is refused while one is set.
  CountingObserver second;
  shell_.SetNetworkObserver(&second);
  clock_.AdvanceTimeMilliseconds(200);
  shell_.SetBweBitrates(30000, 800000, 2000000);
  EXPECT_TRUE(second.targets.empty());
  EXPECT_EQ(observer.targets.size(), 2u);
}

TEST_F(BbrShellTest, NoInformationBeforeAnObserver) {
  uint32_t bandwidth = 7;
  EXPECT_FALSE(shell_.AvailableBandwidth(&bandwidth));
  EXPECT_EQ(bandwidth, 7u);
  int loss = -1;
  int64_t rtt = -1, lost = -1, expected = -1;
  shell_.GetTwccNetInfo(&loss, &rtt, &lost, &expected);
  EXPECT_EQ(loss, 0);
  EXPECT_EQ(rtt, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(expected, 0);
  EXPECT_EQ(shell_.TimeUntilNextRun(), 50);
}

TEST(BbrRoadTest, DuplicateFeedbackIsIgnored) {
  qx_test::SendSideLoop loop(LinkOf(1000000, 100));
  loop.RunForMs(2000);
  const std::vector<PacketFeedback> before = loop.controller().GetTransportFeedbackVector();
  ASSERT_FALSE(before.empty());
  rtcp::TransportFeedback repeat;
  repeat.SetBase(before.front().sequence_number, 0);
  ASSERT_TRUE(repeat.AddReceivedPacket(before.front().sequence_number, 0));
  loop.controller().OnTransportFeedback(repeat);
  // Nothing reached the adapter: the last vector is unchanged.
  const std::vector<PacketFeedback> after = loop.controller().GetTransportFeedbackVector();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.front().sequence_number, before.front().sequence_number);
}

// A slow link (1 Mbit/s, 100 ms, 2 % loss, 300 ms of buffer) under a source with a key frame
// of 35 kB every 2 s, for a minute: one that makes only half of what it is allowed, as an
// encoder on a simple picture does, and one that follows the target up to its ceiling. What the
// pacer releases, media and padding, stays under the link's rate in every 4 s from the first
// feedback on (the start-up probe included), the link's buffer does not overflow and the
// estimate still holds near the link's rate.
TEST(BbrRoadTest, PaddingKeepsASlowLinkBelowItsRate) {
  for (uint32_t source_max_bps : {450000u, 1200000u}) {
    qx_test::SendSideLoop::Config config = LinkOf(1000000, 100, 0.02);
    config.link.queue_bytes = 1000000 / 8 * 3 / 10;
    config.source_max_bps = source_max_bps;
    config.key_frame_interval_ms = 2000;
    config.key_frame_bytes = 35000;
    config.max_padding_bitrate_bps = 1200000;
    qx_test::SendSideLoop loop(config);
    loop.RunForMs(60000);
    Trace(loop);
    const int64_t end = loop.now_ms();
    double peak_bps = 0;
    for (int64_t t = 1000; t + 4000 <= end; t += 4000) {
      const int64_t bytes = loop.SentBytes(t, t + 4000, false) + loop.SentBytes(t, t + 4000, true);
      peak_bps = std::max(peak_bps, static_cast<double>(bytes) * 8 / 4);
    }
    EXPECT_LT(peak_bps, 1000000) << source_max_bps;
    EXPECT_LT(loop.link().stats().packets_dropped_queue * 100, loop.link().stats().packets_sent)
        << source_max_bps;
    EXPECT_GE(MeanTarget(loop, end - 20000, end), 800000) << source_max_bps;
    EXPECT_LT(MeanQueueingMs(loop, 1000, end), 100.0) << source_max_bps;
  }
}

}  // namespace
}  // namespace mrtc_qos
