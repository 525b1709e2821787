/*
 * Passes each controller update on to the pacer and turns its target rate into the one the
 * observer is told. PostUpdates stores the target and runs OnNetworkInvalidation, which Process
 * can run again on the same inputs as the pacer's queues change. There ApplyPacerLengthRule scales
 * the target by encoding_rate_ratio_, which follows from the smoothed queue lengths, and
 * HasNetworkParametersToReportChanged decides whether the observer is called. Until a first target
 * has arrived, nothing is reported.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/control_handler_rtp.h"

#include <algorithm>
#include <cmath>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

namespace mrtc_qos {

namespace {

// Gives a reference to the process-wide settings, so each use sees the value of that moment and
// not a copy from construction.
QosConfig& Config() { return OxuGlobalConfig::qos_config; }

// The audio-video limit is multiplied by the level, the screen limit is not. Both are in ms and
// must be exceeded, not just met.
struct Tier {
  uint64_t screen_above;
  uint64_t av_above_per_level;
  double ratio_cap;
};

// Longest queues first: the first matching row caps the ratio.
constexpr Tier kTiers[] = {
    {1500, 350, 0.3}, {750, 250, 0.5}, {500, 150, 0.7}, {400, 100, 0.8}, {200, 50, 0.9},
};

}  // namespace

// Example: with switch value 0 the level is 1, and 160 ms of audio-video with no screen data first
// matches the 500/150 row: cap 0.7, published lengths 160 and 500. With switch value 1 the limits
// double, and the same queue matches only the last row (160 > 100), cap 0.9.
PacerLengthTier SelectPacerLengthTier(uint64_t av_ms, uint64_t screen_ms, int32_t pacer_len_level) {
  const uint64_t level = static_cast<uint64_t>(std::clamp<int32_t>(pacer_len_level + 1, 1, 4));
  PacerLengthTier tier;
  for (const Tier& row : kTiers) {
    const uint64_t av_limit = level * row.av_above_per_level;
    if (screen_ms > row.screen_above || av_ms > av_limit) {
      tier.ratio_cap = row.ratio_cap;
      tier.len_limit_ms = std::max(av_ms, av_limit);
      tier.screen_len_ms = std::max(screen_ms, row.screen_above);
      return tier;
    }
  }
  tier.len_limit_ms = av_ms;
  tier.screen_len_ms = screen_ms;
  return tier;
}

ControlHandlerRtp::ControlHandlerRtp(SendSideCongestionController::Observer* observer,
                                     PacedSender* pacer, ServerNotifyContext* context,
                                     const mrtc::Clock* clock)
    : observer_(observer),
      pacer_(pacer),
      context_(context),
      clock_(clock),
      pacer_pushback_experiment_(Config().enable_bbr == 1),
      last_process_time_ms_(clock->TimeInMilliseconds()) {}

void ControlHandlerRtp::PostUpdates(const bbr::NetworkControlUpdate& update) {
  // An unlimited window is handed to the pacer as -1.
  if (update.congestion_window) {
    pacer_->SetCongestionWindow(
        *update.congestion_window == bbr::kPlusInfinity ? -1 : *update.congestion_window);
  }
  if (update.pacer_config) {
    pacer_->SetPacingRates(static_cast<uint32_t>(update.pacer_config->data_rate()),
                           static_cast<uint32_t>(update.pacer_config->pad_rate()));
    // The bandwidth reaches the pacer only in an update that also carries a pacer config. It is
    // rounded to whole kbps: 1234567 becomes 1235.
    if (update.bandwidth_estimate) {
      pacer_->SetMaxBandwidthKbps(
          static_cast<int>(std::llround(static_cast<double>(*update.bandwidth_estimate) / 1000.0)));
    }
    pacer_->SetPaceGain(update.pacing_gain);
  }
  for (const bbr::ProbeClusterConfig& probe : update.probe_cluster_configs) {
    pacer_->AddProbeCluster(static_cast<int>(probe.target_data_rate));
  }
  // An update without a target leaves the stored one in force and triggers no evaluation.
  if (update.target_rate) {
    current_target_rate_msg_ = update.target_rate;
    OnNetworkInvalidation(false);
  }
}

void ControlHandlerRtp::SetOutstandingData(int64_t bytes) {
  pacer_->SetOutstandingBytes(bytes);
  OnNetworkInvalidation(false);
}

void ControlHandlerRtp::SetMinPacingBitrate(uint32_t bitrate_bps) {
  pacer_->SetMinPacingBitrate(bitrate_bps);
}

// The time is stamped even without a re-evaluation, so TimeUntilNextProcess counts a full interval
// from every call.
void ControlHandlerRtp::Process(bool re_evaluate) {
  if (re_evaluate) OnNetworkInvalidation(true);
  HOVT_LOG(LS_VERBOSE) << " OnNetworkInvalidation s "
                       << " last_target_bitrate_bps_ " << last_target_bitrate_bps_;
  last_process_time_ms_ = clock_->TimeInMilliseconds();
}

int64_t ControlHandlerRtp::TimeUntilNextProcess() const {
  return std::max<int64_t>(
      0, last_process_time_ms_ + kProcessIntervalMs - clock_->TimeInMilliseconds());
}

// Reading clears the flag, so a second read with no report in between returns the same values with
// reported false. The flag starts out true, so the first read returns true even before any report.
ControlHandlerRtp::ReportedValues ControlHandlerRtp::GetLastReportedValues() {
  ReportedValues values;
  values.target_bitrate_bps = last_reported_target_bitrate_bps_;
  values.fraction_loss = last_reported_fraction_loss_;
  values.rtt_ms = last_reported_rtt_ms_;
  values.reported = reported_since_read_;
  reported_since_read_ = false;
  return values;
}

void ControlHandlerRtp::OnNetworkInvalidation(bool use_last_inputs) {
  if (!current_target_rate_msg_) return;
  uint32_t target;
  int64_t rtt_ms;
  int32_t loss;
  int64_t probing_interval_ms;
  if (use_last_inputs) {
    if (!has_last_inputs_) return;
    target = last_target_bitrate_bps_;
    rtt_ms = last_rtt_ms_;
    loss = last_loss_;
    probing_interval_ms = last_probing_interval_ms_;
  } else {
    const bbr::NetworkEstimate& estimate = current_target_rate_msg_->network_estimate;
    target = static_cast<uint32_t>(current_target_rate_msg_->target_rate);
    rtt_ms = std::llround(static_cast<double>(estimate.round_trip_time) / 1000.0);
    loss = static_cast<int32_t>(estimate.loss_255);
    probing_interval_ms = std::llround(static_cast<double>(estimate.bwe_period) / 1000.0);
    HOVT_LOG(LS_VERBOSE) << " OnNetworkInvalidation BBRBW target_bitrate_bps " << target
                         << " rtt_ms " << rtt_ms << " loss_ratio_255 " << loss << " fraction_loss "
                         << std::min(loss, 255);
    // The inputs are kept as they are before scaling. A later run from Process therefore scales
    // the raw target again; keeping the scaled one would shrink it further on every run.
    last_target_bitrate_bps_ = target;
    last_rtt_ms_ = rtt_ms;
    last_loss_ = loss;
    last_probing_interval_ms_ = probing_interval_ms;
    has_last_inputs_ = true;
  }

  if (!network_available_) {
    target = 0;
  } else if (pacer_pushback_experiment_) {
    // pacer_pushback_experiment_ is fixed at construction while the switch is read anew. If it
    // turns 0 later, the other branch runs, which puts the ratio back to 1.0 and turns targets
    // below 50000 into 0.
    if (Config().enable_bbr != 0) {
      ApplyPacerLengthRule(&target);
    } else {
      const int64_t queue_ms = pacer_expected_queue_ms_;
      if (queue_ms == 0) {
        encoding_rate_ratio_ = 1.0;
      } else if (queue_ms > 50) {
        encoding_rate_ratio_ = std::max(
            0.0, std::min(encoding_rate_ratio_, 1.0 - static_cast<double>(queue_ms) / 1000.0));
      }
      target = static_cast<uint32_t>(encoding_rate_ratio_ * target);
      if (target < 50000) target = 0;
      HOVT_LOG(LS_VERBOSE) << " BBRBW target_bitrate_bps " << target << " rtt_ms " << rtt_ms;
    }
  } else if (!disable_pacer_emergency_stop_ && pacer_expected_queue_ms_ > 2000) {
    target = 0;
  }

  const uint8_t fraction_loss = static_cast<uint8_t>(loss);
  // This call also records the values and the report time, so it must run exactly once per
  // evaluation.
  if (!HasNetworkParametersToReportChanged(target, fraction_loss, rtt_ms)) return;
  HOVT_LOG(LS_VERBOSE) << "BBRBW target_bitrate_bps" << target;
  observer_->OnNetworkChanged(target, 0, fraction_loss, false, rtt_ms, probing_interval_ms);
  reported_since_read_ = true;
}

void ControlHandlerRtp::ApplyPacerLengthRule(uint32_t* target_bitrate_bps) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // The queues are measured at most once in 100 ms; calls in between apply the ratio from the last
  // measurement.
  if (now_ms - last_pacer_len_update_ms_ > 100) {
    last_pacer_len_update_ms_ = now_ms;
    const int64_t retrans = pacer_->RetransBytesToMs();
    const int64_t audio = pacer_->AudioBytesToMs();
    const int64_t video = pacer_->VideoBytesToMs();
    const uint64_t len = static_cast<uint64_t>(std::max<int64_t>(0, retrans + audio + video));
    // A shorter queue is taken over at once, a longer one by a tenth of the way, so a short burst
    // barely lowers the rate. From an average of 100, a length of 200 gives 110 and a length of 40
    // gives 40.
    pacer_len_ms_av_ = len <= pacer_len_ms_av_
                           ? len
                           : static_cast<uint64_t>(0.9 * static_cast<double>(pacer_len_ms_av_) +
                                                   0.1 * static_cast<double>(len));
    g_pacer_len_ms_.store(static_cast<int32_t>(len));
    const int64_t screen_retrans = pacer_->ScreenRetransBytesToMs();
    const int64_t screen_bytes = pacer_->ScreenByteToMs();
    const uint64_t screen =
        static_cast<uint64_t>(std::max<int64_t>(0, screen_retrans + screen_bytes));
    screen_pacer_len_ms_av_ =
        screen <= screen_pacer_len_ms_av_
            ? screen
            : static_cast<uint64_t>(0.9 * static_cast<double>(screen_pacer_len_ms_av_) +
                                    0.1 * static_cast<double>(screen));
    const uint64_t a = pacer_len_ms_av_;
    const uint64_t s = screen_pacer_len_ms_av_;
    const PacerLengthTier tier = SelectPacerLengthTier(a, s, Config().pacer_len_level);
    // While any row matches, the ratio can only fall: after a cap of 0.5, a shorter queue that
    // selects 0.8 still leaves 0.5. Only a queue that matches no row lifts it again.
    encoding_rate_ratio_ = tier.ratio_cap ? std::min(encoding_rate_ratio_, *tier.ratio_cap) : 1.0;
    g_pacer_len_limit_ms_.store(static_cast<int32_t>(tier.len_limit_ms));
    g_screen_pacer_len_ms_.store(static_cast<int32_t>(tier.screen_len_ms));
    // The estimate is the best delivery rate the link gave: a source sent all of it fills
    // the link by itself, and the probing phase's extra then waits in the bottleneck's queue.
    // So the encoder gets at most 0.9 of it, whether the network counts as good or not.
    if (encoding_rate_ratio_ >= 0.9) encoding_rate_ratio_ = 0.9;
    if (g_pacer_len_limit_ms_.load() >= 51 || g_screen_pacer_len_ms_.load() > 150) {
      HOVT_LOG(LS_INFO) << " BBRBW pacer target_bitrate_bps " << *target_bitrate_bps
                        << " encoding_rate_ratio " << encoding_rate_ratio_ << " pacer_len_ms_av_ "
                        << a << " screen_pacer_len_ms_av_ " << s << " RetransBytesToMs " << retrans
                        << " AudioBytesToMs " << audio << " AudioBufferToMs "
                        << pacer_->AudioBufferToMs() << " VideoBytesToMs " << video
                        << " VideoBufferToMs " << pacer_->VideoBufferToMs() << " ScreenByteToMs "
                        << screen_bytes << " ScreenRetransBytesToMs " << screen_retrans;
    }
  }
  const uint32_t scaled =
      static_cast<uint32_t>(encoding_rate_ratio_ * static_cast<double>(*target_bitrate_bps));
  // With this switch, rates under 100000 are lowered further, but never below 20000. Example: a
  // target of 100000 at ratio 0.9 scales to 90000 and leaves as 60000; a scaled 50000 or less
  // leaves as 20000.
  if (Config().enable_low_bw_for_min_pacing) {
    *target_bitrate_bps = scaled > 99999 ? scaled : scaled <= 50000 ? 20000 : scaled - 30000;
  } else {
    *target_bitrate_bps = scaled;
  }
}

bool ControlHandlerRtp::HasNetworkParametersToReportChanged(int64_t target_bps, uint8_t loss,
                                                            int64_t rtt_ms) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  bool changed = false;
  // Only this branch moves the report time, so a report caused by a change does not postpone the
  // periodic one.
  if (now_ms - last_report_time_ms_ >= 100) {
    last_report_time_ms_ = now_ms;
    changed = true;
  } else if (target_bps != last_reported_target_bitrate_bps_ ||
             (target_bps > 0 &&
              (loss != last_reported_fraction_loss_ || rtt_ms != last_reported_rtt_ms_))) {
    changed = true;
  }
  // Stored even when the answer is false: at target 0 a change in loss or rtt alone causes no
  // report, yet GetLastReportedValues will show it.
  last_reported_target_bitrate_bps_ = target_bps;
  last_reported_fraction_loss_ = loss;
  last_reported_rtt_ms_ = rtt_ms;
  return changed;
}

}  // namespace mrtc_qos
