/*
 * Runs the sender's congestion control loop around a pacer, a probe controller and delay-based and
 * loss-based estimates. OnTransportFeedback works out the acknowledged and delay-based rates and
 * the loss, and hands results to bitrate_controller_; MaybeTriggerOnNetworkChanged later reads the
 * combined estimate back and passes it to the pacer, the probe controller, the retransmission
 * limiter and the observer. Process must be called regularly, since it is what publishes the
 * effect of ordinary feedback. bwe_lock_ guards the estimators and the padding state, while
 * network state, statistics and the observer have locks of their own, which are not taken inside
 * it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/send_side_congestion_controller_gcc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/bwe_defines.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

namespace {

constexpr int64_t kRetransmitWindowMs = 500;
constexpr int kMinBitrateBps = static_cast<int>(kCongestionControllerMinBitrateBps);
constexpr int kMaxPaddingCeilingBps = 1000000;
constexpr uint32_t kHighEstimateBps = 1000000;
constexpr int64_t kPaddingOptLimitMs = 5000;
constexpr int64_t kPaddingLimitMs = 30000;
constexpr float kSmoothingWeight = 0.2f;

// The upper clamp matters: a fraction of 1.0 would give 256, which does not fit the byte, and
// comes out as 255 instead. 0.5 gives 128.
uint8_t ToQ8(double fraction) {
  return static_cast<uint8_t>(std::min(std::max(fraction, 0.0), 255.0 / 256.0) * 256);
}

bool GccPaddingEnabled() { return OxuGlobalConfig::qos_config.enable_gcc_padding != 0; }
bool PaddingOptEnabled() { return OxuGlobalConfig::qos_config.v_stg.enable_padding_opt; }

// Arrival, then send time, then sequence number, all ascending.
bool PacketFeedbackOrder(const PacketFeedback& a, const PacketFeedback& b) {
  if (a.arrival_time_ms != b.arrival_time_ms) return a.arrival_time_ms < b.arrival_time_ms;
  if (a.send_time_ms != b.send_time_ms) return a.send_time_ms < b.send_time_ms;
  return a.sequence_number < b.sequence_number;
}

}  // namespace

// Members are built in the order the header declares them, whatever the order here. pacer_ has to
// come before probe_pacer_, and use_oxu_congestion_control_ before both estimators that are built
// from it. The padding timer and the last report time begin at construction.
SendSideCongestionControllerGcc::SendSideCongestionControllerGcc(
    mrtc::Clock* clock, RtcEventLog* event_log, PacedSender::PacketSender* packet_router,
    ServerNotifyContext* context, int construction_param)
    : clock_(clock),
      event_log_(event_log),
      context_(context),
      pacer_(std::make_unique<PacedSender>(clock, packet_router, event_log, context)),
      probe_pacer_(pacer_.get()),
      bitrate_controller_(std::make_unique<BitrateControllerImpl>(
          clock, nullptr, event_log, OxuGlobalConfig::qos_config.use_oxu_congestion_control,
          context, construction_param)),
      retransmission_rate_limiter_(clock, kRetransmitWindowMs),
      transport_feedback_adapter_(clock),
      use_oxu_congestion_control_(OxuGlobalConfig::qos_config.use_oxu_congestion_control),
      acknowledged_bitrate_estimator_(
          std::make_unique<AcknowledgedBitrateEstimator>(use_oxu_congestion_control_)),
      probe_controller_(std::make_unique<ProbeController>(&probe_pacer_, clock)),
      delay_based_bwe_(
          std::make_unique<DelayBasedBwe>(event_log, clock, use_oxu_congestion_control_)),
      min_bitrate_bps_(kMinBitrateBps),
      padding_timer_ms_(clock->TimeInMilliseconds()),
      last_report_time_ms_(clock->TimeInMilliseconds()) {
  delay_based_bwe_->SetMinBitrate(min_bitrate_bps_);
  stats_.start_ms = clock->TimeInMilliseconds();
}

SendSideCongestionControllerGcc::~SendSideCongestionControllerGcc() {
  // The pacer goes first: its thread may still be sending through the adapter.
  pacer_.reset();
}

void SendSideCongestionControllerGcc::ClampBitrates(int* min_bitrate_bps, int* start_bitrate_bps,
                                                    int* max_bitrate_bps) {
  *min_bitrate_bps = std::max(*min_bitrate_bps, kMinBitrateBps);
  // Done after the minimum is raised, because both other values are lifted to it. A maximum or
  // start of 0 or less passes through as not given.
  if (*max_bitrate_bps > 0) *max_bitrate_bps = std::max(*min_bitrate_bps, *max_bitrate_bps);
  if (*start_bitrate_bps > 0) *start_bitrate_bps = std::max(*min_bitrate_bps, *start_bitrate_bps);
}

void SendSideCongestionControllerGcc::OnRttStats(int64_t avg_rtt_ms, int64_t /*max_rtt_ms*/) {
  {
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    delay_based_bwe_->OnRttUpdate(avg_rtt_ms);
  }
  std::lock_guard<std::mutex> lock(stats_lock_);
  last_rtt_ms_ = avg_rtt_ms;
}

