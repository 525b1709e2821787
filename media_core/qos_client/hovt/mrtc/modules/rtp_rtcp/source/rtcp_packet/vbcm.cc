/*
 * Keeps a message both as one packed 64-bit value and as the fields cut from it, filled either
 * from a received payload or from a value the caller sets. Both ways also fix the block length,
 * which Create later uses to choose between writing 32 and 64 bits after the four zero bytes.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/vbcm.h"

#include <algorithm>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {
namespace {
// 4 bytes of RTCP header, 8 of SSRCs, 4 zero bytes and 4 more for half of the value.
constexpr size_t kVbcmFixedLength = 20;
}  // namespace

bool Vbcm::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // The head of the value (payload bytes 12 to 15) is read, so all of it must be there.
  if (size < 16) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to be a valid VBCM packet.";
    return false;
  }
  ParseCommonFeedback(packet.payload());
  payload_type_ = packet.payload()[13];
  length_ = ReadU16(&packet.payload()[14]);
  uint32_t string = 0;
  const size_t available = size - 16;
  // The length field comes from the sender, so the bytes actually present cap the read.
  const size_t take = std::min<size_t>(length_, available);
  for (size_t i = 0; i < take; ++i) string = (string << 8) | packet.payload()[16 + i];
  const size_t length = std::min<size_t>(length_ & 0xFF, kMaxStringLength);
  // Rounds up to whole 32-bit words: length 0 stays at 20 bytes, 1 to 4 give 24.
  block_length_ = kVbcmFixedLength + ((length + 3) & ~static_cast<size_t>(3));
  vbcm_string_ = (static_cast<uint64_t>(ReadU32(&packet.payload()[12])) << 32) | string;
  return true;
}

void Vbcm::SetVbcmString(uint64_t vbcm_string) {
  vbcm_string_ = vbcm_string;
  // The cast drops the sequence number, which sits just above the payload type.
  payload_type_ = static_cast<uint8_t>(vbcm_string >> 48);
  length_ = static_cast<uint16_t>(vbcm_string >> 32);
  // Only the low byte counts here: 0x0105 gives 5, capped to 4, so the block is 24 bytes.
  const size_t length = std::min<size_t>(length_ & 0xFF, kMaxStringLength);
  block_length_ = kVbcmFixedLength + ((length + 3) & ~static_cast<size_t>(3));
}

bool Vbcm::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  HOVT_LOG(LS_VERBOSE) << "Vbcm::Create() vbcm_string= " << vbcm_string_
                       << ", BlockLength()= " << BlockLength();
  if (!CreateFeedbackHead(kPacketType, kFeedbackMessageType, packet, index, max_length, callback)) {
    return false;
  }
  WriteU32(packet + *index, 0);
  *index += 4;
  if (block_length_ == kVbcmFixedLength) {
    WriteU32(packet + *index, static_cast<uint32_t>(vbcm_string_));
    *index += 4;
  } else {
    WriteU64(packet + *index, vbcm_string_);
    *index += 8;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
