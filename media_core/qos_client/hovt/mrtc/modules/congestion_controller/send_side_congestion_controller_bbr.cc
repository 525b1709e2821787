/*
 * Feeds sent packets, transport feedback, receiver reports, route changes and bitrate limits to a
 * BBR network controller and passes the rates it returns to the pacer side and the resend limiter.
 * Nothing can be estimated until SetNetworkObserver() has built the control handler and the
 * network controller; earlier calls store their values or skip that step. A packet goes through
 * AddPacket(), then OnPacketSent(), and is finally judged in OnTransportFeedback(), which also
 * refreshes the bandwidth, loss and RTT snapshot the getters read. The first usable feedback sets
 * packet_feedback_available_, and several other methods post their updates only after that. Lock
 * order is observer_lock_ first, then lock_.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/send_side_congestion_controller_bbr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bbr_network_controller_factory.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

// Window over which the resend limiter measures its rate, in milliseconds.
constexpr int64_t kRetransmitWindowMs = 500;
// Rates for a newly built network controller, in bits per second. The minimum and the start rate
// are used again when limits change later, while the maximum applies at creation and is then
// replaced by whatever limits arrive.
constexpr int64_t kCreationMinBps = 30000;
constexpr int64_t kCreationMaxBps = 2000000;
constexpr int64_t kCreationStartBps = 800000;

}  // namespace

// Builds the pacer, limiter, adapter and factory, but no network controller: that needs an
// observer and waits for SetNetworkObserver(). last_report_time_us_ starts at the current time so
// that the first loss report covers an interval beginning at construction rather than at clock
// zero.
SendSideCongestionControllerBbr::SendSideCongestionControllerBbr(
    mrtc::Clock* clock, RtcEventLog* event_log, PacedSender::PacketSender* packet_router,
    int start_bitrate_bps, int min_bitrate_bps, int max_bitrate_bps, ServerNotifyContext* context,
    int construction_param)
    : clock_(clock),
      context_(context),
      pacer_(std::make_unique<PacedSender>(clock, packet_router, event_log, context)),
      bitrate_controller_(std::make_unique<BitrateControllerImpl>(
          clock, nullptr, event_log, OxuGlobalConfig::qos_config.use_oxu_congestion_control,
          context, construction_param)),
      retransmission_rate_limiter_(clock, kRetransmitWindowMs),
      transport_feedback_adapter_(clock),
      controller_factory_(std::make_unique<BbrNetworkControllerFactory>()),
      last_report_time_us_(clock->TimeInMicroseconds()),
      network_quality_(clock, context) {
  // Until the first estimate, resends share the start rate.
  retransmission_rate_limiter_.SetMaxRate(static_cast<uint32_t>(kCreationStartBps));
  // A negative minimum becomes 0. A maximum or start rate of 0 or less counts as not given and
  // leaves that constraint unset.
  initial_constraints_.at_time = NowUs();
  initial_constraints_.min_data_rate = std::max(min_bitrate_bps, 0);
  if (max_bitrate_bps > 0) initial_constraints_.max_data_rate = max_bitrate_bps;
  if (start_bitrate_bps > 0) initial_constraints_.starting_rate = start_bitrate_bps;
  network_quality_.Reset();
  pacer_->SetEstimatedBitrate(static_cast<uint32_t>(std::max(start_bitrate_bps, 0)));
}

// The explicit reset matters because members are destroyed in reverse order of declaration and
// pacer_ is declared before the adapter; left to the default order, the adapter would be gone
// while the pacer still existed.
SendSideCongestionControllerBbr::~SendSideCongestionControllerBbr() {
  // The pacer goes first: its thread may still be sending through the adapter.
  pacer_.reset();
}

bool SendSideCongestionControllerBbr::packet_feedback_available() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return packet_feedback_available_;
}

void SendSideCongestionControllerBbr::OnRttStats(int64_t, int64_t) {}

// Common exit for what the network controller returns. An update without a positive target leaves
// the resend limit as it was, but the handler still receives the whole update. Callers hold lock_.
void SendSideCongestionControllerBbr::PostUpdates(const bbr::NetworkControlUpdate& update) {
  // Resends may take at most the target rate, as on the delay/loss road: a receiver (or a
  // server flooding NACKs) could otherwise ask for more than the link and the media have.
  if (update.target_rate && update.target_rate->target_rate > 0) {
    // The target is a 64-bit value and the limiter takes 32 bits, so it is capped first; a plain
    // cast would wrap a huge target into a small limit.
    retransmission_rate_limiter_.SetMaxRate(static_cast<uint32_t>(std::min<int64_t>(
        update.target_rate->target_rate, std::numeric_limits<uint32_t>::max() - 1)));
  }
  // The handler does not exist until an observer has been set, so earlier updates change just the
  // resend limit.
  if (control_handler_) control_handler_->PostUpdates(update);
}

// The first observer stays in place: a second one, or null, is ignored until
// ClearNetworkObserver() has run. The controllers are built while observer_lock_ is held, so
// observer_ cannot change halfway through.
void SendSideCongestionControllerBbr::SetNetworkObserver(Observer* observer) {
  std::lock_guard<std::mutex> observer_lock(observer_lock_);
  if (observer_ != nullptr || observer == nullptr) return;
  observer_ = observer;
  MaybeCreateControllers();
}

// The argument is not compared with the stored observer; whichever one is set gets cleared. The
// handler and the network controller are kept.
void SendSideCongestionControllerBbr::ClearNetworkObserver(Observer*) {
  std::lock_guard<std::mutex> observer_lock(observer_lock_);
  observer_ = nullptr;
}

// Called with observer_lock_ held, because it reads observer_, and takes lock_ itself. Each object
// is created once; a later call finds both in place and merely refreshes the stored constraints
// and times.
void SendSideCongestionControllerBbr::MaybeCreateControllers() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!control_handler_) {
    control_handler_ =
        std::make_unique<ControlHandlerRtp>(observer_, pacer_.get(), context_, clock_);
  }
  initial_constraints_.at_time = NowUs();
  initial_constraints_.min_data_rate = kCreationMinBps;
  initial_constraints_.max_data_rate = kCreationMaxBps;
  initial_constraints_.starting_rate = kCreationStartBps;
  streams_config_.at_time = NowUs();
  if (!controller_) {
    bbr::NetworkControllerConfig config;
    config.constraints = initial_constraints_;
    config.context = context_;
    controller_ = controller_factory_->Create(config);
    // The first process tick is posted at once if feedback has already arrived; otherwise updates
    // wait for the first feedback.
    if (packet_feedback_available_) PostUpdates(controller_->OnProcessInterval({NowUs()}));
  }
}

// Keeps limits that arrive while the network controller cannot take them. Time, minimum and
// maximum are overwritten, but a missing start rate leaves the earlier one standing.
void SendSideCongestionControllerBbr::MergeConstraints(const bbr::TargetRateConstraints& c) {
  initial_constraints_.at_time = c.at_time;
  initial_constraints_.min_data_rate = c.min_data_rate;
  initial_constraints_.max_data_rate = c.max_data_rate;
  if (c.starting_rate) initial_constraints_.starting_rate = c.starting_rate;
}

void SendSideCongestionControllerBbr::SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps,
                                                     int max_bitrate_bps) {
  // A start or maximum of -1 means there is nothing to apply, and the call changes nothing. The
  // minimum is not tested.
  if (start_bitrate_bps == -1 || max_bitrate_bps == -1) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  bbr::TargetRateConstraints constraints;
  constraints.at_time = NowUs();
  constraints.min_data_rate = min_bitrate_bps;
  // Audio only until allocation limits arrive.
  constraints.max_data_rate = 1;
  constraints.starting_rate = kCreationStartBps;
  if (controller_) {
    const bbr::NetworkControlUpdate update = controller_->OnTargetRateConstraints(constraints);
    HOVT_LOG(LS_INFO) << " SetBweBitrates max_padding_bitrate_bps  " << *constraints.max_data_rate;
    PostUpdates(update);
    // The start rate is set separately, after the constraints have been applied and their update
    // posted.
    controller_->SetStartBitrate(static_cast<int>(kCreationStartBps));
  } else {
    MergeConstraints(constraints);
  }
}

// Turns the allocator's padding figure into the estimate's ceiling and the pacer's limit. For
// 1000000 bps the factor 1.2 gives a ceiling of 1200000 bps, and the pacer gets (1200000 + 165400)
// / 1000 = 1365 kbps after integer division.
void SendSideCongestionControllerBbr::SetAllocatedBitrateLimits(int min_send_bitrate_bps,
                                                                int max_padding_bitrate_bps,
                                                                int /*max_total_bitrate_bps*/) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const float limit = static_cast<float>(max_padding_bitrate_bps) * 1.2f;
  pacer_->SetMaxLimitBandwidthKbps(static_cast<int>(static_cast<int64_t>(limit + 165400) / 1000));
  // Zero or a negative value becomes 1, which keeps the cast to unsigned from producing a huge
  // rate. The ceiling is then 1.2 cut down to 1 bps, so it stays above zero.
  const uint32_t padding =
      max_padding_bitrate_bps > 0 ? static_cast<uint32_t>(max_padding_bitrate_bps) : 1;
  const int64_t max_bwe = static_cast<int64_t>(static_cast<float>(padding) * 1.2f);
  bbr::TargetRateConstraints constraints;
  constraints.at_time = NowUs();
  constraints.min_data_rate = kCreationMinBps;
  constraints.max_data_rate = max_bwe;
  constraints.starting_rate = kCreationStartBps;
  if (controller_) {
    const bbr::NetworkControlUpdate update = controller_->OnTargetRateConstraints(constraints);
    // The network controller learns the new limits even before any feedback, but its answer is
    // passed on only once feedback has been seen.
    if (packet_feedback_available_) PostUpdates(update);
  }
  HOVT_LOG(LS_INFO) << " max_padding_bitrate_bps  " << padding << " max_bwe_bps_ " << max_bwe
                    << " min_send_bitrate_bps " << min_send_bitrate_bps;
  streams_config_.min_pacing_rate = min_send_bitrate_bps;
  streams_config_.max_padding_rate = max_bwe;
  streams_config_.max_total_allocated_bitrate = max_bwe;
  SendStreamsConfig();
  network_quality_.set_total_requested_padding_bitrate(padding);
}

