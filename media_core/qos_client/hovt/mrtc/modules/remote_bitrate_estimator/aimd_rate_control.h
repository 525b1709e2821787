// Turns the over-use detector's verdicts into a bitrate: additive increase near the last known
// capacity, multiplicative increase elsewhere, hold while underusing, a cut on over-use whose
// depth follows the queueing delay. The increase is computed twice, once with a coefficient that
// grows as the queueing delay shrinks, and the clamp against the incoming rate weighs both. An
// over-use that comes while the sender does not fill its allocation can be held back once.
//
// Thread-compatible; it runs under its owner's lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_AIMD_RATE_CONTROL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_AIMD_RATE_CONTROL_H_

#include <cstdint>
#include <optional>

#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/bwe_defines.h"

namespace mrtc_qos {

class AimdRateControl {
 public:
  // The receive-side estimators use the plain form; the delay-based estimate passes the
  // `use_oxu_congestion_control` switch, which widens the clamp against the incoming rate.
  AimdRateControl();
  explicit AimdRateControl(bool use_oxu_congestion_control);

  // The new bitrate after one verdict at `now_ms`.
  uint32_t Update(const RateControlInput& input, int64_t now_ms);
  void SetEstimate(uint32_t bitrate_bps, int64_t now_ms);
  void SetStartBitrate(uint32_t start_bitrate_bps);
  void SetMinBitrate(uint32_t min_bitrate_bps);
  uint32_t LatestEstimate() const { return current_bitrate_bps_; }
  bool ValidEstimate() const { return bitrate_is_initialized_; }

  void SetRtt(int64_t rtt_ms) { rtt_ = rtt_ms; }
  void SetQueueDelay(int q_delay_ms) { q_delay_ = q_delay_ms; }
  void SetDetectorThreshold(double threshold) { detector_threshold_ = threshold; }

  // Whether another cut may follow: at most one per round trip (30-200 ms), or at once when the
  // incoming rate fell below half the estimate.
  bool TimeToReduceFurther(int64_t now_ms, uint32_t incoming_bitrate_bps) const;
  // How often a receiver should report: an 80-byte report in 5 % of the bitrate, 200-1000 ms.
  int64_t GetFeedbackInterval() const;
  // How long the additive increase takes to win back the last cut, 2-50 s (3 s before any).
  int GetExpectedBandwidthPeriodMs() const;

  // Holds the increase at the capacity last measured: a little under the incoming rate at the
  // last over-use, or what a probe found. The delay-based estimate turns it on; without it the
  // increase runs on past the link until the queue shows an over-use.
  void EnableCapacityCeiling() { capacity_ceiling_enabled_ = true; }
  void SetCapacityCeiling(uint32_t bitrate_bps);
  // Since when the increase has been held at the ceiling; -1 while it is not.
  int64_t held_at_ceiling_since_ms() const { return held_at_ceiling_since_ms_; }
  uint32_t capacity_ceiling_bps() const { return capacity_ceiling_bps_; }

  bool IsNeedUpdateForce() const { return is_need_update_force; }
  bool PaddingOptSkippedDecrease() const { return padding_opt_skipped_decrease_; }

  RateControlState state() const { return rate_control_state_; }
  RateControlRegion region() const { return rate_control_region_; }
  double bw_up_coeff() const { return bw_up_coeff_; }
  float avg_max_bitrate_kbps() const { return avg_max_bitrate_kbps_; }

 private:
  uint32_t ChangeBitrate(uint32_t current_bitrate_bps, const RateControlInput& input,
                         int64_t now_ms);
  uint32_t ClampBitrate(uint32_t new_bitrate_bps, uint32_t second_new_bitrate_bps,
                        uint32_t incoming_bitrate_bps, uint32_t incoming_max_bps) const;
  void ChangeState(const RateControlInput& input, int64_t now_ms);
  void UpdateBwUpCoeff();
  int GetNearMaxIncreaseRateBps(bool use_coeff) const;
  uint32_t AdditiveRateIncrease(int64_t now_ms, int64_t last_ms, bool use_coeff) const;
  uint32_t MultiplicativeRateIncrease(int64_t now_ms, int64_t last_ms, uint32_t bitrate_bps,
                                      bool use_coeff) const;
  void UpdateMaxBitRateEstimate(float incoming_bitrate_kbps);

  uint32_t min_configured_bitrate_bps_;
  uint32_t current_bitrate_bps_;
  float avg_max_bitrate_kbps_;
  float var_max_bitrate_kbps_;
  RateControlState rate_control_state_;
  RateControlRegion rate_control_region_;
  int64_t time_last_bitrate_change_;
  int64_t time_first_incoming_estimate_;
  bool bitrate_is_initialized_;
  int64_t rtt_;
  std::optional<int> last_decrease_;
  float exceed_sent_ratio_;
  const bool use_oxu_congestion_control_;
  int q_delay_;
  double detector_threshold_;
  double bw_up_coeff_;
  bool is_need_update_force;
  bool padding_opt_skipped_decrease_;
  int64_t last_padding_opt_ms_;
  bool capacity_ceiling_enabled_;
  uint32_t capacity_ceiling_bps_;  // 0: none measured yet
  int64_t held_at_ceiling_since_ms_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_AIMD_RATE_CONTROL_H_
