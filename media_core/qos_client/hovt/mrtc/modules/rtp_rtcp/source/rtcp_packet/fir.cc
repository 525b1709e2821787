/*
 * Reads and writes a full intra request: the two feedback SSRCs followed by 8-byte entries. Parse
 * checks the size before it touches the object, then replaces the entry list. Create writes the
 * same layout, and BlockLength must count the same bytes that Create writes.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool Fir::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kCommonFeedbackLength + kFciLength) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to be a valid FIR packet.";
    return false;
  }
  // A payload of 28 bytes leaves 20 after the SSRCs, two entries and a half, and is refused rather
  // than cut down to two.
  if ((size - kCommonFeedbackLength) % kFciLength != 0) {
    HOVT_LOG(LS_WARNING) << "Invalid size for a valid FIR packet.";
    return false;
  }
  ParseCommonFeedback(packet.payload());
  const size_t count = (size - kCommonFeedbackLength) / kFciLength;
  // Entries from an earlier Parse or AddRequestTo do not survive: the list gets the new size and
  // the loop overwrites both fields of each entry.
  items_.resize(count);
  const uint8_t* next_fci = packet.payload() + kCommonFeedbackLength;
  for (Request& request : items_) {
    request.ssrc = ReadU32(next_fci);
    request.seq_nr = next_fci[4];
    next_fci += kFciLength;
  }
  return true;
}

size_t Fir::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength + kFciLength * items_.size();
}

bool Fir::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), packet, index);
  // The media SSRC of a FIR is always 0; the entries name the senders.
  WriteU32(packet + *index, sender_ssrc_);
  WriteU32(packet + *index + 4, 0);
  *index += kCommonFeedbackLength;
  for (const Request& request : items_) {
    WriteU32(packet + *index, request.ssrc);
    packet[*index + 4] = request.seq_nr;
    // The last three bytes of an entry are reserved: sent as 0 and not read by Parse.
    packet[*index + 5] = 0;
    packet[*index + 6] = 0;
    packet[*index + 7] = 0;
    *index += kFciLength;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
