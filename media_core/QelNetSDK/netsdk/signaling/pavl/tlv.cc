/*
 * Writes and reads a flat sequence of elements, each a tag byte, a 16-bit big-endian length and
 * the value, plus the four-byte header that can precede them. The writer appends to one growing
 * buffer, so elements appear in call order. The reader keeps no position: each lookup walks the
 * body from its start, so values can be fetched in any order. It must be given the body without
 * the header, since it takes the first byte for a tag.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"

#include <algorithm>

namespace oxunet {
namespace pavl {

namespace {

// One tag byte and two length bytes.
constexpr size_t kElementHead = 3;

}  // namespace

void TLVWriter::Reserve(size_t more) {
  const size_t need = data_.size() + more;
  if (need <= data_.capacity()) return;
  // Reserving just the needed size could reallocate on each small write, so capacity grows by at
  // least half: at capacity 100, a need of 102 reserves 150.
  data_.reserve(std::max(need, data_.capacity() + data_.capacity() / 2));
}

// Must come before any element, because ReadTLVHeader looks at the first bytes. Flags and kind
// share a byte and keep their low four bits: flags 1 with kind 2 gives 0x12.
void TLVWriter::WriteHeader(const TLVHeader& header) {
  Reserve(TLVHeader::kSize);
  data_.push_back(header.version);
  data_.push_back(static_cast<uint8_t>(((header.flags & 0x0F) << 4) | (header.kind & 0x0F)));
  data_.push_back(static_cast<uint8_t>(header.msg_id >> 8));
  data_.push_back(static_cast<uint8_t>(header.msg_id));
}

void TLVWriter::WriteU8(uint8_t tag, uint8_t value) {
  Reserve(kElementHead + 1);
  data_.insert(data_.end(), {tag, 0, 1, value});
}

void TLVWriter::WriteU16(uint8_t tag, uint16_t value) {
  Reserve(kElementHead + 2);
  data_.insert(data_.end(),
               {tag, 0, 2, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void TLVWriter::WriteU32(uint8_t tag, uint32_t value) {
  Reserve(kElementHead + 4);
  data_.insert(data_.end(),
               {tag, 0, 4, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Null or empty input writes no element at all, so a reader sees the tag as absent. Longer values
// are cut to 65535 bytes, the most the length field can express.
void TLVWriter::WriteBytes(uint8_t tag, const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return;
  size = std::min<size_t>(size, 0xFFFF);
  Reserve(kElementHead + size);
  data_.insert(data_.end(), {tag, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  data_.insert(data_.end(), data, data + size);
}

// Finds the first complete element with the tag. The returned pointer refers into the body, so it
// is valid only as long as the body is.
bool TLVReader::Find(uint8_t tag, const uint8_t** value, size_t* length) const {
  size_t offset = 0;
  // The offset never passes size_, so this unsigned subtraction cannot wrap.
  while (size_ - offset >= kElementHead) {
    const uint8_t element_tag = body_[offset];
    const size_t element_length = (static_cast<size_t>(body_[offset + 1]) << 8) | body_[offset + 2];
    const size_t end = offset + kElementHead + element_length;
    if (element_tag == tag && end <= size_) {
      *value = body_ + offset + kElementHead;
      *length = element_length;
      return true;
    }
    // Also ends the search when a matching element claims more bytes than remain.
    if (end >= size_) return false;
    offset = end;
  }
  return false;
}

bool TLVReader::GetU8(uint8_t tag, uint8_t* out) const {
  const uint8_t* value;
  size_t length;
  if (!Find(tag, &value, &length) || length < 1) return false;
  *out = value[0];
  return true;
}

bool TLVReader::GetU16(uint8_t tag, uint16_t* out) const {
  const uint8_t* value;
  size_t length;
  if (!Find(tag, &value, &length) || length < 2) return false;
  *out = static_cast<uint16_t>((value[0] << 8) | value[1]);
  return true;
}

bool TLVReader::GetU32(uint8_t tag, uint32_t* out) const {
  const uint8_t* value;
  size_t length;
  // Longer values are accepted and their first four bytes used; on failure the output is left
  // alone.
  if (!Find(tag, &value, &length) || length < 4) return false;
  *out = (static_cast<uint32_t>(value[0]) << 24) | (static_cast<uint32_t>(value[1]) << 16) |
         (static_cast<uint32_t>(value[2]) << 8) | value[3];
  return true;
}

// A present element of length zero succeeds with an empty result.
bool TLVReader::GetBytes(uint8_t tag, ByteBuffer* out) const {
  const uint8_t* value;
  size_t length;
  if (!Find(tag, &value, &length)) return false;
  out->assign(value, value + length);
  return true;
}

bool TLVReader::GetText(uint8_t tag, std::string* out) const {
  const uint8_t* value;
  size_t length;
  if (!Find(tag, &value, &length)) return false;
  out->assign(reinterpret_cast<const char*>(value), length);
  return true;
}

std::vector<ByteBuffer> TLVReader::GetAll(uint8_t tag) const {
  std::vector<ByteBuffer> out;
  size_t offset = 0;
  while (size_ - offset >= kElementHead) {
    const size_t element_length = (static_cast<size_t>(body_[offset + 1]) << 8) | body_[offset + 2];
    const size_t end = offset + kElementHead + element_length;
    // A truncated element ends the walk, but those collected before it are still returned.
    if (end > size_) break;
    if (body_[offset] == tag) {
      out.emplace_back(body_ + offset + kElementHead, body_ + end);
    }
    offset = end;
  }
  return out;
}

size_t ReadTLVHeader(const uint8_t* data, size_t size, TLVHeader* header) {
  *header = TLVHeader();
  if (data == nullptr || size < TLVHeader::kSize) {
    // Short or null input yields version 0 and a consumed size of 0.
    header->version = 0;
    return 0;
  }
  header->version = data[0];
  header->flags = data[1] >> 4;
  header->kind = data[1] & 0x0F;
  header->msg_id = static_cast<uint16_t>((data[2] << 8) | data[3]);
  return TLVHeader::kSize;
}

}  // namespace pavl
}  // namespace oxunet
