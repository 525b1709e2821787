// Video back channel message (payload-specific feedback, format 7) in this system's own form:
// after the feedback head four zero bytes, then a 64-bit value packing, from the top, the
// sequence number (8 bits), the payload type (8 bits), the string length (16 bits; its low
// byte sizes the packet) and up to 4 octets of the string. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_VBCM_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_VBCM_H_

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/psfb.h"

namespace mrtc_qos {
namespace rtcp {

class Vbcm : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 7;
  // The string never holds more than 4 octets: the value has room for no more.
  static constexpr size_t kMaxStringLength = 4;

  Vbcm() = default;

  // False (logged) below 16 payload bytes, the fixed part the value's head is read from.
  bool Parse(const CommonHeader& packet);

  // Sets the value; a length above 4 counts as 4 for the packet size.
  void SetVbcmString(uint64_t vbcm_string);
  uint64_t vbcm_string() const { return vbcm_string_; }
  uint8_t payload_type() const { return payload_type_; }
  uint16_t string_length() const { return length_; }

  size_t BlockLength() const override { return block_length_; }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint64_t vbcm_string_ = 0;
  uint8_t payload_type_ = 0;
  uint16_t length_ = 0;
  size_t block_length_ = 20;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_VBCM_H_
