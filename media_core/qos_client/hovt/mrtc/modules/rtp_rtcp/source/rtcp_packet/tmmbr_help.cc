/*
 * Reduces a list of bitrate limits to those that bind at some packet rate, and answers simple
 * questions about such lists. Each item is treated as a line: the bitrate left for media falls
 * from the item's total as the packet rate grows, faster for a higher overhead.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr_help.h"

#include <algorithm>
#include <limits>

namespace mrtc_qos {
namespace rtcp {
namespace {

// The packet rate at which overhead alone uses up the bitrate. It is not scaled from bytes to
// bits, and neither is packet_rate below, so the two compare directly. Without overhead the line
// never reaches zero.
float MaxPacketRate(const TmmbItem& item) {
  if (item.packet_overhead() == 0) return std::numeric_limits<float>::max();
  return static_cast<float>(item.bitrate_bps()) / item.packet_overhead();
}

}  // namespace

std::vector<TmmbItem> ComputeTmmbrBoundingSet(std::vector<TmmbItem> candidates) {
  // A zero bitrate would otherwise win as the minimum and become the first member.
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [](const TmmbItem& c) { return c.bitrate_bps() == 0; }),
                   candidates.end());
  if (candidates.size() <= 1) return candidates;

  // By overhead; of equal overheads only the lowest bitrate (the earlier on a tie) matters.
  std::stable_sort(candidates.begin(), candidates.end(), [](const TmmbItem& a, const TmmbItem& b) {
    return a.packet_overhead() < b.packet_overhead();
  });
  std::vector<TmmbItem> sorted;
  for (const TmmbItem& c : candidates) {
    if (!sorted.empty() && sorted.back().packet_overhead() == c.packet_overhead()) {
      if (c.bitrate_bps() < sorted.back().bitrate_bps()) sorted.back() = c;
      continue;
    }
    sorted.push_back(c);
  }

  // The first member has the lowest bitrate (the later on a tie).
  size_t min_index = 0;
  for (size_t i = 1; i < sorted.size(); ++i) {
    // On a tie the later item has the higher overhead, so it is the stricter one at every packet
    // rate above zero.
    if (sorted[i].bitrate_bps() <= sorted[min_index].bitrate_bps()) min_index = i;
  }
  std::vector<TmmbItem> bounding_set;
  std::vector<float> intersection;
  std::vector<float> max_packet_rate;
  bounding_set.push_back(sorted[min_index]);
  intersection.push_back(0.0f);
  max_packet_rate.push_back(MaxPacketRate(sorted[min_index]));
  // Candidates with a lower overhead than the first member never bound; the rest follow it in
  // overhead order.
  for (size_t i = min_index + 1; i < sorted.size(); ++i) {
    const TmmbItem& candidate = sorted[i];
    // Overheads are distinct and ascending here, so the divisor is positive. With 1000/10
    // (bitrate/overhead) as first member, 2000/60 crosses it at 20 and joins; 2200/80 then crosses
    // 2000/60 at 10, before that one starts to bind, so 2000/60 is dropped and 2200/80 is compared
    // with 1000/10 again.
    while (true) {
      const TmmbItem& last = bounding_set.back();
      const float packet_rate =
          static_cast<float>(static_cast<double>(candidate.bitrate_bps()) -
                             static_cast<double>(last.bitrate_bps())) /
          static_cast<float>(candidate.packet_overhead() - last.packet_overhead());
      if (packet_rate <= intersection.back() && bounding_set.size() > 1) {
        bounding_set.pop_back();
        intersection.pop_back();
        max_packet_rate.pop_back();
        continue;
      }
      // A crossing at or beyond the last member's maximum rate comes where that member already
      // leaves nothing for media, so the candidate adds no limit.
      if (packet_rate < max_packet_rate.back()) {
        bounding_set.push_back(candidate);
        intersection.push_back(packet_rate);
        max_packet_rate.push_back(MaxPacketRate(candidate));
      }
      break;
    }
  }
  return bounding_set;
}

bool TmmbrSetContainsSsrc(const std::vector<TmmbItem>& bounding, uint32_t ssrc) {
  for (const TmmbItem& item : bounding) {
    if (item.ssrc() == ssrc) return true;
  }
  return false;
}

uint64_t TmmbrMinBitrateBps(const std::vector<TmmbItem>& items) {
  uint64_t min_bitrate = std::numeric_limits<uint64_t>::max();
  for (const TmmbItem& item : items) min_bitrate = std::min(min_bitrate, item.bitrate_bps());
  return min_bitrate;
}

}  // namespace rtcp
}  // namespace mrtc_qos
