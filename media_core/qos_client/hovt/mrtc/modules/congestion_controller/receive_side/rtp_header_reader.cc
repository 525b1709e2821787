/*
 * Parses an RTP datagram from front to back, checking each length against the bytes left before
 * reading on. ReadRtpHeader takes the fixed header, steps over the CSRCs, passes a one-byte
 * extension block to ReadOneByteBlock and last subtracts the padding. ReadOneByteBlock walks the
 * elements, and ReadExtension stores those whose type and length match.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/rtp_header_reader.h"

namespace mrtc_qos {

namespace {

constexpr size_t kFixedHeaderSize = 12;
constexpr uint16_t kOneByteProfile = 0xBEDE;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t U24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
uint32_t U32(const uint8_t* p) { return (uint32_t{U16(p)} << 16) | U16(p + 2); }

void ReadExtension(RTPExtensionType type, const uint8_t* value, size_t length,
                   RTPHeaderExtension* extension) {
  switch (type) {
    case kRtpExtensionTransportSequenceNumber:
      // A value of the wrong length is ignored and its has_ flag stays false, but the packet is
      // still accepted.
      if (length != 2) return;
      extension->has_transport_sequence_number = true;
      extension->transport_sequence_number = U16(value);
      break;
    case kRtpExtensionAbsoluteSendTime:
      if (length != 3) return;
      extension->has_absolute_send_time = true;
      extension->absolute_send_time = U24(value);
      break;
    case kRtpExtensionTransmissionTimeOffset: {
      if (length != 3) return;
      // A signed 24-bit value.
      int32_t offset = static_cast<int32_t>(U24(value));
      // Extends the sign from 24 to 32 bits: 0xFFFFFF is 16777215, less 16777216 gives -1.
      if (offset & 0x800000) offset -= 0x1000000;
      extension->has_transmission_time_offset = true;
      extension->transmission_time_offset = offset;
      break;
    }
    default:
      break;
  }
}

void ReadOneByteBlock(const uint8_t* block, size_t length, const RtpHeaderExtensionMap& extensions,
                      RTPHeaderExtension* extension) {
  size_t at = 0;
  while (at < length) {
    const uint8_t id = block[at] >> 4;
    // The low four bits hold the length minus one: byte 0x51 means id 5 with 2 value bytes.
    const size_t value_length = (block[at] & 0x0F) + 1u;
    if (id == 0) {  // padding byte
      ++at;
      continue;
    }
    if (id == 15) return;  // reserved: stop reading this block
    // An element running past the block ends the reading; values already stored stay, and the
    // packet is not rejected for it.
    if (at + 1 + value_length > length) return;
    ReadExtension(extensions.GetType(id), block + at + 1, value_length, extension);
    at += 1 + value_length;
  }
}

}  // namespace

bool ReadRtpHeader(const uint8_t* data, size_t size, const RtpHeaderExtensionMap& extensions,
                   RTPHeader* header, size_t* payload_size) {
  if (data == nullptr || size < kFixedHeaderSize || (data[0] >> 6) != 2) return false;
  const bool has_padding = (data[0] & 0x20) != 0;
  const bool has_extension = (data[0] & 0x10) != 0;
  const size_t csrc_count = data[0] & 0x0F;
  *header = RTPHeader();
  header->marker_bit = (data[1] & 0x80) != 0;
  header->payload_type = data[1] & 0x7F;
  header->sequence_number = U16(data + 2);
  header->timestamp = U32(data + 4);
  header->ssrc = U32(data + 8);
  size_t header_length = kFixedHeaderSize + 4 * csrc_count;
  if (header_length > size) return false;
  if (has_extension) {
    if (header_length + 4 > size) return false;
    const uint16_t profile = U16(data + header_length);
    const size_t block_length = 4u * U16(data + header_length + 2);
    header_length += 4;
    // header_length is at most size here, so the subtraction cannot wrap. The block length counts
    // 32-bit words without its own 4-byte header: a field of 2 means 8 bytes.
    if (block_length > size - header_length) return false;
    if (profile == kOneByteProfile) {
      ReadOneByteBlock(data + header_length, block_length, extensions, &header->extension);
    }
    header_length += block_length;
  }
  size_t padding = 0;
  if (has_padding) {
    if (size == header_length) return false;
    padding = data[size - 1];
    // The last byte counts itself, so 0 is invalid. Example: 40 bytes with a 12-byte header and a
    // padding of 4 leave a payload of 24; padding that fills all 28 is accepted with payload 0.
    if (padding == 0 || padding > size - header_length) return false;
  }
  header->header_length = header_length;
  if (payload_size) *payload_size = size - header_length - padding;
  return true;
}

}  // namespace mrtc_qos
