/*
 * Folds each round-trip measurement into a minimum, a smoothed value and a mean deviation, with 0
 * standing for not yet measured. A migration returns these to 0, so the next valid sample seeds
 * them again.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/rtt_stats.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace bbr {
namespace {

int64_t RoundedMs(int64_t us) { return std::llround(static_cast<double>(us) / 1000.0); }

}  // namespace

void RttStats::UpdateRtt(int64_t send_delta_us, int64_t ack_delay_us, int64_t /*now_us*/) {
  if (send_delta_us <= 0 || send_delta_us == std::numeric_limits<int64_t>::max()) {
    HOVT_LOG(LS_WARNING) << "Ignoring measured send_delta, because it's is "
                         << "either infinite, zero, or negative.  send_delta = " << send_delta_us;
    return;
  }
  // The minimum takes the raw send delta, before any ack delay is subtracted.
  if (min_rtt_ == 0 || min_rtt_ > send_delta_us) min_rtt_ = send_delta_us;

  previous_srtt_ = smoothed_rtt_;
  int64_t rtt_sample = send_delta_us;
  if (rtt_sample - ack_delay_us > 0) rtt_sample -= ack_delay_us;
  latest_rtt_ = rtt_sample;

  // The first sample seeds the averages directly, with half of it as the deviation.
  if (smoothed_rtt_ == 0) {
    smoothed_rtt_ = rtt_sample;
    mean_deviation_ = rtt_sample / 2;
  } else {
    // The deviation must be updated first because it measures against the old smoothed RTT. With
    // 100000 smoothed, 50000 deviation and a 120000 sample, the deviation becomes 42500 and the
    // smoothed RTT 102500.
    mean_deviation_ =
        std::llround(0.75 * static_cast<double>(mean_deviation_) +
                     0.25 * static_cast<double>(std::llabs(smoothed_rtt_ - rtt_sample)));
    smoothed_rtt_ = std::llround(0.875 * static_cast<double>(smoothed_rtt_) +
                                 0.125 * static_cast<double>(rtt_sample));
  }
  HOVT_LOG(LS_VERBOSE) << " smoothed_rtt ms: " << RoundedMs(smoothed_rtt_)
                       << " mean_deviation ms: " << RoundedMs(mean_deviation_)
                       << " rtt_sample ms : " << RoundedMs(rtt_sample) << " min_rtt ms "
                       << RoundedMs(min_rtt_);
}

void RttStats::OnConnectionMigration() {
  latest_rtt_ = 0;
  min_rtt_ = 0;
  smoothed_rtt_ = 0;
  mean_deviation_ = 0;
  initial_rtt_ = kInitialRttUs;
}

}  // namespace bbr
}  // namespace mrtc_qos
