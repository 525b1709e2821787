// Round-trip statistics of the BBR controller: latest, minimum and smoothed RTT with its mean
// deviation, in microseconds. The smoothing gains are 1/8 for the RTT and 1/4 for the deviation.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_RTT_STATS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_RTT_STATS_H_

#include <cstdint>

namespace mrtc_qos {
namespace bbr {

class RttStats {
 public:
  static constexpr int64_t kInitialRttUs = 100000;

  RttStats() = default;

  // One RTT measurement: the time from send to acknowledgement, less the receiver's ack delay
  // when that leaves a positive sample. A non-positive or infinite send delta is ignored.
  void UpdateRtt(int64_t send_delta_us, int64_t ack_delay_us, int64_t now_us);
  // A new path: everything measured so far is forgotten.
  void OnConnectionMigration();

  int64_t latest_rtt() const { return latest_rtt_; }
  int64_t min_rtt() const { return min_rtt_; }
  int64_t smoothed_rtt() const { return smoothed_rtt_; }
  int64_t previous_srtt() const { return previous_srtt_; }
  int64_t mean_deviation() const { return mean_deviation_; }
  int64_t initial_rtt() const { return initial_rtt_; }

 private:
  int64_t latest_rtt_ = 0;
  int64_t min_rtt_ = 0;
  int64_t smoothed_rtt_ = 0;
  int64_t previous_srtt_ = 0;
  int64_t mean_deviation_ = 0;
  int64_t initial_rtt_ = kInitialRttUs;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_RTT_STATS_H_
