// Receiver report (packet type 201). Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RECEIVER_REPORT_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RECEIVER_REPORT_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_blocks.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

// Holds one sender SSRC and up to 31 report blocks. Fill it through the setters or Parse, then
// write it with Create; a report with no blocks is valid and takes 8 bytes.
class ReceiverReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 201;
  // The sender SSRC, which precedes the blocks; the 4-byte header is not included.
  static constexpr size_t kRrBaseLength = 4;

  // Reads a received report; false (logged) when the payload cannot hold the counted blocks.
  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // Appends a copy; false when 31 blocks are already held, which leaves the list as it was.
  bool AddReportBlock(const ReportBlock& block) { return report_blocks_.Add(block); }
  // Replaces the list instead of adding to it; false for more than 31 blocks, with the old list
  // kept.
  bool SetReportBlocks(std::vector<ReportBlock> blocks) {
    return report_blocks_.Set(std::move(blocks));
  }

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_.blocks(); }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  // Its size becomes the count field of the header on writing.
  ReportBlocks report_blocks_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RECEIVER_REPORT_H_
