/*
 * Reads and writes TMMB items laid end to end, 8 bytes each.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_list.h"

#include <utility>

namespace mrtc_qos {
namespace rtcp {
namespace tmmb_list {

// The buffer's length is not checked here: the caller makes sure it holds count * 8 bytes. A count
// of 0 succeeds and empties the list.
bool Parse(const uint8_t* buffer, size_t count, std::vector<TmmbItem>* items) {
  std::vector<TmmbItem> parsed(count);
  for (TmmbItem& item : parsed) {
    if (!item.Parse(buffer)) return false;
    buffer += TmmbItem::kLength;
  }
  *items = std::move(parsed);
  return true;
}

void Create(const std::vector<TmmbItem>& items, uint8_t* buffer, size_t* index) {
  for (const TmmbItem& item : items) {
    item.Create(buffer + *index);
    *index += TmmbItem::kLength;
  }
}

}  // namespace tmmb_list
}  // namespace rtcp
}  // namespace mrtc_qos
