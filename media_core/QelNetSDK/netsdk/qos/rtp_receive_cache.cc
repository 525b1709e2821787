/*
 * Queues packets per SSRC in arrival order, so the front entry decides ageing and the back entry
 * tells how recently the SSRC was heard. Both rely on callers passing a clock that never runs
 * backwards.
 */
#include "media_core/QelNetSDK/netsdk/qos/rtp_receive_cache.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

bool RtpReceiveCache::Add(const avbase::refer_count_ptr<RefCountedRtpPacket>& packet,
                          int64_t now_ms, size_t max_packets) {
  const uint32_t ssrc = packet->header().ssrc;
  auto it = lists_.find(ssrc);
  if (it == lists_.end()) {
    // With a bound of 0 the loop below would go on to erase from an empty map.
    if (max_ssrcs_ == 0) return false;
    while (lists_.size() >= max_ssrcs_) {
      // The SSRC that has been quiet longest makes room.
      auto quietest = lists_.begin();
      for (auto other = lists_.begin(); other != lists_.end(); ++other) {
        const int64_t last = other->second.empty() ? 0 : other->second.back().arrival_ms;
        const int64_t best = quietest->second.empty() ? 0 : quietest->second.back().arrival_ms;
        // On a tie the lower SSRC goes, as the map is walked in ascending order.
        if (last < best) quietest = other;
      }
      NETSDK_WARN("rtp cache full, drop ssrc=%u, packets=%zu", quietest->first,
                  quietest->second.size());
      lists_.erase(quietest);
    }
    it = lists_.emplace(ssrc, List()).first;
  }
  List& list = it->second;
  while (list.size() > max_packets) list.pop_front();
  const bool first = list.empty();
  Entry entry;
  entry.arrival_ms = now_ms;
  entry.packet = packet;
  list.push_back(std::move(entry));
  return first;
}

std::vector<uint32_t> RtpReceiveCache::RemoveAgeing(int64_t now_ms, int64_t max_age_ms) {
  std::vector<uint32_t> emptied;
  for (auto it = lists_.begin(); it != lists_.end();) {
    // An age equal to the limit is kept: with 500 ms, a packet of age 500 stays and 501 goes.
    List& list = it->second;
    while (!list.empty() && now_ms - list.front().arrival_ms > max_age_ms) list.pop_front();
    if (list.empty()) {
      emptied.push_back(it->first);
      it = lists_.erase(it);
    } else {
      ++it;
    }
  }
  return emptied;
}

}  // namespace oxunet
