/*
 * Runs a small state machine that decides when to ask the pacer for probe clusters and at what
 * bitrates. SetBitrates or a network coming up leaves kInit with two exponential probes;
 * SetEstimatedBitrate then feeds results back and chains further probes while they are good
 * enough, and Process ends the wait when no new probe has gone out for over a second. From
 * kProbingComplete, single probes start for a raised maximum, a drop, an explicit request or the
 * periodic timer. Process has to be called regularly for the timeout and the periodic probes to
 * happen.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/probe_controller.h"

#include <algorithm>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {
constexpr double kFirstExponentialProbeScale = 3.0;
constexpr double kSecondExponentialProbeScale = 6.0;
// A result above 70 % of the last probe says the link may take more: probe at twice it.
constexpr int kRepeatedProbeMinPercentage = 70;
constexpr double kProbeFractionAfterDrop = 2.0 / 3.0;
}  // namespace

// The periodic flag is set here and not in Reset, so a later Reset keeps the caller's choice.
ProbeController::ProbeController(ProbePacer* pacer, const mrtc::Clock* clock)
    : pacer_(pacer), clock_(clock), enable_periodic_alr_probing_(false) {
  Reset();
}

void ProbeController::SetBitrates(int64_t min_bitrate_bps, int64_t start_bitrate_bps,
                                  int64_t max_bitrate_bps) {
  rtc::CritScope cs(&crit_);
  // A positive start bitrate replaces the estimate as well. Without one, the minimum stands in as
  // the base for exponential probing, but just while no start bitrate is known, and the estimate
  // is left alone.
  if (start_bitrate_bps > 0) {
    start_bitrate_bps_ = start_bitrate_bps;
    estimated_bitrate_bps_ = start_bitrate_bps;
  } else if (start_bitrate_bps_ == 0) {
    start_bitrate_bps_ = min_bitrate_bps;
  }
  const int64_t old_max_bitrate_bps = max_bitrate_bps_;
  max_bitrate_bps_ = max_bitrate_bps;
  switch (state_) {
    case State::kInit:
      if (network_state_ == NetworkState::kNetworkUp) InitiateExponentialProbing();
      break;
    case State::kWaitingForProbingResult:
      break;
    case State::kProbingComplete:
      // A raised maximum mid-call is worth one probe at it.
      if (estimated_bitrate_bps_ != 0 && estimated_bitrate_bps_ < max_bitrate_bps &&
          old_max_bitrate_bps < max_bitrate_bps) {
        mid_call_probing_waiting_for_result_ = true;
        mid_call_probing_bitrate_bps_ = max_bitrate_bps;
        // The lower of two marks: with a new maximum of 2000000 and an estimate of 800000 it is
        // min(1800000, 960000) = 960000.
        mid_call_probing_success_threshold_ = static_cast<int64_t>(
            std::min(0.9 * max_bitrate_bps, 1.2 * static_cast<double>(estimated_bitrate_bps_)));
        InitiateProbing(clock_->TimeInMilliseconds(), {max_bitrate_bps}, false);
      }
      break;
  }
}

void ProbeController::OnNetworkStateChanged(NetworkState network_state) {
  rtc::CritScope cs(&crit_);
  network_state_ = network_state;
  if (network_state_ == NetworkState::kNetworkUp && state_ == State::kInit) {
    InitiateExponentialProbing();
  }
}

void ProbeController::InitiateExponentialProbing() {
  InitiateProbing(clock_->TimeInMilliseconds(),
                  {static_cast<int64_t>(kFirstExponentialProbeScale * start_bitrate_bps_),
                   static_cast<int64_t>(kSecondExponentialProbeScale * start_bitrate_bps_)},
                  true);
}

void ProbeController::SetEstimatedBitrate(int64_t bitrate_bps) {
  rtc::CritScope cs(&crit_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (mid_call_probing_waiting_for_result_ && bitrate_bps >= mid_call_probing_success_threshold_) {
    mid_call_probing_waiting_for_result_ = false;
  }
  if (state_ == State::kWaitingForProbingResult) {
    HOVT_LOG(LS_VERBOSE) << "Measured bitrate: " << bitrate_bps
                         << " Minimum to probe further: " << min_bitrate_to_probe_further_bps_;
    // 0 means no mark is set. After probes up to 1800000 the mark is 1260000, so a result of
    // 1300000 leads to a probe at 2600000.
    if (min_bitrate_to_probe_further_bps_ != 0 && bitrate_bps > min_bitrate_to_probe_further_bps_) {
      InitiateProbing(now_ms, {2 * bitrate_bps}, true);
    }
  } else if (state_ == State::kProbingComplete) {
    const std::optional<int64_t> alr_start_time = pacer_->GetApplicationLimitedRegionStartTime();
    // A big drop while the sender is limited by the application may be a measurement that
    // had too little traffic behind it: probe back up to where the estimate was.
    if (alr_start_time &&
        bitrate_bps < kProbeFractionAfterDrop * static_cast<double>(estimated_bitrate_bps_) &&
        now_ms - last_bwe_drop_probing_time_ms_ > kBitrateDropTimeoutMs) {
      HOVT_LOG(LS_INFO) << "Detected big BW drop in ALR, start probe.";
      // Probes at the old estimate, which is why the member is overwritten at the end of the
      // method: from 900000, a fall below 600000 probes at 900000.
      InitiateProbing(now_ms, {estimated_bitrate_bps_}, false);
      last_bwe_drop_probing_time_ms_ = now_ms;
    }
  }
  estimated_bitrate_bps_ = bitrate_bps;
}

void ProbeController::EnablePeriodicAlrProbing(bool enable) {
  rtc::CritScope cs(&crit_);
  enable_periodic_alr_probing_ = enable;
}

void ProbeController::ProbeAt(int64_t bitrate_bps) {
  rtc::CritScope cs(&crit_);
  // Refused in kInit as well, so an outside request cannot take the place of the exponential
  // start.
  if (state_ != State::kProbingComplete || bitrate_bps <= 0) return;
  InitiateProbing(clock_->TimeInMilliseconds(), {bitrate_bps}, true);
}

void ProbeController::Reset() {
  rtc::CritScope cs(&crit_);
  network_state_ = NetworkState::kNetworkUp;
  state_ = State::kInit;
  min_bitrate_to_probe_further_bps_ = 0;
  time_last_probing_initiated_ms_ = 0;
  estimated_bitrate_bps_ = 0;
  start_bitrate_bps_ = 0;
  max_bitrate_bps_ = 0;
  // Counts as a drop probe just made, so drop probing stays off for the first 5000 ms.
  last_bwe_drop_probing_time_ms_ = clock_->TimeInMilliseconds();
  mid_call_probing_waiting_for_result_ = false;
  mid_call_probing_bitrate_bps_ = 0;
  mid_call_probing_success_threshold_ = 0;
}

void ProbeController::Process() {
  rtc::CritScope cs(&crit_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Exactly 1000 ms still waits. A further probe restarts this clock, a result without one does
  // not.
  if (now_ms - time_last_probing_initiated_ms_ > kMaxWaitingTimeForProbingResultMs) {
    mid_call_probing_waiting_for_result_ = false;
    if (state_ == State::kWaitingForProbingResult) {
      HOVT_LOG(LS_INFO) << "kWaitingForProbingResult: timeout";
      state_ = State::kProbingComplete;
      min_bitrate_to_probe_further_bps_ = 0;
    }
  }
  if (state_ != State::kProbingComplete || !enable_periodic_alr_probing_) return;
  const std::optional<int64_t> alr_start_time = pacer_->GetApplicationLimitedRegionStartTime();
  if (alr_start_time && estimated_bitrate_bps_ > 0) {
    // Counted from the later of the two, so a periodic probe keeps at least 5000 ms from the last
    // probing of whatever kind and from the start of the limited region.
    const int64_t next_probe_time_ms =
        std::max(*alr_start_time, time_last_probing_initiated_ms_) + kAlrPeriodicProbingIntervalMs;
    if (now_ms >= next_probe_time_ms) InitiateProbing(now_ms, {estimated_bitrate_bps_ * 2}, true);
  }
}

ProbeController::State ProbeController::state() const {
  rtc::CritScope cs(&crit_);
  return state_;
}

void ProbeController::InitiateProbing(int64_t now_ms,
                                      std::initializer_list<int64_t> bitrates_to_probe,
                                      bool probe_further) {
  const int64_t max_probe_bitrate_bps =
      max_bitrate_bps_ > 0 ? max_bitrate_bps_ : kDefaultMaxProbingBitrateBps;
  int64_t last_bitrate = 0;
  for (int64_t bitrate : bitrates_to_probe) {
    if (bitrate > max_probe_bitrate_bps) {
      // Probing at the ceiling finds nothing above it.
      bitrate = max_probe_bitrate_bps;
      // One capped bitrate ends the chain for the whole call: a start of 300000 with a maximum of
      // 1000000 probes 900000 and 1000000 and goes straight to kProbingComplete.
      probe_further = false;
    }
    pacer_->CreateProbeCluster(static_cast<int>(bitrate));
    last_bitrate = bitrate;
  }
  time_last_probing_initiated_ms_ = now_ms;
  if (probe_further) {
    state_ = State::kWaitingForProbingResult;
    min_bitrate_to_probe_further_bps_ = last_bitrate * kRepeatedProbeMinPercentage / 100;
  } else {
    state_ = State::kProbingComplete;
    min_bitrate_to_probe_further_bps_ = 0;
  }
}

}  // namespace mrtc_qos
