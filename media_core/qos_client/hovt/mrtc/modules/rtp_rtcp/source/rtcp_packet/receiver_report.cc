/*
 * Converts a receiver report to and from its wire form: header, sender SSRC, then the report
 * blocks, whose own bytes are handled by ReportBlocks.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool ReceiverReport::Parse(const CommonHeader& packet) {
  const size_t count = packet.count();
  // Two blocks need 4 + 2 * 24 = 52 bytes. ReportBlocks::Parse does no bounds check of its own, so
  // this test must come first. Bytes beyond the counted blocks are ignored.
  if (packet.payload_size_bytes() < kRrBaseLength + count * ReportBlock::kLength) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to contain all the data.";
    return false;
  }
  sender_ssrc_ = ReadU32(packet.payload());
  report_blocks_.Parse(packet.payload() + kRrBaseLength, count);
  return true;
}

size_t ReceiverReport::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kRrBaseLength + report_blocks_.length();
}

bool ReceiverReport::Create(uint8_t* packet, size_t* index, size_t max_length,
                            PacketReadyCallback* callback) const {
  // Must precede the writes, because the code below does not check the space left.
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(report_blocks_.size(), kPacketType, HeaderLength(), packet, index);
  WriteU32(packet + *index, sender_ssrc_);
  *index += kRrBaseLength;
  report_blocks_.Create(packet, index);
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
