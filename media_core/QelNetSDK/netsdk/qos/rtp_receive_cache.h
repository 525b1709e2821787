// oxunet::RtpReceiveCache: received RTP of SSRCs that no track knows yet, kept until the stream's
// answer names them. Each SSRC's list is cut to `max_packets` + 1 (the oldest go first), packets
// age out after `max_age_ms`, and at most `max_ssrcs` SSRCs are kept: a datagram of yet another
// SSRC pushes out the SSRC that received nothing for the longest time, so foreign traffic cannot
// grow the cache without bound.
//
// Thread-compatible: used on the QoS plugin's thread only.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_QOS_RTP_RECEIVE_CACHE_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_QOS_RTP_RECEIVE_CACHE_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <map>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"

namespace oxunet {

class RtpReceiveCache {
 public:
  static constexpr size_t kDefaultMaxSsrcs = 32;

  struct Entry {
    int64_t arrival_ms = 0;
    int32_t kind = 0;
    uint8_t flag = 0;
    avbase::refer_count_ptr<RefCountedRtpPacket> packet;
  };
  typedef std::deque<Entry> List;

  explicit RtpReceiveCache(size_t max_ssrcs = kDefaultMaxSsrcs) : max_ssrcs_(max_ssrcs) {}

  // Appends `packet` to its SSRC's list after cutting the list to `max_packets`. True when the
  // list was empty before (the first packet of that SSRC in the cache).
  bool Add(const avbase::refer_count_ptr<RefCountedRtpPacket>& packet, int64_t now_ms,
           size_t max_packets);
  // Drops every packet older than `max_age_ms`; returns the SSRCs whose lists became empty (and
  // are gone).
  std::vector<uint32_t> RemoveAgeing(int64_t now_ms, int64_t max_age_ms);
  // The lists, in SSRC order; an entry may be erased by the caller through Erase.
  const std::map<uint32_t, List>& lists() const { return lists_; }
  void Erase(uint32_t ssrc) { lists_.erase(ssrc); }
  void Clear() { lists_.clear(); }
  size_t ssrc_count() const { return lists_.size(); }
  bool empty() const { return lists_.empty(); }

 private:
  const size_t max_ssrcs_;
  std::map<uint32_t, List> lists_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_QOS_RTP_RECEIVE_CACHE_H_
