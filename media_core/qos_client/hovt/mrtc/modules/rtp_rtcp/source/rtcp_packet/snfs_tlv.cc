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
  while (size_ - offset > kTlvHeadLength) {
    const uint8_t this_tag = tlvs_[offset];
    const uint16_t length = ReadU16(&tlvs_[offset + 1]);
    if (this_tag == tag && length > 0) {
      *value = tlvs_[offset + kTlvHeadLength];
      return true;
    }
    offset += kTlvHeadLength + length;
    if (offset >= size_) break;
  }
  return false;
}

TLVWriter::TLVWriter(uint8_t version, uint8_t kind, uint16_t msg_id) {
  version_ = version;
  kind_ = kind & 0x0F;
  msg_id_ = msg_id;
  data_ = {version_, kind_, static_cast<uint8_t>(msg_id >> 8), static_cast<uint8_t>(msg_id)};
}

void TLVWriter::AppendTlvHead(uint8_t tag, uint16_t length) {
  data_.push_back(tag);
  data_.push_back(static_cast<uint8_t>(length >> 8));
  data_.push_back(static_cast<uint8_t>(length));
}

void TLVWriter::AppendU8(uint8_t tag, uint8_t value) {
  AppendTlvHead(tag, 1);
  data_.push_back(value);
}

void TLVWriter::AppendU32(uint8_t tag, uint32_t value) {
  AppendTlvHead(tag, 4);
  const size_t at = data_.size();
  data_.resize(at + 4);
  mrtc_qos::rtcp::WriteU32(&data_[at], value);
}

void TLVWriter::AppendBytes(uint8_t tag, const std::string& value) {
  // A TLV length is 16 bits: a longer text is cut to what it can say.
  const uint16_t length = value.size() > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value.size());
  AppendTlvHead(tag, length);
  data_.insert(data_.end(), value.begin(), value.begin() + length);
}

}  // namespace wimb_a
