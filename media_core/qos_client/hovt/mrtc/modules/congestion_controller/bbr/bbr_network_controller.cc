/*
 * Each transport feedback report is turned into a bandwidth estimate, and from that come the
 * pacing rate, the congestion window, the padding budget and the encoder target. OnSentPacket
 * registers packets with the sampler; OnTransportPacketsFeedback hands the acknowledged ones back
 * to it, files the resulting samples in windowed filters, advances the STARTUP, DRAIN and PROBE_BW
 * modes, and recomputes pacing before the window, which reuses the loss coefficient.
 * CreateRateUpdate then packs the result, also for calls that bring no new measurement.
 * BandwidthEstimate is no plain getter: each call stores its result and the next call starts from
 * it, so adding, removing or moving a call can change the outcome.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bbr_network_controller.h"

#include <algorithm>
#include <cmath>

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace bbr {
namespace {

// Microseconds in a millisecond. Times are held in microseconds; dividing by this gives the
// truncated milliseconds that serve as the clock of the time-based filters.
constexpr int64_t kMs = 1000;
constexpr int64_t kRoundForceIntervalUs = 2000 * kMs;
// Applied in BandwidthEstimate only when the raw value is already above it: a raw 150000 passes
// through as it is, while a raw 300000 can be lowered no further than 200000.
constexpr int64_t kEstimateFloorBps = 200000;
// Caps the estimate before full bandwidth is reached and serves as the pacing rate at which an
// unfilled probe may end, both only while enable_limit_for_bbr_startup is set.
constexpr int64_t kStartupLimitBps = 2500000;
// In milliseconds, unlike kRoundForceIntervalUs, because the drain RTT samples carry millisecond
// stamps.
constexpr int64_t kDrainRttWindowMs = 10000;

// The settings are global and read again at each use, so a changed switch takes effect at the next
// call, in the middle of a session too.
QosConfig& Config() { return OxuGlobalConfig::qos_config; }

// Rounds halves away from zero, so 1499 us gives 1 ms and 1500 us gives 2 ms; the divisions by kMs
// truncate instead.
int64_t RoundedMs(int64_t us) { return std::llround(static_cast<double>(us) / 1000.0); }

// rate × time in bytes: the rate in bytes per second (truncated) times the time, rounded.
int64_t BytesOf(int64_t rate_bps, int64_t time_us) {
  // For example 1000000 bps over 50000 us is 125000 bytes per second times 0.05 s, or 6250 bytes.
  return std::llround(static_cast<double>(rate_bps / 8) * static_cast<double>(time_us) / 1e6);
}

int64_t RateOf(int64_t bytes, int64_t time_us) {
  // Two packets received at the same instant give no span to divide by, so the rate reads as 0.
  // Otherwise 4300 bytes over 100000 us give 344000 bps.
  if (time_us <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(bytes) * 8e6 / static_cast<double>(time_us));
}

int64_t ScaleRate(int64_t rate, double gain) {
  return std::llround(static_cast<double>(rate) * gain);
}

int64_t ClampPacing(int64_t rate) {
  return std::clamp(rate, BbrNetworkController::kMinPacingRate,
                    BbrNetworkController::kMaxPacingRate);
}

// FastRtt adds to min_rtt_fast_, which may still be kPlusInfinity, and a signed overflow would be
// undefined. The test subtracts rather than adds so that it cannot overflow itself. Only a
// positive first operand is guarded.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (a > 0 && b > kPlusInfinity - a) return kPlusInfinity;
  return a + b;
}

// A loss share in percent; above 100 the coefficients would turn negative.
double LossCoefficient(double loss_percent) {
  // The 0.01 in the divisor keeps it above zero at full loss, where the result is 100. At 20
  // percent it is 1 / 0.81, about 1.235, and without loss 1 / 1.01, slightly below one.
  loss_percent = std::clamp(loss_percent, 0.0, 100.0);
  return 1.0 / (1.0 - loss_percent / 100.0 + 0.01);
}

}  // namespace

// The first filter argument is a window length in the unit of the clock passed to Update: rounds
// for bw_max_origin_ and ack_height_, fb_cnt_ steps for bw_max_congest_, estimate_sample_count_
// for the estimate pair, drain cycles for loss_rate_drain_, milliseconds for the rest.
// bw_max_congest_ starts at infinity so that, until it has samples, bw_max_origin_ alone decides
// the minimum of the two.
BbrNetworkController::BbrNetworkController(NetworkControllerConfig config)
    : config_(BbrControllerConfig::DefaultConfig()),
      context_(config.context),
      sampler_(std::make_unique<BandwidthSampler>()),
      congestion_window_(config_.initial_congestion_window),
      recovery_window_(config_.max_congestion_window),
      bw_max_origin_(10, 0, 0),
      bw_max_congest_(5, kPlusInfinity, 0),
      estimate_max_(3, 0, 0),
      estimate_min_(3, kPlusInfinity, 0),
      ack_height_(10, 0, 0),
      min_rtt_10s_(10000, kPlusInfinity, 0),
      min_rtt_20s_(20000, kPlusInfinity, 0),
      relative_delay_min_(10000, kPlusInfinity, 0),
      loss_rate_1s_(10000, 0, 0),
      loss_rate_drain_(4, 0, 0),
      drain_rtt_max_(0.9f),
      drain_rtt_min_(0.05f) {
  HOVT_LOG(LS_INFO) << "Create BBRBW controller, this: " << static_cast<void*>(this);
  // Stored before EnterStartupMode, which takes its start time from the constraints when STARTUP
  // is configured away.
  constraints_ = config.constraints;
  if (config.constraints.starting_rate) start_rate_ = *config.constraints.starting_rate;
  EnterStartupMode();
}

BbrNetworkController::~BbrNetworkController() = default;

// The gain for one phase of the cycle. With the default offset of 0.25 it is 1.25 for the probe,
// 0.75 for the drain that follows, and 1.0 for the cruising phases. Other code compares the gain
// with 1.0 exactly, which works because cruising returns the literal.
double BbrNetworkController::CycleGain(int offset) const {
  if (offset == 0) return 1.0 + config_.probe_bw_pacing_gain_offset;
  if (offset == 1) return 1.0 - config_.probe_bw_pacing_gain_offset;
  return 1.0;
}

void BbrNetworkController::EnterStartupMode() {
  round_trip_count_ = 0;
  rounds_without_bandwidth_gain_ = 0;
  // With zero startup rounds configured there is no STARTUP at all: the path counts as fully
  // measured and probing begins immediately.
  if (config_.num_startup_rtts > 0) {
    is_at_full_bandwidth_ = false;
    mode_ = STARTUP;
    pacing_gain_ = kHighGain;
    congestion_window_gain_ = kHighGain;
  } else {
    is_at_full_bandwidth_ = true;
    // No clock is passed in here, so the time of the constraints stands in for the present, or 0
    // without them.
    EnterProbeBandwidthMode(constraints_ ? constraints_->at_time : 0);
  }
}

// A cycle opens with its high-gain phase. The estimate is remembered so that UpdateGainCyclePhase
// can tell at the end of the following drain how much the probe found.
void BbrNetworkController::EnterProbeBandwidthMode(int64_t now) {
  mode_ = PROBE_BW;
  last_cycle_start_ = now;
  cycle_current_offset_ = 0;
  congestion_window_gain_ = congestion_window_gain_constant_;
  pacing_gain_ = CycleGain(0);
  probe_start_estimate_ = last_bandwidth_estimate_;
  HOVT_LOG(LS_INFO) << " BBRBW pacing gain " << pacing_gain_;
}

NetworkControlUpdate BbrNetworkController::OnNetworkAvailability(NetworkAvailability msg) {
  EnterStartupMode();
  // Clears the smoothed and minimum RTT but keeps the initial RTT, so the next sample counts as a
  // first sample again.
  rtt_stats_.OnConnectionMigration();
  return CreateRateUpdate(msg.at_time);
}

NetworkControlUpdate BbrNetworkController::OnNetworkRouteChange(NetworkRouteChange msg) {
  HOVT_LOG(LS_INFO) << "BBRBW on network route change";
  constraints_ = msg.constraints;
  EnterStartupMode();
  // A route change without a starting rate keeps the earlier one, which CreateRateUpdate reports
  // for as long as the estimate is 0.
  if (msg.constraints.starting_rate) start_rate_ = *msg.constraints.starting_rate;
  rtt_stats_.OnConnectionMigration();
  return CreateRateUpdate(msg.at_time);
}

NetworkControlUpdate BbrNetworkController::OnProcessInterval(ProcessInterval msg) {
  HOVT_LOG(LS_VERBOSE) << "BBRBW on process interval";
  // No measurement arrives here, yet building the update runs BandwidthEstimate, so the stored
  // estimate may move between reports.
  return CreateRateUpdate(msg.at_time);
}

// RTT is taken from the packet feedback itself, so a value reported separately changes nothing,
// and the empty update leaves the caller's rates alone.
NetworkControlUpdate BbrNetworkController::OnRoundTripTimeUpdate(int64_t, int64_t, bool) {
  return NetworkControlUpdate();
}

NetworkControlUpdate BbrNetworkController::OnStreamsConfig(int64_t) {
  return NetworkControlUpdate();
}

// Loss is counted from the per-packet results in the feedback, so the aggregate report is not
// used.
NetworkControlUpdate BbrNetworkController::OnTransportLossReport(int64_t, int64_t, int64_t, int64_t,
                                                                 int64_t) {
  return NetworkControlUpdate();
}

int64_t BbrNetworkController::GetMinRtt() const {
  // Zero means that nothing is measured yet. The initial RTT then stands in, which keeps the
  // windows and rates derived from the RTT from collapsing to zero or dividing by it.
  return min_rtt_ != 0 ? min_rtt_ : rtt_stats_.initial_rtt();
}

int64_t BbrNetworkController::MinRttOrInitial() const { return GetMinRtt(); }

int BbrNetworkController::GetLossRatePercent() const {
  // Truncates: a loss rate of 0.059 is reported as 5.
  return static_cast<int>(loss_rate_.GetLossRate() * 100.0);
}

int64_t BbrNetworkController::GetPredictedFeedbackBandwidth() const {
  // No report has carried a delivery rate yet (the first one cannot: the rate needs a span
  // between two reports): nothing is known, so the start rate stands, as it does for the target.
  // The floor would tell the pacer that the link delivers next to nothing, and with reports
  // seconds apart it would hold back almost all media until the next one.
  if (cf_avg_ < 0) return start_rate_;
  return std::max<int64_t>(predict_feedback_bw_, kMinPacingRate);
}

void BbrNetworkController::SetStartBitrate(int start_bitrate_bps) {
  sampler_->SetStartBitrate(start_bitrate_bps);
}

// The recent minimum RTT plus the sampler's extension, but not more than the RTT of the latest
// report: 80 ms plus 30 ms with a current RTT of 100 ms gives 100 ms.
int64_t BbrNetworkController::FastRtt() const {
  return std::min(SaturatingAdd(min_rtt_fast_, rtt_fast_ext_), instant_rtt_);
}

// ---------------------------------------------------------------------------------------------
// Sent packets and feedback starvation.

NetworkControlUpdate BbrNetworkController::OnSentPacket(SentPacket msg) {
  // The newest sent number marks the end of a round, of a recovery and of a drain count, so sends
  // have to be reported here before the feedback that covers them.
  last_sent_packet_ = msg.sequence_number;
  if (msg.data_in_flight == 0 && sampler_->is_app_limited()) exiting_quiescence_ = true;
  // The first send opens the aggregation epoch; until then UpdateAckAggregationBytes has no start
  // time and gives up.
  if (!aggregation_epoch_start_time_) aggregation_epoch_start_time_ = msg.send_time;
  sampler_->OnPacketSent(msg.send_time, msg.sequence_number, msg.size, msg.data_in_flight);

  // Data in flight drops only when a report arrives, so between reports the bytes the path has
  // probably delivered since then are taken off. With 30000 bytes in flight, a predicted 1000000
  // bps and 100 ms since the last report, 12500 bytes go and 17500 remain.
  if (last_feedback_time_ && last_pkt_send_time_) {
    const int64_t time_diff = msg.send_time - *last_feedback_time_;
    const int64_t predicted =
        std::max<int64_t>(0, msg.data_in_flight - BytesOf(predict_feedback_bw_, time_diff));
    HOVT_LOG(LS_VERBOSE) << " send_pkt_data_in_flight  "
                         << " cwnd " << congestion_window_ << " predict_byte_in_flight "
                         << predicted << " msg.data_in_flight " << msg.data_in_flight
                         << " time_diff " << time_diff << " predict_next_feedback_bandwidth_ "
                         << predict_feedback_bw_ << " msg.send_time " << msg.send_time
                         << " last_pkt_send_time_ " << *last_pkt_send_time_
                         << " last_feedback_receive_time_ " << *last_feedback_time_;
    // Only one event is open at a time, and the next report with acknowledged packets closes it.
    // Advancing fb_cnt_ ages the older maxima in bw_max_congest_, which lets the estimate come
    // down towards the current bandwidth; without the open flag each further packet would age them
    // again.
    if (congestion_window_ < predicted && !congestion_event_open_) {
      ++fb_cnt_;
      bw_max_congest_.Update(instant_bw_, fb_cnt_);
      OpenCongestionEvent(msg.send_time / kMs);
    }
    if (Config().feedback_lost_fast_drain) FeedbackStarvationStep(msg.send_time, predicted);
  }
  last_pkt_send_time_ = msg.send_time;
  return NetworkControlUpdate();
}

// Keeps the time and the report count of the event. FeedbackStarvationStep uses the first to space
// its steps and the second to notice that a report has come since.
void BbrNetworkController::OpenCongestionEvent(int64_t now_ms) {
  congestion_event_open_ = true;
  congestion_event_time_ms_ = now_ms;
  congestion_event_rf_count_ = rf_count_;
}

// Lowers the estimate while packets are sent but no feedback returns. Each step files the current
// bandwidth under new fb_cnt_ values, so the older, higher maxima leave the five-count window.
// With two entries a step, three steps carry the count past it.
void BbrNetworkController::FeedbackStarvationStep(int64_t now, int64_t predicted_in_flight) {
  const uint32_t thre = static_cast<uint32_t>(Config().feedback_lost_fast_drain_rtt_thre.load());
  // Settings 0 to 7 give 300 to 1000 ms between steps, so 3 means 600 ms; anything else gives 300.
  // The unsigned cast turns a negative setting into a large number, which takes the same default.
  const int64_t interval_ms = thre < 8 ? thre * 100 + 300 : 300;
  const uint32_t times = static_cast<uint32_t>(Config().feedback_lost_fast_drain_times.load());
  // Settings 0 to 3 give one to four filter entries a step, other values two.
  const int repeat = times < 4 ? static_cast<int>(times) + 1 : 2;
  const int64_t now_ms = now / kMs;
  // Negative marks mean that no congestion event has been opened yet, so there is nothing to time
  // from.
  if (congestion_event_time_ms_ < 0 || congestion_event_rf_count_ < 0) return;
  if (!(congestion_window_ < predicted_in_flight)) return;
  if (now_ms - congestion_event_time_ms_ <= interval_ms) return;
  // A report that arrived after the event ends the starvation; stepping resumes only after a new
  // event is opened.
  if (rf_count_ != congestion_event_rf_count_) return;
  // At most six steps without feedback. The next report that holds packets sets the count back to
  // zero.
  if (starvation_steps_ >= 6) return;
  ++starvation_steps_;
  for (int i = 0; i < repeat; ++i) bw_max_congest_.Update(instant_bw_, ++fb_cnt_);
  // Restarting the timer makes the next step wait a whole interval again instead of firing with
  // the following packet.
  congestion_event_time_ms_ = now_ms;
  HOVT_LOG(LS_INFO) << " bbrbw fb too long time_now:" << now_ms << " interval:" << interval_ms
                    << " interval_max:" << interval_ms
                    << " lc_fb_count_:" << congestion_event_rf_count_
                    << " origin in_flight:" << predicted_in_flight
                    << " congestion:" << congestion_window_ << " recv_feedback_count_:" << rf_count_
                    << " times_tmp:" << starvation_steps_ << " fb_cnt_:" << fb_cnt_
                    << " max_cong:" << bw_max_congest_.GetBest();
}

// ---------------------------------------------------------------------------------------------
// Profile changes.

NetworkControlUpdate BbrNetworkController::OnTargetRateConstraints(TargetRateConstraints msg) {
  // Read before constraints_ is overwritten below. Both reset cases need earlier constraints, so
  // the first call never resets the estimate.
  const bool had_constraints = constraints_.has_value();
  bool reset = false;
  if (!Config().disable_audio_change_to_video_bw_opt && msg.max_data_rate && had_constraints &&
      is_at_full_bandwidth_ && is_audio_mode_ && *msg.max_data_rate > kProfileFloorBps &&
      last_bandwidth_estimate_ >= kProfileFloorBps) {
    HOVT_LOG(LS_INFO) << " BBR audio change to video and "
                         "is_bw_max_need_change_for_profile_change is ture handle ";
    reset = true;
  } else if (!Config().disable_video_change_to_video_bw_opt && msg.max_data_rate &&
             had_constraints && is_at_full_bandwidth_ && !is_audio_mode_ &&
             constraints_->max_data_rate &&
             *msg.max_data_rate > *constraints_->max_data_rate + 82700 &&
             sampler_->is_need_frozen_bwe()) {
    HOVT_LOG(LS_INFO) << " BBR video change to larger video and "
                         "is_bw_max_need_change_for_profile_change is ture  handle ";
    reset = true;
  }
  // Assigned only after the comparisons above, which need the old maximum, and before
  // GetProfileDataRate below, which needs the new one.
  constraints_ = msg;
  if (msg.max_data_rate) {
    is_audio_mode_ = *msg.max_data_rate < 21;
    sampler_->SetProfileDataRate(*msg.max_data_rate);
    HOVT_LOG(LS_INFO) << " BBR max_bwe " << *msg.max_data_rate << " is_at_full_bandwidth_ "
                      << is_at_full_bandwidth_ << " is_audio_mode_ " << is_audio_mode_;
  }
  // The estimate is the smaller of the two maxima, so both must be raised to the new profile rate;
  // lifting one alone would change nothing. bw_avg_ follows because it bounds the estimate from
  // below in PROBE_BW. Moving the round on files later samples after this seeded one.
  if (reset) {
    const int64_t r = GetProfileDataRate();
    bw_max_origin_.Update(r, round_trip_count_);
    if (bw_max_congest_.GetBest() < r) bw_max_congest_.Update(r, ++fb_cnt_);
    bw_avg_ = r;
    ++round_trip_count_;
  }
  return CreateRateUpdate(msg.at_time);
}

// ---------------------------------------------------------------------------------------------
// Feedback.

NetworkControlUpdate BbrNetworkController::OnTransportPacketsFeedback(
    const TransportPacketsFeedback& msg) {
  // An empty report leaves everything as it was, including rf_count_, so it does not interrupt the
  // starvation steps.
  if (msg.packet_feedbacks.empty()) return NetworkControlUpdate();
  const int64_t feedback_time = msg.feedback_time;

  starvation_steps_ = 0;
  fb_seq_ = msg.feedback_sequence;
  ++rf_count_;
  if (last_feedback_time_) {
    // The index stops at 15, so further intervals overwrite the last slot until a logged state
    // line clears the table.
    fb_intervals_ms_[fb_interval_index_] =
        std::max<int64_t>(0, RoundedMs(feedback_time - *last_feedback_time_));
    if (fb_interval_index_ < 15) ++fb_interval_index_;
  }

  if (Config().enable_red_use_max_continual_loss) {
    continual_loss_.OnFeedback(msg, feedback_time / kMs);
    if (context_ != nullptr) context_->continual_loss = continual_loss_.value();
  }

  const PacketResult& last_packet = msg.packet_feedbacks.back();
  // An infinite send time means it is not known. The RTT runs until the feedback arrives, so it
  // includes the time the receiver held the report back.
  if (last_packet.sent_packet.send_time != kPlusInfinity) {
    rtt_stats_.UpdateRtt(feedback_time - last_packet.sent_packet.send_time, 0, feedback_time);
  }

  const std::vector<PacketResult> lost = msg.LostWithSendInfo();
  const std::vector<PacketResult> acked = msg.ReceivedWithSendInfo();
  int64_t lost_bytes = 0;
  for (const PacketResult& p : lost) {
    sampler_->OnPacketLost(p.sent_packet.sequence_number);
    lost_bytes += p.sent_packet.size;
  }
  const size_t reported = lost.size() + acked.size();
  // Avoids dividing by zero and keeps the previous percentage if nothing could be classified. With
  // 3 lost and 57 received the loss is 5 percent.
  if (reported > 0) {
    feedback_loss_percent_ =
        static_cast<double>(lost.size()) / static_cast<double>(reported) * 100.0;
  }
  // The smoothed counterpart of feedback_loss_percent_: it waits for at least 20 packets and a
  // second between estimates, while the percentage above follows every report.
  loss_rate_.UpdateWithLossStatus(feedback_time / kMs, static_cast<int>(reported),
                                  static_cast<int>(lost.size()));
  sampler_->SetLossRate(static_cast<float>(feedback_loss_percent_ / 100.0));
  HOVT_LOG(LS_VERBOSE) << " prior_in_flight " << msg.prior_in_flight * 8;
  last_prior_in_flight_ = msg.prior_in_flight;

  const bool has_losses = !lost.empty();
  bool is_round_start = false;
  int64_t acked_bytes = 0;
  // A report of losses alone skips the round, bandwidth and recovery steps, but the gain phase,
  // pacing and window below still run on it.
  if (!acked.empty()) {
    int64_t last_acked = acked.back().sent_packet.sequence_number;
    for (const PacketResult& p : acked) {
      last_acked = std::max(last_acked, p.sent_packet.sequence_number);
      acked_bytes += p.sent_packet.size;
    }
    last_acked_packet_ = last_acked;
    // Runs before the bandwidth step: it hands the sampler the downstream delay before the packets
    // are acknowledged and may raise min_rtt_fast_, against which RTT growth is judged there.
    UpdateDownstreamRtt(feedback_time, acked.back().receive_time);
    // The round has to be advanced before the bandwidth step, which files its sample under
    // round_trip_count_.
    is_round_start = UpdateRoundTripCounter(last_acked, feedback_time);
    UpdateBandwidthAndMinRtt(feedback_time, acked, msg.prior_in_flight);
    UpdateRecoveryState(last_acked, has_losses, is_round_start);
    UpdateAckAggregationBytes(feedback_time, acked_bytes);
  }
  sampler_->OnFeedbackDone();

  if (mode_ == PROBE_BW) {
    UpdateGainCyclePhase(feedback_time, msg.prior_in_flight, msg.data_in_flight, has_losses,
                         is_round_start);
    HOVT_LOG(LS_VERBOSE) << " BBRBW pacing_gain_ " << pacing_gain_;
  }
  // The reset must come before the extension is read below, or a stale one would still widen
  // FastRtt for this report.
  if (mode_ == STARTUP || mode_ == DRAIN || feedback_packet_rtt_ > 2000 * kMs) {
    sampler_->ResetFastRttExt();
  }
  rtt_fast_ext_ = (mode_ == PROBE_BW || mode_ == PROBE_RTT) ? sampler_->fast_rtt_ext() : 0;

  // Normally the check runs once a round. With an RTT above a second, or 500 ms over the minimum,
  // it runs on every report, since rounds on such a path take too long to wait for.
  if (!is_at_full_bandwidth_ &&
      (is_round_start || instant_rtt_ > 1000 * kMs || instant_rtt_ > min_rtt_ + 500 * kMs)) {
    CheckIfFullBandwidthReached();
  }
  // Follows the check above because a path just found to be full should leave STARTUP with this
  // same report.
  MaybeExitStartupOrDrain(feedback_time, msg.data_in_flight);
  // The minimum RTT comes from windowed minima, so the PROBE_RTT step never fires.
  exiting_quiescence_ = false;

  // Pacing goes first: it refreshes loss_coefficient_, which the congestion window then adds to
  // its gain.
  CalculatePacingRate(msg.data_in_flight);
  CalculateCongestionWindow_new();
  CalculateRecoveryWindow(acked_bytes, lost_bytes, msg.data_in_flight);

  // Set this late because the steps above measure the gap since the previous report, yet before
  // CreateRateUpdate, which recognises an update caused by feedback by comparing its time with
  // this one.
  last_feedback_time_ = feedback_time;
  return CreateRateUpdate(feedback_time);
}

// A round ends when a packet sent after the round began is acknowledged: if 50 was the newest sent
// at its start, the acknowledgement of 51 opens the next. After more than two seconds a round is
// forced, so that filters counted in rounds keep ageing on a slow path.
bool BbrNetworkController::UpdateRoundTripCounter(int64_t last_acked_packet, int64_t now) {
  const bool forced = last_round_start_time_ != kPlusInfinity &&
                      now - last_round_start_time_ > kRoundForceIntervalUs;
  if (last_acked_packet > current_round_trip_end_ || forced) {
    current_round_trip_end_ = last_sent_packet_;
    ++round_trip_count_;
    last_round_start_time_ = now;
    HOVT_LOG(LS_VERBOSE) << "BBRBW round_trip_count_ " << round_trip_count_;
    return true;
  }
  if (last_round_start_time_ == kPlusInfinity) last_round_start_time_ = now;
  return false;
}

void BbrNetworkController::UpdateRecoveryState(int64_t last_acked_packet, bool has_losses,
                                               bool is_round_start) {
  // Each new loss pushes the end of recovery out to the newest sent packet, so recovery lasts
  // until something sent after the last loss is acknowledged.
  if (has_losses) end_recovery_at_ = last_sent_packet_;
  switch (recovery_state_) {
    case NOT_IN_RECOVERY:
      if (has_losses) {
        recovery_state_ = mode_ == STARTUP ? config_.initial_conservation_in_startup : CONSERVATION;
        // Zero tells CalculateRecoveryWindow to start from the bytes in flight plus those just
        // acknowledged.
        recovery_window_ = 0;
        // Starting a new round here makes CONSERVATION last for a full round, except when one is
        // forced, instead of ending with the round already under way.
        current_round_trip_end_ = last_sent_packet_;
        first_recovery_seen_ = true;
      }
      break;
    case CONSERVATION:
    case MEDIUM_GROWTH:
      if (is_round_start) recovery_state_ = GROWTH;
      // The exit test applies in these states too, so a single report can move to GROWTH and leave
      // recovery at once.
      [[fallthrough]];
    case GROWTH:
      if (!has_losses && (!end_recovery_at_ || last_acked_packet > *end_recovery_at_)) {
        recovery_state_ = NOT_IN_RECOVERY;
      }
      break;
  }
}

void BbrNetworkController::CheckIfFullBandwidthReached() {
  // A sample taken while the sender had too little to send says nothing about the link, so it
  // counts neither as growth nor as a miss.
  if (last_sample_is_app_limited_) return;
  // The estimate must gain a quarter over the last baseline: from 800000 it has to reach 1000000.
  // The baseline moves only on success, so slower growth can still add up over several checks.
  const int64_t target = ScaleRate(bandwidth_at_last_round_, 1.25);
  const int64_t estimate = BandwidthEstimate();
  if (estimate >= target) {
    bandwidth_at_last_round_ = estimate;
    rounds_without_bandwidth_gain_ = 0;
  } else {
    ++rounds_without_bandwidth_gain_;
    // Three misses in a row by default mean the link is full. An RTT more than 500 ms above the
    // minimum ends the search at the first miss, as the queue has already grown.
    if (rounds_without_bandwidth_gain_ >= config_.num_startup_rtts ||
        (config_.exit_startup_on_loss && recovery_state_ != NOT_IN_RECOVERY) ||
        instant_rtt_ > min_rtt_ + 500 * kMs) {
      is_at_full_bandwidth_ = true;
    }
  }
  HOVT_LOG(LS_INFO) << "  bbrbw best bw CheckIfFullBandwidthReached is_at_full_bandwidth "
                    << is_at_full_bandwidth_ << " bestbw " << estimate << " target bw " << target
                    << " rounds_without_bandwidth_gain_ " << rounds_without_bandwidth_gain_;
}

void BbrNetworkController::MaybeExitStartupOrDrain(int64_t now, int64_t data_in_flight) {
  if (mode_ == STARTUP) {
    // With a minimum of 120 ms and a packet RTT of 230 ms the growth is 110 ms, over the default
    // threshold of 100 ms, and STARTUP ends without waiting for the bandwidth check.
    const int64_t growth = feedback_packet_rtt_ - MinRttOrInitial();
    const bool rtt_exit = config_.exit_startup_rtt_threshold != kPlusInfinity &&
                          growth > config_.exit_startup_rtt_threshold;
    if (rtt_exit) {
      HOVT_LOG(LS_INFO) << "Exiting startup due to rtt increase from: "
                        << RoundedMs(MinRttOrInitial())
                        << " to: " << RoundedMs(feedback_packet_rtt_) << " > "
                        << RoundedMs(config_.exit_startup_rtt_threshold);
    }
    if (rtt_exit || is_at_full_bandwidth_) {
      mode_ = DRAIN;
      pacing_gain_ = kDrainGain;
      congestion_window_gain_ = kHighGain;
    }
  }
  // Tested separately, not as an alternative, so a report that ends STARTUP with little in flight
  // passes through DRAIN straight to PROBE_BW.
  if (mode_ == DRAIN && data_in_flight <= GetTargetCongestionWindow(1.0)) {
    EnterProbeBandwidthMode(now);
  }
}

// Opens a counting range from the last acknowledged to the last sent packet.
// UpdateBandwidthAndMinRtt then counts the gaps in the acknowledged numbers within it as losses.
void BbrNetworkController::StartDrainCounting() {
  drain_start_packet_ = last_sent_packet_;
  drain_prev_acked_ = last_acked_packet_;
  loss_pkt_in_drain_cyc_ = 0;
}

void BbrNetworkController::UpdateGainCyclePhase(int64_t now, int64_t prior_in_flight,
                                                int64_t data_in_flight, bool has_losses,
                                                bool is_round_start) {
  const int64_t rtt = MinRttOrInitial();
  min_rtt_fast_ = std::min(min_rtt_fast_, rtt);

  int64_t phase_length = rtt;
  // A probe lasts one fast RTT plus twice the jitter, which is held in milliseconds: 80 ms with a
  // jitter of 10 gives 100 ms. The two second cap is applied before the extra 100 ms for heavy
  // loss, so the longest probe is 2.1 s.
  if (pacing_gain_ > 1.0) {
    phase_length = std::min<int64_t>(FastRtt() + drain_jitter_ * 2000, 2000 * kMs);
    if (rtt_fast_ext_ > 0 && loss_rate_.GetLossRate() > 0.3) phase_length += 100 * kMs;
  }
  const bool time_over = now - last_cycle_start_ > phase_length;
  // Probing ends by time, draining with a new round, cruising with whichever comes first. The
  // tests below may still end a drain early or prolong a probe.
  bool should_advance = pacing_gain_ > 1.0    ? time_over
                        : pacing_gain_ == 1.0 ? (time_over || is_round_start)
                                              : is_round_start;
  const int64_t min_rtt_ms = RoundedMs(min_rtt_);
  // The longer the path, the deeper the drain has to go: at a minimum RTT of 300 ms the data in
  // flight must fall to 0.8 of the target window, not just to 0.9.
  const double drain_gain = min_rtt_ms < 200   ? 0.9
                            : min_rtt_ms < 400 ? 0.8
                            : min_rtt_ms < 800 ? 0.7
                                               : 0.5;

  if (pacing_gain_ < 1.0 && prior_in_flight <= GetTargetCongestionWindow(drain_gain)) {
    // With the queue drained, the present RTT is a fresh baseline. Replacing the old minimum lets
    // the fast RTT rise when the path has become longer; the other branch can only lower it.
    min_rtt_fast_ = instant_rtt_;
    StartDrainCounting();
    drain_loss_counting_ = true;
    drain_jitter_sampling_ = true;
    drain_jitter_taken_ = false;
    sampler_->ResetFastRttExt();
    should_advance = true;
  } else {
    min_rtt_fast_ = std::min(min_rtt_fast_, instant_rtt_);
  }
  // Cruising with little in flight also gives clean jitter samples, but it starts no loss count
  // and ends no phase.
  if (pacing_gain_ == 1.0 && prior_in_flight <= GetTargetCongestionWindow(drain_gain)) {
    StartDrainCounting();
    drain_jitter_sampling_ = true;
    drain_jitter_taken_ = false;
  }
  // Without loss, a probe that has not yet filled its target window has not tested the link, so it
  // continues past its time. It may end only if the startup limit is enabled and pacing has
  // already reached it.
  if (pacing_gain_ > 1.0 && !has_losses &&
      prior_in_flight < GetTargetCongestionWindow(pacing_gain_)) {
    should_advance = should_advance && Config().enable_limit_for_bbr_startup &&
                     GetPacingRate() >= kStartupLimitBps;
  }

  // A negative value means no report yet, and the first one is taken whole. Later, 10 percent
  // smoothed with a report of 20 gives 12; the filter below gets 1.15 times that, cut to 13.
  smoothed_feedback_loss_ = smoothed_feedback_loss_ < 0
                                ? feedback_loss_percent_
                                : 0.8 * smoothed_feedback_loss_ + 0.2 * feedback_loss_percent_;
  loss_rate_1s_.Update(static_cast<int32_t>(1.15 * smoothed_feedback_loss_), now / kMs);

  // Placed after the loss smoothing, which has to see every report, not only those that change the
  // phase.
  if (!should_advance) return;
  int next = (cycle_current_offset_ + 1) % kGainCycleLength;
  // The hold compares what is still in flight after this feedback: the data in flight before
  // it always holds one feedback interval's worth of packets, so at the low gain it would never
  // fall below the window and the phase would never end while the estimate decays.
  if (config_.fully_drain_queue && pacing_gain_ < 1.0 && CycleGain(next) == 1.0 &&
      data_in_flight > GetTargetCongestionWindow(drain_gain)) {
    return;
  }
  if (config_.fully_drain_queue && pacing_gain_ < 1.0 && CycleGain(next) > 1.0) {
    high_gain_pending_ = true;
  }
  // A probe that found at least half of its gain (the estimate 9/8 of where the probe began)
  // met a link wider than the estimate: the next probe follows the drain at once instead of
  // after the six cruising phases. Each cycle finds at most a quarter more, and a cycle of eight
  // phases, each at least a feedback interval long, took most of a second; after the link widened
  // threefold the way back took seven seconds of such cycles.
  if (pacing_gain_ < 1.0 && CycleGain(next) == 1.0 && probe_start_estimate_ > 0 &&
      last_bandwidth_estimate_ * 8 >= probe_start_estimate_ * 9) {
    next = 0;
  }
  const double old_gain = pacing_gain_;
  last_cycle_start_ = now;
  cycle_current_offset_ = next;
  pacing_gain_ = CycleGain(next);
  if (pacing_gain_ == 1.0) high_gain_pending_ = false;
  // Reached when the drain goes straight into another probe: the loss count starts afresh from
  // here.
  if (old_gain < 1.0 && pacing_gain_ > 1.0) {
    StartDrainCounting();
    drain_loss_counting_ = true;
  }
  if (pacing_gain_ > 1.0) probe_start_estimate_ = last_bandwidth_estimate_;
}

// The queue and both percentile filters must hold the same values, since expiry erases by value
// from both filters what it removes from the queue. The newest sample has age zero, so the queue
// is never emptied here.
void BbrNetworkController::AddDrainRttSample(int64_t rtt_ms, int64_t now_ms) {
  drain_rtts_.emplace_back(rtt_ms, now_ms);
  drain_rtt_max_.Insert(rtt_ms);
  drain_rtt_min_.Insert(rtt_ms);
  while (!drain_rtts_.empty() && now_ms - drain_rtts_.front().second > kDrainRttWindowMs) {
    drain_rtt_max_.Erase(drain_rtts_.front().first);
    drain_rtt_min_.Erase(drain_rtts_.front().first);
    drain_rtts_.pop_front();
  }
}

void BbrNetworkController::UpdateBandwidthAndMinRtt(int64_t now,
                                                    const std::vector<PacketResult>& acked,
                                                    int64_t prior_in_flight) {
  const int64_t now_ms = now / kMs;
  // The caller guarantees a non-empty vector; taking the back of an empty one would be undefined.
  const PacketResult& last = acked.back();
  min_arrival_delay_ = std::min(min_arrival_delay_, now - last.receive_time);

  int64_t bytes = 0;
  int64_t largest_rtt = 0;
  int64_t smallest_rtt = kPlusInfinity;
  int64_t min_sample_rtt = kPlusInfinity;
  int64_t min_packet_rtt = kPlusInfinity;
  for (size_t i = 0; i < acked.size(); ++i) {
    const PacketResult& p = acked[i];
    const int64_t number = p.sent_packet.sequence_number;
    const bool is_last = i + 1 == acked.size();
    bytes += p.sent_packet.size;
    BandwidthSample sample =
        sampler_->OnPacketAcknowledged(now, number, p.receive_time, last.receive_time, is_last);

    if (drain_loss_counting_) {
      if (number < drain_start_packet_) {
        if (number > drain_prev_acked_) {
          // Numbers skipped between two acknowledgements count as lost: after 10, an acknowledged
          // 13 adds 13 - 1 - 10 = 2. A number at or below the last one counted is ignored, so
          // reordering cannot count a gap twice.
          loss_pkt_in_drain_cyc_ += number - 1 - drain_prev_acked_;
          drain_prev_acked_ = number;
        }
      } else {
        const int64_t span = number - drain_prev_acked_ + 1;
        // When the span is shorter than the report itself, the report's own loss percentage is
        // used; this test also keeps a zero or negative span out of the division.
        drain_sucess_loss_rate_ = span < static_cast<int64_t>(acked.size()) || span <= 0
                                      ? static_cast<int32_t>(feedback_loss_percent_)
                                      : static_cast<int32_t>(loss_pkt_in_drain_cyc_ * 100 / span);
        ++drain_cycle_count_;
        loss_rate_drain_.Update(drain_sucess_loss_rate_, drain_cycle_count_);
        drain_loss_counting_ = false;
      }
    }
    if (drain_jitter_sampling_ && sample.rtt > 0) {
      AddDrainRttSample(RoundedMs(sample.rtt), now_ms);
      // One update per drain, and only with at least five samples. The spread between the 90th and
      // 5th percentile enters with a weight of 0.08: an average of 10 ms and a spread of 60 ms
      // give 9.2 + 4.8 = 14 ms.
      if (!drain_jitter_taken_ && drain_rtts_.size() > 4) {
        jitter_avg_ = std::llround(0.92 * static_cast<double>(jitter_avg_) +
                                   0.08 * static_cast<double>(drain_rtt_max_.GetPercentileValue() -
                                                              drain_rtt_min_.GetPercentileValue()));
        drain_jitter_taken_ = true;
      }
    }
    if (sample.rtt > 0) {
      largest_rtt = std::max(largest_rtt, sample.rtt);
      smallest_rtt = std::min(smallest_rtt, sample.rtt);
      min_sample_rtt = std::min(min_sample_rtt, sample.rtt);
    }
    if (sample.current_packet_rtt > 0)
      min_packet_rtt = std::min(min_packet_rtt, sample.current_packet_rtt);
    last_sample_is_app_limited_ = sample.is_app_limited;

    // One bandwidth sample per report goes into the filters, the one of its last packet.
    if (is_last) {
      const int64_t span = last.receive_time - acked.front().receive_time;
      // A sample without bandwidth (no delivery rate yet, or a packet the sampler no longer
      // tracks) measured nothing: it neither starts nor lowers the delivery-rate average.
      if (cf_avg_ < 0 && sample.bandwidth > 0) cf_avg_ = sample.bandwidth;
      // Over a very short span a burst reads as an absurd rate: 5000 bytes within 1 ms would be 40
      // Mbps. Longer spans are averaged 0.4 to 0.6, so 500000 against an average of 1000000 gives
      // 800000, and the result never exceeds the sampler's own figure.
      if (span > 25 * kMs && sample.bandwidth > 0) {
        const int64_t rate = std::min(RateOf(bytes, span), sample.bandwidth);
        cf_avg_ =
            std::llround(0.4 * static_cast<double>(rate) + 0.6 * static_cast<double>(cf_avg_));
        cf_avg_ = std::min(std::max<int64_t>(cf_avg_, kMinPacingRate), sample.bandwidth);
        HOVT_LOG(LS_VERBOSE) << " current_feadback_bps " << rate << " current_feadback_bps_avg_ "
                             << cf_avg_ << " feedback_recive_diff_time " << span;
      }
      // Once packets take over two seconds, the averaged delivery rate replaces the single sample
      // in the filters below.
      if (feedback_packet_rtt_ > 2000 * kMs && cf_avg_ >= 0) sample.bandwidth = cf_avg_;
      const int64_t unlimited_before = BandwidthEstimateUnlimited();
      bw_max_origin_.Update(sample.bandwidth, round_trip_count_);
      // While the rate is still being searched for, a higher sample replaces the average at once.
      // Otherwise it moves by a fifth: 1000000 and a sample of 2000000 give 1200000.
      if (bw_avg_ < 0 || ((mode_ == STARTUP || mode_ == DRAIN) && sample.bandwidth > bw_avg_)) {
        bw_avg_ = sample.bandwidth;
      } else {
        bw_avg_ = std::llround(0.8 * static_cast<double>(bw_avg_) +
                               0.2 * static_cast<double>(sample.bandwidth));
      }
      const int64_t unlimited = BandwidthEstimateUnlimited();
      // A value that differs from the last one the filters took enters too: the congestion
      // filter takes its sample after this point, so the rise a probe found shows in the
      // unlimited estimate only at the next feedback, where it no longer differs from the
      // value before it, and the filters would see it only a second later. Every probing
      // cycle's gain waited that second, and the way back after a step up took many of them.
      if (unlimited != unlimited_before || unlimited != last_estimate_sample_ ||
          last_estimate_sample_time_ == kMinusInfinity ||
          now - last_estimate_sample_time_ > 1000 * kMs ||
          (!is_at_full_bandwidth_ && Config().enable_limit_for_bbr_startup)) {
        estimate_max_.Update(unlimited, estimate_sample_count_);
        estimate_min_.Update(unlimited, estimate_sample_count_);
        ++estimate_sample_count_;
        last_estimate_sample_time_ = now;
        last_estimate_sample_ = unlimited;
      }
    }
    // Packets without a bandwidth sample leave the last known values in place, so instant_bw_ is
    // not zeroed by them.
    if (sample.bandwidth > 0) {
      instant_bw_ = sample.bandwidth;
      send_rate_ = sample.send_ack_min_rate;
    }
  }
  sampler_->RemoveObsoletePackets(last_acked_packet_);

  if (largest_rtt > 0 && smallest_rtt != kPlusInfinity) {
    const int64_t spread = largest_rtt - smallest_rtt;
    rtt_dev_avg_ = rtt_dev_avg_ < 0 ? spread
                                    : std::llround(0.92 * static_cast<double>(rtt_dev_avg_) +
                                                   0.08 * static_cast<double>(spread));
  }
  // Both are set together or not at all, so the two RTTs describe the same report.
  if (min_sample_rtt != kPlusInfinity && min_packet_rtt != kPlusInfinity) {
    instant_rtt_ = min_sample_rtt;
    feedback_packet_rtt_ = min_packet_rtt;
  }

  const int64_t estimate = BandwidthEstimate();
  // The prediction rises to the average delivery rate but stays within the estimate: 700000 with
  // an average of 900000 and an estimate of 1200000 becomes 900000. If more was in flight than the
  // window allowed, the average is taken as it is.
  if (predict_feedback_bw_ < cf_avg_) predict_feedback_bw_ = std::min(estimate, cf_avg_);
  predict_feedback_bw_ = std::min(predict_feedback_bw_, estimate);
  if (congestion_window_ < prior_in_flight && cf_avg_ >= 0) predict_feedback_bw_ = cf_avg_;

  // Feedback has arrived, so the event opened while sending is over; the branches below may open a
  // new one dated to this report.
  congestion_event_open_ = false;
  const bool rtt_grown = instant_rtt_ > 500 * kMs || (min_rtt_fast_ != kPlusInfinity &&
                                                      instant_rtt_ - min_rtt_fast_ > 200 * kMs);
  // More in flight than the window together with a grown RTT means a standing queue. Advancing
  // fb_cnt_ ages the old maxima, so the estimate can fall.
  if (congestion_window_ < prior_in_flight && rtt_grown) {
    bw_max_congest_.Update(instant_bw_, ++fb_cnt_);
    const int big = Config().feedback_lost_fast_drain_big_rtt_times;
    // After a report gap of over 1.5 s with an RTT equally high, one step would be too slow, so
    // the configured number of further entries pushes the old maxima out sooner.
    if (big >= 1 && big <= 7 && instant_rtt_ > 1500 * kMs && last_feedback_time_ &&
        now - *last_feedback_time_ > 1500 * kMs) {
      for (int i = 0; i < big; ++i) bw_max_congest_.Update(instant_bw_, ++fb_cnt_);
      HOVT_LOG(LS_INFO) << " BBRBW rtt big fb too long  cs_rtt_:" << RoundedMs(instant_rtt_);
    }
    OpenCongestionEvent(now_ms);
  } else if (instant_bw_ > bw_max_congest_.GetThirdBest()) {
    // Filed under the unchanged fb_cnt_: a good sample may raise the maximum but must not age the
    // others, as that is kept for congestion.
    bw_max_congest_.Update(instant_bw_, fb_cnt_);
    OpenCongestionEvent(now_ms);
  }

  if (instant_rtt_ > 0 && (min_rtt_ == 0 || instant_rtt_ < min_rtt_)) {
    const bool app_limited = last_sample_is_app_limited_;
    const bool extended =
        (config_.probe_rtt_disabled_if_app_limited && app_limited) ||
        (config_.probe_rtt_skipped_if_similar_rtt && app_limited &&
         static_cast<double>(min_rtt_) * 1.125 >= static_cast<double>(instant_rtt_) &&
         min_rtt_ != 0);
    if (!extended) {
      min_rtt_ = instant_rtt_;
      min_rtt_timestamp_ = now;
    }
  }
  // The minimum is taken from a sliding window, so it can rise again once the low samples have
  // left it.
  if (instant_rtt_ > 0) {
    min_rtt_10s_.Update(instant_rtt_, now_ms);
    min_rtt_20s_.Update(instant_rtt_, now_ms);
    // After a gap of more than five seconds the longer window is used for the next 20 seconds, if
    // enabled. With sparse reports, the 10 second window would soon hold nothing but the RTTs
    // measured since the gap.
    const bool long_gap = last_feedback_time_ && now - *last_feedback_time_ > 5000 * kMs;
    const bool recent_gap = last_feedback_gap_ms_ >= 0 && now_ms - last_feedback_gap_ms_ < 20000;
    if (Config().min_rtt_20s_timeout && (recent_gap || long_gap)) {
      min_rtt_ = min_rtt_20s_.GetBest();
      mrtt_20s_f_ = true;
      if (long_gap) last_feedback_gap_ms_ = now_ms;
    } else {
      min_rtt_ = min_rtt_10s_.GetBest();
      mrtt_20s_f_ = false;
    }
    const int max_min_rtt = Config().max_min_rtt;
    // Settings 2 to 7 cap the minimum RTT at 800 to 1800 ms, so 3 means 1000 ms; other values set
    // no cap.
    if (max_min_rtt >= 2 && max_min_rtt <= 7) {
      min_rtt_ = std::min<int64_t>(min_rtt_, (max_min_rtt * 200 + 400) * kMs);
    }
  }
}

void BbrNetworkController::UpdateDownstreamRtt(int64_t feedback_time, int64_t arrival_time) {
  const int mode = Config().downstream_congestion_delay_compensate;
  if (mode == 0 || !prev_feedback_time_ || !prev_arrival_time_) {
    downstream_relative_delay_ = 0;
  } else {
    // Compares the spacing of reports here with the spacing of arrivals at the far end. Reports
    // 150 ms apart for arrivals 100 ms apart mean the feedback took 50 ms longer to return. Only
    // differences are used, so the two clocks need not agree.
    const int64_t diff =
        (feedback_time - *prev_feedback_time_) - (arrival_time - *prev_arrival_time_);
    downstream_relative_delay_ += diff;
    relative_delay_min_.Update(downstream_relative_delay_, feedback_time / kMs);
    const int64_t min_now = relative_delay_min_.GetBest();
    // The windowed minimum is the baseline of the return path; what lies above it is taken as
    // queueing there.
    downstream_congestion_delay_ = downstream_relative_delay_ - min_now;
    if (mode == 2)
      downstream_congestion_delay_ = std::min(downstream_congestion_delay_, 2000 * kMs);
    if (mode == 3)
      downstream_congestion_delay_ = std::min(downstream_congestion_delay_, 1000 * kMs);
    if (last_relative_delay_min_) {
      // A baseline that rises by at least 1 ms means the return path itself has become longer. The
      // fast RTT minimum is moved up by the same amount, up to 2 s, or ordinary RTTs would look
      // like growth.
      const int64_t d = RoundedMs(min_now - *last_relative_delay_min_);
      if (d >= 1 && min_rtt_fast_ != kPlusInfinity) {
        min_rtt_fast_ += std::min<int64_t>(d * kMs, 2000 * kMs);
      }
      ClampFastRtt();
    }
    last_relative_delay_min_ = min_now;
    HOVT_LOG(LS_VERBOSE) << " UpdateDownstreamRtt local_arrival_time_ms " << RoundedMs(arrival_time)
                         << " diff_delay " << diff << " downstream_relative_delay_ "
                         << downstream_relative_delay_ << " downstream_congestion_delay_ "
                         << downstream_congestion_delay_;
  }
  // The first 50 ms count as ordinary variation: of a delay of 80 ms the sampler is told 30.
  sampler_->SetDownstreamCongestionDelay(
      std::max<int64_t>(0, downstream_congestion_delay_ - 50 * kMs));
  prev_feedback_time_ = feedback_time;
  prev_arrival_time_ = arrival_time;
}

// Settings 2 to 7 cap the fast minimum at 800 to 1800 ms. A setting of 1 has another meaning, in
// CalculateCongestionWindow_new, where it leaves the fast RTT out.
void BbrNetworkController::ClampFastRtt() {
  const int param = Config().fast_rtt_param;
  if (param >= 2 && param <= 7) {
    min_rtt_fast_ = std::min<int64_t>(min_rtt_fast_, (param * 200 + 400) * kMs);
  }
}

void BbrNetworkController::UpdateAckAggregationBytes(int64_t now, int64_t newly_acked) {
  if (!aggregation_epoch_start_time_) {
    HOVT_LOG(LS_WARNING) << "Received feedback before information about sent packets.";
    return;
  }
  const int64_t expected = BytesOf(bw_max_origin_.GetBest(), now - *aggregation_epoch_start_time_);
  // While acknowledgements arrive no faster than the best bandwidth explains, the epoch restarts.
  // Otherwise the excess is recorded: at 1000000 bps and 40 ms, 5000 bytes are expected, so 8000
  // already counted plus 3000 new leave 6000 of aggregation.
  if (aggregation_epoch_bytes_ <= expected) {
    aggregation_epoch_bytes_ = newly_acked;
    aggregation_epoch_start_time_ = now;
  } else {
    aggregation_epoch_bytes_ += newly_acked;
    ack_height_.Update(aggregation_epoch_bytes_ - expected, round_trip_count_);
  }
  HOVT_LOG(LS_VERBOSE) << " UpdateAckAggregationBytes newly_acked_bytes" << newly_acked
                       << " expected_bytes_acked " << expected << " aggregation_epoch_bytes_ "
                       << aggregation_epoch_bytes_;
}

// ---------------------------------------------------------------------------------------------
// Estimates, windows and rates.

int64_t BbrNetworkController::GetProfileDataRate() {
  if (!constraints_ || !constraints_->max_data_rate) return 300000;
  // The allowance grows with loss, so that the profile rate still arrives after drops: at 20
  // percent, 1000000 becomes about 1234568 before the constant is added. The scaled value is
  // limited to 2000000, but a larger profile is kept whole by the maximum below.
  const double factor = std::clamp(1.0 / (1.0 - loss_rate_.GetLossRate() + 0.01), 1.0, 1.7);
  const int64_t m = *constraints_->max_data_rate;
  int64_t r = std::min<int64_t>(ScaleRate(m, factor), 2000000);
  r = std::max(r, m) + kProfileFloorBps;
  // Besides returning the rate, every call with a profile also passes it to the sampler, replacing
  // the unscaled one set when the constraints arrived.
  sampler_->SetProfileDataRate(r);
  return r;
}

// The raw estimate before BandwidthEstimate smooths its movement. One maximum ages with rounds and
// the other with congestion, so taking the smaller lets either a slower link or a standing queue
// pull it down. The startup and profile limits do apply here.
int64_t BbrNetworkController::BandwidthEstimateUnlimited() {
  int64_t x = std::min(bw_max_origin_.GetBest(), bw_max_congest_.GetBest());
  if (!is_at_full_bandwidth_ && Config().enable_limit_for_bbr_startup) {
    x = std::min(x, kStartupLimitBps);
  }
  if (constraints_ && constraints_->max_data_rate) x = std::min(x, GetProfileDataRate());
  return x;
}

// Limits how the raw estimate may move relative to the result of the previous call, and stores the
// new result for the next one. It also trims bw_avg_ to the profile rate, so that the average
// cannot lift the estimate past it.
int64_t BbrNetworkController::BandwidthEstimate() {
  int64_t x = BandwidthEstimateUnlimited();
  if (constraints_ && constraints_->max_data_rate)
    bw_avg_ = std::min(bw_avg_, GetProfileDataRate());
  if (x > kEstimateFloorBps) {
    const int64_t p = last_bandwidth_estimate_;
    const bool congested_cap = bw_max_origin_.GetBest() <= bw_max_congest_.GetBest();
    // From 800000 with a raw value and recent best of 1200000 and a current bandwidth of 900000,
    // the rise stops at 1012500, which is 9/8 of the current bandwidth.
    if (x > p && (mode_ == PROBE_BW || mode_ == PROBE_RTT)) {
      // A rise goes back to the best recent estimate only as far as the link delivers now:
      // after the link narrowed, that best is a rate it no longer has (the target went back to
      // 1.8 times the new rate and queued the link full).
      x = std::max(p, std::min(estimate_max_.GetBest(), instant_bw_ * 9 / 8));
    } else if (congested_cap && mode_ != STARTUP && mode_ != DRAIN) {
      // Without a rise, when the round-based maximum is the tighter one, the lowest recent
      // estimate is taken, and never more than the previous result.
      x = std::min(p, estimate_min_.GetBest());
    }
    // In PROBE_BW the running average is a lower bound, so a single weak sample cannot pull the
    // estimate far below what the link has been delivering.
    if (mode_ == PROBE_BW && (x > p || congested_cap)) x = std::max(x, bw_avg_);
    x = std::max(x, kEstimateFloorBps);
  }
  last_bandwidth_estimate_ = x;
  return x;
}

// The bytes that fill the path at the given gain: 1000000 bps over 100 ms is 12500, and a gain of
// 0.9 with no loss compensation (a factor of one) makes that 11250. An RTT below 50 ms is counted
// as 50. Since it calls BandwidthEstimate, even using it in a comparison updates the stored
// estimate.
int64_t BbrNetworkController::GetTargetCongestionWindow(double gain) {
  const int64_t rtt = std::max<int64_t>(MinRttOrInitial(), 50 * kMs);
  const int64_t estimate = BandwidthEstimate();
  const int64_t bdp = BytesOf(estimate, rtt);
  int64_t window =
      std::llround(static_cast<double>(bdp) * std::min(bw_compensate_coeff_, 4.0) * gain);
  // An estimate of zero would give an empty window, so the initial window scaled by the gain
  // replaces it.
  if (window == 0) {
    window = std::llround(static_cast<double>(config_.initial_congestion_window) * gain);
  }
  HOVT_LOG(LS_VERBOSE) << " BBRBW pacing_gain_ BBRBW TargetCongestionWindow gain " << gain
                       << " BandwidthEstimate() " << estimate << " rtt " << rtt
                       << " downstream_congestion_delay_ " << downstream_congestion_delay_
                       << " bdp " << bdp << " congestion_window " << window;
  // Gains below one are drain thresholds. Raising them to the minimum window would let a drain end
  // early on a slow link, so only the other gains get that floor.
  if (gain < 1.0) return std::max<int64_t>(window, 0);
  return std::max(window, config_.min_congestion_window);
}

int64_t BbrNetworkController::GetProbeRttCongestionWindow() {
  if (config_.probe_rtt_based_on_bdp) {
    return GetTargetCongestionWindow(config_.probe_rtt_congestion_window_gain);
  }
  return config_.min_congestion_window;
}

int64_t BbrNetworkController::GetCongestionWindow() const {
  // With rate-based recovery, the default, losses act through the pacing rate and the recovery
  // window does not limit sending.
  if (recovery_state_ == NOT_IN_RECOVERY || config_.rate_based_recovery ||
      (config_.rate_based_startup && mode_ == STARTUP)) {
    return congestion_window_;
  }
  return std::min(congestion_window_, recovery_window_);
}

int64_t BbrNetworkController::GetDrainJitter() const {
  // In milliseconds. The percentile spread needs at least five samples in both filters; until then
  // the smoothed RTT spread within reports stands in, or 0 before the first.
  if (drain_rtt_max_.size() > 4 && drain_rtt_min_.size() > 4) return jitter_avg_;
  return rtt_dev_avg_ < 0 ? 0 : RoundedMs(rtt_dev_avg_);
}

void BbrNetworkController::CalculateCongestionWindow_new() {
  if (mode_ == PROBE_RTT) return;
  // Stored as well as used here: the next report's UpdateGainCyclePhase takes the length of its
  // probe from it.
  drain_jitter_ = GetDrainJitter();
  const int64_t estimate = BandwidthEstimate();
  // A slow link needs a longer RTT floor for its window to hold whole packets: at 80000 bps, 300
  // ms allow 3000 bytes, where 50 ms would allow only 500.
  const int64_t floor = mode_ == STARTUP ? 200 * kMs : (estimate >= 100000 ? 50 * kMs : 300 * kMs);
  int64_t fast = FastRtt();
  if (Config().fast_rtt_param == 1) fast = 0;
  const int64_t base = std::max(MinRttOrInitial(), floor);
  // During a probe the fast RTT is stretched by the gain, so that the window does not block the
  // extra data: a base of 100 ms and a fast RTT of 90 ms at gain 1.25 give 112.5 ms.
  const int64_t rtt =
      pacing_gain_ > 1.0
          ? std::max<int64_t>(base, std::llround(static_cast<double>(fast) * pacing_gain_))
          : std::max(base, fast);
  // Loss compensation is added to the gain, not multiplied with it: a gain of 2 with a coefficient
  // of 1.235 gives 2.235.
  int64_t window = std::llround(static_cast<double>(BytesOf(estimate, rtt)) *
                                (congestion_window_gain_ + loss_coefficient_ - 1.0));
  // Room for the bytes sent while feedback is late through jitter or a queue on the return path.
  // Without it, late reports alone would make the window look full.
  window += BytesOf(estimate, drain_jitter_ * kMs);
  window += BytesOf(estimate, downstream_congestion_delay_);
  if (window == 0) {
    window = std::llround(static_cast<double>(config_.initial_congestion_window) *
                          congestion_window_gain_);
  }
  congestion_window_ =
      std::clamp(window, config_.min_congestion_window, config_.max_congestion_window);
  HOVT_LOG(LS_VERBOSE) << "CalculateCongestionWindow_new congestion_window_ " << congestion_window_
                       << " min_Rtt_Fast_ " << min_rtt_fast_ << " downlinkDelay "
                       << downstream_congestion_delay_ << " meanRtt " << rtt << " jitter_avg_ "
                       << jitter_avg_ << " bw_compensate_coeff_ " << bw_compensate_coeff_;
}

void BbrNetworkController::CalculateRecoveryWindow(int64_t bytes_acked, int64_t bytes_lost,
                                                   int64_t in_flight) {
  if (config_.rate_based_recovery || (config_.rate_based_startup && mode_ == STARTUP)) return;
  if (recovery_state_ == NOT_IN_RECOVERY) return;
  const int64_t total = in_flight + bytes_acked;
  if (recovery_window_ != 0) {
    // In GROWTH, a window of 20000 with 3000 lost and 5000 acknowledged becomes 17000, then 22000.
    // The fixed 50 keeps it from reaching zero, which would mean not started, and the maximum
    // below keeps it from falling under what is already in flight.
    recovery_window_ = recovery_window_ > bytes_lost ? recovery_window_ - bytes_lost : 50;
    if (recovery_state_ == GROWTH) recovery_window_ += bytes_acked;
    if (recovery_state_ == MEDIUM_GROWTH) recovery_window_ += bytes_acked / 2;
    recovery_window_ = std::max(recovery_window_, total);
  } else {
    recovery_window_ = total;
  }
  recovery_window_ = std::max(recovery_window_, config_.min_congestion_window);
}

// Pacing must send more than the estimate for the estimate to arrive despite loss. Draining uses
// the smaller of the two coefficients: 20 percent recent loss gives 1.235 and 10 percent during
// drains 1.099, so 1.099 is used and the queue still empties.
void BbrNetworkController::UpdateLossCoefficients(int32_t loss_percent_1s) {
  loss_coefficient_ = LossCoefficient(loss_percent_1s);
  const double drain_coefficient = LossCoefficient(loss_rate_drain_.GetBest());
  bw_compensate_coeff_ = std::min(loss_coefficient_, drain_coefficient);
}

int64_t BbrNetworkController::ComputePacingRate(int64_t estimate, int64_t in_flight) {
  int64_t rate;
  if (mode_ == PROBE_BW && pacing_gain_ > 1.0) {
    double g = pacing_gain_;
    // When the estimate already reaches the profile rate, there is nothing more to look for and
    // the probe runs at gain one.
    if (constraints_ && constraints_->max_data_rate && GetProfileDataRate() <= estimate) g = 1.0;
    // At an estimate of 1000000, gain 1.25 and 20 percent loss, the factor is 1.543 and the probe
    // is paced at about 1543000 bps. The lower bound stops the coefficient of 0.99 at zero loss
    // from slowing a probe below the estimate.
    g = std::clamp(g * loss_coefficient_, 1.0, 4.0);
    rate = ScaleRate(estimate, g);
    if (!high_gain_pending_ && constraints_ && constraints_->min_data_rate) {
      rate = std::max(rate, ScaleRate(*constraints_->min_data_rate, g));
    }
    // Applied after the minimum rate, so on a very slow link this cap wins over the configured
    // minimum.
    rate = std::min(rate, ScaleRate(estimate, 2.0 * loss_coefficient_));
  } else if (pacing_gain_ == 1.0) {
    double g = std::min(loss_coefficient_, 4.0);
    // More in flight than this gain accounts for means a queue, and a tenth less than the link
    // rate lets it shrink while cruising.
    if (GetTargetCongestionWindow(g) < in_flight) g *= 0.9;
    rate = ScaleRate(estimate, g);
  } else if (pacing_gain_ < 1.0) {
    // The reductions multiply: without loss 0.75 becomes about 0.743, with too much in flight
    // 0.668, and with an RTT over 600 ms 0.468 of the estimate.
    double g = std::min(bw_compensate_coeff_ * pacing_gain_, 4.0);
    if (GetTargetCongestionWindow(g) < in_flight) g *= 0.9;
    if (instant_rtt_ > 600 * kMs) g *= 0.7;
    rate = ScaleRate(estimate, g);
  } else {
    // Gains above one outside PROBE_BW end here, which is the case in STARTUP; no loss
    // compensation is added to them.
    rate = ScaleRate(estimate, pacing_gain_);
  }
  rate = ClampPacing(rate);
  if (constraints_ && constraints_->max_data_rate) {
    const int64_t profile = GetProfileDataRate();
    // In PROBE_BW pacing may go up to twice the profile rate, so that probes and loss compensation
    // have room; the integer division first drops the remainder by 8. The other modes stop at the
    // profile rate.
    rate = std::min(rate, mode_ == PROBE_BW ? profile / 8 * 16 : profile);
  }
  return rate;
}

int64_t BbrNetworkController::PacingRateForTest(int64_t estimate, int32_t loss_percent_1s,
                                                int64_t in_flight) {
  // Sets the coefficients just as CalculatePacingRate does and keeps them, but leaves pacing_rate_
  // alone.
  UpdateLossCoefficients(loss_percent_1s);
  return ComputePacingRate(estimate, in_flight);
}

void BbrNetworkController::CalculatePacingRate(int64_t in_flight) {
  const int64_t estimate = BandwidthEstimate();
  // Without an estimate the old rate stays, so GetPacingRate can go on using its initial value.
  if (estimate == 0) return;
  UpdateLossCoefficients(loss_rate_1s_.GetBest());
  const int64_t rate = ComputePacingRate(estimate, in_flight);
  // Before full bandwidth this overwrites the rate that the last branch below would otherwise only
  // raise, so losses can slow the sender. At full bandwidth the next branch replaces it again.
  if (config_.rate_based_recovery && recovery_state_ != NOT_IN_RECOVERY) {
    pacing_rate_ = ClampPacing(ScaleRate(bw_max_origin_.GetBest(), pacing_gain_));
  }
  if (is_at_full_bandwidth_) {
    pacing_rate_ = rate;
    HOVT_LOG(LS_VERBOSE) << " BBRBW pacing rate is at full bw " << pacing_rate_;
  } else if (pacing_rate_ == 0 && rtt_stats_.min_rtt() != 0) {
    // The first rate spreads the initial window over the minimum RTT: 4300 bytes in 100 ms give
    // 344000 bps.
    pacing_rate_ = ClampPacing(RateOf(config_.initial_congestion_window, rtt_stats_.min_rtt()));
  } else {
    // Until the link counts as full, the rate does not fall below the one already held, so a weak
    // sample cannot interrupt the search.
    pacing_rate_ = ClampPacing(std::max(pacing_rate_, rate));
    if (config_.slower_startup && first_recovery_seen_) {
      pacing_rate_ = std::max(pacing_rate_, ScaleRate(estimate, 1.5));
    }
    HOVT_LOG(LS_VERBOSE) << " BBRBW pacing rate is not at full bw " << pacing_rate_;
  }
  HOVT_LOG(LS_VERBOSE) << " BBRBW pacing rate " << pacing_rate_ << " pacing_gain_ " << pacing_gain_
                       << " best bw " << estimate << " mode " << mode_;
}

int64_t BbrNetworkController::GetPacingRate() const {
  // Zero means no rate has been set; the initial window times the high gain, spread over the RTT,
  // serves until then.
  if (pacing_rate_ != 0) return pacing_rate_;
  const int64_t rtt = MinRttOrInitial();
  return RateOf(std::llround(static_cast<double>(config_.initial_congestion_window) * kHighGain),
                rtt);
}

// Builds the complete answer for the caller from the current state. It also changes state: it
// moves the estimate, tells the sampler whether to freeze, and keeps the times on which padding
// and logging depend.
NetworkControlUpdate BbrNetworkController::CreateRateUpdate(int64_t at_time) {
  const int64_t estimate = BandwidthEstimate();
  // An estimate of zero means nothing is measured yet, and the start rate is reported instead.
  const int64_t bandwidth = estimate != 0 ? estimate : start_rate_;
  const int64_t rtt = MinRttOrInitial();
  const int64_t pacing = GetPacingRate();
  const double gain =
      mode_ == PROBE_RTT ? config_.encoder_rate_gain_in_probe_rtt : config_.encoder_rate_gain;
  const int64_t target = ScaleRate(config_.pacing_rate_as_target ? pacing : bandwidth, gain);
  HOVT_LOG(LS_VERBOSE) << " bbr target rate CreateRateUpdate "
                       << " best bw " << estimate << " min rtt " << rtt << " pacing_rate " << pacing
                       << " target_rate " << target << " mode_ " << mode_;

  NetworkControlUpdate update;
  TargetTransferRate target_rate;
  target_rate.at_time = at_time;
  target_rate.network_estimate.at_time = at_time;
  target_rate.network_estimate.bandwidth = target;
  target_rate.network_estimate.round_trip_time = rtt;
  target_rate.network_estimate.bwe_period = 8 * rtt;
  target_rate.network_estimate.loss_rate_ratio = static_cast<float>(loss_rate_.GetLossRate());
  target_rate.network_estimate.loss_255 = static_cast<float>(loss_rate_.GetLossRate() * 255.0);
  target_rate.network_estimate.feedback_packet_rtt_ms =
      static_cast<int32_t>(RoundedMs(feedback_packet_rtt_));
  target_rate.target_rate = target;
  update.target_rate = target_rate;
  if (context_ != nullptr) {
    context_->feedback_loss = static_cast<float>(feedback_loss_percent_ / 100.0);
  }
  update.bandwidth_estimate = bandwidth;
  update.pacing_gain = pacing_gain_;

  PacerConfig pacer;
  pacer.at_time = at_time;
  // The pacer budget covers a quarter of the RTT: at 100 ms and 1000000 bps, 3125 bytes every 25
  // ms.
  pacer.time_window = std::llround(static_cast<double>(rtt) * 0.25);
  pacer.data_window = BytesOf(pacing, pacer.time_window);
  // Padding carries no media: a probe pads up to the estimate times its gain, not up to the
  // pacing rate, whose loss compensation would answer the drops that padding causes at the
  // bottleneck with more padding.
  int64_t full_pad = pacer.data_window;
  if (mode_ == PROBE_BW) {
    full_pad = std::min(full_pad, BytesOf(ScaleRate(bandwidth, pacing_gain_), pacer.time_window));
  }
  const int64_t now_ms = at_time / kMs;
  if (!constraints_ || !constraints_->max_data_rate) {
    pacer.pad_window =
        (mode_ == STARTUP || (mode_ == PROBE_BW && pacing_gain_ > 1.0)) ? full_pad : 0;
  } else {
    const int64_t profile = GetProfileDataRate();
    const bool bw_avg_low = static_cast<double>(bw_avg_) < 0.8 * static_cast<double>(profile);
    // Padding stops once it has nothing left to prove: the raw estimate covers the profile, the
    // average has not been low for five seconds, and loss and delay are small. The frozen flag set
    // here is what OnTargetRateConstraints later requires before it lifts the estimate for a
    // larger video.
    const bool settled = mode_ == PROBE_BW && BandwidthEstimateUnlimited() >= profile &&
                         (bw_avg_low_time_ms_ < 0 || now_ms - bw_avg_low_time_ms_ > 5000) &&
                         FastRtt() <= 399 * kMs && loss_rate_.GetLossRate() < 0.2 &&
                         instant_rtt_ - rtt <= 199 * kMs;
    if (settled) {
      pacer.pad_window = 0;
      sampler_->SetNeedFrozenBwe(true);
    } else {
      // Only STARTUP and the probing phase pad, as without a constraint: padding through the
      // cruising phases keeps a link slower than the profile rate full (with the audio, which
      // no budget is charged for, on top) and its queue standing.
      const bool pads = mode_ == STARTUP || (mode_ == PROBE_BW && pacing_gain_ > 1.0);
      pacer.pad_window = pads ? full_pad : 0;
      // Restarts the five second wait before the link can count as settled. The condition leaves
      // out STARTUP alone, where a low average is normal because the rate is still climbing.
      if (bw_avg_low && (!pads || mode_ == PROBE_BW)) bw_avg_low_time_ms_ = now_ms;
      sampler_->SetNeedFrozenBwe(false);
    }
  }
  update.pacer_config = pacer;
  update.congestion_window = GetCongestionWindow();

  // The full state line: when the window is full on a camera-only stream, when the RTT has
  // grown large, and every 5 s while the network is judged bad.
  const bool has_screen = context_ != nullptr && context_->is_pub_stream_have_screen != 0;
  const bool network_bad = context_ != nullptr && context_->is_network_ok == 0;
  bool log_state = false;
  // Matching the last report's time picks out the update built from that report, so the periodic
  // updates in between do not count as a full window.
  if (last_feedback_time_ && at_time == *last_feedback_time_ && !has_screen &&
      *update.congestion_window <= last_prior_in_flight_) {
    window_full_time_ms_ = now_ms;
    log_state = true;
  } else if (instant_rtt_ >= 2000 * kMs ||
             (instant_rtt_ >= 800 * kMs &&
              ((window_full_time_ms_ >= 0 && now_ms - window_full_time_ms_ <= 3000 &&
                rtt_fast_ext_ > 0) ||
               downstream_congestion_delay_ > 300 * kMs || drain_jitter_ > 100 ||
               loss_coefficient_ > 1.2))) {
    log_state = true;
  } else if ((network_bad || (bw_avg_low_time_ms_ >= 0 && bw_avg_low_time_ms_ == now_ms)) &&
             (last_state_log_ms_ < 0 || now_ms - last_state_log_ms_ >= 5000)) {
    log_state = true;
  }
  if (log_state) {
    last_state_log_ms_ = now_ms;
    HOVT_LOG(LS_VERBOSE) << " bbrbw best bw " << estimate << " instant_bw " << instant_bw_
                         << " bw_avg_ " << bw_avg_ << " predict_feedback_bw_ "
                         << predict_feedback_bw_ << " bw_max_origin " << bw_max_origin_.GetBest()
                         << " bw_max_congest " << bw_max_congest_.GetBest() << " 1bdp "
                         << BytesOf(estimate, rtt) << " pacing_gain_ " << pacing_gain_
                         << " send_rate " << send_rate_ << " congestion_window "
                         << *update.congestion_window << " data_in_flight " << last_prior_in_flight_
                         << " min_rtt: " << RoundedMs(rtt) << " mrtt_20s_f_:" << mrtt_20s_f_
                         << " instant_rtt " << RoundedMs(instant_rtt_) << " min_Rtt_Fast_ "
                         << (min_rtt_fast_ == kPlusInfinity ? -1 : RoundedMs(min_rtt_fast_))
                         << " rtt_fast_ext_ " << RoundedMs(rtt_fast_ext_) << " downstream_conges_d "
                         << RoundedMs(downstream_congestion_delay_) << " cycle_offset_ "
                         << cycle_current_offset_ << " round_trip_ " << round_trip_count_
                         << " loss_rate_1s: " << loss_rate_1s_.GetBest() << " loss_rate_drain "
                         << loss_rate_drain_.GetBest() << " pacing_rate: " << pacing
                         << " drain_jitter_ " << drain_jitter_ << " padding_config_rate "
                         << pacer.pad_rate() << " fb_cnt_:" << fb_cnt_ << " cf_avg_ " << cf_avg_
                         << " rf_count_ " << rf_count_ << " fb_seq_:" << static_cast<int>(fb_seq_)
                         << " fb_val(10ms) " << fb_intervals_ms_[0] / 10 << " mx_con "
                         << congestion_event_open_;
    // Cleared after each state line, so the intervals in the table are those since the previous
    // line.
    for (int64_t& v : fb_intervals_ms_) v = 0;
    fb_interval_index_ = 0;
  }
  return update;
}

}  // namespace bbr
}  // namespace mrtc_qos
