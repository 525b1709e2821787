/*
 * Validates one RTCP header and splits what follows it into payload and padding. The checks run
 * from the fixed header outwards, each one making the next read stay inside the buffer.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool CommonHeader::Parse(const uint8_t* buffer, size_t size) {
  const uint8_t kVersion = 2;
  if (buffer == nullptr || size < kHeaderSizeBytes) {
    HOVT_LOG(LS_WARNING) << "Too little data (" << size << " byte" << (size != 1 ? "s" : "")
                         << ") remaining in buffer to parse RTCP header (4 bytes).";
    return false;
  }
  const uint8_t version = buffer[0] >> 6;
  if (version != kVersion) {
    HOVT_LOG(LS_WARNING) << "Invalid RTCP header: Version must be " << static_cast<int>(kVersion)
                         << " but was " << static_cast<int>(version);
    return false;
  }
  const bool has_padding = (buffer[0] & 0x20) != 0;
  count_or_format_ = buffer[0] & 0x1F;
  packet_type_ = buffer[1];
  // The length field counts 32-bit words after the header, so a value of 6 means 24 bytes. At this
  // point the size still includes padding.
  payload_size_ = ReadU16(&buffer[2]) * 4u;
  payload_ = buffer + kHeaderSizeBytes;
  padding_size_ = 0;
  // Has to precede the padding code, which reads the last payload byte. A larger buffer is fine,
  // as further packets may follow in the datagram.
  if (size < kHeaderSizeBytes + payload_size_) {
    HOVT_LOG(LS_WARNING) << "Buffer too small (" << size
                         << " bytes) to fit an RtcpPacket with a header and " << payload_size_
                         << " bytes.";
    return false;
  }
  if (has_padding) {
    if (payload_size_ == 0) {
      HOVT_LOG(LS_WARNING) << "Invalid RTCP header: Padding bit set but 0 payload size specified.";
      return false;
    }
    // The last byte holds the padding length and counts itself, which is why zero is invalid.
    padding_size_ = payload_[payload_size_ - 1];
    if (padding_size_ == 0) {
      HOVT_LOG(LS_WARNING) << "Invalid RTCP header: Padding bit set but 0 padding size specified.";
      return false;
    }
    if (padding_size_ > payload_size_) {
      HOVT_LOG(LS_WARNING) << "Invalid RTCP header: Too many padding bytes ("
                           << static_cast<int>(padding_size_) << ") for a packet payload size of "
                           << payload_size_ << " bytes.";
      return false;
    }
    // With 24 bytes and a last byte of 4, the payload becomes 20 and the padding 4; their sum is
    // unchanged, so NextPacket still lands on the following header.
    payload_size_ -= padding_size_;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
