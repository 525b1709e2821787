// Reference picture selection indication (payload-specific feedback, format 3) in this
// system's fixed 20-byte form: after the feedback head a zero byte, the payload type and the
// low 48 bits of the picture value, whole bytes, big-endian.
//
// The picture value: with bit 47 set it is a recovery request (PPS id in bits 32-39, IDR
// number in bits 16-31, the last corrupted frame number or all ones in bits 0-15); with bit 47
// clear an indication (IDR number in bits 16-31, PPS id in bits 8-15). Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RPSI_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RPSI_H_

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/psfb.h"

namespace mrtc_qos {
namespace rtcp {

class Rpsi : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 3;
  static constexpr size_t kLength = 20;

  Rpsi() = default;

  // Reads a received RPSI; false (logged) below 12 payload bytes, for a bit string that is not
  // whole bytes or padding that leaves no bit string.
  bool Parse(const CommonHeader& packet);

  void SetPayloadType(uint8_t payload) { payload_type_ = payload & 0x7F; }
  void SetPictureId(uint64_t picture_id) { picture_id_ = picture_id; }
  uint8_t payload_type() const { return payload_type_; }
  uint64_t picture_id() const { return picture_id_; }

  size_t BlockLength() const override { return kLength; }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint8_t payload_type_ = 0;
  uint64_t picture_id_ = 0;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RPSI_H_
