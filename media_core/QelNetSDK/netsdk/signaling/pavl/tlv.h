// The element encoding of signalling messages: a 4-byte message header (oxunet::pavl::TLVHeader)
// and tag-length-value elements (tag u8, length u16 big-endian, value). TLVWriter builds them,
// TLVReader finds them in a received body, every value bounded against the body.
//
// Thread-compatible value types.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_TLV_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_TLV_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace oxunet {
namespace pavl {

typedef std::vector<uint8_t> ByteBuffer;

struct TLVHeader {
  static constexpr size_t kSize = 4;
  uint8_t version = 2;
  uint8_t flags = 0;  // high nibble of byte 1
  uint8_t kind = 0;   // low nibble of byte 1
  uint16_t msg_id = 0;
};

class TLVWriter {
 public:
  TLVWriter() { data_.reserve(1200); }

  void WriteHeader(const TLVHeader& header);
  void WriteU8(uint8_t tag, uint8_t value);
  void WriteBool(uint8_t tag, bool value) { WriteU8(tag, value ? 1 : 0); }
  void WriteU16(uint8_t tag, uint16_t value);
  void WriteU32(uint8_t tag, uint32_t value);
  // Writes nothing for an empty value, so empty texts and buffers are absent. A value over
  // 65535 bytes is cut to 65535 (the length field holds no more).
  void WriteBytes(uint8_t tag, const uint8_t* data, size_t size);
  void WriteBytes(uint8_t tag, const ByteBuffer& value) {
    WriteBytes(tag, value.data(), value.size());
  }
  void WriteText(uint8_t tag, const std::string& text) {
    WriteBytes(tag, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  const ByteBuffer& data() const { return data_; }

 private:
  void Reserve(size_t more);
  ByteBuffer data_;
};

class TLVReader {
 public:
  TLVReader(const uint8_t* body, size_t size) : body_(body), size_(body != nullptr ? size : 0) {}
  explicit TLVReader(const ByteBuffer& body) : TLVReader(body.data(), body.size()) {}

  // The first element with `tag` whose value lies inside the body; false when there is none.
  bool Find(uint8_t tag, const uint8_t** value, size_t* length) const;
  // Each getter leaves *out unchanged when the element is absent or too short.
  bool GetU8(uint8_t tag, uint8_t* out) const;
  bool GetU16(uint8_t tag, uint16_t* out) const;
  bool GetU32(uint8_t tag, uint32_t* out) const;
  bool GetBytes(uint8_t tag, ByteBuffer* out) const;
  bool GetText(uint8_t tag, std::string* out) const;
  // Every element with `tag`, in order of appearance.
  std::vector<ByteBuffer> GetAll(uint8_t tag) const;

 private:
  const uint8_t* body_;
  size_t size_;
};

// Reads the message header at the start of `data`; with fewer than 4 bytes every field is 0 and
// the body is the whole data. Returns the body's offset.
size_t ReadTLVHeader(const uint8_t* data, size_t size, TLVHeader* header);

}  // namespace pavl
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_TLV_H_
