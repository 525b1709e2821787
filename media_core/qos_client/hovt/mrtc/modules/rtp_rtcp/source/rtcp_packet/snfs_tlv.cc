/*
 * Splits an SNFS body into its head and TLVs, and looks up a tag by walking the TLVs from the
 * front on each call.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs_tlv.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace wimb_a {

using mrtc_qos::rtcp::ReadU16;

TLVReader::TLVReader(const uint8_t* body, size_t size)
    : tlvs_(body + kHeadLength), size_(size - kHeadLength) {
  version_ = body[0];
  kind_ = body[1] & 0x0F;
  msg_id_ = ReadU16(&body[2]);
}

bool TLVReader::FindFirstByte(uint8_t tag, uint8_t* value) const {
  size_t offset = 0;
  // The break below keeps offset from passing size_, so this unsigned subtraction cannot wrap.
  while (size_ - offset > kTlvHeadLength) {
    const uint8_t this_tag = tlvs_[offset];
    const uint16_t length = ReadU16(&tlvs_[offset + 1]);
    // An empty TLV with the wanted tag is passed over and the search goes on. A length that runs
    // past the body still matches, as only the first value byte is read.
    if (this_tag == tag && length > 0) {
      *value = tlvs_[offset + kTlvHeadLength];
      return true;
    }
    offset += kTlvHeadLength + length;
    if (offset >= size_) break;
  }
  return false;
}

}  // namespace wimb_a
