// The TLV lists of the APP signalling messages: a four-byte head (version, kind in the low
// nibble, message id) and TLVs of tag (u8), length (u16) and value; bytes values nest further
// lists. TLVReader looks TLVs up in received data and never reads outside it; TLVWriter appends
// them. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_WIMB_TLV_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_WIMB_TLV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wimb {

class TLVHeader {
 public:
  static constexpr size_t kHeadLength = 4;

  uint8_t version() const { return version_; }
  uint8_t kind() const { return kind_; }
  uint16_t msg_id() const { return msg_id_; }

 protected:
  uint8_t version_ = 2;
  uint8_t kind_ = 0;
  uint16_t msg_id_ = 0;
};

class TLVReader : public TLVHeader {
 public:
  // A list without a head (a nested list, or a notification's info).
  TLVReader(const uint8_t* data, size_t size);
  TLVReader(const std::string& data);  // NOLINT(runtime/explicit)
  // Reads the head first when the data holds one (else version 2, kind 0, id 0 and no TLVs).
  static TLVReader WithHead(const uint8_t* data, size_t size);

  // The n-th (from 0) TLV with `tag` whose head and whole value lie inside the data. Each
  // lookup leaves the target unchanged when there is none and returns false.
  bool GetU8(uint8_t tag, uint8_t* value, size_t n = 0) const;
  bool GetU16(uint8_t tag, uint16_t* value, size_t n = 0) const;
  bool GetU32(uint8_t tag, uint32_t* value, size_t n = 0) const;
  // Appends the value to *value.
  bool GetBytes(uint8_t tag, std::string* value, size_t n = 0) const;
  size_t Count(uint8_t tag) const;

 private:
  TLVReader() = default;
  // The value of the n-th TLV with `tag`, or false.
  bool Find(uint8_t tag, size_t n, const uint8_t** value, size_t* length) const;
  bool GetInt(uint8_t tag, size_t width, uint32_t* value, size_t n) const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

class TLVWriter : public TLVHeader {
 public:
  // A list without a head.
  TLVWriter() = default;
  TLVWriter(uint8_t version, uint8_t kind, uint16_t msg_id);

  void AddU8(uint8_t tag, uint8_t value);
  void AddU16(uint8_t tag, uint16_t value);
  void AddU32(uint8_t tag, uint32_t value);
  // Written only when not empty; longer than 65535 bytes is cut there.
  void AddBytes(uint8_t tag, const std::string& value);

  const std::string& data() const { return data_; }

 private:
  void AddHead(uint8_t tag, uint16_t length);

  std::string data_;
};

}  // namespace wimb

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_WIMB_TLV_H_