// Stamps the stored stream settings and tells the network controller about them, provided it
// exists and feedback has arrived. Callers hold lock_.
void SendSideCongestionControllerBbr::SendStreamsConfig() {
  streams_config_.at_time = NowUs();
  if (controller_ && packet_feedback_available_) {
    PostUpdates(controller_->OnStreamsConfig(streams_config_.at_time));
  }
}

void SendSideCongestionControllerBbr::EnablePeriodicAlrProbing(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  streams_config_.requests_alr_probing = enable;
  SendStreamsConfig();
}

// Gives the network controller the new route's limits, or stores them when there is no controller
// or no feedback yet.
void SendSideCongestionControllerBbr::OnNetworkRouteChange(const rtc::NetworkRoute& route,
                                                           int start_bitrate_bps,
                                                           int min_bitrate_bps,
                                                           int max_bitrate_bps) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  transport_overhead_bytes_per_packet_ = route.packet_overhead;
  bbr::NetworkRouteChange msg;
  msg.at_time = NowUs();
  msg.constraints.at_time = msg.at_time;
  msg.constraints.min_data_rate = min_bitrate_bps;
  msg.constraints.max_data_rate = max_bitrate_bps;
  msg.constraints.starting_rate = start_bitrate_bps;
  if (controller_ && packet_feedback_available_) {
    PostUpdates(controller_->OnNetworkRouteChange(msg));
  } else {
    MergeConstraints(msg.constraints);
  }
  // Bytes counted as outstanding belong to the old route, so the count starts again from zero.
  pacer_->SetOutstandingBytes(0);
}

