// RTCP sender and receiver reports with their report blocks, source descriptions and BYE
// (RFC 3550). Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_REPORT_PACKETS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_REPORT_PACKETS_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_packet.h"

namespace oxunet {

namespace rtcp {

// One reception report about a single source, carried in the same layout by sender and receiver
// reports.
class ReportBlock {
 public:
  static constexpr size_t kLength = 24;
  bool Parse(const uint8_t* buffer, size_t length);
  void Create(uint8_t* buffer) const;

  uint32_t source_ssrc_ = 0;
  // Fraction in units of 1/256, so 25 means about 9.8 percent.
  uint8_t fraction_lost_ = 0;
  int32_t cumulative_lost_ = 0;  // 24 bits, signed
  // Sequence number cycles in the upper 16 bits, highest number received in the lower: 70000 is
  // one cycle and 4464.
  uint32_t extended_high_seq_num_ = 0;
  uint32_t jitter_ = 0;
  // Middle 32 bits of the NTP time of the last sender report; seconds 0xE1234567 and fraction
  // 0x80000000 give 0x45678000.
  uint32_t last_sr_ = 0;
  // In units of 1/65536 second, so 655 is about 10 ms.
  uint32_t delay_since_last_sr_ = 0;
};

}  // namespace rtcp

class SenderReport : public rtcp::RtcpPacket {
 public:
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  uint32_t sender_ssrc_ = 0;
  uint32_t ntp_seconds_ = 0;
  // Binary fraction of a second; 0x80000000 is half.
  uint32_t ntp_fractions_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t sender_packet_count_ = 0;
  uint32_t sender_octet_count_ = 0;
  // Create fails above 31 entries. Parse replaces the contents.
  std::vector<rtcp::ReportBlock> report_blocks_;
};

class ReceiverReport : public rtcp::RtcpPacket {
 public:
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  uint32_t sender_ssrc_ = 0;
  std::vector<rtcp::ReportBlock> report_blocks_;
};

// Keeps the CNAME item of each chunk.
class Sdes : public rtcp::RtcpPacket {
 public:
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  std::vector<std::pair<uint32_t, std::string>> chunks_;  // (SSRC, CNAME)
};

class Bye : public rtcp::RtcpPacket {
 public:
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  uint32_t sender_ssrc_ = 0;
  // Further leaving sources, without sender_ssrc_; Create allows at most 30.
  std::vector<uint32_t> csrcs_;
  // At most 255 bytes for Create; when empty, the field is left out of the packet.
  std::string reason_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_REPORT_PACKETS_H_
