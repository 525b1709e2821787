/*
 * Paces packets at the bitrate of the front cluster in a queue of probes. AddCluster queues one
 * and OnPacketQueued activates probing once a large enough packet is there. The caller then asks
 * MsUntilNextProbe when to send and reports each probe to OnProbeSent, which schedules the next
 * and drops a finished cluster. There is no lock here, so calls must be serialised by the caller.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/bitrate_prober.h"

#include <algorithm>

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

BitrateProber::BitrateProber(RtcEventLog* /*event_log*/)
    : probing_state_(ProbingState::kInactive), next_probe_time_ms_(-1), next_cluster_id_(0) {
  SetEnabled(true);
}

void BitrateProber::SetEnabled(bool enable) {
  if (!enable) {
    probing_state_ = ProbingState::kDisabled;
    HOVT_LOG(LS_WARNING) << "BWE probing disabled";
  } else if (probing_state_ == ProbingState::kDisabled) {
    probing_state_ = ProbingState::kInactive;
    HOVT_LOG(LS_INFO) << "BWE probing enabled";
  }
}

void BitrateProber::OnPacketQueued(size_t packet_size) {
  // The smaller bound wins, so slow clusters can start on small packets: at 400000 bit/s, 100
  // bytes are enough.
  if (probing_state_ == ProbingState::kInactive && !clusters_.empty() &&
      packet_size >= std::min(RecommendedProbeBytes(), kMinProbePacketSize)) {
    // A negative time makes MsUntilNextProbe return 0, so the first probe goes out at once.
    next_probe_time_ms_ = -1;
    probing_state_ = ProbingState::kActive;
  }
}

void BitrateProber::AddCluster(int bitrate_bps, int64_t now_ms) {
  if (bitrate_bps <= 0) return;
  while (!clusters_.empty() &&
         now_ms - clusters_.front().time_created_ms > kProbeClusterTimeoutMs) {
    clusters_.pop_front();
  }
  ProbeCluster cluster;
  cluster.pace_info.send_bitrate_bps = bitrate_bps;
  cluster.pace_info.probe_cluster_id = next_cluster_id_++;
  cluster.pace_info.min_probes = kMinProbePacketsSent;
  // Bytes that fill the minimum duration at this bitrate, 125 per millisecond at 1000000 bit/s.
  // The product is taken in 64 bits because it can exceed an int.
  cluster.pace_info.min_bytes =
      static_cast<int>(static_cast<int64_t>(bitrate_bps) * kMinProbeDurationMs / 8000);
  cluster.time_created_ms = now_ms;
  clusters_.push_back(cluster);
  HOVT_LOG(LS_WARNING) << "Probe cluster (bitrate:min bytes:min packets): (" << bitrate_bps << ":"
                       << cluster.pace_info.min_bytes << ":" << cluster.pace_info.min_probes << ")";
  if (probing_state_ != ProbingState::kActive) probing_state_ = ProbingState::kInactive;
}

int BitrateProber::MsUntilNextProbe(int64_t now_ms) {
  if (probing_state_ != ProbingState::kActive || clusters_.empty()) return -1;
  if (next_probe_time_ms_ < 0) return 0;
  const int64_t time_until_probe_ms = next_probe_time_ms_ - now_ms;
  // A probe this late would no longer be sent at the cluster's bitrate, so the clusters start over
  // and wait for the next queued packet.
  if (time_until_probe_ms < -kMaxProbeDelayMs) {
    RecreateClusters(now_ms);
    return -1;
  }
  return static_cast<int>(std::max<int64_t>(time_until_probe_ms, 0));
}

PacingInfo BitrateProber::CurrentPacingInfo() const {
  return clusters_.empty() ? PacingInfo() : clusters_.front().pace_info;
}

size_t BitrateProber::RecommendedProbeBytes() const {
  if (clusters_.empty()) return 0;
  // The bytes of 2 ms at the probe bitrate: 250 at 1000000 bit/s.
  return static_cast<size_t>(clusters_.front().pace_info.send_bitrate_bps / 4000);
}

void BitrateProber::OnProbeSent(int64_t now_ms, size_t bytes) {
  if (clusters_.empty()) return;
  ProbeCluster& cluster = clusters_.front();
  if (cluster.sent_probes == 0) cluster.time_started_ms = now_ms;
  cluster.sent_bytes += static_cast<int>(bytes);
  cluster.sent_probes += 1;
  // Must precede pop_front, which would leave the reference dangling.
  next_probe_time_ms_ = NextProbeTimeMs(cluster);
  if (cluster.sent_bytes >= cluster.pace_info.min_bytes &&
      cluster.sent_probes >= cluster.pace_info.min_probes) {
    clusters_.pop_front();
  }
  if (clusters_.empty()) probing_state_ = ProbingState::kSuspended;
}

int64_t BitrateProber::NextProbeTimeMs(const ProbeCluster& cluster) const {
  RTC_CHECK_GT(cluster.pace_info.send_bitrate_bps, 0);
  RTC_CHECK_GE(cluster.time_started_ms, 0);
  const int64_t bitrate = cluster.pace_info.send_bitrate_bps;
  // Counted from the first probe over all bytes sent, so one late probe does not shift the later
  // ones. Rounded to the nearest millisecond: 1000 bytes at 900000 bit/s take 8.9 ms, giving 9.
  return cluster.time_started_ms +
         (static_cast<int64_t>(cluster.sent_bytes) * 8000 + bitrate / 2) / bitrate;
}

void BitrateProber::RecreateClusters(int64_t now_ms) {
  std::deque<ProbeCluster> old;
  // AddCluster appends to clusters_, so the old entries are moved out before the loop.
  old.swap(clusters_);
  for (const ProbeCluster& cluster : old) {
    if (cluster.retries < kMaxRetryAttempts) {
      AddCluster(cluster.pace_info.send_bitrate_bps, now_ms);
      // back() is the cluster just added: old bitrates were positive, so AddCluster does not
      // return early. It has a new id and zero progress; only the retry count carries over, which
      // bounds the restarts.
      clusters_.back().retries = cluster.retries + 1;
    }
  }
  probing_state_ = ProbingState::kInactive;
}

}  // namespace mrtc_qos