void SendSideCongestionControllerBbr::AddPacket(uint32_t ssrc, uint16_t sequence_number,
                                                size_t length, const PacingInfo& pacing_info) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  packets_sent_ = true;
  HOVT_LOG(LS_VERBOSE) << " BBRBW length " << length << " transport_overhead_bytes_per_packet_ "
                       << transport_overhead_bytes_per_packet_;
  if (send_side_bwe_with_overhead_) length += transport_overhead_bytes_per_packet_;
  HOVT_LOG(LS_VERBOSE) << " BBRBW length " << length << " transport_overhead_bytes_per_packet_ "
                       << transport_overhead_bytes_per_packet_;
  transport_feedback_adapter_.AddPacket(ssrc, sequence_number, length, pacing_info);
}

// Matches a send event with the packet that AddPacket() registered. An id of -1 marks a packet
// without a transport number and is ignored.
void SendSideCongestionControllerBbr::OnPacketSent(const rtc::SentPacket& sent_packet) {
  if (sent_packet.packet_id == -1) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The same event can be reported twice in a row; counting it again would distort the data in
  // flight. Both id and time must match, so an id seen again with a new time is still processed.
  if (sent_packet.packet_id == last_sent_packet_id_ &&
      sent_packet.send_time_ms == last_sent_packet_time_) {
    return;
  }
  last_sent_packet_id_ = sent_packet.packet_id;
  last_sent_packet_time_ = sent_packet.send_time_ms;
  packets_sent_ = true;
  // The adapter may return nothing for a packet, and then the network controller is not told about
  // it.
  const std::optional<bbr::SentPacket> packet =
      transport_feedback_adapter_.ProcessSentPacket(sent_packet);
  if (packet && controller_) controller_->OnSentPacket(*packet);
}

