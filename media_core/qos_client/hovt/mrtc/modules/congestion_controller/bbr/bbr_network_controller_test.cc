#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bbr_network_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <vector>

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "tests/support/emulated_link.h"

namespace mrtc_qos {
namespace bbr {
namespace {

constexpr int64_t kPacketBytes = 1200;
constexpr int64_t kFeedbackIntervalUs = 50000;

// The controller alone on an emulated path: packets leave at its pacing rate while the data in
// flight stays below its window, and every 50 ms the receiver's report comes back after the
// return half of the RTT.
class ControllerLoop {
 public:
  ControllerLoop(qx_test::EmulatedLink::Config link_config, std::optional<int64_t> max_rate)
      : return_delay_us_(link_config.propagation_delay_us), link_(link_config) {
    NetworkControllerConfig config;
    config.constraints.at_time = 0;
    config.constraints.min_data_rate = 30000;
    config.constraints.max_data_rate = max_rate;
    config.constraints.starting_rate = 800000;
    controller_ = std::make_unique<BbrNetworkController>(config);
    Apply(controller_->OnProcessInterval({0}));
  }

  void RunUntil(int64_t end_us) {
    for (; now_us_ < end_us; now_us_ += 1000) Step();
  }

  BbrNetworkController& controller() { return *controller_; }
  int64_t target_bps() const { return target_bps_; }
  int64_t pacing_bps() const { return pacing_bps_; }
  int64_t window_bytes() const { return window_bytes_; }
  qx_test::EmulatedLink& link() { return link_; }

 private:
  void Apply(const NetworkControlUpdate& update) {
    if (update.target_rate) target_bps_ = update.target_rate->target_rate;
    if (update.pacer_config) pacing_bps_ = update.pacer_config->data_rate();
    if (update.congestion_window) window_bytes_ = *update.congestion_window;
  }

  void Step() {
    while (next_send_us_ <= now_us_ && in_flight_bytes_ + kPacketBytes <= window_bytes_) {
      in_flight_bytes_ += kPacketBytes;
      sent_[sequence_] = {now_us_, kPacketBytes};
      controller_->OnSentPacket({now_us_, kPacketBytes, sequence_, in_flight_bytes_});
      link_.Send(now_us_, sequence_, kPacketBytes);
      ++sequence_;
      next_send_us_ += kPacketBytes * 8 * 1000000 / std::max<int64_t>(pacing_bps_, 50000);
    }
    if (next_send_us_ < now_us_ - 10000) next_send_us_ = now_us_ - 10000;
    for (const auto& a : link_.PopArrivals(now_us_)) arrived_[a.id] = a.arrival_time_us;
    if (now_us_ - last_report_us_ >= kFeedbackIntervalUs && !arrived_.empty()) {
      last_report_us_ = now_us_;
      TransportPacketsFeedback msg;
      const int64_t highest = arrived_.rbegin()->first;
      for (int64_t seq = first_unreported_; seq <= highest; ++seq) {
        PacketResult r;
        r.sent_packet.send_time = sent_[seq].first;
        r.sent_packet.size = sent_[seq].second;
        r.sent_packet.sequence_number = seq;
        auto it = arrived_.find(seq);
        if (it != arrived_.end()) r.receive_time = it->second;
        msg.packet_feedbacks.push_back(r);
      }
      first_unreported_ = highest + 1;
      arrived_.clear();
      reports_.push_back({now_us_ + return_delay_us_, msg});
    }
    while (!reports_.empty() && reports_.front().first <= now_us_) {
      TransportPacketsFeedback msg = reports_.front().second;
      reports_.pop_front();
      msg.feedback_time = now_us_;
      msg.prior_in_flight = in_flight_bytes_;
      for (const PacketResult& r : msg.packet_feedbacks) {
        in_flight_bytes_ -= sent_[r.sent_packet.sequence_number].second;
        sent_.erase(r.sent_packet.sequence_number);
      }
      msg.data_in_flight = in_flight_bytes_;
      msg.feedback_sequence = feedback_sequence_++;
      Apply(controller_->OnTransportPacketsFeedback(msg));
    }
  }