void SendSideCongestionControllerGcc::SetNetworkObserver(Observer* observer) {
  std::lock_guard<std::mutex> lock(observer_lock_);
  observer_ = observer;
}

void SendSideCongestionControllerGcc::ClearNetworkObserver(Observer* observer) {
  std::lock_guard<std::mutex> lock(observer_lock_);
  // An observer that has been replaced cannot remove its successor. Callbacks run under
  // observer_lock_, so after this returns the cleared observer is not being called; for the same
  // reason a callback must not call this method, as the mutex is not recursive.
  if (observer_ == observer) observer_ = nullptr;
}

void SendSideCongestionControllerGcc::AddPacketFeedbackObserver(PacketFeedbackObserver* observer) {
  transport_feedback_adapter_.RegisterPacketFeedbackObserver(observer);
}

void SendSideCongestionControllerGcc::RemovePacketFeedbackObserver(
    PacketFeedbackObserver* observer) {
  transport_feedback_adapter_.DeRegisterPacketFeedbackObserver(observer);
}

void SendSideCongestionControllerGcc::SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps,
                                                     int max_bitrate_bps) {
  ClampBitrates(&min_bitrate_bps, &start_bitrate_bps, &max_bitrate_bps);
  // The two setters take their arguments in different orders: start, minimum, maximum here, and
  // minimum, start, maximum for the probe controller. Swapped values would still compile.
  bitrate_controller_->SetBitrates(start_bitrate_bps, min_bitrate_bps, max_bitrate_bps);
  probe_controller_->SetBitrates(min_bitrate_bps, start_bitrate_bps, max_bitrate_bps);
  {
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    if (start_bitrate_bps > 0) delay_based_bwe_->SetStartBitrate(start_bitrate_bps);
    min_bitrate_bps_ = min_bitrate_bps;
    delay_based_bwe_->SetMinBitrate(min_bitrate_bps_);
  }
  MaybeTriggerOnNetworkChanged();
}

// Requires bwe_lock_. The new objects know none of the limits set earlier, so the minimum and the
// padding bitrate are applied again; a start bitrate of 0 leaves the delay estimator at its own
// initial value.
void SendSideCongestionControllerGcc::ResetEstimatorsLocked(int start_bitrate_bps) {
  delay_based_bwe_ =
      std::make_unique<DelayBasedBwe>(event_log_, clock_, use_oxu_congestion_control_);
  acknowledged_bitrate_estimator_ =
      std::make_unique<AcknowledgedBitrateEstimator>(use_oxu_congestion_control_);
  if (start_bitrate_bps > 0) delay_based_bwe_->SetStartBitrate(start_bitrate_bps);
  delay_based_bwe_->SetMinBitrate(min_bitrate_bps_);
  delay_based_bwe_->SetMaxPaddingBitrate(max_padding_bps_);
}

