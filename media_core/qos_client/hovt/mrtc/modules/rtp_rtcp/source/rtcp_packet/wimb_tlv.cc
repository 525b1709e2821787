/*
 * Reads and builds sequences of one-byte tag, two-byte big-endian length and value, optionally
 * behind a short head with version, kind and message id. The reader copies nothing: it points into
 * the caller's bytes, which must outlive it, and each getter scans again from the start through
 * Find. The writer puts the head down first and appends each element to the same string.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"

namespace wimb {
namespace {
constexpr size_t kTlvHeadLength = 3;
}  // namespace

// Null data counts as empty whatever size is passed, so Find never dereferences it.
TLVReader::TLVReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

TLVReader::TLVReader(const std::string& data)
    : TLVReader(reinterpret_cast<const uint8_t*>(data.data()), data.size()) {}

TLVReader TLVReader::WithHead(const uint8_t* data, size_t size) {
  TLVReader reader;
  // Null or short input returns the reader as default-constructed, with no separate error.
  if (data == nullptr || size < kHeadLength) return reader;
  reader.version_ = data[0];
  reader.kind_ = data[1] & 0x0F;
  reader.msg_id_ = static_cast<uint16_t>((data[2] << 8) | data[3]);
  reader.data_ = data + kHeadLength;
  reader.size_ = size - kHeadLength;
  return reader;
}

// n counts from zero among elements with this tag only; other tags are skipped without using it
// up.
bool TLVReader::Find(uint8_t tag, size_t n, const uint8_t** value, size_t* length) const {
  size_t offset = 0;
  // offset never passes size_, since each length is checked before the step, so the unsigned
  // subtraction cannot wrap.
  while (size_ - offset >= kTlvHeadLength) {
    const uint8_t this_tag = data_[offset];
    const size_t this_length = (static_cast<size_t>(data_[offset + 1]) << 8) | data_[offset + 2];
    // A TLV counts only when all of its value is inside the data.
    if (this_length > size_ - offset - kTlvHeadLength) return false;
    if (this_tag == tag) {
      if (n == 0) {
        *value = data_ + offset + kTlvHeadLength;
        *length = this_length;
        return true;
      }
      --n;
    }
    offset += kTlvHeadLength + this_length;
  }
  return false;
}

bool TLVReader::GetInt(uint8_t tag, size_t width, uint32_t* value, size_t n) const {
  const uint8_t* bytes;
  size_t length;
  // A longer value is accepted and only its leading bytes are read: 00 01 02 03 read with width 2
  // gives 1. On failure the output stays untouched.
  if (!Find(tag, n, &bytes, &length) || length < width) return false;
  uint32_t result = 0;
  for (size_t i = 0; i < width; ++i) result = (result << 8) | bytes[i];
  *value = result;
  return true;
}

bool TLVReader::GetU8(uint8_t tag, uint8_t* value, size_t n) const {
  uint32_t v;
  if (!GetInt(tag, 1, &v, n)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

bool TLVReader::GetU16(uint8_t tag, uint16_t* value, size_t n) const {
  uint32_t v;
  if (!GetInt(tag, 2, &v, n)) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

bool TLVReader::GetU32(uint8_t tag, uint32_t* value, size_t n) const {
  return GetInt(tag, 4, value, n);
}

bool TLVReader::GetBytes(uint8_t tag, std::string* value, size_t n) const {
  const uint8_t* bytes;
  size_t length;
  if (!Find(tag, n, &bytes, &length)) return false;
  // Appends to what the string already holds, so a caller wanting only this value must pass an
  // empty one.
  value->append(reinterpret_cast<const char*>(bytes), length);
  return true;
}

// The running count doubles as the next occurrence to look for; elements behind a truncated one
// are not counted.
size_t TLVReader::Count(uint8_t tag) const {
  size_t count = 0;
  const uint8_t* bytes;
  size_t length;
  while (Find(tag, count, &bytes, &length)) ++count;
  return count;
}

TLVWriter::TLVWriter(uint8_t version, uint8_t kind, uint16_t msg_id) {
  version_ = version;
  kind_ = kind & 0x0F;
  msg_id_ = msg_id;
  data_.push_back(static_cast<char>(version_));
  data_.push_back(static_cast<char>(kind_));
  data_.push_back(static_cast<char>(msg_id >> 8));
  data_.push_back(static_cast<char>(msg_id));
}

// The caller must append exactly length bytes next, or a reader would take the following tag from
// the wrong place.
void TLVWriter::AddHead(uint8_t tag, uint16_t length) {
  data_.push_back(static_cast<char>(tag));
  data_.push_back(static_cast<char>(length >> 8));
  data_.push_back(static_cast<char>(length));
}

void TLVWriter::AddU8(uint8_t tag, uint8_t value) {
  AddHead(tag, 1);
  data_.push_back(static_cast<char>(value));
}

void TLVWriter::AddU16(uint8_t tag, uint16_t value) {
  AddHead(tag, 2);
  data_.push_back(static_cast<char>(value >> 8));
  data_.push_back(static_cast<char>(value));
}

void TLVWriter::AddU32(uint8_t tag, uint32_t value) {
  AddHead(tag, 4);
  for (int shift = 24; shift >= 0; shift -= 8) data_.push_back(static_cast<char>(value >> shift));
}

void TLVWriter::AddBytes(uint8_t tag, const std::string& value) {
  // An empty value leaves no element at all, so a reader finds the tag absent rather than empty.
  if (value.empty()) return;
  // Cut to what the two-byte length can express; uncut, 65536 would be written as length 0.
  const size_t length = value.size() > 0xFFFF ? 0xFFFF : value.size();
  AddHead(tag, static_cast<uint16_t>(length));
  data_.append(value, 0, length);
}

}  // namespace wimb
