// The delay/loss road's feedback adapter: joins transport-wide feedback with the send-time
// history into per-packet send and arrival records for the delay-based estimate, and keeps the
// transport-wide loss over 3 s and 1 s with its smoothed average and, when the switch
// `use_oxu_congestion_control` is off, the split into congestion and background loss.
//
// Thread-safe: the history has its own lock; overhead and network ids are guarded by the
// adapter lock, the observer list by a second one. Feedback comes from one caller at a time.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_TRANSPORT_FEEDBACK_ADAPTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_TRANSPORT_FEEDBACK_ADAPTER_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/loss_differentiation.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_feedback_observer_list.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_feedback_vector.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_loss_tracker.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/send_time_history.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

namespace rtcp {
class TransportFeedback;
}

class TransportFeedbackAdapter {
 public:
  static constexpr int64_t kSendTimeHistoryWindowMs = 60000;

  explicit TransportFeedbackAdapter(const mrtc::Clock* clock);

  void AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                 const PacingInfo& pacing_info);
  void OnSentPacket(uint16_t sequence_number, int64_t send_time_ms);
  void SetTransportOverhead(int transport_overhead_bytes_per_packet);
  void SetNetworkIds(uint16_t local_id, uint16_t remote_id);
  void OnTransportFeedback(const rtcp::TransportFeedback& feedback);
  std::vector<PacketFeedback> GetTransportFeedbackVector() const;
  void RegisterPacketFeedbackObserver(PacketFeedbackObserver* observer);
  void DeRegisterPacketFeedbackObserver(PacketFeedbackObserver* observer);

  // Loss over the 3 s window (kept while too few packets were reported), over 1 s, and their
  // smoothed average; the counts behind the 3 s value.
  float loss_rate() const { return loss_rate_; }
  float short_loss_rate() const { return short_loss_rate_; }
  float avg_loss_rate() const { return avg_loss_rate_; }
  int64_t lost_packets() const { return lost_packets_; }
  int64_t expected_packets() const { return expected_packets_; }
  // The loss split (only formed with `use_oxu_congestion_control` off).
  double congestion_fraction() const { return loss_differentiation_.congestion_fraction(); }
  double background_fraction() const { return loss_differentiation_.background_fraction(); }
  bool in_congestion() const { return loss_differentiation_.in_congestion(); }
  void ResetLossDifferentiation() { loss_differentiation_.Reset(); }

 private:
  const mrtc::Clock* const clock_;
  const bool send_side_bwe_with_overhead_;
  const bool use_oxu_congestion_control_;
  std::mutex lock_;
  int transport_overhead_bytes_per_packet_ = 0;
  uint16_t local_net_id_ = 0;
  uint16_t remote_net_id_ = 0;
  SendTimeHistory send_time_history_;
  PacketFeedbackVectorBuilder vector_builder_;
  std::vector<PacketFeedback> last_packet_feedback_vector_;
  PacketFeedbackObserverList observers_;
  PacketLossTracker long_loss_tracker_;
  PacketLossTracker short_loss_tracker_;
  float loss_rate_ = 0.0f;
  float short_loss_rate_ = 0.0f;
  int64_t lost_packets_ = 0;
  int64_t expected_packets_ = 0;
  float avg_loss_rate_ = 0.0f;
  LossDifferentiation loss_differentiation_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_TRANSPORT_FEEDBACK_ADAPTER_H_