void SendSideCongestionControllerGcc::OnNetworkRouteChange(const rtc::NetworkRoute& network_route,
                                                           int start_bitrate_bps,
                                                           int min_bitrate_bps,
                                                           int max_bitrate_bps) {
  ClampBitrates(&min_bitrate_bps, &start_bitrate_bps, &max_bitrate_bps);
  bitrate_controller_->ResetBitrates(start_bitrate_bps, min_bitrate_bps, max_bitrate_bps);
  transport_feedback_adapter_.SetNetworkIds(network_route.local_network_id,
                                            network_route.remote_network_id);
  {
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    min_bitrate_bps_ = min_bitrate_bps;
    ResetEstimatorsLocked(start_bitrate_bps);
  }
  // Reset comes before SetBitrates because the exponential probes go out from kInit alone. With a
  // start of 300000 and a high enough maximum the new route is probed at 900000 and 1800000 at
  // once.
  probe_controller_->Reset();
  probe_controller_->SetBitrates(min_bitrate_bps, start_bitrate_bps, max_bitrate_bps);
  MaybeTriggerOnNetworkChanged();
}

void SendSideCongestionControllerGcc::SignalNetworkState(NetworkState state) {
  HOVT_LOG(LS_INFO) << "SignalNetworkState " << (state == NetworkState::kNetworkUp ? "Up" : "Down");
  if (state == NetworkState::kNetworkDown) {
    pacer_->Pause();
  } else {
    pacer_->Resume();
  }
  {
    std::lock_guard<std::mutex> lock(network_state_lock_);
    network_state_ = state;
  }
  // Comes after the pacer was resumed, since a network coming up may start probe clusters right
  // here. The bitrate worked out for the observer next is 0 while the network is down.
  probe_controller_->OnNetworkStateChanged(state);
  MaybeTriggerOnNetworkChanged();
}

void SendSideCongestionControllerGcc::SetTransportOverhead(size_t transport_overhead_bytes) {
  transport_feedback_adapter_.SetTransportOverhead(static_cast<int>(transport_overhead_bytes));
}

void SendSideCongestionControllerGcc::OnPacketSent(const rtc::SentPacket& sent_packet) {
  // -1 would turn into 65535 in the cast below, which is a valid sequence number and could mark
  // the wrong packet as sent.
  if (sent_packet.packet_id == -1) return;
  transport_feedback_adapter_.OnSentPacket(static_cast<uint16_t>(sent_packet.packet_id),
                                           sent_packet.send_time_ms);
  std::lock_guard<std::mutex> lock(network_state_lock_);
  packets_sent_ = true;
}

void SendSideCongestionControllerGcc::AddPacket(uint32_t ssrc, uint16_t sequence_number,
                                                size_t length, const PacingInfo& pacing_info) {
  transport_feedback_adapter_.AddPacket(ssrc, sequence_number, length, pacing_info);
  std::lock_guard<std::mutex> lock(network_state_lock_);
  packets_sent_ = true;
}

bool SendSideCongestionControllerGcc::AvailableBandwidth(uint32_t* bandwidth_bps) const {
  return bitrate_controller_->AvailableBandwidth(bandwidth_bps);
}

int64_t SendSideCongestionControllerGcc::GetPacerQueuingDelayMs() const {
  {
    std::lock_guard<std::mutex> lock(network_state_lock_);
    if (network_state_ == NetworkState::kNetworkDown) return 0;
  }
  return pacer_->OldestQueuedAgeMs();
}

int64_t SendSideCongestionControllerGcc::GetFirstPacketTimeMs() const {
  return pacer_->FirstSendTimeMs();
}

void SendSideCongestionControllerGcc::EnablePeriodicAlrProbing(bool enable) {
  probe_controller_->EnablePeriodicAlrProbing(enable);
}

int64_t SendSideCongestionControllerGcc::TimeUntilNextRun() {
  return bitrate_controller_->TimeUntilNextRun();
}

