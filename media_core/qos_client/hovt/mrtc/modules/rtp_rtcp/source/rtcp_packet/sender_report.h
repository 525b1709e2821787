// Sender report (packet type 200). Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SENDER_REPORT_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SENDER_REPORT_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_blocks.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"

namespace mrtc_qos {
namespace rtcp {

// Holds one report's sender fields as plain integers, with byte order handled only in Parse and
// Create. A report to send is filled through the setters and then written with Create; a received
// one is filled by Parse and read through the getters. Fields that were never set go out as 0.
class SenderReport : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = 200;
  // SSRC 4, NTP time 8, RTP timestamp 4, packet count 4 and octet count 4 bytes; the report blocks
  // start right behind.
  static constexpr size_t kSenderBaseLength = 24;

  // Reads a received report; false (logged) when the payload cannot hold the counted blocks.
  bool Parse(const CommonHeader& packet);

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // 64-bit NTP time: seconds in the high word, fraction in the low one.
  void SetNtp(uint64_t ntp) { ntp_ = ntp; }
  // Should name the same instant as the NTP time, in units of the media clock, since receivers
  // pair the two to synchronize streams.
  void SetRtpTimestamp(uint32_t rtp_timestamp) { rtp_timestamp_ = rtp_timestamp; }
  // A running total for the stream, not the number since the last report.
  void SetPacketCount(uint32_t packet_count) { sender_packet_count_ = packet_count; }
  void SetOctetCount(uint32_t octet_count) { sender_octet_count_ = octet_count; }
  // The result comes from report_blocks_ and should be checked, because a refused block will be
  // missing from the report.
  bool AddReportBlock(const ReportBlock& block) { return report_blocks_.Add(block); }
  bool SetReportBlocks(std::vector<ReportBlock> blocks) {
    return report_blocks_.Set(std::move(blocks));
  }

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint64_t ntp() const { return ntp_; }
  uint32_t rtp_timestamp() const { return rtp_timestamp_; }
  uint32_t sender_packet_count() const { return sender_packet_count_; }
  uint32_t sender_octet_count() const { return sender_octet_count_; }
  // Refers to the vector inside this report, so it must not outlive the report.
  const std::vector<ReportBlock>& report_blocks() const { return report_blocks_.blocks(); }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  uint64_t ntp_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t sender_packet_count_ = 0;
  uint32_t sender_octet_count_ = 0;
  ReportBlocks report_blocks_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SENDER_REPORT_H_
