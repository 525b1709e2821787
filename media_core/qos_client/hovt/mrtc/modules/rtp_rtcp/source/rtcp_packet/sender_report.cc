/*
 * Converts a sender report between its wire form and the object's fields. Parse and Create use the
 * same offsets within the 24-byte sender part and leave the report blocks behind it to
 * report_blocks_. BlockLength adds up the same parts that Create writes, so a field added to one
 * must be added to all three.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool SenderReport::Parse(const CommonHeader& packet) {
  const size_t count = packet.count();
  // Checked before any field is stored, so a refused packet leaves the report as it was. Two
  // blocks need 24 + 2 * ReportBlock::kLength bytes; a longer payload is accepted and the rest is
  // not read.
  if (packet.payload_size_bytes() < kSenderBaseLength + count * ReportBlock::kLength) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to contain all the data.";
    return false;
  }
  const uint8_t* const payload = packet.payload();
  sender_ssrc_ = ReadU32(&payload[0]);
  ntp_ = ReadU64(&payload[4]);
  rtp_timestamp_ = ReadU32(&payload[12]);
  sender_packet_count_ = ReadU32(&payload[16]);
  sender_octet_count_ = ReadU32(&payload[20]);
  report_blocks_.Parse(&payload[kSenderBaseLength], count);
  return true;
}

size_t SenderReport::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kSenderBaseLength + report_blocks_.length();
}

bool SenderReport::Create(uint8_t* packet, size_t* index, size_t max_length,
                          PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, HeaderLength(), packet, index);
  // Offsets count from *index, which CreateHeader has left just behind the header.
  WriteU32(&packet[*index + 0], sender_ssrc_);
  WriteU64(&packet[*index + 4], ntp_);
  WriteU32(&packet[*index + 12], rtp_timestamp_);
  WriteU32(&packet[*index + 16], sender_packet_count_);
  WriteU32(&packet[*index + 20], sender_octet_count_);
  *index += kSenderBaseLength;
  report_blocks_.Create(packet, index);
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
