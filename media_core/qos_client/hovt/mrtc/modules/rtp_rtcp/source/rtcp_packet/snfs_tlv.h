// The TLV body of the SNFS message: a four-byte head (version, kind in the low nibble of the
// second byte, message id) and TLVs of tag (u8), length (u16) and value. TLVHeader holds the
// head; TLVReader looks TLVs up in a received body; TLVWriter appends them to a body being
// built. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_TLV_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_TLV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wimb_a {

class TLVHeader {
 public:
  static constexpr size_t kHeadLength = 4;
  static constexpr size_t kTlvHeadLength = 3;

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
  // Reads the head from body[0..size) (which must hold at least 4 bytes) and keeps the TLVs
  // behind it; the body must outlive the reader.
  TLVReader(const uint8_t* body, size_t size);

  // The first value byte of the first TLV with `tag`; false when there is none. TLVs are walked
  // by their length fields; one counts when its head and first value byte lie inside the body.
  bool FindFirstByte(uint8_t tag, uint8_t* value) const;

 private:
  const uint8_t* tlvs_;
  size_t size_;
};

class TLVWriter : public TLVHeader {
 public:
  TLVWriter(uint8_t version, uint8_t kind, uint16_t msg_id);

  void AppendU8(uint8_t tag, uint8_t value);
  void AppendU32(uint8_t tag, uint32_t value);
  void AppendBytes(uint8_t tag, const std::string& value);

  // Head and TLVs so far.
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  void AppendTlvHead(uint8_t tag, uint16_t length);

  std::vector<uint8_t> data_;
};

}  // namespace wimb_a

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_TLV_H_
