// Temporary maximum media bitrate request (transport-layer feedback, format 3).
// Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBR_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"

namespace mrtc_qos {
namespace rtcp {

class Tmmbr : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 3;

  Tmmbr() = default;

  // Reads a received TMMBR; false (logged) below 16 payload bytes, for a payload that is not
  // whole items, or when an item is invalid.
  bool Parse(const CommonHeader& packet);

  void AddTmmbr(const TmmbItem& item) { items_.push_back(item); }
  void AddRequest(const TmmbItem& item) { AddTmmbr(item); }
  const std::vector<TmmbItem>& requests() const { return items_; }

  size_t BlockLength() const override;
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override;

 private:
  std::vector<TmmbItem> items_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBR_H_
