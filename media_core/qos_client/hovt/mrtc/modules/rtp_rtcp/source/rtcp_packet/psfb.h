// Payload-specific feedback (packet type 206): the feedback head of rtpfb.h.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PSFB_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PSFB_H_

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"

namespace mrtc_qos {
namespace rtcp {

class Psfb : public FeedbackHead {
 public:
  static constexpr uint8_t kPacketType = 206;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_PSFB_H_
