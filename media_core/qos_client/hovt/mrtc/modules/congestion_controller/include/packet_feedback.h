// The send and arrival record of one packet with a transport-wide sequence number, as the
// feedback adapters keep it between registration and feedback, and the observers that watch
// packets being registered and feedback vectors being formed.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_INCLUDE_PACKET_FEEDBACK_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_INCLUDE_PACKET_FEEDBACK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/pacing/pacing_info.h"

namespace mrtc_qos {

struct PacketFeedback {
  static constexpr int64_t kNotReceived = -1;
  static constexpr int64_t kNoSendTime = -1;

  PacketFeedback() = default;
  PacketFeedback(int64_t creation_time_ms, uint16_t sequence_number, size_t payload_size,
                 uint16_t local_net_id, uint16_t remote_net_id, const PacingInfo& pacing_info)
      : creation_time_ms(creation_time_ms),
        sequence_number(sequence_number),
        payload_size(payload_size),
        local_net_id(local_net_id),
        remote_net_id(remote_net_id),
        pacing_info(pacing_info) {}

  // -1 when unknown.
  int64_t creation_time_ms = -1;
  int64_t arrival_time_ms = kNotReceived;
  int64_t send_time_ms = kNoSendTime;
  uint16_t sequence_number = 0;
  int64_t long_sequence_number = 0;
  size_t payload_size = 0;
  // Bytes that were in flight beside this packet when it left (0 unless the history attached
  // some).
  size_t unacknowledged_data = 0;
  uint16_t local_net_id = 0;
  uint16_t remote_net_id = 0;
  // The stream the packet belongs to (0 when the registration did not name one).
  uint32_t ssrc = 0;
  PacingInfo pacing_info;
};

// Told of every registered packet and every feedback vector, in registration order.
class PacketFeedbackObserver {
 public:
  virtual ~PacketFeedbackObserver() = default;
  virtual void OnPacketAdded(uint32_t ssrc, uint16_t sequence_number) = 0;
  virtual void OnPacketFeedbackVector(
      const std::vector<PacketFeedback>& packet_feedback_vector) = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_INCLUDE_PACKET_FEEDBACK_H_
