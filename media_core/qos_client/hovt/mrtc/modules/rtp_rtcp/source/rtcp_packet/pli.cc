/*
 * Reads and writes a PLI, which is a header plus the 8-byte feedback head, leaving the layout of
 * that head to the shared base code.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace rtcp {

bool Pli::Parse(const CommonHeader& packet) {
  // A longer payload is accepted and the extra bytes are ignored; on refusal the SSRCs keep their
  // old values.
  if (packet.payload_size_bytes() < kCommonFeedbackLength) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to be a valid PLI packet";
    return false;
  }
  ParseCommonFeedback(packet.payload());
  return true;
}

// 4 + 8 = 12 bytes, whatever the SSRCs are.
size_t Pli::BlockLength() const { return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength; }

bool Pli::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  if (!CreateFeedbackHead(kPacketType, kFeedbackMessageType, packet, index, max_length, callback)) {
    return false;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
