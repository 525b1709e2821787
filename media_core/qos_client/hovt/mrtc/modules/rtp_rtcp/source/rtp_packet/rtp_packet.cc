#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_packet.h"

#include <cstring>

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {

namespace {

constexpr uint8_t kVersionBits = 0x80;
constexpr uint8_t kPaddingBit = 0x20;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint16_t kOneByteProfile = 0xBEDE;
constexpr size_t kMaxExtensionValue = 16;

}  // namespace

uint64_t XorShiftRandom::Next(uint64_t* state) {
  uint64_t s = *state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  *state = s;
  return s * 0x2545F4914F6CDD1DULL;
}

namespace rtp {

Packet::Packet() : Packet(nullptr, kDefaultCapacity) {}

Packet::Packet(const RtpHeaderExtensionMap* extensions, size_t capacity, int mode)
    : buffer_(kFixedHeaderSize, capacity < kFixedHeaderSize ? kFixedHeaderSize : capacity),
      mode_(mode) {
  for (size_t k = 0; k < kMaxExtensions; ++k) {
    extension_entries_[k].type =
        extensions != nullptr ? extensions->GetType(static_cast<int>(k + 1)) : kRtpExtensionNone;
  }
  Clear();
}

Packet::~Packet() = default;

void Packet::Clear() {
  marker_ = false;
  payload_type_ = 0;
  sequence_number_ = 0;
  timestamp_ = 0;
  ssrc_ = 0;
  padding_size_ = 0;
  payload_size_ = 0;
  extensions_size_ = 0;
  for (ExtensionInfo& entry : extension_entries_) {
    entry.offset = 0;
    entry.length = 0;
  }
  payload_offset_ = kFixedHeaderSize;
  buffer_.SetSize(kFixedHeaderSize);
  uint8_t* header = WriteAt(0);
  std::memset(header, 0, kFixedHeaderSize);
  header[0] = kVersionBits;
}

void Packet::CopyHeaderFrom(const Packet& other) {
  marker_ = other.marker_;
  payload_type_ = other.payload_type_;
  sequence_number_ = other.sequence_number_;
  timestamp_ = other.timestamp_;
  ssrc_ = other.ssrc_;
  payload_offset_ = other.payload_offset_;
  for (size_t k = 0; k < kMaxExtensions; ++k) extension_entries_[k] = other.extension_entries_[k];
  extensions_size_ = other.extensions_size_;
  buffer_.SetData(other.data(), other.headers_size());
  payload_size_ = 0;
  padding_size_ = 0;
  // The other packet's padding bit must not survive without its padding.
  WriteAt(0)[0] &= static_cast<uint8_t>(~kPaddingBit);
}

const uint8_t* Packet::payload() const {
  return payload_size_ == 0 ? nullptr : data() + payload_offset_;
}

void Packet::SetMarker(bool marker_bit) {
  marker_ = marker_bit;
  uint8_t* byte1 = WriteAt(1);
  *byte1 = marker_bit ? (*byte1 | 0x80) : (*byte1 & 0x7F);
}

void Packet::SetPayloadType(uint8_t payload_type) {
  RTC_DCHECK_LE(payload_type, 0x7F);
  payload_type_ = payload_type & 0x7F;
  uint8_t* byte1 = WriteAt(1);
  *byte1 = static_cast<uint8_t>((*byte1 & 0x80) | payload_type_);
}

void Packet::SetSequenceNumber(uint16_t seq_no) {
  sequence_number_ = seq_no;
  rtcp::WriteU16(WriteAt(2), seq_no);
}

void Packet::SetTimestamp(uint32_t timestamp) {
  timestamp_ = timestamp;
  rtcp::WriteU32(WriteAt(4), timestamp);
}

void Packet::SetSsrc(uint32_t ssrc) {
  ssrc_ = ssrc;
  rtcp::WriteU32(WriteAt(8), ssrc);
}

void Packet::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  RTC_DCHECK_EQ(extensions_size_, 0);
  RTC_DCHECK_EQ(payload_size_, 0u);
  RTC_DCHECK_EQ(padding_size_, 0);
  RTC_CHECK_LE(csrcs.size(), 15u);
  payload_offset_ = kFixedHeaderSize + 4 * csrcs.size();
  buffer_.SetSize(payload_offset_);
  uint8_t* bytes = WriteAt(0);
  bytes[0] = static_cast<uint8_t>((bytes[0] & 0xF0) | csrcs.size());
  for (size_t i = 0; i < csrcs.size(); ++i)
    rtcp::WriteU32(bytes + kFixedHeaderSize + 4 * i, csrcs[i]);
}

bool Packet::FindExtension(RTPExtensionType type, const uint8_t** data, size_t* length) const {
  for (const ExtensionInfo& entry : extension_entries_) {
    if (entry.type != type) continue;
    if (entry.length == 0) return false;
    *data = buffer_.cdata() + entry.offset;
    *length = entry.length;
    return true;
  }
  return false;
}

bool Packet::HasExtension(RTPExtensionType type) const {
  const uint8_t* data;
  size_t length;
  return FindExtension(type, &data, &length);
}

uint8_t* Packet::AllocateExtension(RTPExtensionType type, size_t length) {
  if (type == kRtpExtensionNone) return nullptr;
  for (size_t k = 0; k < kMaxExtensions; ++k) {
    if (extension_entries_[k].type == type) {
      return AllocateRawExtension(static_cast<int>(k + 1), length);
    }
  }
  return nullptr;
}

uint8_t* Packet::AllocateRawExtension(int id, size_t length) {
  if (id < RtpHeaderExtensionMap::kMinId || id > RtpHeaderExtensionMap::kMaxId || length == 0 ||
      length > kMaxExtensionValue) {
    HOVT_LOG(LS_ERROR) << "Extension id " << id << " with length " << length
                       << " cannot be written in the one-byte form.";
    return nullptr;
  }
  ExtensionInfo& entry = extension_entries_[id - 1];
  if (entry.length != 0) {
    if (entry.length == length) return WriteAt(entry.offset);
    HOVT_LOG(LS_ERROR) << "Length mismatch for extension id " << id << " type " << entry.type
                       << ": expected " << static_cast<int>(entry.length) << ". received "
                       << length;
    return nullptr;
  }
  if (payload_size_ > 0) {
    HOVT_LOG(LS_ERROR) << "Can't add new extension id " << id << " after payload was set.";
    return nullptr;
  }
  if (padding_size_ > 0) {
    HOVT_LOG(LS_ERROR) << "Can't add new extension id " << id << " after padding was set.";
    return nullptr;
  }
  const size_t block_start = kFixedHeaderSize + 4 * CsrcCount();
  const size_t extensions_offset = block_start + 4;
  const size_t new_extensions_size = extensions_size_ + 1 + length;
  const size_t words = (new_extensions_size + 3) / 4;
  // The block is padded to whole words, so the words must fit, not only the used bytes.
  if (extensions_offset + 4 * words > capacity()) {
    HOVT_LOG(LS_ERROR) << "Extension cannot be registered: Not enough space left in buffer.";
    return nullptr;
  }
  const size_t element = extensions_offset + extensions_size_;
  buffer_.SetSize(extensions_offset + 4 * words);
  uint8_t* bytes = WriteAt(0);
  if (extensions_size_ == 0) {
    bytes[0] |= kExtensionBit;
    rtcp::WriteU16(bytes + block_start, kOneByteProfile);
  }
  bytes[element] = static_cast<uint8_t>((id << 4) | (length - 1));
  entry.offset = static_cast<uint16_t>(element + 1);
  entry.length = static_cast<uint8_t>(length);
  extensions_size_ = static_cast<uint16_t>(new_extensions_size);
  rtcp::WriteU16(bytes + block_start + 2, static_cast<uint16_t>(words));
  std::memset(bytes + extensions_offset + extensions_size_, 0, 4 * words - extensions_size_);
  payload_offset_ = extensions_offset + 4 * words;
  return bytes + entry.offset;
}

uint8_t* Packet::SetPayloadSize(size_t size_bytes) {
  if (payload_offset_ + size_bytes > capacity()) {
    HOVT_LOG(LS_WARNING) << "Cannot set payload, not enough space in buffer.";
    return nullptr;
  }
  payload_size_ = size_bytes;
  if (padding_size_ > 0) {
    padding_size_ = 0;
    WriteAt(0)[0] &= static_cast<uint8_t>(~kPaddingBit);
  }
  buffer_.SetSize(payload_offset_ + payload_size_);
  return WriteAt(payload_offset_);
}

uint8_t* Packet::AllocatePayload(size_t size_bytes) {
  if (payload_offset_ + size_bytes > capacity()) {
    HOVT_LOG(LS_WARNING) << "Cannot set payload, not enough space in buffer.";
    return nullptr;
  }
  SetPayloadSize(0);
  return SetPayloadSize(size_bytes);
}

bool Packet::SetPadding(uint8_t size_bytes, uint64_t* random_state) {
  if (payload_offset_ + payload_size_ + size_bytes > capacity()) {
    HOVT_LOG(LS_WARNING) << "Cannot set padding size " << static_cast<int>(size_bytes) << ", only "
                         << (capacity() - payload_offset_ - payload_size_)
                         << " bytes left in buffer.";
    return false;
  }
  padding_size_ = size_bytes;
  buffer_.SetSize(payload_offset_ + payload_size_ + padding_size_);
  uint8_t* bytes = WriteAt(0);
  if (padding_size_ > 0) {
    size_t start = payload_offset_ + payload_size_;
    for (size_t i = 0; i + 1 < padding_size_; ++i) {
      bytes[start + i] = static_cast<uint8_t>(XorShiftRandom::Next(random_state));
    }
    bytes[start + padding_size_ - 1] = padding_size_;
    bytes[0] |= kPaddingBit;
  } else {
    bytes[0] &= static_cast<uint8_t>(~kPaddingBit);
  }
  return true;
}

}  // namespace rtp

RtpPacketToSend::RtpPacketToSend() = default;

RtpPacketToSend::RtpPacketToSend(const RtpHeaderExtensionMap* extensions, size_t capacity, int mode)
    : rtp::Packet(extensions, capacity, mode) {}

}  // namespace mrtc_qos