void SendSideCongestionControllerBbr::OnTransportFeedback(const rtcp::TransportFeedback& feedback) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The comparison is with the previous message only: for base sequences 100, 100, 120 the first
  // and third are processed and the second is dropped.
  if (last_feedback_base_sequence_ && *last_feedback_base_sequence_ == feedback.GetBaseSequence()) {
    return;
  }
  last_feedback_base_sequence_ = feedback.GetBaseSequence();

  // The downstream values stay zero unless the shared context holds a recent report. A negative
  // report time fails the test, an age of 4000 ms passes and 4001 ms does not.
  uint8_t downstream_8 = 0;
  int64_t downstream_16 = 0;
  if (context_ != nullptr && context_->downstream_report_time_ms >= 0 &&
      clock_->TimeInMilliseconds() - context_->downstream_report_time_ms <
          kDownstreamReportValidMs) {
    downstream_8 = context_->downstream_value_8;
    downstream_16 = context_->downstream_value_16;
  }

  const std::optional<bbr::TransportPacketsFeedback> msg =
      transport_feedback_adapter_.ProcessTransportFeedback(feedback);
  if (msg) {
    // Opens the gate tested by the other methods. It stays open for the life of the object.
    packet_feedback_available_ = true;
    if (controller_) {
      const bbr::NetworkControlUpdate update = controller_->OnTransportPacketsFeedback(*msg);
      PostUpdates(update);
      if (control_handler_) {
        control_handler_->SetMinPacingBitrate(
            static_cast<uint32_t>(controller_->GetPredictedFeedbackBandwidth()));
        // Read after PostUpdates(), so the values can already reflect this feedback.
        const ControlHandlerRtp::ReportedValues reported =
            control_handler_->GetLastReportedValues();
        if (reported.reported) {
          // fraction_loss is on a scale of about 0 to 255 and the quality filter takes percent: 25
          // / 2.5 gives 10.
          network_quality_.CalculateNetworkIsOK(static_cast<uint32_t>(reported.target_bitrate_bps),
                                                static_cast<int>(reported.fraction_loss / 2.5),
                                                reported.rtt_ms);
        }
        // Both choices end on the same scale. The controller's percent is multiplied by 2.5, so 10
        // percent becomes 25 and 100 percent becomes 250, which still fits in eight bits.
        loss_255_ = OxuGlobalConfig::qos_config.disable_short_peroid_lossrate_for_fec
                        ? reported.fraction_loss
                        : static_cast<uint8_t>(controller_->GetFeedbackLossPercent() * 2.5);
        rtt_ms_ = reported.rtt_ms;
      }
      downstream_value_8_ = downstream_8;
      downstream_value_16_ = downstream_16;
      // An update without a target keeps the last known bandwidth instead of dropping it to zero.
      if (update.target_rate) origin_bw_ = static_cast<uint32_t>(update.target_rate->target_rate);
      HOVT_LOG(LS_VERBOSE) << "OnTransportFeedback: bw: " << origin_bw_
                           << ", loss:" << static_cast<int>(loss_255_) << ", rtt:" << rtt_ms_
                           << ", origin bw:" << origin_bw_;
    }
  }
  // Runs even when the adapter produced no message, so the handler gets the current amount in
  // flight either way.
  UpdateInFlight();
}

