// RTCP extended reports (RFC 3611): receiver reference time, DLRR, VoIP metrics and the target
// bitrate block of layered video. Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_EXTENDED_REPORTS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_EXTENDED_REPORTS_H_

#include <stdint.h>

#include <optional>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_packet.h"

namespace oxunet {

namespace rtcp {

struct Rrtr {
  uint32_t ntp_seconds = 0;
  uint32_t ntp_fractions = 0;
  // The middle 32 bits of the NTP time.
  uint32_t compact_ntp() const { return (ntp_seconds << 16) | (ntp_fractions >> 16); }
};

struct ReceiveTimeInfo {
  uint32_t ssrc = 0;
  uint32_t last_rr = 0;
  uint32_t delay_since_last_rr = 0;
};

struct TargetBitrateItem {
  uint8_t spatial_layer = 0;
  uint8_t temporal_layer = 0;
  uint32_t target_bitrate_kbps = 0;
};

}  // namespace rtcp

class ExtendedReports : public rtcp::RtcpPacket {
 public:
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  uint32_t sender_ssrc_ = 0;
  std::optional<rtcp::Rrtr> rrtr_;
  std::vector<rtcp::ReceiveTimeInfo> dlrr_;
  bool has_dlrr_ = false;
  bool has_voip_metric_ = false;
  std::optional<std::vector<rtcp::TargetBitrateItem>> target_bitrate_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_EXTENDED_REPORTS_H_
