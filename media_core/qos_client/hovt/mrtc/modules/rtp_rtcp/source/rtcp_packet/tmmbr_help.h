// The TMMBR bounding set (RFC 5104 section 3.5.4.2): of all requests, those that limit the
// sender at some packet rate. Stateless functions.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBR_HELP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBR_HELP_H_

#include <cstdint>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"

namespace mrtc_qos {
namespace rtcp {

std::vector<TmmbItem> ComputeTmmbrBoundingSet(std::vector<TmmbItem> candidates);
bool TmmbrSetContainsSsrc(const std::vector<TmmbItem>& bounding, uint32_t ssrc);
// The smallest bitrate, or the largest 64-bit value for an empty list.
uint64_t TmmbrMinBitrateBps(const std::vector<TmmbItem>& items);

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMBR_HELP_H_