void SendSideCongestionControllerGcc::Process() {
  // These two run even before the first packet, so a probe wait can time out; publishing and the
  // log line need a packet to have been registered or sent.
  bitrate_controller_->Process();
  probe_controller_->Process();
  bool packets_sent = false;
  {
    std::lock_guard<std::mutex> lock(network_state_lock_);
    packets_sent = packets_sent_;
  }
  if (!packets_sent) return;
  MaybeTriggerOnNetworkChanged();
  std::lock_guard<std::mutex> lock(stats_lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (now_ms - stats_.start_ms < kStatsPeriodMs) return;
  HOVT_LOG(LS_INFO) << "SendSideBWE, ack bps:" << stats_.acked_bps
                    << ", delay bps:" << stats_.delay_bps << ", final bps:" << stats_.final_bps
                    << ", con loss:" << static_cast<int>(stats_.congestion_loss)
                    << ", bg loss:" << static_cast<int>(stats_.background_loss)
                    << ", congestion:" << stats_.congestion << ", rtt:" << stats_.rtt_ms
                    << ", feedback:" << stats_.feedbacks << ", overusing:" << stats_.overusing
                    << ", exceed:" << stats_.pacer_value;
  stats_ = PeriodStats();
  stats_.start_ms = now_ms;
}

// Publishes the current estimate. The pacer, the probe controller and the limiter are updated when
// bitrate_controller_ says something changed; the observer has its own test against what it was
// last told. Callers do not hold bwe_lock_, so the observer's callback runs free of it.
void SendSideCongestionControllerGcc::MaybeTriggerOnNetworkChanged() {
  uint32_t bitrate_bps = 0;
  uint8_t fraction_loss = 0;
  int64_t rtt_ms = 0;
  const bool changed =
      bitrate_controller_->GetNetworkParameters(&bitrate_bps, &fraction_loss, &rtt_ms);
  int max_bwe_bps = 0;
  int64_t expected_period_ms = 0;
  double congestion_fraction = 0;
  double background_fraction = 0;
  float loss_rate = 0;
  bool congestion = false;
  {
    // The adapter's loss figures change on the feedback path, which holds this lock.
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    // Kept before the cap is applied. With an estimate of 3000000 and max_bwe_bps_ of 2000000, the
    // feedback path goes on comparing with 3000000 while the pacer and the observer get 2000000.
    last_estimate_bps_ = bitrate_bps;
    max_bwe_bps = max_bwe_bps_;
    expected_period_ms = delay_based_bwe_->GetExpectedBwePeriodMs();
    congestion_fraction = transport_feedback_adapter_.congestion_fraction();
    background_fraction = transport_feedback_adapter_.background_fraction();
    loss_rate = transport_feedback_adapter_.loss_rate();
    congestion = transport_feedback_adapter_.in_congestion();
  }
  if (max_bwe_bps > 0) bitrate_bps = std::min<uint32_t>(bitrate_bps, max_bwe_bps);

  const uint8_t congestion_loss = ToQ8(congestion_fraction);
  const uint8_t background_loss =
      use_oxu_congestion_control_ ? ToQ8(loss_rate) : ToQ8(background_fraction);
  if (changed) {
    pacer_->SetEstimatedBitrate(std::max<uint32_t>(bitrate_bps, kMinPacerBitrateBps));
    probe_controller_->SetEstimatedBitrate(bitrate_bps);
    retransmission_rate_limiter_.SetMaxRate(bitrate_bps);
  }
  const bool pacer_backlogged = pacer_->ExpectedQueueTimeMs() > kMaxPacerQueueMs;

  bool report = false;
  uint32_t report_bitrate_bps = 0;
  {
    std::lock_guard<std::mutex> lock(network_state_lock_);
    network_loss_ = {bitrate_bps, congestion_loss, background_loss,
                     congestion,  rtt_ms,          fraction_loss};
    // A sender that cannot drain its pacer is told 0 so the encoders stop filling it.
    report_bitrate_bps =
        (network_state_ == NetworkState::kNetworkDown || pacer_backlogged) ? 0 : bitrate_bps;
    const int64_t now_ms = clock_->TimeInMilliseconds();
    // A changed bitrate is reported at once. While it stays at 0, changes in loss or round-trip
    // time and the passing of kMaxReportIntervalMs are ignored; above 0 each of them is enough for
    // a report.
    if (report_bitrate_bps != last_reported_bitrate_bps_) {
      report = true;
    } else if (report_bitrate_bps != 0 && (congestion_loss != last_reported_congestion_loss_ ||
                                           background_loss != last_reported_background_loss_ ||
                                           rtt_ms != last_reported_rtt_ms_ ||
                                           now_ms - last_report_time_ms_ > kMaxReportIntervalMs)) {
      report = true;
    }
    if (report && (report_bitrate_bps == 0 || last_reported_bitrate_bps_ == 0)) {
      HOVT_LOG(LS_INFO) << "Bitrate estimate state changed, BWE: " << report_bitrate_bps << " bps, "
                        << "fraction_congestion_loss: " << static_cast<int>(congestion_loss)
                        << ", fraction_background_loss: " << static_cast<int>(background_loss);
    }
    // Changed downstream values force a report even at an unchanged 0, provided they are no older
    // than the last report. A negative time switches this off.
    if (context_ != nullptr && context_->downstream_report_time_ms >= 0 &&
        context_->downstream_report_time_ms >= last_report_time_ms_ &&
        (context_->downstream_value_8 != last_downstream_value_8_ ||
         context_->downstream_value_16 != last_downstream_value_16_)) {
      last_downstream_value_8_ = context_->downstream_value_8;
      last_downstream_value_16_ = context_->downstream_value_16;
      report = true;
    }
    if (report) {
      last_reported_bitrate_bps_ = report_bitrate_bps;
      last_reported_congestion_loss_ = congestion_loss;
      last_reported_background_loss_ = background_loss;
      last_reported_rtt_ms_ = rtt_ms;
      last_report_time_ms_ = now_ms;
    }
  }
  if (!report) return;
  // The callback runs without network_state_lock_, so the observer may call GetNetworkLossInfo or
  // GetPacerQueuingDelayMs from it without blocking on that lock.
  std::lock_guard<std::mutex> lock(observer_lock_);
  if (observer_) {
    observer_->OnNetworkChanged(report_bitrate_bps, congestion_loss, ToQ8(background_fraction),
                                congestion, rtt_ms, expected_period_ms);
  }
}

void SendSideCongestionControllerGcc::OnTransportFeedback(const rtcp::TransportFeedback& feedback) {
  const uint32_t sender_ssrc = feedback.sender_ssrc();
  bool rebuilt = false;
  {
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    if (sender_ssrc != last_feedback_sender_ssrc_) {
      // Another receiver reports: what the estimators learnt was about another path.
      HOVT_LOG(LS_INFO) << "SendSideBWE, reset, sender ssrc:" << sender_ssrc;
      last_feedback_sender_ssrc_ = sender_ssrc;
      // The new estimators start from the current combined estimate, so a change of receiver does
      // not throw the bitrate back to the beginning.
      ResetEstimatorsLocked(static_cast<int>(last_estimate_bps_));
      transport_feedback_adapter_.ResetLossDifferentiation();
      rebuilt = true;
    }
  }
  // Called after the lock is released. bwe_lock_ is recursive, so calling it inside would not
  // hang, but it would hold the lock through the pacer and the observer callback.
  if (rebuilt) MaybeTriggerOnNetworkChanged();

  const float pacer_value = pacer_->GetSendUsageRatio();
  const int64_t now_ms = clock_->TimeInMilliseconds();

  DelayBasedBweResult result;
  uint32_t acked_bps = 0;
  uint32_t delay_bps = 0;
  uint32_t final_bps = 0;
  bool overusing = false;
  bool in_congestion = false;
  double congestion_fraction = 0;
  double background_fraction = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    // The adapter has to take in the feedback first: the packet list and the loss figures read
    // below are its state after this message.
    transport_feedback_adapter_.OnTransportFeedback(feedback);
    std::vector<PacketFeedback> received = transport_feedback_adapter_.GetTransportFeedbackVector();
    // Packets reported lost have no arrival time to work with, so they leave the list before
    // sorting; they still count through the loss figures taken from the adapter.
    received.erase(std::remove_if(received.begin(), received.end(),
                                  [](const PacketFeedback& p) {
                                    return p.arrival_time_ms == PacketFeedback::kNotReceived;
                                  }),
                   received.end());
    std::sort(received.begin(), received.end(), PacketFeedbackOrder);
    const float loss_rate = transport_feedback_adapter_.loss_rate();
    const float avg_loss_rate = transport_feedback_adapter_.avg_loss_rate();
    congestion_fraction = transport_feedback_adapter_.congestion_fraction();
    background_fraction = transport_feedback_adapter_.background_fraction();
    in_congestion = transport_feedback_adapter_.in_congestion();

    // Goes before the delay estimator, which takes the acknowledged bitrate of this same feedback
    // as an input.
    acknowledged_bitrate_estimator_->IncomingPacketFeedbackVector(
        received, static_cast<float>(background_fraction));
    const std::optional<uint32_t> acked = acknowledged_bitrate_estimator_->bitrate_bps();
    const std::optional<uint32_t> second = acknowledged_bitrate_estimator_->max_bitrate_bps();
    const bool cc_flag = !use_oxu_congestion_control_ && last_feedback_sender_ssrc_ != 0;
    const DelayBasedBwe::Result delay = delay_based_bwe_->IncomingPacketFeedbackVector(
        received, acked, second, cc_flag, loss_rate,
        static_cast<float>(congestion_fraction + background_fraction), pacer_value);
    if (const std::optional<uint32_t> probe = delay_based_bwe_->TakeCapacityProbe(now_ms)) {
      // Calls into the probe controller with bwe_lock_ held, and that in turn calls the pacer
      // under its own lock. Code reached from there must not wait on a thread that needs
      // bwe_lock_. A request made while a probe result is pending is dropped.
      probe_controller_->ProbeAt(*probe);
    }
    result.updated = delay.updated;
    result.probe = delay.probe;
    result.target_bitrate_bps = delay.target_bitrate_bps;
    result.value_a = delay.queue_delay_status;
    result.value_b = delay.second_value;
    if (delay_based_bwe_->GetRateControlFlag() && GccPaddingEnabled()) {
      // With max_padding_bps_ at 600000 and a target of 900000 the acknowledged estimate restarts
      // at 600000. If either of them is 0 there is no restart.
      const uint32_t reset_to = std::min<uint32_t>(max_padding_bps_, delay.target_bitrate_bps);
      if (reset_to != 0) acknowledged_bitrate_estimator_->reset_bitrate_estimate(reset_to);
    }
    if (use_oxu_congestion_control_) {
      // In this mode each feedback counts as an update, and the queue state handed on is the
      // estimator's qdelay_state(). value_b keeps the delay result's second value when the
      // acknowledged estimator has no max_bitrate_bps() to give.
      result.updated = true;
      queue_delay_status_ = static_cast<uint32_t>(delay_based_bwe_->qdelay_state());
      result.value_a = queue_delay_status_;
      if (second) result.value_b = *second;
    } else {
      queue_delay_status_ = delay.queue_delay_status;
    }
    twcc_value_ = delay_based_bwe_->GetInstantRttMs();
    acked_bps = acked.value_or(0);
    delay_bps = delay.target_bitrate_bps;
    overusing = delay_based_bwe_->overusing();

    UpdatePaddingLocked(queue_delay_status_, now_ms);

    // Holds back a target that would lower an estimate already at or above max_bwe_bps_ while the
    // queue state is below 2. With max_bwe_bps_ at 2000000 and an estimate of 3000000, a target of
    // 2500000 is not passed on; at an estimate of 1500000 it is.
    if (result.updated && result.target_bitrate_bps > 0 &&
        (queue_delay_status_ >= 2 || last_estimate_bps_ < result.target_bitrate_bps ||
         static_cast<int64_t>(last_estimate_bps_) < max_bwe_bps_)) {
      HOVT_LOG(LS_VERBOSE) << "#BWE OveruseDetector result.target_bitrate_bps =  "
                           << result.target_bitrate_bps;
      bitrate_controller_->OnDelayBasedBweResult(result);
    }

    if (use_oxu_congestion_control_) {
      twcc_lost_packets_ = transport_feedback_adapter_.lost_packets();
      twcc_expected_packets_ = transport_feedback_adapter_.expected_packets();
      twcc_loss_percent_ = static_cast<int>(loss_rate * 100);
      if (++feedback_count_ % 10 == 0 && loss_rate > 0) {
        HOVT_LOG(LS_INFO) << "#BWE loss_rate " << loss_rate;
      }
      bitrate_controller_->UpdatePacketLossRate(loss_rate, avg_loss_rate);
      // A loss of 1 would divide by zero below, and a negative value is not a usable rate.
      if (padding_on_ && avg_loss_rate >= 0 && avg_loss_rate < 1) {
        // Padding that is lost does not probe: raise its ceiling by what gets lost.
        const int ceiling = static_cast<int>(
            std::min<double>(max_padding_bps_ / (1.0 - avg_loss_rate), kMaxPaddingCeilingBps));
        // Worked out from max_padding_bps_ each time and not from the previous ceiling, so the
        // raise does not compound: 600000 at 25 % loss gives 800000, and at 50 % the 1200000 is
        // held to 1000000. The pacer is called just on a change.
        if (ceiling != max_padding_bps_tmp) {
          pacer_->SetSendBitrateLimits(min_send_bitrate_bps_, ceiling);
          HOVT_LOG(LS_INFO) << "max_padding_bps_ " << max_padding_bps_ << " max_padding_bps_tmp "
                            << ceiling << " avg_loss_rate " << avg_loss_rate;
          max_padding_bps_tmp = ceiling;
        }
      }
    } else {
      // Outside that mode the loss-based side sees congestion loss alone; the background part
      // stays out of both calls.
      bitrate_controller_->SetFractionLoss(ToQ8(congestion_fraction));
      bitrate_controller_->UpdatePacketLossRate(static_cast<float>(congestion_fraction),
                                                static_cast<float>(congestion_fraction));
    }
    smoothed_estimate_ += kSmoothingWeight * (last_estimate_bps_ - smoothed_estimate_);
    final_bps = last_estimate_bps_;
  }

  std::lock_guard<std::mutex> lock(stats_lock_);
  stats_.acked_bps = acked_bps;
  stats_.delay_bps = delay_bps;
  stats_.final_bps = final_bps;
  stats_.congestion_loss = ToQ8(congestion_fraction);
  stats_.background_loss = ToQ8(background_fraction);
  stats_.congestion = in_congestion;
  stats_.rtt_ms = last_rtt_ms_;
  stats_.feedbacks += 1;
  stats_.overusing += overusing ? 1 : 0;
  stats_.pacer_value = pacer_value;
}

