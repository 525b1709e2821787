// RTP header parsing of received datagrams (oxunet::RtpHeader, ParseHeader) and oxunet::RtpPacket,
// the parsed packet the transport hands to the QoS side.
//
// Every field is bounded against the datagram: a datagram that fails to parse is not RTP and
// nothing past its end is read. Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTP_PACKET_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTP_PACKET_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "media_core/common/base/buffer.h"

namespace oxunet {

enum RtpExtensionKind : int32_t {
  kRtpExtensionNone = 0,
  kRtpExtensionOneByte = 1,
  kRtpExtensionOther = 2,
  kRtpExtensionCustom = 3,
};

struct RtpHeader {
  static constexpr int kMaxCsrcs = 15;

  uint8_t version = 0;
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t csrc_count = 0;
  uint32_t csrcs[kMaxCsrcs] = {};
  bool padding = false;
  bool extension = false;
  // Fixed header plus CSRCs.
  size_t header_length = 0;
  int32_t extension_kind = kRtpExtensionNone;
  // Including the 4-byte extension head.
  size_t extension_length = 0;
  // Bytes of padding at the end of the packet (when the padding flag is set).
  size_t padding_length = 0;
  // One-byte elements 5, 10, 12 and 14.
  bool has_element5 = false, has_element10 = false, has_element12 = false, has_element14 = false;
  uint32_t element5 = 0, element10 = 0, element12 = 0, element14 = 0;
  // The custom layout's three values.
  uint16_t custom[3] = {};
};

// Parses the header of `data` into `header` (reset first). 0 on success, -1 when the datagram is
// not a well-formed RTP packet: shorter than its fixed header, CSRCs or extension, version other
// than 2, or a padding count of zero or larger than what follows the header.
int32_t ParseHeader(const uint8_t* data, size_t size, RtpHeader* header);

class RtpPacket : public avbase::ReferCountInterface {
 public:
  // Copies the datagram; nothing is parsed yet.
  RtpPacket(const uint8_t* data, size_t size);

  // A plain object is not counted: it lives as long as its owner keeps it. Shared ones are made
  // as avbase::ReferCountedObject.
  void AddRef() const override {}
  bool Release() const override { return false; }

  // Parses the header; false when it fails or leaves no payload.
  bool Parse();

  const RtpHeader& header() const { return header_; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  const uint8_t* payload() const { return bytes_.data() + payload_offset_; }
  size_t payload_offset() const { return payload_offset_; }
  size_t payload_length() const { return payload_length_; }

 private:
  std::vector<uint8_t> bytes_;
  RtpHeader header_;
  size_t payload_offset_ = 0;
  size_t payload_length_ = 0;
};

typedef avbase::ReferCountedObject<RtpPacket> RefCountedRtpPacket;

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTP_PACKET_H_
