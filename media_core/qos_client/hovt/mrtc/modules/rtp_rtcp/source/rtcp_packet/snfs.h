// SNFS: this system's own payload-specific feedback message (format 16) with a TLV body
// (snfs_tlv.h). The server's requests carry a subscriber-side bitmask, a small level and a
// screen-weak value; the publisher answers each with an acknowledgement of the same message id.
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_H_

#include <string>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/psfb.h"

namespace mrtc_qos {
namespace rtcp {

class Snfs : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 16;
  static constexpr uint8_t kKindRequest = 0;
  static constexpr uint8_t kKindAck = 3;
  static constexpr uint8_t kKindRequestAlt = 4;

  Snfs() = default;

  // Reads a received request: false below 16 payload bytes (logged), for a kind other than 0
  // or 4 (silently) and when none of tags 2, 3 and 4 is present (logged).
  bool Parse(const CommonHeader& packet);

  void SetBitmask(uint8_t bitmask) {
    bitmask_ = bitmask;
    has_bitmask_ = true;
  }
  void SetAckValue(uint32_t value) {
    ack_value_ = value;
    has_ack_value_ = true;
  }
  // Cut to 65535 bytes, what a TLV can carry.
  void SetText(std::string text);
  void SetMsgId(uint16_t msg_id) { msg_id_ = msg_id; }
  void SetKind(uint8_t kind) { kind_ = kind & 0x0F; }

  bool has_bitmask() const { return has_bitmask_; }
  uint8_t bitmask() const { return bitmask_; }
  bool has_small_level() const { return has_small_level_; }
  uint8_t small_level() const { return small_level_; }
  bool has_screen_weak() const { return has_screen_weak_; }
  uint8_t screen_weak() const { return screen_weak_; }
  bool has_ack_value() const { return has_ack_value_; }
  uint32_t ack_value() const { return ack_value_; }
  const std::string& text() const { return text_; }
  uint16_t msg_id() const { return msg_id_; }
  uint8_t kind() const { return kind_; }

  // The unpadded size rounded up to a multiple of 4.
  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  size_t UnpaddedSize() const;

  uint8_t bitmask_ = 0;
  bool has_bitmask_ = false;
  uint8_t small_level_ = 0;
  bool has_small_level_ = false;
  uint8_t screen_weak_ = 0;
  bool has_screen_weak_ = false;
  uint32_t ack_value_ = 0;
  bool has_ack_value_ = false;
  std::string text_;
  uint16_t msg_id_ = 0;
  uint8_t kind_ = kKindRequest;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_H_