void SendSideCongestionControllerBbr::UpdateInFlight() {
  const int64_t in_flight = transport_feedback_adapter_.GetOutstandingData();
  HOVT_LOG(LS_VERBOSE) << " bbr in_flight_data " << in_flight;
  if (control_handler_ && packet_feedback_available_) {
    control_handler_->SetOutstandingData(in_flight);
  }
}

// Copies the snapshot left by the last processed feedback; the values are zero until there is one.
// Loss is on the 255 scale, not in percent.
NetworkParameters SendSideCongestionControllerBbr::GetNetworkParameters() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  NetworkParameters p;
  p.bitrate_bps = origin_bw_;
  p.background_loss_rate = loss_255_;
  p.downlink_loss_rate = downstream_value_8_;
  p.rtt_ms = rtt_ms_;
  return p;
}

// Any output pointer may be null and is then skipped. Both flags are reported as 0 here.
void SendSideCongestionControllerBbr::GetNetworkLossInfo(uint32_t* bitrate_bps, uint8_t* first_flag,
                                                         uint8_t* second_flag, uint8_t* loss_255,
                                                         int64_t* rtt_ms,
                                                         uint8_t* downstream_value_8,
                                                         int64_t* downstream_value_16) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (bitrate_bps) *bitrate_bps = origin_bw_;
  if (first_flag) *first_flag = 0;
  if (second_flag) *second_flag = 0;
  if (loss_255) *loss_255 = loss_255_;
  if (rtt_ms) *rtt_ms = rtt_ms_;
  if (downstream_value_8) *downstream_value_8 = downstream_value_8_;
  if (downstream_value_16) *downstream_value_16 = downstream_value_16_;
}

std::vector<PacketFeedback> SendSideCongestionControllerBbr::GetTransportFeedbackVector() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return transport_feedback_adapter_.GetTransportFeedbackVector();
}

void SendSideCongestionControllerBbr::AddPacketFeedbackObserver(PacketFeedbackObserver* observer) {
  transport_feedback_adapter_.RegisterPacketFeedbackObserver(observer);
}

void SendSideCongestionControllerBbr::RemovePacketFeedbackObserver(
    PacketFeedbackObserver* observer) {
  transport_feedback_adapter_.DeRegisterPacketFeedbackObserver(observer);
}

// Returns false and leaves the output untouched until the handler exists and holds a target rate.
bool SendSideCongestionControllerBbr::AvailableBandwidth(uint32_t* bandwidth_bps) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!control_handler_) return false;
  const std::optional<bbr::TargetTransferRate> target = control_handler_->GetTargetRate();
  if (!target) return false;
  *bandwidth_bps = static_cast<uint32_t>(target->target_rate);
  return true;
}

int64_t SendSideCongestionControllerBbr::GetPacerQueuingDelayMs() const {
  return pacer_->ExpectedQueueTimeMs();
}

int64_t SendSideCongestionControllerBbr::GetFirstPacketTimeMs() const {
  return pacer_->FirstSendTimeMs();
}

// Clears the packet history, the pacer's send state and the quality judgement. The network
// controller, the handler and the stored constraints remain, so no new observer is needed
// afterwards.
void SendSideCongestionControllerBbr::Reset() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  transport_feedback_adapter_.Reset();
  pacer_->ResetSendState();
  network_quality_.Reset();
}

