// Several packets written back to back as one datagram. The compound packet does not own its
// members: the caller keeps them alive until it has been built. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPOUND_PACKET_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPOUND_PACKET_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

class CompoundPacket : public RtcpPacket {
 public:
  CompoundPacket() = default;
  CompoundPacket(const CompoundPacket&) = delete;
  CompoundPacket& operator=(const CompoundPacket&) = delete;

  // Adds a member at the end; a null packet is a fatal check failure.
  void Append(RtcpPacket* packet);

  size_t BlockLength() const override;
  // Writes every member in order; false at the first that fails (members before it stay).
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  std::vector<RtcpPacket*> appended_packets_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPOUND_PACKET_H_
