// Decides when the pacer sends probe clusters: exponential probing at the start (3x and 6x the
// start bitrate), probing further while the results keep rising, a probe at a raised maximum
// mid-call, a probe after a large drop while the sender is application-limited, and, when
// enabled, periodic probing in that state.
//
// Thread-safe: one lock guards the state; the pacer is called under it.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_PROBE_CONTROLLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_PROBE_CONTROLLER_H_

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "media_core/common/base/critical_section.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/send_side_congestion_controller.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

// What the probe controller needs of the pacer; the controller that owns both adapts its pacer.
class ProbePacer {
 public:
  virtual void CreateProbeCluster(int bitrate_bps) = 0;
  // Present while the sender is application-limited: when that began.
  virtual std::optional<int64_t> GetApplicationLimitedRegionStartTime() const = 0;

 protected:
  virtual ~ProbePacer() = default;
};

class ProbeController {
 public:
  enum class State { kInit = 0, kWaitingForProbingResult = 1, kProbingComplete = 2 };

  static constexpr int64_t kDefaultMaxProbingBitrateBps = 5000000;
  static constexpr int64_t kMaxWaitingTimeForProbingResultMs = 1000;
  static constexpr int64_t kAlrPeriodicProbingIntervalMs = 5000;
  static constexpr int64_t kBitrateDropTimeoutMs = 5000;

  // Both must outlive the controller.
  ProbeController(ProbePacer* pacer, const mrtc::Clock* clock);

  void SetBitrates(int64_t min_bitrate_bps, int64_t start_bitrate_bps, int64_t max_bitrate_bps);
  void OnNetworkStateChanged(NetworkState state);
  void SetEstimatedBitrate(int64_t bitrate_bps);
  void EnablePeriodicAlrProbing(bool enable);
  // One probe at `bitrate_bps` (and further ones while the link takes it), unless a probe is
  // already waiting for its result.
  void ProbeAt(int64_t bitrate_bps);
  void Reset();
  void Process();

  State state() const;

 private:
  // Require crit_.
  void InitiateExponentialProbing();
  void InitiateProbing(int64_t now_ms, std::initializer_list<int64_t> bitrates_to_probe,
                       bool probe_further);

  rtc::CriticalSection crit_;
  ProbePacer* const pacer_;
  const mrtc::Clock* const clock_;
  NetworkState network_state_;
  State state_;
  int64_t min_bitrate_to_probe_further_bps_;
  int64_t time_last_probing_initiated_ms_;
  int64_t estimated_bitrate_bps_;
  int64_t start_bitrate_bps_;
  int64_t max_bitrate_bps_;
  int64_t last_bwe_drop_probing_time_ms_;
  bool enable_periodic_alr_probing_;
  bool mid_call_probing_waiting_for_result_;
  int64_t mid_call_probing_bitrate_bps_;
  int64_t mid_call_probing_success_threshold_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_PROBE_CONTROLLER_H_
