/*
 * Converts between the RPSI wire form and a payload type plus a picture value held as an integer.
 * Reading accepts any whole number of picture bytes left after padding, while writing produces
 * exactly six with no padding. The feedback head, with both SSRCs, is left to the base class and
 * has to be handled before the fields behind it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool Rpsi::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommonFeedbackLength + 4) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to be a valid RPSI packet.";
    return false;
  }
  ParseCommonFeedback(packet.payload());
  const uint8_t padding_bits = packet.payload()[8];
  if (padding_bits % 8 != 0) {
    HOVT_LOG(LS_WARNING) << "Unknown rpsi packet with fractional number of bytes.";
    return false;
  }
  const size_t padding_bytes = padding_bits / 8;
  // The picture bytes start at offset 10 and at least one must remain. With a 12-byte payload, one
  // padding byte leaves one picture byte, and two are refused.
  if (padding_bytes + 10 >= size) {
    HOVT_LOG(LS_WARNING) << "Too many padding bytes in a RPSI packet.";
    return false;
  }
  payload_type_ = packet.payload()[9] & 0x7F;
  picture_id_ = 0;
  const uint8_t* const end = packet.payload() + size - padding_bytes;
  // Each byte shifts the earlier ones up, so only the last 8 bytes of a longer string remain in
  // the value.
  for (const uint8_t* p = packet.payload() + 10; p < end; ++p) {
    picture_id_ = (picture_id_ << 8) | *p;
  }
  return true;
}

bool Rpsi::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  HOVT_LOG(LS_VERBOSE) << "Rpsi::Create() picture_id_= " << picture_id_
                       << ", BlockLength()= " << BlockLength()
                       << ", pt=" << static_cast<int>(payload_type_);
  if (!CreateFeedbackHead(kPacketType, kFeedbackMessageType, packet, index, max_length, callback)) {
    return false;
  }
  packet[*index] = 0;
  packet[*index + 1] = payload_type_;
  // The highest byte goes first: i = 0 writes bits 40 to 47 and i = 5 bits 0 to 7. Bits above 47
  // are not sent.
  for (int i = 0; i < 6; ++i) {
    packet[*index + 2 + i] = static_cast<uint8_t>(picture_id_ >> (8 * (5 - i)));
  }
  *index += 8;
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
