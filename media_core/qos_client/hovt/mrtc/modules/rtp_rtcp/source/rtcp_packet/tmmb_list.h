// What TMMBR and TMMBN share: the item list after the feedback head.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_LIST_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_LIST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"

namespace mrtc_qos {
namespace rtcp {
namespace tmmb_list {

// Reads `count` items from `buffer`; false at the first invalid item (the list is then
// unchanged).
bool Parse(const uint8_t* buffer, size_t count, std::vector<TmmbItem>* items);
// Writes the items at buffer + *index and advances it.
void Create(const std::vector<TmmbItem>& items, uint8_t* buffer, size_t* index);

}  // namespace tmmb_list
}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_TMMB_LIST_H_
