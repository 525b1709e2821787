// The delay-based estimate of the delay- and loss-based controller: per transport-wide feedback
// it measures the instant round-trip time, groups the acknowledged packets by send time, fits
// the delay trend, judges it with the over-use detector, tracks the queueing delay against its
// slowly rising minimum, lets AIMD rate control produce the target, and keeps the process-wide
// low-uplink flag. Probe packets also go to the probe bitrate estimator, whose result may
// replace the target.
//
// Thread-compatible: called under the controller's estimation lock. The low-uplink flag is
// written without a lock and read by other threads.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_DELAY_BASED_BWE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_DELAY_BASED_BWE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/probe_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/trendline_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_filter.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/aimd_rate_control.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/inter_arrival.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_detector.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RtcEventLog;

class DelayBasedBwe {
 public:
  struct Result {
    bool updated = false;
    bool probe = false;
    uint32_t target_bitrate_bps = 0;
    // The queue-delay class the controller's padding control reads (replaced there by the
    // estimator's current class).
    uint32_t queue_delay_status = 1;
    uint32_t second_value = 0;
  };

  static constexpr int64_t kStreamTimeOutMs = 2000;
  static constexpr double kNoDelay = 100000.0;

  // `clock` must outlive the estimator; `event_log` is not used and may be null.
  DelayBasedBwe(RtcEventLog* event_log, const mrtc::Clock* clock, bool use_oxu_congestion_control);
  virtual ~DelayBasedBwe();

  // `packets` sorted by arrival time; the two bitrates are the acknowledged bitrate and the
  // acknowledged-bitrate estimator's second value.
  Result IncomingPacketFeedbackVector(const std::vector<PacketFeedback>& packets,
                                      std::optional<uint32_t> acked_bitrate_bps,
                                      std::optional<uint32_t> second_bitrate_bps, bool cc_flag,
                                      float loss_rate, float loss_fraction_sum,
                                      float pacer_queue_value);
  void OnRttUpdate(int64_t avg_rtt_ms);
  void SetStartBitrate(int start_bitrate_bps);
  void SetMinBitrate(int min_bitrate_bps);
  void SetMaxPaddingBitrate(int max_padding_bps);
  int64_t GetExpectedBwePeriodMs() const;
  int64_t GetInstantRttMs() const { return instant_rtt_ms_; }
  bool GetRateControlFlag() const;

  // The target bitrates below which the uplink turns low and above which it stops being low,
  // from the allocated maximum padding.
  static void LowBwThresholds(int max_padding_bps, uint32_t* begin_bps, uint32_t* end_bps);

  // The queue class of the last feedback: 0 low, 1 rising, 2 high.
  int qdelay_state() const { return qdelay_state_; }
  double qdelay_ms() const { return qdelay_ms_; }
  double qdelay_min_ms() const { return qdelay_min_ms_; }
  // Whether the last feedback saw over-use.
  bool overusing() const { return overusing_; }
  // The rate to probe at when the estimate has been held at the capacity last measured long
  // enough that the link may have widened; it counts as sent. Empty otherwise.
  std::optional<uint32_t> TakeCapacityProbe(int64_t now_ms);
  uint32_t latest_estimate_bps() const { return rate_control_.LatestEstimate(); }
  BandwidthUsage detector_state() const { return detector_.State(); }

 private:
  double IncomingPacketFeedback(const PacketFeedback& packet_feedback);
  Result OnLongFeedbackDelay(int64_t arrival_time_ms);
  Result MaybeUpdateEstimate(bool overusing, std::optional<uint32_t> acked_bitrate_bps,
                             std::optional<uint32_t> second_bitrate_bps);
  bool UpdateEstimate(int64_t now_ms, std::optional<uint32_t> acked_bitrate_bps,
                      std::optional<uint32_t> second_bitrate_bps, bool overusing,
                      uint32_t* target_bitrate_bps);
  void UpdateLowBwStatus(uint32_t target_bitrate_bps, int queue_delay_ms);

  RtcEventLog* const event_log_;
  const mrtc::Clock* const clock_;
  std::unique_ptr<InterArrival> inter_arrival_;
  std::unique_ptr<TrendlineEstimator> trendline_estimator_;
  OveruseDetector detector_;
  int64_t last_seen_packet_ms_;
  bool uma_recorded_;
  AimdRateControl rate_control_;
  ProbeBitrateEstimator probe_bitrate_estimator_;
  const size_t trendline_window_size_;
  const double trendline_smoothing_coeff_;
  const double trendline_threshold_gain_;
  int consecutive_delayed_feedbacks_;
  uint32_t prev_bitrate_;
  BandwidthUsage prev_state_;
  const bool in_sparse_update_experiment_;
  float loss_rate_;
  float loss_fraction_sum_;
  bool overusing_;
  float pacer_queue_value_;
  bool cc_flag_;
  double qdelay_min_ms_;
  double qdelay_ms_;
  int qdelay_state_;
  int64_t instant_rtt_ms_;
  int max_padding_bps_;
  int64_t last_low_bw_check_ms_;
  WindowedFilter<int64_t, std::greater_equal<int64_t>, int64_t, int64_t> delay_spread_filter_;
  int64_t last_max_ds_update_ms_;
  int64_t qdelay_max_log_ms_;
  double qdelay_max_2s_;
  int64_t last_capacity_probe_ms_;
  int64_t capacity_probe_results_until_ms_;
  bool feedback_had_probes_;
  std::optional<int> pending_probe_bps_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_DELAY_BASED_BWE_H_
