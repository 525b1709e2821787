// Application-defined packet (packet type 204): a five-bit subtype, the sender SSRC, a
// four-character name and data in whole 32-bit words. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_APP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_APP_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

class App : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 204;
  // The raw pass-through subtype: only the name is meaningful.
  static constexpr uint8_t kRawSubType = 13;

  App() = default;

  // Reads a received APP packet: false (logged) below 8 payload bytes or for a payload that is
  // not whole words, except subtype 13, of which only the name is read.
  bool Parse(const CommonHeader& packet);

  void SetSubType(uint8_t subtype) { sub_type_ = subtype & 0x1f; }
  void SetSsrc(uint32_t ssrc) { ssrc_ = ssrc; }
  void SetName(uint32_t name) { name_ = name; }
  // The data must be whole 32-bit words (padding is the caller's choice of bytes).
  void SetData(const uint8_t* data, size_t data_length);

  uint8_t sub_type() const { return sub_type_; }
  uint32_t ssrc() const { return ssrc_; }
  uint32_t name() const { return name_; }
  const std::vector<uint8_t>& data() const { return data_; }

  size_t BlockLength() const override { return 12 + data_.size(); }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint8_t sub_type_ = 0;
  uint32_t ssrc_ = 0;
  uint32_t name_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_APP_H_
