/*
 * Decodes the RTP header of a datagram and works out where its payload lies. ParseHeader moves
 * from the fixed part through the CSRC list and the extension to the trailing padding, checking
 * each length against what is left before reading on. RtpPacket::Parse runs it over the held bytes
 * and derives the payload's offset and length from the three lengths it reports.
 */
#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

namespace {

constexpr size_t kFixedHeader = 12;
constexpr uint16_t kOneByteProfile = 0xBEDE;
constexpr uint16_t kCustomProfile = 0xABCD;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t Read32(const uint8_t* p) {
  // The casts come first because shifting a promoted byte of 0x80 or more by 24 would not fit in a
  // signed int.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Ids without a case are ignored. If an id occurs twice, the later value wins.
void StoreElement(RtpHeader* header, int id, uint32_t value) {
  switch (id) {
    case 5:
      header->has_element5 = true;
      header->element5 = value;
      break;
    case 10:
      header->has_element10 = true;
      header->element10 = value;
      break;
    case 12:
      header->has_element12 = true;
      header->element12 = value;
      break;
    case 14:
      header->has_element14 = true;
      header->element14 = value;
      break;
    default:
      break;
  }
}

// The elements lie in [begin, end); a value running past the end stops the walk.
void ParseOneByteElements(const uint8_t* begin, const uint8_t* end, RtpHeader* header) {
  const uint8_t* p = begin;
  while (p < end) {
    const uint8_t head = *p++;
    // A zero byte is padding between elements and has no length or value.
    if (head == 0) continue;
    const int id = head >> 4;
    // The low four bits hold the length minus one. A head of 0x51 means id 5 with 2 bytes, and the
    // bytes 01 02 then give 0x0102.
    const size_t length = (head & 0x0F) + 1u;
    // Id 15 ends the elements.
    if (id == 15 || length > static_cast<size_t>(end - p)) break;
    uint32_t value = 0;
    // Longer elements do not fit in value; they are reported as present with value 0 and still
    // skipped by their full length.
    if (length <= 4) {
      for (size_t i = 0; i < length; ++i) value = (value << 8) | p[i];
    }
    StoreElement(header, id, value);
    p += length;
  }
}

}  // namespace

// Returns 0 on success and -1 on failure. The header is reset first and then filled step by step,
// so after a failure it may hold the fields read up to that point.
int32_t ParseHeader(const uint8_t* data, size_t size, RtpHeader* header) {
  *header = RtpHeader();
  if (data == nullptr || size < kFixedHeader) {
    NETSDK_DEBUG("ParseHeader failed because of error data size: size %d\n",
                 static_cast<int32_t>(size));
    return -1;
  }
  header->version = data[0] >> 6;
  if (header->version != 2) {
    NETSDK_DEBUG("ParseHeader failed: version %d\n", header->version);
    return -1;
  }
  header->padding = (data[0] & 0x20) != 0;
  header->extension = (data[0] & 0x10) != 0;
  header->csrc_count = data[0] & 0x0F;
  header->marker = (data[1] & 0x80) != 0;
  header->payload_type = data[1] & 0x7F;
  header->sequence_number = Read16(data + 2);
  header->timestamp = Read32(data + 4);
  header->ssrc = Read32(data + 8);
  // The count has four bits, so the header is 12 to 72 bytes long and csrcs must have room for 15
  // entries.
  header->header_length = kFixedHeader + 4u * header->csrc_count;
  if (size < header->header_length) {
    NETSDK_DEBUG("ParseHeader failed because of error data size : size %d numCSRCS %d\n",
                 static_cast<int32_t>(size), header->csrc_count);
    return -1;
  }
  for (int i = 0; i < header->csrc_count; ++i) {
    header->csrcs[i] = Read32(data + kFixedHeader + 4 * i);
  }
  size_t used = header->header_length;
  if (header->extension) {
    if (size - used < 4) {
      NETSDK_DEBUG("ParseHeader failed: extension head past the end, size %d\n",
                   static_cast<int32_t>(size));
      return -1;
    }
    const uint8_t* ext = data + used;
    const uint16_t profile = Read16(ext);
    const size_t words = Read16(ext + 2);
    // Counts the extension's own 4-byte head, while the length on the wire covers only the words
    // after it. Two words give 12.
    header->extension_length = 4 + 4 * words;
    if (size - used < header->extension_length) {
      NETSDK_DEBUG("ParseHeader failed: extension length %d past the end, size %d\n",
                   static_cast<int32_t>(header->extension_length), static_cast<int32_t>(size));
      return -1;
    }
    if (profile == kOneByteProfile) {
      header->extension_kind = kRtpExtensionOneByte;
      ParseOneByteElements(ext + 4, ext + header->extension_length, header);
    } else if (profile == kCustomProfile) {
      header->extension_kind = kRtpExtensionCustom;
      // Three 16-bit values after the 4-byte head end at byte 10. A shorter extension is still
      // marked as custom, with its values left at their defaults.
      if (header->extension_length >= 10) {
        for (int i = 0; i < 3; ++i) header->custom[i] = Read16(ext + 4 + 2 * i);
      }
    } else {
      header->extension_kind = kRtpExtensionOther;
    }
    used += header->extension_length;
  }
  if (header->padding) {
    const size_t count = data[size - 1];
    // The last byte counts itself, so zero is invalid, and the padding may not reach back into the
    // header or extension. With size 20 and used 12, counts 1 to 8 pass.
    if (count == 0 || count > size - used) {
      NETSDK_DEBUG("ParseHeader failed: padding %d, size %d\n", static_cast<int32_t>(count),
                   static_cast<int32_t>(size));
      return -1;
    }
    header->padding_length = count;
  }
  return 0;
}

// Null data becomes an empty range whatever size says, which Parse then rejects as too short.
RtpPacket::RtpPacket(const uint8_t* data, size_t size)
    : bytes_(data != nullptr ? data : nullptr, data != nullptr ? data + size : nullptr) {}

bool RtpPacket::Parse() {
  const int32_t ret = ParseHeader(bytes_.data(), bytes_.size(), &header_);
  if (ret != 0) {
    NETSDK_DEBUG("failed to parse header ret %d\n", ret);
    return false;
  }
  const size_t used = header_.header_length + header_.extension_length + header_.padding_length;
  // Stricter than ParseHeader, which accepts a datagram that is only header and padding; here at
  // least one payload byte is required.
  if (used >= bytes_.size()) {
    NETSDK_DEBUG("payload is empty headerSize %d length %d\n",
                 static_cast<int32_t>(header_.header_length + header_.extension_length),
                 static_cast<int32_t>(bytes_.size()));
    return false;
  }
  payload_offset_ = header_.header_length + header_.extension_length;
  // Padding is left out of the payload. With a 12-byte header, 8 bytes of extension and 4 of
  // padding in 100 bytes, the offset is 20 and the length 76.
  payload_length_ = bytes_.size() - used;
  return true;
}

}  // namespace oxunet
