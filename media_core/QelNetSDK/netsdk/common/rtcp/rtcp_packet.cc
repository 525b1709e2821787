/*
 * Reads and writes the fixed leading bytes that RTCP packets share. On receipt,
 * CommonHeader::Parse checks one header against the bytes left and keeps a pointer into the
 * caller's buffer, so that buffer must outlive the header's use. On sending, a packet first makes
 * room with OnBufferFull and then writes its header and body at the shared index.
 */
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_packet.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {
namespace rtcp {

bool CommonHeader::Parse(const uint8_t* buffer, size_t size) {
  // The size check also keeps the subtraction from size further down from wrapping.
  if (buffer == nullptr || size < kHeaderSize) {
    NETSDK_WARN(
        "Too little data (%d) byte %s ) remaining in buffer to parse RTCP header (4 bytes).",
        static_cast<int32_t>(size), size == 1 ? "" : "s");
    return false;
  }
  const uint8_t version = buffer[0] >> 6;
  if (version != 2) {
    NETSDK_WARN("Invalid RTCP header: Version must be %d but was %d", 2, version);
    return false;
  }
  padding_ = (buffer[0] & 0x20) != 0;
  count_or_format_ = buffer[0] & 0x1F;
  packet_type_ = buffer[1];
  // The length field counts 32-bit words after the header: 6 means 24 bytes.
  payload_size_ = static_cast<size_t>(ReadU16(buffer + 2)) * 4;
  payload_ = buffer + kHeaderSize;
  padding_size_ = 0;
  if (size - kHeaderSize < payload_size_) {
    NETSDK_WARN("Buffer too small (%d bytes) to fit an RtcpPacket with a header and %d bytes.",
                static_cast<int32_t>(size), static_cast<int32_t>(payload_size_));
    return false;
  }
  if (padding_) {
    if (payload_size_ == 0) {
      NETSDK_WARN("Invalid RTCP header: Padding bit set but 0 payload size specified.");
      return false;
    }
    // The last payload byte counts the padding, itself included, which is why 0 is invalid. With
    // 12 payload bytes and a last byte of 4, 8 remain as payload; the two sizes still add up to
    // 12, so NextPacket is unaffected.
    padding_size_ = payload_[payload_size_ - 1];
    if (padding_size_ == 0) {
      NETSDK_WARN("Invalid RTCP header: Padding bit set but 0 padding size specified.");
      return false;
    }
    if (padding_size_ > payload_size_) {
      NETSDK_WARN(
          "Invalid RTCP header: Too many padding bytes (%d) for a packet payload size of %d "
          "bytes.",
          static_cast<int32_t>(padding_size_), static_cast<int32_t>(payload_size_));
      return false;
    }
    payload_size_ -= padding_size_;
  }
  return true;
}

void RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type, size_t length_in_words,
                              bool padding, uint8_t* buffer, size_t* pos) {
  // Only the low five bits of the count are written, so callers must stay within 31.
  buffer[*pos] = static_cast<uint8_t>(0x80 | (padding ? 0x20 : 0) | (count_or_format & 0x1F));
  buffer[*pos + 1] = packet_type;
  WriteU16(buffer + *pos + 2, static_cast<uint16_t>(length_in_words));
  *pos += kHeaderLength;
}

bool RtcpPacket::OnBufferFull(uint8_t* buffer, size_t* index, size_t max_length, size_t length,
                              const PacketReadyCallback& callback) const {
  if (*index + length <= max_length) return true;
  // With nothing buffered a flush would gain no room, and without a callback the bytes have
  // nowhere to go.
  if (*index == 0 || !callback) return false;
  // The callback must run before the index is reset, since the index is the length handed over.
  callback(buffer, *index);
  *index = 0;
  return length <= max_length;
}

void FeedbackCommon::ParseCommonFeedback(const uint8_t* payload) {
  // Reads 8 bytes unchecked; the caller must have verified that the payload holds them.
  sender_ssrc_ = ReadU32(payload);
  media_ssrc_ = ReadU32(payload + 4);
}

void FeedbackCommon::CreateCommonFeedback(uint8_t* payload) const {
  WriteU32(payload, sender_ssrc_);
  WriteU32(payload + 4, media_ssrc_);
}

}  // namespace rtcp
}  // namespace oxunet
