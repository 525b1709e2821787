// The receive-side estimator for streams without the absolute-send-time extension: each SSRC
// has its own grouping (RTP timestamp plus transmission-time offset), Kalman filter and
// detector; the worst verdict of all streams drives one AIMD rate control, whose estimate goes
// to the observer (REMB).
//
// Thread-safe: one lock guards the state. The observer is called under it (from the packet path
// and from Process), so it must not call back into the estimator.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_SINGLE_STREAM_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_SINGLE_STREAM_H_

#include <map>
#include <memory>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/rtc_base/rate_statistics.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/aimd_rate_control.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RemoteBitrateObserver;

class RemoteBitrateEstimatorSingleStream : public RemoteBitrateEstimator {
 public:
  // Both must outlive the estimator; `observer` may be null.
  RemoteBitrateEstimatorSingleStream(RemoteBitrateObserver* observer, const mrtc::Clock* clock);
  ~RemoteBitrateEstimatorSingleStream() override;

  void OnRttUpdated(int64_t avg_rtt_ms) override;
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                      const RTPHeader& header) override;
  void RemoveStream(uint32_t ssrc) override;
  bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const override;
  void SetMinBitrate(int min_bitrate_bps) override;
  void Process() override;
  int64_t TimeUntilNextProcess() override;

  static constexpr int64_t kStreamTimeOutMs = 2000;

 private:
  struct Detector;

  // Requires crit_.
  void UpdateEstimate(int64_t now_ms);
  std::vector<uint32_t> GetSsrcs() const;

  const mrtc::Clock* const clock_;
  std::map<uint32_t, std::unique_ptr<Detector>> overuse_detectors_;
  rtc::RateStatistics incoming_bitrate_;
  uint32_t last_valid_incoming_bitrate_;
  std::unique_ptr<AimdRateControl> remote_rate_;
  RemoteBitrateObserver* const observer_;
  rtc::CriticalSection crit_;
  int64_t last_process_time_;
  int64_t process_interval_ms_;
  bool uma_recorded_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_SINGLE_STREAM_H_
