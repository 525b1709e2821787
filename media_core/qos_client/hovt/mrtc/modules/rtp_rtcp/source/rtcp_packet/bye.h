// Goodbye (packet type 203): the leaving sender, its CSRCs and an optional reason.
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_BYE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_BYE_H_

#include <string>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

class Bye : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 203;
  static constexpr size_t kMaxNumberOfCsrcs = 0x1f - 1;
  static constexpr size_t kMaxReasonLength = 255;

  Bye() = default;

  // Reads a received BYE; false (logged) when the counted SSRCs or the reason do not fit.
  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // False (logged, list unchanged) for more than 30.
  bool SetCsrcs(std::vector<uint32_t> csrcs);
  // Texts longer than 255 bytes are cut at 255: the length goes into one byte.
  void SetReason(std::string reason);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::vector<uint32_t>& csrcs() const { return csrcs_; }
  const std::string& reason() const { return reason_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  std::vector<uint32_t> csrcs_;
  std::string reason_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_BYE_H_
