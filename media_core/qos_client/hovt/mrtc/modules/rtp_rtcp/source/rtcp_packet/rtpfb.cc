#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

void FeedbackHead::ParseCommonFeedback(const uint8_t* payload) {
  sender_ssrc_ = ReadU32(payload);
  media_ssrc_ = ReadU32(payload + 4);
}

void FeedbackHead::CreateCommonFeedback(uint8_t* buffer) const {
  WriteU32(buffer, sender_ssrc_);
  WriteU32(buffer + 4, media_ssrc_);
}

}  // namespace rtcp
}  // namespace mrtc_qos
