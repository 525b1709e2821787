// What TMMBR and TMMBN share: the feedback head and a list of TMMB items after it.
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_FEEDBACK_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_FEEDBACK_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"

namespace mrtc_qos {
namespace rtcp {

class TmmbFeedback : public Rtpfb {
 public:
  size_t BlockLength() const override;

 protected:
  TmmbFeedback() = default;

  // Reads the head and the items: false (logged as "Payload length <n>" and the text) below
  // `min_payload` bytes, for a payload that is not whole items, or at an invalid item (the list
  // is unchanged then).
  bool ParseItems(const CommonHeader& packet, size_t min_payload, const char* too_small_text,
                  const char* invalid_text);
  bool CreateItems(uint8_t fmt, uint8_t* packet, size_t* index, size_t max_length,
                   PacketReadyCallback* callback) const;

  std::vector<TmmbItem> items_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_FEEDBACK_H_
