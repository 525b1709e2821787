// Whether a transport-wide feedback report directly follows the newest one read before it, by
// the 8-bit feedback packet count every report carries. A receiver counts each report it sends,
// so a step of more than one means a report in between was lost, refused or is still on its way;
// the numbers the later report skips past may well have been reported arrived in it. (GStreamer's
// rtpbin counts from 254 straight to 0: that step reads as a gap too.)
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_COUNT_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_COUNT_H_

#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

class FeedbackCount {
 public:
  // Takes the next report's count; true when it is one past the newest count taken before. A
  // late report (an older count) or a repeat follows nothing and leaves the newest as it is.
  bool Follows(uint8_t count) {
    const uint8_t step = static_cast<uint8_t>(count - newest_);
    const bool follows = have_newest_ && step == 1;
    if (!have_newest_ || (step != 0 && step < 0x80)) {
      newest_ = count;
      have_newest_ = true;
    }
    return follows;
  }

 private:
  bool have_newest_ = false;
  uint8_t newest_ = 0;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_COUNT_H_