void SendSideCongestionControllerGcc::UpdatePaddingLocked(uint32_t queue_delay_status,
                                                          int64_t now_ms) {
  const bool padding_opt = PaddingOptEnabled();
  // Restarts the wait when the estimate is below 1000000 or there is a queue. With the padding
  // option a queue is tolerated from 80 % of max_bwe_bps_ up: at 2000000 that is 1600000. A
  // restarted timer leads to the second branch below, so padding that was off comes back in this
  // same call.
  if (last_estimate_bps_ < kHighEstimateBps ||
      (queue_delay_status >= 1 &&
       (!padding_opt || last_estimate_bps_ < 0.8 * static_cast<double>(max_bwe_bps_)))) {
    padding_timer_ms_ = now_ms;
  }
  const int64_t limit_ms = padding_opt ? kPaddingOptLimitMs : kPaddingLimitMs;
  if (now_ms - padding_timer_ms_ > limit_ms) {
    if (padding_on_ && max_bwe_bps_ > 0) {
      // The estimate has stayed high with no queue for long enough: padding has nothing left
      // to find.
      const int limit =
          GccPaddingEnabled() ? std::min(padding_opt ? 100000 : 300000, max_bwe_bps_) : 0;
      // Stopping lowers the limit and does not remove it: up to 300000, or 100000 with the padding
      // option, stays allowed, and 0 if padding is disabled in the configuration.
      pacer_->SetSendBitrateLimits(min_send_bitrate_bps_, limit);
      padding_on_ = false;
      HOVT_LOG(LS_INFO) << "padding_status stop_padding " << limit;
    }
  } else if (!padding_on_) {
    pacer_->SetSendBitrateLimits(min_send_bitrate_bps_, max_padding_bps_tmp);
    padding_on_ = true;
    HOVT_LOG(LS_INFO) << "padding_status start_padding " << max_padding_bps_ << "q_delay_status "
                      << queue_delay_status;
  }
}

