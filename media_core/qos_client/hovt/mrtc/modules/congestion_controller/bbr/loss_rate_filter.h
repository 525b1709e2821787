// The BBR controller's loss rate: lost over expected packets, recomputed at most once a second
// and only once at least 20 packets were reported since the last estimate.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_LOSS_RATE_FILTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_LOSS_RATE_FILTER_H_

#include <cstdint>

namespace mrtc_qos {
namespace bbr {

class LossRateFilter {
 public:
  static constexpr int kHistorySize = 6;

  LossRateFilter() = default;

  void UpdateWithLossStatus(int64_t feedback_time_ms, int packets_sent, int packets_lost);
  // The fraction lost, at most 1.
  double GetLossRate() const;
  // The counts the last estimate was made from.
  int64_t last_lost_packets() const { return last_lost_packets_; }
  int64_t last_expected_packets() const { return last_expected_packets_; }
  int32_t lost_packets_total() const { return lost_packets_total_; }
  int32_t expected_packets_total() const { return expected_packets_total_; }
  // Estimates, newest first; all six equal the first estimate until later ones arrive.
  const double* history() const { return history_; }

 private:
  int32_t lost_packets_since_last_loss_update_ = 0;
  int32_t expected_packets_since_last_loss_update_ = 0;
  int32_t lost_packets_total_ = 0;
  int32_t expected_packets_total_ = 0;
  double loss_rate_estimate_ = 0.0;
  int64_t next_loss_update_ms_ = 0;
  double history_[kHistorySize] = {};
  bool history_filled_ = false;
  int64_t last_lost_packets_ = 0;
  int64_t last_expected_packets_ = 0;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_LOSS_RATE_FILTER_H_
