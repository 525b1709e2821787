// Temporary maximum media bitrate notification (transport-layer feedback, format 4): the
// bounding set answered to requests. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBN_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBN_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_feedback.h"

namespace mrtc_qos {
namespace rtcp {

class Tmmbn : public TmmbFeedback {
 public:
  static constexpr uint8_t kFeedbackMessageType = 4;

  Tmmbn() = default;

  // False (logged) below 8 payload bytes, for a payload that is not whole items, or when an
  // item is invalid.
  bool Parse(const CommonHeader& packet) {
    return ParseItems(packet, kCommonFeedbackLength, " is too small for TMMBN.",
                      " is not valid for TMMBN.");
  }

  void AddTmmbr(const TmmbItem& item) { items_.push_back(item); }
  const std::vector<TmmbItem>& items() const { return items_; }

  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override {
    return CreateItems(kFeedbackMessageType, packet, index, max_length, callback);
  }
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBN_H_
