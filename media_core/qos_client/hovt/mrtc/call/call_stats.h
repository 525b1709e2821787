// Collects the round-trip times the RTCP side reports and, once a second, hands a smoothed
// average and the recent maximum to its observers (the congestion controllers). Runs as a module
// on the module process thread. Thread-safe: one mutex, held while observers are called.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_CALL_STATS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_CALL_STATS_H_

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class CallStatsObserver {
 public:
  virtual void OnRttStats(int64_t avg_rtt_ms, int64_t max_rtt_ms) = 0;

 protected:
  virtual ~CallStatsObserver() = default;
};

class CallStats : public Module {
 public:
  static constexpr int64_t kUpdateIntervalMs = 1000;
  static constexpr int64_t kRttTimeoutMs = 1500;

  explicit CallStats(const mrtc::Clock* clock);
  // Adds the mean of the processed averages to "MRTC.Video.AverageRoundTripTimeInMilliseconds"
  // when RTTs came in for more than ten seconds.
  ~CallStats() override;

  int64_t TimeUntilNextRun() override;
  void Process() override;

  // Where RTT reports arrive; owned by this object.
  RtcpRttStats* rtcp_rtt_stats() const { return rtcp_rtt_stats_.get(); }
  void RegisterStatsObserver(CallStatsObserver* observer);
  void DeregisterStatsObserver(CallStatsObserver* observer);

  int64_t avg_rtt_ms() const;
  int64_t max_rtt_ms() const;

 private:
  class RtcpObserver;

  void ReportRtt(int64_t rtt_ms);
  int64_t LastAverageRtt() const;

  const mrtc::Clock* const clock_;
  mutable std::mutex mutex_;
  std::unique_ptr<RtcpRttStats> rtcp_rtt_stats_;
  int64_t last_process_time_;
  int64_t max_rtt_ms_;
  int64_t avg_rtt_ms_;
  int64_t sum_avg_rtt_ms_;
  int64_t num_avg_rtt_;
  int64_t time_of_first_rtt_ms_;
  // (rtt, arrival time) in arrival order.
  std::list<std::pair<int64_t, int64_t>> reports_;
  std::list<CallStatsObserver*> observers_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_CALL_STATS_H_
