// The rate at which the far end acknowledged packets: bytes per window (500 ms until the first
// estimate, then 150 ms) smoothed by a Bayesian update whose trust in a sample falls with its
// distance from the estimate, plus a slowly decaying maximum. Without the OXU switch the samples
// are scaled up by the loss rate, since lost packets were sent but not acknowledged.
//
// Thread-compatible; it runs under the controller's estimation lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_ACKNOWLEDGED_BITRATE_ESTIMATOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_ACKNOWLEDGED_BITRATE_ESTIMATOR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"

namespace mrtc_qos {

class AcknowledgedBitrateEstimator {
 public:
  // `no_loss_scaling`: the `use_oxu_congestion_control` switch.
  explicit AcknowledgedBitrateEstimator(bool no_loss_scaling);

  // Packets sorted by arrival; those without a send time are skipped.
  void IncomingPacketFeedbackVector(const std::vector<PacketFeedback>& packet_feedback_vector,
                                    float loss_rate);
  std::optional<uint32_t> bitrate_bps() const;
  std::optional<uint32_t> max_bitrate_bps() const;
  // Raises the estimate to `target_bps` when it is lower; never lowers it.
  void reset_bitrate_estimate(int target_bps);

 private:
  void Update(int64_t now_ms, int bytes);
  float UpdateWindow(int64_t now_ms, int bytes, int rate_window_ms);

  int sum_;
  int64_t current_win_ms_;
  int64_t prev_time_ms_;
  float bitrate_estimate_;
  float bitrate_estimate_var_;
  float loss_rate_;
  const bool no_loss_scaling_;
  float max_bitrate_estimate_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_ACKNOWLEDGED_BITRATE_ESTIMATOR_H_
