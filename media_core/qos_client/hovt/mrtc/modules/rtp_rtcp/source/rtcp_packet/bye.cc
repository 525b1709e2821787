/*
 * Reads and writes BYE packets, whose payload is a list of SSRCs with the sender first, then
 * optionally a length byte and the reason text. The header's count covers the sender plus the
 * CSRCs, so the code keeps converting between that count and the size of csrcs_. BlockLength fixes
 * the padded size that Create then has to fill exactly.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"

#include <cstring>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool Bye::Parse(const CommonHeader& packet) {
  const uint8_t src_count = packet.count();
  if (packet.payload_size_bytes() < 4u * src_count) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to contain CSRCs it promise to have.";
    return false;
  }
  const uint8_t* const payload = packet.payload();
  // Bytes left over after the counted SSRCs are what marks a reason; no flag announces it.
  const bool has_reason = packet.payload_size_bytes() > 4u * src_count;
  uint8_t reason_length = 0;
  if (has_reason) {
    reason_length = payload[4u * src_count];
    // The length byte takes one of the remaining bytes, hence >=: with 4 bytes left the text can
    // be at most 3 long. Fields are assigned only after this check, so a rejected packet leaves
    // the object as it was.
    if (reason_length >= packet.payload_size_bytes() - 4u * src_count) {
      HOVT_LOG(LS_WARNING) << "Invalid reason length: " << static_cast<int>(reason_length);
      return false;
    }
  }
  // A count of zero is accepted and needs its own branch, because src_count - 1 would otherwise
  // become a huge resize.
  if (src_count == 0) {
    sender_ssrc_ = 0;
    csrcs_.clear();
  } else {
    sender_ssrc_ = ReadU32(payload);
    csrcs_.resize(src_count - 1);
    for (size_t i = 1; i < src_count; ++i) csrcs_[i - 1] = ReadU32(&payload[4 * i]);
  }
  if (has_reason) {
    reason_.assign(reinterpret_cast<const char*>(&payload[4u * src_count + 1]), reason_length);
  } else {
    reason_.clear();
  }
  return true;
}

bool Bye::SetCsrcs(std::vector<uint32_t> csrcs) {
  if (csrcs.size() > kMaxNumberOfCsrcs) {
    HOVT_LOG(LS_WARNING) << "Too many CSRCs for Bye packet.";
    return false;
  }
  csrcs_ = std::move(csrcs);
  return true;
}

void Bye::SetReason(std::string reason) {
  if (reason.size() > kMaxReasonLength) reason.resize(kMaxReasonLength);
  reason_ = std::move(reason);
}

size_t Bye::BlockLength() const {
  const size_t src_count = 1 + csrcs_.size();
  // Length byte plus text, rounded up to whole words: 3 characters take 1 word, 4 characters take
  // 2.
  const size_t reason_size_in_32bits = reason_.empty() ? 0 : (reason_.size() / 4 + 1);
  return CommonHeader::kHeaderSizeBytes + 4 * (src_count + reason_size_in_32bits);
}

bool Bye::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  // Taken before CreateHeader moves the index, since BlockLength includes the header.
  const size_t index_end = *index + BlockLength();
  CreateHeader(1 + csrcs_.size(), kPacketType, HeaderLength(), packet, index);
  WriteU32(&packet[*index], sender_ssrc_);
  *index += 4;
  for (uint32_t csrc : csrcs_) {
    WriteU32(&packet[*index], csrc);
    *index += 4;
  }
  if (!reason_.empty()) {
    packet[*index] = static_cast<uint8_t>(reason_.size());
    ++*index;
    memcpy(&packet[*index], reason_.data(), reason_.size());
    *index += reason_.size();
    // Zeroes the bytes up to the word boundary, so no old buffer contents are sent; a 4-character
    // reason gets 3 of them.
    memset(&packet[*index], 0, index_end - *index);
    *index = index_end;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
