// Generic NACK (transport-layer feedback, format 1): the sequence numbers of lost packets,
// packed into {pid, blp} items. A long list may be written as several NACK packets.
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"

namespace mrtc_qos {
namespace rtcp {

class Nack : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;

  Nack() = default;

  // Reads a received NACK; false (logged) below 12 payload bytes.
  bool Parse(const CommonHeader& packet);

  // Ids in the order given; each item covers its first id and the following ones at most 16
  // newer.
  void SetPacketIds(const uint16_t* nack_list, size_t length);
  void SetPacketIds(std::vector<uint16_t> nack_list);
  const std::vector<uint16_t>& packet_ids() const { return packet_ids_; }

  size_t BlockLength() const override;
  // Writes as many items as fit per packet and continues in further packets.
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  static constexpr size_t kNackItemLength = 4;
  struct PackedNack {
    uint16_t first_pid;
    uint16_t bitmask;
  };

  void Pack();
  void Unpack();

  std::vector<PackedNack> packed_;
  std::vector<uint16_t> packet_ids_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_NACK_H_
