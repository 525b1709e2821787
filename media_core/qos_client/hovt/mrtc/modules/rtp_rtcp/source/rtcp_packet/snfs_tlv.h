// The TLV body of the SNFS message: the four-byte head and TLVs of the APP messages
// (wimb_tlv.h), with a lookup of its own. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_TLV_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_TLV_H_

#include <cstddef>
#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"

namespace wimb_a {

// The head and the writer are those of the APP messages.
using TLVHeader = wimb::TLVHeader;
using TLVWriter = wimb::TLVWriter;

// The SNFS body's lookup: unlike the APP messages' reader, a TLV counts once its head and first
// value byte are inside the body, and only that byte is taken.
class TLVReader : public TLVHeader {
 public:
  static constexpr size_t kTlvHeadLength = 3;

  // Reads the head from body[0..size) (which must hold at least 4 bytes) and keeps the TLVs
  // behind it; the body must outlive the reader.
  TLVReader(const uint8_t* body, size_t size);

  // The first value byte of the first TLV with `tag`; false when there is none. TLVs are walked
  // by their length fields.
  bool FindFirstByte(uint8_t tag, uint8_t* value) const;

 private:
  const uint8_t* tlvs_;
  size_t size_;
};

}  // namespace wimb_a

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SNFS_TLV_H_
