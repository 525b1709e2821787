// Receiver-estimated maximum bitrate (payload-specific feedback, format 15, "REMB"): one
// bitrate for a list of media SSRCs. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REMB_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REMB_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/psfb.h"

namespace mrtc_qos {
namespace rtcp {

class Remb : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr size_t kMaxNumberOfSsrcs = 0xff;

  Remb() = default;

  // False (logged) below 16 payload bytes, without the "REMB" identifier, for an SSRC count
  // that disagrees with the payload, or for a bitrate that does not fit 64 bits.
  bool Parse(const CommonHeader& packet);

  // False (logged, list unchanged) for more than 255.
  bool SetSsrcs(std::vector<uint32_t> ssrcs);
  void SetBitrateBps(uint64_t bitrate_bps) { bitrate_bps_ = bitrate_bps; }

  uint64_t bitrate_bps() const { return bitrate_bps_; }
  const std::vector<uint32_t>& ssrcs() const { return ssrcs_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  static constexpr uint32_t kUniqueIdentifier = 0x52454D42;  // 'R' 'E' 'M' 'B'.

  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REMB_H_