  const int64_t return_delay_us_;
  qx_test::EmulatedLink link_;
  std::unique_ptr<BbrNetworkController> controller_;
  int64_t now_us_ = 0;
  int64_t next_send_us_ = 0;
  int64_t sequence_ = 1;
  int64_t first_unreported_ = 1;
  int64_t in_flight_bytes_ = 0;
  int64_t last_report_us_ = 0;
  uint8_t feedback_sequence_ = 0;
  int64_t target_bps_ = 0;
  int64_t pacing_bps_ = 0;
  int64_t window_bytes_ = 4300;
  std::map<int64_t, std::pair<int64_t, int64_t>> sent_;
  std::map<int64_t, int64_t> arrived_;
  std::deque<std::pair<int64_t, TransportPacketsFeedback>> reports_;
};

qx_test::EmulatedLink::Config Link(int64_t rate_bps, int64_t rtt_ms) {
  qx_test::EmulatedLink::Config c;
  c.rate_bps = rate_bps;
  c.propagation_delay_us = rtt_ms * 500;
  // About 300 ms of queue at the link rate.
  c.queue_bytes = rate_bps / 8 * 3 / 10;
  return c;
}

TEST(BbrNetworkControllerTest, ProbeBandwidthCycleGains) {
  BbrNetworkController controller(NetworkControllerConfig{});
  const double expected[] = {1.25, 0.75, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  for (int i = 0; i < BbrNetworkController::kGainCycleLength; ++i) {
    EXPECT_DOUBLE_EQ(controller.CycleGain(i), expected[i]) << i;
  }
  EXPECT_EQ(controller.mode(), BbrNetworkController::STARTUP);
  EXPECT_DOUBLE_EQ(controller.pacing_gain(), BbrNetworkController::kHighGain);
}

TEST(BbrNetworkControllerTest, FirstUpdateCarriesStartRateAndInitialWindow) {
  NetworkControllerConfig config;
  config.constraints.at_time = 0;
  BbrNetworkController controller(config);
  const NetworkControlUpdate update = controller.OnProcessInterval({1000});
  ASSERT_TRUE(update.target_rate);
  EXPECT_EQ(update.target_rate->target_rate, 800000);
  EXPECT_EQ(update.target_rate->network_estimate.round_trip_time, 100000);
  EXPECT_EQ(update.target_rate->network_estimate.bwe_period, 800000);
  ASSERT_TRUE(update.congestion_window);
  EXPECT_EQ(*update.congestion_window, 4300);
  ASSERT_TRUE(update.pacer_config);
  // 4300 bytes × 2.885 over the initial 100 ms RTT, in a quarter-RTT window.
  EXPECT_NEAR(update.pacer_config->data_rate(), 992440, 200);
  // Without a maximum-rate constraint STARTUP pads at the pacing rate.
  EXPECT_EQ(update.pacer_config->pad_window, update.pacer_config->data_window);
}

TEST(BbrNetworkControllerTest, EmptyFeedbackChangesNothing) {
  BbrNetworkController controller(NetworkControllerConfig{});
  const NetworkControlUpdate update = controller.OnTransportPacketsFeedback({});
  EXPECT_FALSE(update.target_rate);
  EXPECT_FALSE(update.congestion_window);
  EXPECT_EQ(controller.round_trip_count(), 0);
}

TEST(BbrNetworkControllerTest, AudioModeBelow21Bps) {
  BbrNetworkController controller(NetworkControllerConfig{});
  TargetRateConstraints audio;
  audio.at_time = 0;
  audio.max_data_rate = 1;
  controller.OnTargetRateConstraints(audio);
  EXPECT_TRUE(controller.is_audio_mode());
  TargetRateConstraints video = audio;
  video.max_data_rate = 21;
  controller.OnTargetRateConstraints(video);
  EXPECT_FALSE(controller.is_audio_mode());
}

TEST(BbrNetworkControllerTest, PublishesLossFiguresIntoTheContext) {
  ServerNotifyContext context;
  NetworkControllerConfig config;
  config.context = &context;
  BbrNetworkController controller(config);
  for (int64_t n = 1; n <= 10; ++n) {
    controller.OnSentPacket({n * 1000, 1000, n, n * 1000});
  }
  TransportPacketsFeedback msg;
  msg.feedback_time = 200000;
  for (int64_t n = 1; n <= 10; ++n) {
    PacketResult r;
    r.sent_packet = {n * 1000, 1000, n, 0};
    if (n < 4 || n > 7) r.receive_time = n * 1000 + 50000;
    msg.packet_feedbacks.push_back(r);
  }
  OxuGlobalConfig::qos_config.enable_red_use_max_continual_loss = true;
  controller.OnTransportPacketsFeedback(msg);
  OxuGlobalConfig::qos_config.enable_red_use_max_continual_loss = false;
  EXPECT_EQ(context.continual_loss.load(), 4);
  EXPECT_FLOAT_EQ(context.feedback_loss.load(), 0.4f);
  EXPECT_EQ(controller.GetFeedbackLossPercent(), 40);
}

// A sender that reports its packets by hand, a second or more apart.
class ReportedBurst {
 public:
  explicit ReportedBurst(BbrNetworkController* controller) : controller_(controller) {}

  // `count` packets of `bytes` from `from_us` on, one every `spacing_us`.
  void Send(int64_t from_us, int count, int64_t bytes, int64_t spacing_us) {
    for (int i = 0; i < count; ++i) {
      const int64_t at = from_us + i * spacing_us;
      in_flight_ += bytes;
      sent_.push_back({at, bytes, next_++, in_flight_});
      controller_->OnSentPacket(sent_.back());
    }
  }

  // The receiver's report at `at_us` of the next `count` packets sent (all of them when
  // negative), each arrived 50 ms after it left.
  void Report(int64_t at_us, int count = -1) {
    TransportPacketsFeedback msg;
    msg.feedback_time = at_us;
    msg.prior_in_flight = in_flight_;
    const size_t end =
        count < 0 ? sent_.size() : std::min(sent_.size(), reported_ + static_cast<size_t>(count));
    for (; reported_ < end; ++reported_) {
      PacketResult r;
      r.sent_packet = sent_[reported_];
      r.receive_time = r.sent_packet.send_time + 50000;
      in_flight_ -= r.sent_packet.size;
      msg.packet_feedbacks.push_back(r);
    }
    msg.data_in_flight = in_flight_;
    msg.feedback_sequence = sequence_++;
    controller_->OnTransportPacketsFeedback(msg);
  }

 private:
  BbrNetworkController* const controller_;
  std::vector<SentPacket> sent_;
  size_t reported_ = 0;
  int64_t next_ = 1;
  int64_t in_flight_ = 0;
  uint8_t sequence_ = 0;
};

// The pacer lets out what is in flight at the predicted feedback bandwidth. The first report
// brings no delivery rate (that needs the span from a previous report), so the start rate
// stands; and a report of packets the sampler has stopped tracking (more than 2000 sent since
// the last report) measures nothing and leaves the prediction where the last rate put it.
// Neither falls to the 50 kbit/s floor, which would hold the media back until the next report.
TEST(BbrNetworkControllerTest, ReportsWithoutADeliveryRateLeaveThePredictedBandwidth) {
  NetworkControllerConfig config;
  config.constraints.at_time = 0;
  config.constraints.starting_rate = 800000;
  BbrNetworkController controller(config);
  ReportedBurst burst(&controller);
  // 960 kbit/s for a second, reported once.
  burst.Send(0, 100, 1200, 10000);
  burst.Report(1050000);
  EXPECT_EQ(controller.GetPredictedFeedbackBandwidth(), 800000);
  // The next second is reported with its rate.
  burst.Send(1000000, 100, 1200, 10000);
  burst.Report(2050000);
  const int64_t predicted = controller.GetPredictedFeedbackBandwidth();
  EXPECT_GE(predicted, 300000);
  EXPECT_LE(predicted, 1000000);
  // Small packets, more than the sampler tracks; the receiver's first report of them covers
  // only the oldest, which it no longer knows.
  burst.Send(2000000, 2100, 224, 476);
  burst.Report(3050000, 400);
  EXPECT_EQ(controller.GetPredictedFeedbackBandwidth(), predicted);
}

TEST(BbrNetworkControllerTest, PacingAtHighGainWithHalfLoss) {
  ControllerLoop loop(Link(1000000, 100), std::nullopt);
  // Run until the cycle is in its probing phase.
  int64_t t = 0;
  while (!(loop.controller().mode() == BbrNetworkController::PROBE_BW &&
           loop.controller().pacing_gain() > 1.0) &&
         t < 30000000) {
    t += 1000;
    loop.RunUntil(t);
  }
  ASSERT_EQ(loop.controller().mode(), BbrNetworkController::PROBE_BW);
  // Loss coefficient 1 / 0.51: min(1.25 × 1.96, 4) = 2.45, below the 2 × 1.96 cap.
  EXPECT_NEAR(loop.controller().PacingRateForTest(1000000, 50, 0), 1000000 * 1.25 / 0.51, 2);
  // Loss coefficient 1 / 0.11: the gain clamps at 4 and the cap 2 × 9.09 does not bite.
  EXPECT_NEAR(loop.controller().PacingRateForTest(1000000, 90, 0), 4000000, 2);
  // The pacing ceiling.
  EXPECT_EQ(loop.controller().PacingRateForTest(3000000, 90, 0), 6000000);
}

TEST(BbrNetworkControllerTest, LeavesStartupAndHoldsTheLinkRate) {
  ControllerLoop loop(Link(1000000, 100), std::nullopt);
  loop.RunUntil(3000000);
  EXPECT_TRUE(loop.controller().is_at_full_bandwidth());
  EXPECT_NE(loop.controller().mode(), BbrNetworkController::STARTUP);
  for (int64_t t = 3000000; t <= 20000000; t += 500000) {
    loop.RunUntil(t);
    if (getenv("BBR_TRACE")) {
      printf(
          "t=%.1f mode=%d gain=%.2f target=%lld pacing=%lld cwnd=%lld origin=%lld congest=%lld "
          "rtt=%lld delivered=%lld q=%lld\n",
          t / 1e6, loop.controller().mode(), loop.controller().pacing_gain(),
          (long long)loop.target_bps(), (long long)loop.pacing_bps(),
          (long long)loop.window_bytes(), (long long)loop.controller().bw_max_origin(),
          (long long)loop.controller().bw_max_congest(), (long long)loop.controller().instant_rtt(),
          (long long)loop.link().stats().bytes_delivered, (long long)loop.link().QueuedBytesAt(t));
    }
  }
  EXPECT_EQ(loop.controller().mode(), BbrNetworkController::PROBE_BW);
  EXPECT_GE(loop.target_bps(), 850000);
  EXPECT_LE(loop.target_bps(), 1050000);
}

}  // namespace
}  // namespace bbr
}  // namespace mrtc_qos
