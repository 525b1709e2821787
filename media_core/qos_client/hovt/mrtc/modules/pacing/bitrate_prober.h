// Schedules bandwidth probes for the pacer: a controller asks for a probe at a bitrate, and the
// pacer then sends bursts of real packets or padding, tagged with the cluster's PacingInfo, at
// that bitrate until the cluster has its probes and bytes. Thread-compatible (the pacer's lock).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_BITRATE_PROBER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_BITRATE_PROBER_H_

#include <cstddef>
#include <cstdint>
#include <deque>

#include "media_core/qos_client/hovt/mrtc/modules/pacing/pacing_info.h"

namespace mrtc_qos {

class RtcEventLog;

class BitrateProber {
 public:
  enum class ProbingState { kDisabled = 0, kInactive = 1, kActive = 2, kSuspended = 3 };

  static constexpr int64_t kProbeClusterTimeoutMs = 5000;
  static constexpr int kMinProbePacketsSent = 5;
  static constexpr int kMinProbeDurationMs = 15;
  static constexpr size_t kMinProbePacketSize = 200;
  static constexpr int kMaxProbeDelayMs = 3;
  static constexpr int kMaxRetryAttempts = 3;

  // The event log is not used by the prober itself; it may be null.
  explicit BitrateProber(RtcEventLog* event_log = nullptr);

  void SetEnabled(bool enable);
  bool IsProbing() const { return probing_state_ == ProbingState::kActive; }
  ProbingState state() const { return probing_state_; }
  // A packet of `packet_size` was queued: an inactive prober with clusters starts.
  void OnPacketQueued(size_t packet_size);
  // Creates no cluster for a bitrate of 0 or less.
  void AddCluster(int bitrate_bps, int64_t now_ms);
  // -1 when nothing is due; a probe more than 3 ms late re-creates the clusters (and -1).
  int MsUntilNextProbe(int64_t now_ms);
  PacingInfo CurrentPacingInfo() const;
  // 2 ms of data at the front cluster's bitrate.
  size_t RecommendedProbeBytes() const;
  void OnProbeSent(int64_t now_ms, size_t bytes);
  size_t cluster_count() const { return clusters_.size(); }

 private:
  struct ProbeCluster {
    PacingInfo pace_info;
    int sent_probes = 0;
    int sent_bytes = 0;
    int64_t time_created_ms = -1;
    int64_t time_started_ms = -1;
    int retries = 0;
  };

  int64_t NextProbeTimeMs(const ProbeCluster& cluster) const;
  void RecreateClusters(int64_t now_ms);

  ProbingState probing_state_;
  std::deque<ProbeCluster> clusters_;
  int64_t next_probe_time_ms_;
  int next_cluster_id_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_BITRATE_PROBER_H_
