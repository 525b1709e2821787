// The four-byte header every RTCP packet starts with, read from a received datagram. The
// header points into the caller's buffer and owns nothing. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMMON_HEADER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMMON_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

class CommonHeader {
 public:
  static constexpr size_t kHeaderSizeBytes = 4;

  CommonHeader() = default;

  // Reads the header at buffer[0..size). True when it is valid and the payload it announces
  // lies inside the buffer; otherwise logs why and returns false, leaving the fields as far as
  // they were filled.
  bool Parse(const uint8_t* buffer, size_t size);

  uint8_t type() const { return packet_type_; }
  // Count or format: the low five bits of the first byte.
  uint8_t count() const { return count_or_format_; }
  uint8_t fmt() const { return count_or_format_; }
  // Payload bytes after the header, padding excluded.
  size_t payload_size_bytes() const { return payload_size_; }
  const uint8_t* payload() const { return payload_; }
  size_t padding_size() const { return padding_size_; }
  size_t packet_size() const { return kHeaderSizeBytes + payload_size_ + padding_size_; }
  // Where the next packet of a compound datagram starts.
  const uint8_t* NextPacket() const { return payload_ + payload_size_ + padding_size_; }

 private:
  uint8_t packet_type_ = 0;
  uint8_t count_or_format_ = 0;
  uint8_t padding_size_ = 0;
  uint32_t payload_size_ = 0;
  const uint8_t* payload_ = nullptr;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMMON_HEADER_H_
