// A two-state Kalman filter over group deltas: the slope (ms of extra delay per byte of size
// difference) and the offset (queueing delay trend, ms) that explain the difference between the
// arrival spacing and the send spacing, with a running estimate of the measurement noise.
//
// Thread-compatible; it runs under its owner's lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_OVERUSE_ESTIMATOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_OVERUSE_ESTIMATOR_H_

#include <cstdint>
#include <deque>

#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/bwe_defines.h"

namespace mrtc_qos {

struct OverUseDetectorOptions {
  double initial_slope = 8.0 / 512.0;
  double initial_offset = 0;
  double initial_e[2][2] = {{100, 0}, {0, 1e-1}};
  double initial_process_noise[2] = {1e-13, 1e-3};
  double initial_avg_noise = 0.0;
  double initial_var_noise = 50;
};

class OveruseEstimator {
 public:
  explicit OveruseEstimator(const OverUseDetectorOptions& options);

  // One group delta: arrival spacing `t_delta_ms`, send spacing `ts_delta_ms`, size difference
  // `size_delta` (bytes), under the detector's current verdict.
  void Update(int64_t t_delta_ms, double ts_delta_ms, int size_delta,
              BandwidthUsage current_hypothesis, int64_t now_ms);

  double offset() const { return offset_; }
  double slope() const { return slope_; }
  double var_noise() const { return var_noise_; }
  unsigned int num_of_deltas() const { return num_of_deltas_; }

 private:
  double UpdateMinFramePeriod(double ts_delta_ms);
  void UpdateNoiseEstimate(double residual, double ts_delta_ms, bool stable_state);

  const OverUseDetectorOptions options_;
  uint16_t num_of_deltas_;
  double slope_;
  double offset_;
  double prev_offset_;
  double E_[2][2];
  double process_noise_[2];
  double avg_noise_;
  double var_noise_;
  std::deque<double> ts_delta_hist_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_OVERUSE_ESTIMATOR_H_
