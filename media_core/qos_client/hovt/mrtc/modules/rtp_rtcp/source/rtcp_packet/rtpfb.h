// The heads of the two feedback families: transport-layer (packet type 205) and
// payload-specific (206) feedback both start their payload with the sender SSRC and the media
// SSRC. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTPFB_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTPFB_H_

#include <cstddef>
#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

// What Rtpfb and Psfb share; not a packet on its own.
class FeedbackHead : public RtcpPacket {
 public:
  static constexpr size_t kCommonFeedbackLength = 8;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetMediaSsrc(uint32_t ssrc) { media_ssrc_ = ssrc; }
  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint32_t media_ssrc() const { return media_ssrc_; }

 protected:
  // Reads the two SSRCs from the first 8 payload bytes, which the caller has checked exist.
  void ParseCommonFeedback(const uint8_t* payload);
  // Writes them into 8 bytes at buffer.
  void CreateCommonFeedback(uint8_t* buffer) const;
  // Makes room for the packet, then writes its header and the two SSRCs; false when the packet
  // does not fit (as RtcpPacket::Create).
  bool CreateFeedbackHead(uint8_t packet_type, uint8_t fmt, uint8_t* packet, size_t* index,
                          size_t max_length, PacketReadyCallback* callback) const;

  uint32_t sender_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
};

class Rtpfb : public FeedbackHead {
 public:
  static constexpr uint8_t kPacketType = 205;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTPFB_H_