// All four pointers must be valid, since they are written without a check. They are set to zero
// before the network controller exists. RTT is converted from microseconds with rounding: 12600
// becomes 13 ms.
void SendSideCongestionControllerBbr::GetTwccNetInfo(int* loss_percent, int64_t* rtt_ms,
                                                     int64_t* lost_packets,
                                                     int64_t* expected_packets) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!controller_) {
    *loss_percent = 0;
    *rtt_ms = 0;
    *lost_packets = 0;
    *expected_packets = 0;
    return;
  }
  *loss_percent = controller_->GetLossRatePercent();
  *rtt_ms = std::llround(static_cast<double>(controller_->GetFeedbackPacketRtt()) / 1000.0);
  *lost_packets = controller_->GetLastLostPackets();
  *expected_packets = controller_->GetLastExpectedPackets();
  HOVT_LOG(LS_VERBOSE) << " GetTwccNetInfo bbr " << *rtt_ms << " twcc_loss_rate " << *loss_percent
                       << " last_lost_pkts " << *lost_packets << " last_expected_pkts "
                       << *expected_packets;
}

// Records the value and its arrival time for GetRecentRembBitrate(); it is not fed to the network
// controller.
void SendSideCongestionControllerBbr::OnReceivedEstimatedBitrate(uint32_t bitrate_bps) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  last_remb_bps_ = bitrate_bps;
  last_remb_time_ms_ = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_INFO) << "bbr bwe receive remb " << bitrate_bps;
}

// Zero means there is no usable value. One that is exactly 60000 ms old still counts; past that it
// is erased, so later calls return early until a new one arrives.
uint32_t SendSideCongestionControllerBbr::GetRecentRembBitrate() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (last_remb_bps_ == 0) return 0;
  if (clock_->TimeInMilliseconds() - last_remb_time_ms_ > kRembValidMs) {
    last_remb_bps_ = 0;
    return 0;
  }
  return last_remb_bps_;
}

// Receiver reports carry running totals, so losses are found as differences from the previous
// block of the same SSRC, summed over the blocks. If packets_lost goes from 10 to 13 and the
// highest sequence number from 1000 to 1100, then 3 were lost out of 100 expected and 97 were
// received.
void SendSideCongestionControllerBbr::OnReceivedRtcpReceiverReport(
    const std::vector<RTCPReportBlock>& report_blocks, int64_t rtt_ms, int64_t now_ms) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int64_t total_lost = 0;
  int64_t expected = 0;
  for (const RTCPReportBlock& block : report_blocks) {
    auto it = last_report_blocks_.find(block.source_ssrc);
    if (it != last_report_blocks_.end()) {
      total_lost +=
          static_cast<int64_t>(block.packets_lost) - static_cast<int64_t>(it->second.packets_lost);
      expected += static_cast<int64_t>(block.extended_highest_sequence_number) -
                  static_cast<int64_t>(it->second.extended_highest_sequence_number);
      it->second = block;
    } else {
      // The first block of an SSRC is just a baseline. Counting its totals would report the
      // stream's whole past as recent loss.
      last_report_blocks_[block.source_ssrc] = block;
    }
  }
  const int64_t now_us = now_ms * 1000;
  // Needs progress and at least one received packet. Otherwise no loss report is made and
  // last_report_time_us_ stays put, so the next report covers a longer interval.
  if (expected != 0 && expected - total_lost >= 1) {
    if (controller_ && packet_feedback_available_) {
      PostUpdates(controller_->OnTransportLossReport(now_us, last_report_time_us_, now_us,
                                                     total_lost, expected - total_lost));
    }
    last_report_time_us_ = now_us;
  }
  // The round-trip time is passed on even when the loss figures were unusable, converted from
  // milliseconds to microseconds.
  if (controller_ && packet_feedback_available_) {
    PostUpdates(controller_->OnRoundTripTimeUpdate(now_us, rtt_ms * 1000, false));
  }
}

// Before the handler exists the default interval is returned, so the module keeps being scheduled.
int64_t SendSideCongestionControllerBbr::TimeUntilNextRun() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return control_handler_ ? control_handler_->TimeUntilNextProcess()
                          : ControlHandlerRtp::kProcessIntervalMs;
}

// packets_sent_ tells the handler whether any packet has been registered or sent so far; once true
// it stays true.
void SendSideCongestionControllerBbr::Process() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (control_handler_) control_handler_->Process(packets_sent_);
}

}  // namespace mrtc_qos
