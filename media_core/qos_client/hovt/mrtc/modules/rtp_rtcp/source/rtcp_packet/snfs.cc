/*
 * Reads SNFS requests and writes SNFS messages, with the TLV body handled by TLVReader and
 * TLVWriter. Each optional value has a has_ flag, or for the text a non-empty string, that decides
 * whether it is counted and written. UnpaddedSize must count exactly the TLVs that Create adds,
 * because room and padding are worked out from it before the body is built. The small level and
 * screen-weak values are only read, so they appear in neither.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs.h"

#include <cstring>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs_tlv.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

constexpr uint8_t kMessageVersion = 2;
constexpr uint8_t kTagText = 1;
constexpr uint8_t kTagBitmask = 2;
constexpr uint8_t kTagSmallLevel = 3;
constexpr uint8_t kTagScreenWeak = 4;
constexpr uint8_t kTagAckValue = 5;
// Serves two sums that both give 16: in Parse, 8 SSRC bytes, the 4-byte body head and the smallest
// useful TLV (3 + 1); in UnpaddedSize, the 4-byte packet header, the SSRCs and the body head.
constexpr size_t kFixedLength = 16;

}  // namespace

bool Snfs::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < kFixedLength) {
    HOVT_LOG(LS_WARNING) << "Payload length " << size << " is too small for Snfs packet.";
    return false;
  }
  ParseCommonFeedback(packet.payload());
  // The size check leaves the reader at least 8 bytes, more than the 4-byte head it reads
  // unconditionally.
  wimb_a::TLVReader reader(packet.payload() + kCommonFeedbackLength, size - kCommonFeedbackLength);
  // Acknowledgements, kind 3, are turned away here, before kind_ and msg_id_ are touched.
  if (reader.kind() != kKindRequest && reader.kind() != kKindRequestAlt) return false;
  kind_ = reader.kind();
  msg_id_ = reader.msg_id();
  has_bitmask_ = reader.FindFirstByte(kTagBitmask, &bitmask_);
  if (has_bitmask_) HOVT_LOG(LS_INFO) << " SNFS packet,  bitmask, msgid:" << msg_id_;
  has_small_level_ = reader.FindFirstByte(kTagSmallLevel, &small_level_);
  if (has_small_level_) {
    HOVT_LOG(LS_INFO) << " SNFS packet, small level, msgid:" << msg_id_
                      << " small_level_:" << static_cast<int>(small_level_);
  }
  has_screen_weak_ = reader.FindFirstByte(kTagScreenWeak, &screen_weak_);
  if (has_screen_weak_) {
    HOVT_LOG(LS_INFO) << " SNFS packet, screen weak, msgid:" << msg_id_
                      << " screen_weak_:" << static_cast<int>(screen_weak_);
  }
  if (!has_bitmask_ && !has_small_level_ && !has_screen_weak_) {
    HOVT_LOG(LS_WARNING) << "Invalid SNFS packet, no small level no bitmask, no screen weak msgid:"
                         << msg_id_;
    return false;
  }
  return true;
}

void Snfs::SetText(std::string text) {
  if (text.size() > 0xFFFF) text.resize(0xFFFF);
  text_ = std::move(text);
}

size_t Snfs::UnpaddedSize() const {
  size_t size = kFixedLength;
  // Each TLV costs 3 bytes of tag and length plus its value: 4 in all for the bitmask, 7 for the
  // 32-bit ack value.
  if (!text_.empty()) size += 3 + text_.size();
  if (has_bitmask_) size += 4;
  if (has_ack_value_) size += 7;
  return size;
}

size_t Snfs::BlockLength() const { return (UnpaddedSize() + 3) & ~static_cast<size_t>(3); }

bool Snfs::Create(uint8_t* packet, size_t* index, size_t max_length,
                  PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  // With only an ack value the size is 16 + 7 = 23, rounded up to 24, so padding is 1; a non-zero
  // padding also sets the header's padding flag.
  const size_t padding = BlockLength() - UnpaddedSize();
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), padding != 0, packet, index);
  CreateCommonFeedback(packet + *index);
  *index += kCommonFeedbackLength;
  wimb_a::TLVWriter writer(kMessageVersion, kind_, msg_id_);
  if (has_ack_value_) writer.AddU32(kTagAckValue, ack_value_);
  if (!text_.empty()) writer.AddBytes(kTagText, text_);
  if (has_bitmask_) writer.AddU8(kTagBitmask, bitmask_);
  memcpy(packet + *index, writer.data().data(), writer.data().size());
  *index += writer.data().size();
  if (padding != 0) {
    memset(packet + *index, 0, padding - 1);
    // The last padding byte holds the padding count, itself included: 2 bytes are written as 0, 2,
    // and a single one as just 1.
    packet[*index + padding - 1] = static_cast<uint8_t>(padding);
    *index += padding;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