void SendSideCongestionControllerGcc::SetAllocatedBitrateLimits(int min_send_bitrate_bps,
                                                                int max_padding_bitrate_bps,
                                                                int /*max_total_bitrate_bps*/) {
  {
    std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
    // Taken from the request before it is cut to 1000000: asking for 1500000 with padding enabled
    // gives max_bwe_bps_ 3000000 and max_padding_bps_ 1000000.
    max_bwe_bps_ = 2 * max_padding_bitrate_bps;
    max_padding_bps_ =
        GccPaddingEnabled() ? std::min(max_padding_bitrate_bps, kMaxPaddingCeilingBps) : 0;
    max_padding_bps_tmp = max_padding_bps_;
    min_send_bitrate_bps_ = min_send_bitrate_bps;
    pacer_->SetSendBitrateLimits(min_send_bitrate_bps, max_padding_bps_);
    delay_based_bwe_->SetMaxPaddingBitrate(max_padding_bitrate_bps);
    // The padding timer is left running. If it has already passed its limit, the next feedback
    // without a restart reason stops padding again.
    padding_on_ = true;
    HOVT_LOG(LS_INFO) << "max_padding_bps_  " << max_padding_bps_ << " max_bwe_bps_ "
                      << max_bwe_bps_;
  }
}

// The caller must pass four valid pointers. The figures are from the latest feedback; the loss
// ones are updated with use_oxu_congestion_control_ set and otherwise stay as they were.
void SendSideCongestionControllerGcc::GetTwccNetInfo(int* loss_percent, int64_t* rtt_ms,
                                                     int64_t* lost_packets,
                                                     int64_t* expected_packets) {
  std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
  *loss_percent = twcc_loss_percent_;
  *rtt_ms = twcc_value_;
  *lost_packets = twcc_lost_packets_;
  *expected_packets = twcc_expected_packets_;
}

