// Judges the delay trend: compares the scaled delay slope (or offset) of a trend estimator with
// an adaptive threshold and says normal, underusing or overusing. Over-use is declared only when
// the trend stays above the threshold for longer than an over-use time threshold, which follows
// the measured delay spread and the queueing delay (UpdateMaxDS).
//
// Thread-compatible; it runs under its owner's lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_OVERUSE_DETECTOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_OVERUSE_DETECTOR_H_

#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/bwe_defines.h"

namespace mrtc_qos {

class OveruseDetector {
 public:
  OveruseDetector();
  virtual ~OveruseDetector();

  // `offset` is the trend (ms), `timestamp_delta_ms` the send spacing of the group pair it came
  // from, `num_of_deltas` how many deltas the trend has seen. Returns the new state.
  BandwidthUsage Detect(double offset, double timestamp_delta_ms, int num_of_deltas,
                        int64_t now_ms);

  // Moves the over-use time threshold toward what the delay spread (largest send/receive
  // spacing difference of the last second) suggests. `queue_class` is 0 low, 1 rising, 2 high.
  void UpdateMaxDS(double qdelay_ms, int64_t now_ms, int64_t delay_spread_ms, int queue_class);

  BandwidthUsage State() const { return hypothesis_; }
  double threshold() const { return threshold_; }
  double overusing_time_threshold() const { return overusing_time_threshold_; }

 private:
  void UpdateThreshold(double modified_offset, int64_t now_ms);

  const bool in_experiment_;
  double k_up_;
  double k_down_;
  double overusing_time_threshold_;
  double threshold_;
  int64_t last_update_ms_;
  double prev_offset_;
  double time_over_using_;
  int overuse_counter_;
  BandwidthUsage hypothesis_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_OVERUSE_DETECTOR_H_
