/*
 * Collects feedback for probe packets into one aggregate per cluster id and turns a sufficiently
 * complete cluster into a bitrate. A packet first expires stale clusters, then widens its own
 * cluster's send and receive spans, and is then tested against the minimums it carries. Later
 * packets of the same cluster measure again over the larger sample and overwrite the stored
 * estimate. That estimate stays until FetchAndResetLastEstimatedBitrateBps takes it, so a refused
 * measurement in between does not clear it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/probe_bitrate_estimator.h"

#include <algorithm>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {
// Enough of a cluster must be acknowledged: 80 % of its probes and of its bytes.
constexpr int kMinReceivedProbesPercent = 80;
constexpr int kMinReceivedBytesPercent = 80;
// Receiving at more than twice the send rate is treated as a bad measurement and not as capacity.
constexpr float kMaxValidRatio = 2.0f;
// When the receive rate is clearly below the send rate, the link is saturated and the receive
// rate is the capacity; a little below it, to leave room.
constexpr float kMinRatioForUnsaturatedLink = 0.9f;
constexpr float kTargetUtilizationFraction = 0.95f;
constexpr int kMaxClusterHistoryMs = 1000;
constexpr int kMaxProbeIntervalMs = 1000;
}  // namespace

ProbeBitrateEstimator::ProbeBitrateEstimator(RtcEventLog* event_log) : event_log_(event_log) {}

int ProbeBitrateEstimator::HandleProbeAndEstimateBitrate(const PacketFeedback& packet_feedback) {
  const int cluster_id = packet_feedback.pacing_info.probe_cluster_id;
  // Runs before the lookup and covers this packet's own cluster too: a probe arriving at 1500
  // drops aggregates last received before 500, and its cluster then starts again from zero.
  EraseOldClusters(packet_feedback.arrival_time_ms - kMaxClusterHistoryMs);

  const int payload_size_bits = static_cast<int>(packet_feedback.payload_size * 8);
  // operator[] creates a missing cluster with its spans at the INT64 extremes, so the first packet
  // sets both ends of both spans. The pointer stays valid because nothing is erased after this.
  AggregatedCluster* cluster = &clusters_[cluster_id];
  if (packet_feedback.send_time_ms < cluster->first_send_ms) {
    cluster->first_send_ms = packet_feedback.send_time_ms;
  }
  if (packet_feedback.send_time_ms > cluster->last_send_ms) {
    cluster->last_send_ms = packet_feedback.send_time_ms;
    cluster->size_last_send = payload_size_bits;
  }
  if (packet_feedback.arrival_time_ms < cluster->first_receive_ms) {
    cluster->first_receive_ms = packet_feedback.arrival_time_ms;
    cluster->size_first_receive = payload_size_bits;
  }
  if (packet_feedback.arrival_time_ms > cluster->last_receive_ms) {
    cluster->last_receive_ms = packet_feedback.arrival_time_ms;
  }
  cluster->size_total += payload_size_bits;
  cluster->num_probes += 1;

  // With 5 probes and 5000 bytes asked for, 4 probes and 4000 bytes (32000 bits) are enough. The
  // division truncates, so 3 probes asked for need 2.
  const int min_probes = packet_feedback.pacing_info.min_probes * kMinReceivedProbesPercent / 100;
  const int min_bytes = packet_feedback.pacing_info.min_bytes * kMinReceivedBytesPercent / 100;
  if (cluster->num_probes < min_probes || cluster->size_total < min_bytes * 8) return -1;

  const float send_interval_ms = static_cast<float>(cluster->last_send_ms - cluster->first_send_ms);
  const float receive_interval_ms =
      static_cast<float>(cluster->last_receive_ms - cluster->first_receive_ms);
  if (send_interval_ms <= 0 || send_interval_ms > kMaxProbeIntervalMs || receive_interval_ms <= 0 ||
      receive_interval_ms > kMaxProbeIntervalMs) {
    HOVT_LOG(LS_INFO) << "Probing unsuccessful, invalid send/receive interval"
                      << " [cluster id: " << cluster_id << "] [send interval: " << send_interval_ms
                      << " ms]"
                      << " [receive interval: " << receive_interval_ms << " ms]";
    return -1;
  }
  // The last packet sent and the first received do not belong to the spans they end.
  const float send_size = static_cast<float>(cluster->size_total - cluster->size_last_send);
  // Bits per ms times 1000 is bits per second: four 8000-bit probes sent 10 ms apart leave 24000
  // bits over 30 ms, or 800000 bps.
  const float send_bps = send_size / send_interval_ms * 1000;
  const float receive_size = static_cast<float>(cluster->size_total - cluster->size_first_receive);
  const float receive_bps = receive_size / receive_interval_ms * 1000;
  const float ratio = receive_bps / send_bps;
  if (ratio > kMaxValidRatio) {
    HOVT_LOG(LS_INFO) << "Probing unsuccessful, receive/send ratio too high"
                      << " [cluster id: " << cluster_id << "] [send: " << send_size << " bytes / "
                      << send_interval_ms << " ms = " << send_bps / 1000 << " kb/s]"
                      << " [receive: " << receive_size << " bytes / " << receive_interval_ms
                      << " ms = " << receive_bps / 1000 << " kb/s]"
                      << " [ratio: " << receive_bps / 1000 << " / " << send_bps / 1000 << " = "
                      << ratio << " > kMaxValidRatio (" << kMaxValidRatio << ")]";
    return -1;
  }
  HOVT_LOG(LS_INFO) << "Probing successful"
                    << " [cluster id: " << cluster_id << "] [send: " << send_size << " bytes / "
                    << send_interval_ms << " ms = " << send_bps / 1000 << " kb/s]"
                    << " [receive: " << receive_size << " bytes / " << receive_interval_ms
                    << " ms = " << receive_bps / 1000 << " kb/s]";
  float result = std::min(send_bps, receive_bps);
  // Sent at 800000 and received at 640000 is a ratio of 0.8, below 0.9, so the result is 0.95 x
  // 640000 = 608000.
  if (receive_bps < kMinRatioForUnsaturatedLink * send_bps) {
    result = kTargetUtilizationFraction * receive_bps;
  }
  estimated_bitrate_bps_ = static_cast<int>(result);
  last_estimate_covers_cluster_ = cluster->num_probes >= packet_feedback.pacing_info.min_probes;
  return *estimated_bitrate_bps_;
}

std::optional<int> ProbeBitrateEstimator::FetchAndResetLastEstimatedBitrateBps() {
  std::optional<int> estimated = estimated_bitrate_bps_;
  estimated_bitrate_bps_.reset();
  return estimated;
}

void ProbeBitrateEstimator::EraseOldClusters(int64_t timestamp_ms) {
  for (auto it = clusters_.begin(); it != clusters_.end();) {
    if (it->second.last_receive_ms < timestamp_ms) {
      it = clusters_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace mrtc_qos
