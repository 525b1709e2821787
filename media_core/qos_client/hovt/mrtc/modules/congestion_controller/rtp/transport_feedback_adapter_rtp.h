// Joins the BBR road's transport-wide feedback with the send records of the packets it covers:
// every registered packet enters the send-time history, every sent note stamps it, and every
// feedback becomes a per-packet list of send and arrival times (in the sender's clock) for the
// BBR network controller, with the data in flight before and after it.
//
// Thread-safe as far as the history goes; the feedback path itself is run by one caller at a
// time (the controller shell's lock), and the observer list has its own lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_TRANSPORT_FEEDBACK_ADAPTER_RTP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_TRANSPORT_FEEDBACK_ADAPTER_RTP_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/packet_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/send_side_congestion_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_feedback_observer_list.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/packet_feedback_vector.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/send_time_history_rtp.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

namespace rtcp {
class TransportFeedback;
}

class TransportFeedbackAdapterRtp {
 public:
  static constexpr int64_t kSendTimeHistoryWindowMs = 60000;

  explicit TransportFeedbackAdapterRtp(const mrtc::Clock* clock);

  void AddPacket(uint32_t ssrc, uint16_t sequence_number, size_t length,
                 const PacingInfo& pacing_info);
  // The controller's record of the send, when the history holds the packet.
  std::optional<bbr::SentPacket> ProcessSentPacket(const rtc::SentPacket& sent_packet);
  // Nothing when the feedback covers no packet the history knows.
  std::optional<bbr::TransportPacketsFeedback> ProcessTransportFeedback(
      const rtcp::TransportFeedback& feedback);
  int64_t GetOutstandingData() const;

  void SetNetworkIds(uint16_t local_id, uint16_t remote_id);
  std::vector<PacketFeedback> GetTransportFeedbackVector() const;
  void RegisterPacketFeedbackObserver(PacketFeedbackObserver* observer);
  void DeRegisterPacketFeedbackObserver(PacketFeedbackObserver* observer);
  void Reset();

 private:
  const mrtc::Clock* const clock_;
  SendTimeHistoryRtp send_time_history_;
  PacketFeedbackVectorBuilder vector_builder_;
  uint16_t local_net_id_ = 0;
  uint16_t remote_net_id_ = 0;
  std::vector<PacketFeedback> last_packet_feedback_vector_;
  PacketFeedbackObserverList observers_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_TRANSPORT_FEEDBACK_ADAPTER_RTP_H_
