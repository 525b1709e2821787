// Picture loss indication (payload-specific feedback, format 1): the feedback head only.
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PLI_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PLI_H_

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/psfb.h"

namespace mrtc_qos {
namespace rtcp {

class Pli : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;

  Pli() = default;

  // False (logged) below 8 payload bytes.
  bool Parse(const CommonHeader& packet);

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PLI_H_
