// Measures the bitrate of paced probe clusters from their feedback: per cluster the send and
// receive spans and sizes, and once enough of the cluster is acknowledged, the lower of the send
// and receive rates (or less, when the receive side clearly fell behind).
//
// Thread-compatible; it runs under the controller's estimation lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_PROBE_BITRATE_ESTIMATOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_PROBE_BITRATE_ESTIMATOR_H_

#include <cstdint>
#include <map>
#include <optional>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"

namespace mrtc_qos {

class RtcEventLog;

class ProbeBitrateEstimator {
 public:
  // `event_log` is not used by this build of the engine; it may be null.
  explicit ProbeBitrateEstimator(RtcEventLog* event_log = nullptr);

  // The cluster's measured bitrate once the packet completes enough of it, else -1 (also for
  // a cluster whose spans or rates are not plausible).
  int HandleProbeAndEstimateBitrate(const PacketFeedback& packet_feedback);
  // The last measured bitrate, cleared by the call.
  std::optional<int> FetchAndResetLastEstimatedBitrateBps();
  // Whether the last measured bitrate counted every probe its cluster was to have; a result
  // from the first 80 % of a cluster may still change with the rest.
  bool last_estimate_covers_cluster() const { return last_estimate_covers_cluster_; }

 private:
  struct AggregatedCluster {
    int num_probes = 0;
    int64_t first_send_ms = INT64_MAX;
    int64_t last_send_ms = INT64_MIN;
    int64_t first_receive_ms = INT64_MAX;
    int64_t last_receive_ms = INT64_MIN;
    int size_last_send = 0;
    int size_first_receive = 0;
    int size_total = 0;
  };

  void EraseOldClusters(int64_t timestamp_ms);

  std::map<int, AggregatedCluster> clusters_;
  RtcEventLog* const event_log_;
  std::optional<int> estimated_bitrate_bps_;
  bool last_estimate_covers_cluster_ = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_DELAY_BASED_PROBE_BITRATE_ESTIMATOR_H_
