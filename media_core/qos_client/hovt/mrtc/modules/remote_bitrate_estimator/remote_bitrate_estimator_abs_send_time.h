// The receive-side estimator for streams that carry the absolute-send-time extension: all SSRCs
// share one grouping, Kalman filter and detector; paced probe clusters at the start are measured
// directly; the rate comes from AIMD rate control and goes to the observer (REMB).
//
// Thread-safe: one lock guards the state; the observer is called after it is released and must
// not call back into the estimator.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_ABS_SEND_TIME_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_ABS_SEND_TIME_H_

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/rtc_base/rate_statistics.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/aimd_rate_control.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/inter_arrival.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_detector.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/overuse_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RemoteBitrateObserver;

struct Probe {
  Probe(int64_t send_time_ms, int64_t recv_time_ms, size_t payload_size)
      : send_time_ms(send_time_ms), recv_time_ms(recv_time_ms), payload_size(payload_size) {}
  int64_t send_time_ms;
  int64_t recv_time_ms;
  size_t payload_size;
};

struct Cluster {
  int GetSendBitrateBps() const;
  int GetRecvBitrateBps() const;

  float send_mean_ms = 0.0f;
  float recv_mean_ms = 0.0f;
  size_t mean_size = 0;
  int count = 0;
  int num_above_min_delta = 0;
};

class RemoteBitrateEstimatorAbsSendTime : public RemoteBitrateEstimator {
 public:
  // Both must outlive the estimator; `observer` may be null.
  RemoteBitrateEstimatorAbsSendTime(RemoteBitrateObserver* observer, const mrtc::Clock* clock);
  ~RemoteBitrateEstimatorAbsSendTime() override;

  void OnRttUpdated(int64_t avg_rtt_ms) override;
  void IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                      const RTPHeader& header) override;
  void RemoveStream(uint32_t ssrc) override;
  bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const override;
  void SetMinBitrate(int min_bitrate_bps) override;
  void Process() override {}
  int64_t TimeUntilNextProcess() override { return 1000; }

  static constexpr int kMaxProbePackets = 15;
  static constexpr int64_t kStreamTimeOutMs = 2000;
  static constexpr int kMinClusterSize = 4;
  static constexpr int64_t kInitialProbingIntervalMs = 2000;
  static constexpr size_t kMinProbePacketSize = 200;

 private:
  enum class ProbeResult { kBitrateUpdated, kNoUpdate };

  void IncomingPacketInfo(int64_t arrival_time_ms, uint32_t send_time_24bits, size_t payload_size,
                          uint32_t ssrc);
  void ComputeClusters(std::list<Cluster>* clusters) const;
  const Cluster* FindBestProbe(const std::list<Cluster>& clusters) const;
  ProbeResult ProcessClusters(int64_t now_ms);
  bool IsBitrateImproving(int probe_bitrate_bps) const;
  void TimeoutStreams(int64_t now_ms);

  const mrtc::Clock* const clock_;
  RemoteBitrateObserver* const observer_;
  std::unique_ptr<InterArrival> inter_arrival_;
  std::unique_ptr<OveruseEstimator> estimator_;
  OveruseDetector detector_;
  rtc::RateStatistics incoming_bitrate_;
  bool incoming_bitrate_initialized_;
  std::list<Probe> probes_;
  int64_t total_probes_received_;
  int64_t first_packet_time_ms_;
  int64_t last_update_ms_;
  bool uma_recorded_;

  rtc::CriticalSection crit_;
  std::map<uint32_t, int64_t> ssrcs_;
  AimdRateControl remote_rate_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_ABS_SEND_TIME_H_
