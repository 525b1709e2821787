/*
 * Turns packet feedback into a target bitrate by watching how arrival spacing drifts from send
 * spacing. IncomingPacketFeedbackVector drives it: packets pass through grouping, trend and
 * detector, the queue delay is refreshed, and the feedback is then either counted as delayed or
 * given to MaybeUpdateEstimate, which chooses between a probe result and AIMD rate control. Loss,
 * pacer and queue values travel as members, so they must be stored before UpdateEstimate and
 * UpdateLowBwStatus read them. TakeCapacityProbe opens a time window in which MaybeUpdateEstimate
 * treats low probe results differently.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/delay_based_bwe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {

namespace {

constexpr int kTimestampGroupLengthMs = 5;
constexpr int kAbsSendTimeFraction = 18;
constexpr int kAbsSendTimeInterArrivalUpshift = 8;
// Timestamps carry 18 + 8 = 26 fraction bits of a second, which leaves 6 bits for whole seconds in
// a uint32_t, so they wrap every 64 s.
constexpr int kInterArrivalShift = kAbsSendTimeFraction + kAbsSendTimeInterArrivalUpshift;
constexpr double kTimestampToMs = 1000.0 / static_cast<double>(1 << kInterArrivalShift);
// 5 << 26 is 335544320, and divided by 1000 gives 335544 ticks for 5 ms. The shift is done in int,
// so a group length of 32 ms or more would overflow it.
constexpr uint32_t kTimestampGroupTicks = (kTimestampGroupLengthMs << kInterArrivalShift) / 1000;
constexpr int kMaxConsecutiveDelayedFeedbacks = 4;
constexpr int64_t kDelaySpreadWindowMs = 1000;
constexpr int64_t kMaxDsUpdateIntervalMs = 30;
constexpr double kHighQueueDelayMs = 250;
constexpr double kRisingQueueDelayMs = 130;
constexpr int64_t kQueueLogIntervalMs = 2000;
constexpr int64_t kLowBwHoldMs = 4000;
constexpr int kLowBwDelayMs = 250;
// Held at the capacity this long, the estimate asks for a probe at twice itself; probes come at
// most this often.
constexpr int64_t kCapacityHoldBeforeProbeMs = 1000;
constexpr int64_t kCapacityProbeIntervalMs = 2000;
// Results in this time after such a probe are its own, or of the probes that followed it.
constexpr int64_t kCapacityProbeResultsMs = 1000;

// Matches on the prefix, so a group name that merely starts with "Enabled" also switches the
// experiment on.
bool SparseUpdateExperiment() {
  return mrtc::FindFieldTrialGroup("MRTC-BweSparseUpdateExperiment").rfind("Enabled", 0) == 0;
}

// Takes a share of the maximum padding, at least 100000 and at most `cap`. With a share of 0.2 and
// a cap of 200000, a padding of 300000 gives 60000, raised to 100000, while 2000000 gives 400000,
// cut to 200000.
uint32_t LowBwThreshold(double fraction, int max_padding_bps, uint32_t cap) {
  uint32_t threshold = static_cast<uint32_t>(fraction * max_padding_bps);
  if (threshold <= 100000) threshold = 100000;
  if (threshold >= cap) threshold = cap;
  return threshold;
}

}  // namespace

// Both queue delays start at kNoDelay, so their difference is about zero until a real delay is
// measured, and that first measurement becomes the minimum at once. The field trial is read here
// once and holds for the object's lifetime.
DelayBasedBwe::DelayBasedBwe(RtcEventLog* event_log, const mrtc::Clock* clock,
                             bool use_oxu_congestion_control)
    : event_log_(event_log),
      clock_(clock),
      last_seen_packet_ms_(-1),
      uma_recorded_(false),
      rate_control_(use_oxu_congestion_control),
      probe_bitrate_estimator_(event_log),
      trendline_window_size_(15),
      trendline_smoothing_coeff_(0.9),
      trendline_threshold_gain_(4.0),
      consecutive_delayed_feedbacks_(0),
      prev_bitrate_(0),
      prev_state_(kBwNormal),
      in_sparse_update_experiment_(SparseUpdateExperiment()),
      loss_rate_(0),
      loss_fraction_sum_(0),
      overusing_(false),
      pacer_queue_value_(0),
      cc_flag_(false),
      qdelay_min_ms_(kNoDelay),
      qdelay_ms_(kNoDelay),
      qdelay_state_(0),
      instant_rtt_ms_(0),
      max_padding_bps_(1000000),
      last_low_bw_check_ms_(-1),
      delay_spread_filter_(kDelaySpreadWindowMs, 0, clock->TimeInMilliseconds()),
      last_max_ds_update_ms_(-1),
      qdelay_max_log_ms_(0),
      qdelay_max_2s_(0),
      last_capacity_probe_ms_(-1),
      capacity_probe_results_until_ms_(-1),
      feedback_had_probes_(false) {
  rate_control_.EnableCapacityCeiling();
  HOVT_LOG(LS_INFO) << "Using Trendline for bwe.";
}

DelayBasedBwe::~DelayBasedBwe() = default;

DelayBasedBwe::Result DelayBasedBwe::IncomingPacketFeedbackVector(
    const std::vector<PacketFeedback>& packets, std::optional<uint32_t> acked_bitrate_bps,
    std::optional<uint32_t> second_bitrate_bps, bool cc_flag, float loss_rate,
    float loss_fraction_sum, float pacer_queue_value) {
  loss_rate_ = loss_rate;
  loss_fraction_sum_ = loss_fraction_sum;
  pacer_queue_value_ = pacer_queue_value;
  cc_flag_ = cc_flag;
  // An empty feedback still leaves its loss, pacer and flag values behind, but it neither adds to
  // the run of delayed feedbacks nor ends it.
  if (packets.empty()) {
    HOVT_LOG(LS_WARNING) << "Very late feedback received.";
    return Result();
  }
  uma_recorded_ = true;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  instant_rtt_ms_ = now_ms - packets.back().send_time_ms;
  rate_control_.SetRtt(instant_rtt_ms_);
  HOVT_LOG(LS_VERBOSE) << "#BWE instant_rtt_" << instant_rtt_ms_ << "  now " << now_ms;

  bool overusing = false;
  bool delayed_feedback = true;
  // Looked up over the whole vector because the loop below may stop early. MaybeUpdateEstimate
  // takes a feedback without probes as the sign that the rest of a pending cluster will not come.
  feedback_had_probes_ = std::any_of(packets.begin(), packets.end(), [](const PacketFeedback& p) {
    return p.send_time_ms >= 0 && p.pacing_info.IsProbe();
  });
  auto it = packets.begin();
  for (; it != packets.end(); ++it) {
    if (it->send_time_ms < 0) continue;
    const double delay = IncomingPacketFeedback(*it);
    // kNoDelay means that no packet group was completed, so the last measured delay stays in
    // force.
    if (delay != kNoDelay) qdelay_ms_ = delay;
    // Over-use seen after one probe packet sticks for the whole feedback, even if a later packet
    // brings the detector back to normal. In the experiment just the state after the last packet
    // counts, read further down.
    if (!in_sparse_update_experiment_) overusing |= detector_.State() == kBwOverusing;
    delayed_feedback = false;
    // Only probes are all looked at: beyond them, the first packet of the feedback stands for
    // the rest.
    if (!it->pacing_info.IsProbe()) break;
  }
  // The probe estimate still needs every probe packet, also those after the first other one: a
  // cluster sent among media would otherwise never complete.
  if (it != packets.end()) ++it;
  // The packet at which the first loop stopped has already reached the probe estimator, if it was
  // a probe, so this loop starts behind it. Packets here skip the trend and the detector.
  for (; it != packets.end(); ++it) {
    if (it->send_time_ms >= 0 && it->pacing_info.IsProbe()) {
      probe_bitrate_estimator_.HandleProbeAndEstimateBitrate(*it);
    }
  }

  if (qdelay_ms_ < qdelay_min_ms_) {
    qdelay_min_ms_ = qdelay_ms_;
  } else {
    // The minimum closes 0.2 per cent of the gap per feedback, so that a lasting change of the
    // path delay is absorbed in time. With a minimum of 20 and a delay of 120 it moves to 20.2,
    // and q is 99.8.
    qdelay_min_ms_ = 0.998 * qdelay_min_ms_ + 0.002 * qdelay_ms_;
  }
  const double q = qdelay_ms_ - qdelay_min_ms_;
  // A feedback without any known send time brings no new delay, so the queue class keeps its
  // earlier value.
  if (!delayed_feedback) {
    if (q >= kHighQueueDelayMs) {
      qdelay_state_ = 2;
    } else if (q >= kRisingQueueDelayMs) {
      qdelay_state_ = 1;
    } else {
      qdelay_state_ = 0;
    }
  }
  if (in_sparse_update_experiment_) overusing = detector_.State() == kBwOverusing;
  overusing_ = overusing;

  qdelay_max_2s_ = std::max(qdelay_max_2s_, q);
  // The peak covers the time since the last check, which restarts from the current q whether or
  // not a line was logged.
  if (now_ms - qdelay_max_log_ms_ >= kQueueLogIntervalMs) {
    if (qdelay_max_2s_ >= 80) {
      HOVT_LOG(LS_INFO) << "qdelay_min " << qdelay_min_ms_ << " q_delay " << q << " state "
                        << qdelay_state_ << " twcc_rtt " << instant_rtt_ms_ << " qdelay_max2s "
                        << qdelay_max_2s_;
    }
    qdelay_max_2s_ = q;
    qdelay_max_log_ms_ = now_ms;
  }

  if (delayed_feedback) {
    // Feedback that acknowledges nothing we know the send time of: after five in a row the
    // feedback itself is too late to trust the estimate.
    if (consecutive_delayed_feedbacks_++ >= kMaxConsecutiveDelayedFeedbacks) {
      // Starting again from zero means that another five delayed feedbacks are needed before the
      // estimate is halved once more.
      consecutive_delayed_feedbacks_ = 0;
      return OnLongFeedbackDelay(packets.back().arrival_time_ms);
    }
    return Result();
  }
  // A single packet with a known send time is enough to end the run of delayed feedbacks.
  consecutive_delayed_feedbacks_ = 0;
  return MaybeUpdateEstimate(overusing, acked_bitrate_bps, second_bitrate_bps);
}

// Feeds one packet to the grouping and, when that yields deltas between groups, to the trend and
// the detector. Returns the trend's accumulated delay, or kNoDelay when there were no deltas.
double DelayBasedBwe::IncomingPacketFeedback(const PacketFeedback& packet_feedback) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // A pause in feedback: the grouping and the trend start over.
  if (last_seen_packet_ms_ == -1 || now_ms - last_seen_packet_ms_ > kStreamTimeOutMs) {
    inter_arrival_ = std::make_unique<InterArrival>(kTimestampGroupTicks, kTimestampToMs, true);
    trendline_estimator_ = std::make_unique<TrendlineEstimator>(
        trendline_window_size_, trendline_smoothing_coeff_, trendline_threshold_gain_);
  }
  last_seen_packet_ms_ = now_ms;

  // Converts milliseconds to seconds with 18 fraction bits, rounded to nearest and cut to 24 bits:
  // 1000 ms becomes 262144. The shift by 8 then moves the value to the top of the 32 bits, so
  // unsigned differences stay right across the 64 s wrap.
  const uint32_t send_time_24bits =
      static_cast<uint32_t>(
          ((static_cast<uint64_t>(packet_feedback.send_time_ms) << kAbsSendTimeFraction) + 500) /
          1000) &
      0x00FFFFFF;
  const uint32_t timestamp = send_time_24bits << kAbsSendTimeInterArrivalUpshift;

  double delay = kNoDelay;
  uint32_t ts_delta = 0;
  int64_t t_delta = 0;
  int size_delta = 0;
  if (inter_arrival_->ComputeDeltas(timestamp, packet_feedback.arrival_time_ms, now_ms,
                                    packet_feedback.payload_size, &ts_delta, &t_delta,
                                    &size_delta)) {
    const double ts_delta_ms = (1000.0 * ts_delta) / (1 << kInterArrivalShift);
    delay = trendline_estimator_->Update(static_cast<double>(t_delta), ts_delta_ms,
                                         packet_feedback.arrival_time_ms);
    // The spread is the size of the mismatch in either direction, cut to whole milliseconds:
    // groups sent 10 ms apart that arrive 14 ms apart count as about 4.
    delay_spread_filter_.Update(
        static_cast<int64_t>(std::fabs(static_cast<double>(t_delta) - ts_delta_ms)), now_ms);
    // The first delta just starts the timer, so the detector gets its first spread more than 30 ms
    // later.
    if (last_max_ds_update_ms_ == -1) last_max_ds_update_ms_ = now_ms;
    if (now_ms > last_max_ds_update_ms_ + kMaxDsUpdateIntervalMs) {
      // The queue delay passed here dates from before this packet, because the caller stores the
      // new delay after this method returns.
      detector_.UpdateMaxDS(qdelay_ms_ - qdelay_min_ms_, now_ms, delay_spread_filter_.GetBest(),
                            qdelay_state_);
      last_max_ds_update_ms_ = now_ms;
    }
    // The slope comes without the gain, which is applied here: a delay growing by 0.1 ms per ms is
    // judged as 0.4. The slope stays 0 until the trend window has filled.
    detector_.Detect(trendline_estimator_->trendline_slope() * trendline_threshold_gain_,
                     ts_delta_ms, static_cast<int>(trendline_estimator_->num_of_deltas()),
                     packet_feedback.arrival_time_ms);
  }
  if (packet_feedback.pacing_info.IsProbe()) {
    probe_bitrate_estimator_.HandleProbeAndEstimateBitrate(packet_feedback);
  }
  return delay;
}

// Halves the estimate without asking the detector or the acknowledged rate. The target is read
// back from rate control, so the result reports the value that rate control actually holds.
DelayBasedBwe::Result DelayBasedBwe::OnLongFeedbackDelay(int64_t arrival_time_ms) {
  rate_control_.SetEstimate(rate_control_.LatestEstimate() / 2, arrival_time_ms);
  Result result;
  result.updated = true;
  result.probe = false;
  result.target_bitrate_bps = rate_control_.LatestEstimate();
  HOVT_LOG(LS_WARNING) << "Long feedback delay detected, reducing BWE to "
                       << result.target_bitrate_bps;
  return result;
}

// Without over-use, a finished probe result takes precedence over the AIMD update. With over-use,
// the estimate changes just when an acknowledged bitrate is known and rate control allows another
// cut. Otherwise the result stays not updated, with a target of 0.
DelayBasedBwe::Result DelayBasedBwe::MaybeUpdateEstimate(
    bool overusing, std::optional<uint32_t> acked_bitrate_bps,
    std::optional<uint32_t> second_bitrate_bps) {
  Result result;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (!second_bitrate_bps) second_bitrate_bps = acked_bitrate_bps;
  if (const std::optional<int> measured =
          probe_bitrate_estimator_.FetchAndResetLastEstimatedBitrateBps()) {
    // A later reading of the cluster replaces the earlier one, and it waits here across feedbacks
    // until it may count.
    pending_probe_bps_ = measured;
  }
  // A cluster's result counts once the whole cluster has come back, or a feedback without any
  // probe shows that the rest is lost: a feedback that splits a cluster gives a first result from
  // a few packets, which can overstate the rate by several per cent.
  std::optional<int> probe_bitrate_bps;
  if (!feedback_had_probes_ || probe_bitrate_estimator_.last_estimate_covers_cluster()) {
    // Swapping with the empty local also clears the pending value, so one result cannot be applied
    // twice.
    probe_bitrate_bps.swap(pending_probe_bps_);
  }
  // The window end starts at -1, so this branch is closed until TakeCapacityProbe has granted a
  // probe.
  if (probe_bitrate_bps && now_ms <= capacity_probe_results_until_ms_ &&
      static_cast<uint32_t>(*probe_bitrate_bps) < rate_control_.LatestEstimate()) {
    // The probes this estimate asked for look for room above a link that carried the estimate.
    // Read below it, they most likely lost a packet (random loss of one in six cuts the reading
    // by a sixth) rather than met a narrower link, which shows as over-use anyway: the result
    // bounds the increase, but the estimate stays.
    rate_control_.SetCapacityCeiling(static_cast<uint32_t>(*probe_bitrate_bps));
    // With the result dropped, this feedback goes on as an ordinary one and rate control updates
    // the estimate below the new ceiling.
    probe_bitrate_bps.reset();
  }
  if (!overusing) {
    if (probe_bitrate_bps) {
      result.updated = true;
      result.probe = true;
      // Must be computed before SetEstimate overwrites the old estimate. With an estimate of
      // 1000000 and a probe of 800000, the caller still gets 1000000 while rate control goes on
      // from 800000.
      result.target_bitrate_bps =
          std::max(rate_control_.LatestEstimate(), static_cast<uint32_t>(*probe_bitrate_bps));
      rate_control_.SetEstimate(static_cast<uint32_t>(*probe_bitrate_bps), now_ms);
      rate_control_.SetCapacityCeiling(static_cast<uint32_t>(*probe_bitrate_bps));
    } else {
      result.updated = UpdateEstimate(now_ms, acked_bitrate_bps, second_bitrate_bps, false,
                                      &result.target_bitrate_bps);
      // Rate control can demand that its target be passed on even if UpdateEstimate reported no
      // valid estimate. Such a result is marked as a probe too.
      if (rate_control_.IsNeedUpdateForce()) {
        result.updated = true;
        result.probe = true;
      }
    }
  } else if (acked_bitrate_bps && rate_control_.TimeToReduceFurther(now_ms, *acked_bitrate_bps)) {
    result.updated = UpdateEstimate(now_ms, acked_bitrate_bps, second_bitrate_bps, true,
                                    &result.target_bitrate_bps);
  }
  if (result.target_bitrate_bps != prev_bitrate_ || detector_.State() != prev_state_) {
    prev_bitrate_ = result.target_bitrate_bps;
    prev_state_ = detector_.State();
  }
  return result;
}

bool DelayBasedBwe::UpdateEstimate(int64_t now_ms, std::optional<uint32_t> acked_bitrate_bps,
                                   std::optional<uint32_t> second_bitrate_bps, bool overusing,
                                   uint32_t* target_bitrate_bps) {
  // The argument overrides the detector, whose state may have left over-use again within the same
  // feedback.
  const BandwidthUsage state = overusing ? kBwOverusing : detector_.State();
  const RateControlInput input(state, acked_bitrate_bps, second_bitrate_bps, 0, loss_rate_,
                               pacer_queue_value_, cc_flag_);
  // Not negative, since the minimum is refreshed earlier in the same feedback and does not rise
  // above the delay.
  const int queue_delay_ms = static_cast<int>(qdelay_ms_ - qdelay_min_ms_);
  // Queue delay and threshold go in before Update, so that this update works with the current
  // values and not with those of the previous one.
  rate_control_.SetQueueDelay(queue_delay_ms);
  rate_control_.SetDetectorThreshold(detector_.threshold());
  *target_bitrate_bps = rate_control_.Update(input, now_ms);
  UpdateLowBwStatus(*target_bitrate_bps, queue_delay_ms);
  return rate_control_.ValidEstimate();
}

// Switches the process-wide flag with hysteresis: going low takes high delay and a rate below
// `begin` for a while, leaving it takes a rate above `end`. It runs from UpdateEstimate, so
// feedbacks that apply a probe result or hold back a cut leave the flag alone.
void DelayBasedBwe::UpdateLowBwStatus(uint32_t target_bitrate_bps, int queue_delay_ms) {
  if (OxuGlobalConfig::qos_config.enable_audio_bw_adpt == 0 || max_padding_bps_ > 7000000) {
    // Relaxed order hands other threads the flag's value alone; it does not make other writes
    // visible along with it.
    g_hovt_uplink_net_is_low_bw.store(0, std::memory_order_relaxed);
    return;
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Taking the smaller value means that both must be high. A queue delay of 400 with a round trip
  // of 200 counts as 200, which is not enough for a low uplink.
  const int64_t delay = std::min<int64_t>(queue_delay_ms, instant_rtt_ms_);
  if (last_low_bw_check_ms_ == -1) last_low_bw_check_ms_ = now_ms;
  uint32_t begin = 0;
  uint32_t end = 0;
  LowBwThresholds(max_padding_bps_, &begin, &end);
  const bool is_low = (g_hovt_uplink_net_is_low_bw.load(std::memory_order_relaxed) & 1) != 0;
  if (delay > kLowBwDelayMs && target_bitrate_bps < begin) {
    // Low only after the condition has held for four seconds with media waiting in the pacer.
    if (now_ms - last_low_bw_check_ms_ > kLowBwHoldMs && pacer_queue_value_ > 1.0f && !is_low) {
      g_hovt_uplink_net_is_low_bw.store(1, std::memory_order_relaxed);
      HOVT_LOG(LS_INFO) << "UpdateLowBwStatus g_hovt_uplink_net_is_low_bw " << 1
                        << " low_bw_begin_threshold_bps " << begin;
    }
    // Returns without moving last_low_bw_check_ms_, so the hold time keeps growing from the last
    // call that did not meet the condition.
    return;
  }
  bool clear = false;
  // With no padding both thresholds are 100000, and the delay alone decides.
  if (max_padding_bps_ == 0) {
    clear = delay < kLowBwDelayMs;
  } else if (max_padding_bps_ > 0) {
    // A rate above twice `end` clears the flag whatever the delay. For a padding of 300000 `end`
    // is 120000, so 130000 clears it just with a delay below 250 ms, and 250000 does so in any
    // case.
    clear = (delay < kLowBwDelayMs && target_bitrate_bps > end) || target_bitrate_bps > 2 * end;
  } else {
    return;
  }
  if (clear) {
    g_hovt_uplink_net_is_low_bw.store(0, std::memory_order_relaxed);
    HOVT_LOG(LS_INFO) << "UpdateLowBwStatus g_hovt_uplink_net_is_low_bw " << 0
                      << " low_bw_end_thresold_bps " << end;
  }
  // Restarts the four-second hold, whether or not the flag was cleared.
  last_low_bw_check_ms_ = now_ms;
}

void DelayBasedBwe::LowBwThresholds(int max_padding_bps, uint32_t* begin_bps, uint32_t* end_bps) {
  *begin_bps = LowBwThreshold(0.2, max_padding_bps, 200000);
  *end_bps = LowBwThreshold(0.4, max_padding_bps, 400000);
}

// Changes state: a returned rate uses up the probe interval, so ask just when the probe can be
// sent. If the estimate has been held since 10000, a call at 10999 gives nothing and one at 11000
// gives twice the estimate. The result window then runs to 12000, and the next probe is possible
// from 13000.
std::optional<uint32_t> DelayBasedBwe::TakeCapacityProbe(int64_t now_ms) {
  const int64_t held_since_ms = rate_control_.held_at_ceiling_since_ms();
  if (held_since_ms < 0 || now_ms - held_since_ms < kCapacityHoldBeforeProbeMs) return std::nullopt;
  if (last_capacity_probe_ms_ >= 0 && now_ms - last_capacity_probe_ms_ < kCapacityProbeIntervalMs) {
    return std::nullopt;
  }
  last_capacity_probe_ms_ = now_ms;
  capacity_probe_results_until_ms_ = now_ms + kCapacityProbeResultsMs;
  return 2 * rate_control_.LatestEstimate();
}

// Goes into the same rate control setting that each non-empty feedback writes with its instant
// round trip. The low-uplink check keeps using the instant value.
void DelayBasedBwe::OnRttUpdate(int64_t avg_rtt_ms) { rate_control_.SetRtt(avg_rtt_ms); }

void DelayBasedBwe::SetStartBitrate(int start_bitrate_bps) {
  HOVT_LOG(LS_WARNING) << "BWE Setting start bitrate to: " << start_bitrate_bps;
  // The bitrate must not be negative, as the conversion to unsigned would turn it into a huge
  // rate.
  rate_control_.SetStartBitrate(static_cast<uint32_t>(start_bitrate_bps));
}

void DelayBasedBwe::SetMinBitrate(int min_bitrate_bps) {
  rate_control_.SetMinBitrate(static_cast<uint32_t>(min_bitrate_bps));
}

// Affects the low-uplink check and not rate control, and takes effect the next time
// UpdateLowBwStatus runs. Until it is called the value is 1000000, which gives thresholds of
// 200000 and 400000.
void DelayBasedBwe::SetMaxPaddingBitrate(int max_padding_bps) {
  max_padding_bps_ = max_padding_bps;
}

int64_t DelayBasedBwe::GetExpectedBwePeriodMs() const {
  return rate_control_.GetExpectedBandwidthPeriodMs();
}

bool DelayBasedBwe::GetRateControlFlag() const { return rate_control_.PaddingOptSkippedDecrease(); }

}  // namespace mrtc_qos