void SendSideCongestionControllerGcc::GetNetworkLossInfo(uint32_t* bitrate_bps, uint8_t* first_flag,
                                                         uint8_t* second_flag, uint8_t* loss_255,
                                                         int64_t* rtt_ms,
                                                         uint8_t* downstream_value_8,
                                                         int64_t* downstream_value_16) const {
  // Copies what the last MaybeTriggerOnNetworkChanged stored, so the bitrate has the max_bwe_bps_
  // cap but is not zeroed for a network that is down or a backlogged pacer. A null pointer skips
  // its field.
  std::lock_guard<std::mutex> lock(network_state_lock_);
  if (bitrate_bps) *bitrate_bps = network_loss_.estimate_bps;
  if (first_flag) *first_flag = network_loss_.congestion_loss;
  if (second_flag) *second_flag = network_loss_.background_loss;
  if (loss_255) *loss_255 = network_loss_.congestion ? 1 : 0;
  if (rtt_ms) *rtt_ms = network_loss_.rtt_ms;
  if (downstream_value_8) *downstream_value_8 = network_loss_.fraction_loss;
  if (downstream_value_16) *downstream_value_16 = 0;
}

std::vector<PacketFeedback> SendSideCongestionControllerGcc::GetTransportFeedbackVector() const {
  return transport_feedback_adapter_.GetTransportFeedbackVector();
}

bool SendSideCongestionControllerGcc::padding_on() const {
  std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
  return padding_on_;
}

int SendSideCongestionControllerGcc::max_padding_bps_in_use() const {
  std::lock_guard<std::recursive_mutex> lock(bwe_lock_);
  // While padding is stopped this is the ceiling it would resume with, not the limit the pacer was
  // given when it stopped.
  return max_padding_bps_tmp;
}

}  // namespace mrtc_qos
