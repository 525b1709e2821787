/*
 * Divides a total send rate over a list of streams and keeps the outcome for later reads. Audio
 * gets a share bounded by its targets, and video streams split their own budget in proportion to
 * their targets. Each video share is then divided into media and redundancy by what the stream
 * sent, and a second pass hands the unused part of some streams to others below their target. An
 * allocation replaces the whole result list in input order under the mutex; until the first one,
 * the list holds a default for each of the five kinds.
 */
#include "media_core/qos_client/hovt/api/bandwidth_allocator.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

BandwidthAllocator::BandwidthAllocator(mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()) {
  const uint32_t defaults[] = {80000, 250000, 100000, 400000, 400000};
  for (uint32_t kind = 0; kind < 5; ++kind) {
    BwAllocResult result;
    result.kind = kind;
    result.alloc_media = defaults[kind];
    results_.push_back(result);
    // AllocationChanged ignores kinds without an entry, so each kind is seeded here. From zero, a
    // first value counts as a change at 100000 or more, because the percentage test needs a
    // non-zero old value.
    last_values_[kind] = 0;
  }
}

BandwidthAllocator* BandwidthAllocator::Create(mrtc::Clock* clock) {
  return new BandwidthAllocator(clock);
}

void BandwidthAllocator::Destroy(BandwidthAllocator* allocator) { delete allocator; }

void BandwidthAllocator::Allocate(BandwidthAllocator* allocator, const BwAllocStreamInfo* streams,
                                  size_t count, uint32_t total_bps) {
  // Returning before the results are touched keeps the previous allocation, or the defaults,
  // readable.
  if (allocator == nullptr || streams == nullptr || count == 0) return;
  std::lock_guard<std::mutex> lock(allocator->mutex_);
  allocator->AllocateLocked(streams, count, total_bps);
}

void BandwidthAllocator::GetAllocations(BandwidthAllocator* allocator, BwAllocResult* out,
                                        size_t* count) {
  if (count == nullptr) return;
  if (allocator == nullptr || out == nullptr || *count == 0) {
    *count = 0;
    return;
  }
  std::lock_guard<std::mutex> lock(allocator->mutex_);
  const size_t n = std::min(*count, allocator->results_.size());
  std::copy(allocator->results_.begin(), allocator->results_.begin() + n, out);
  *count = n;
}

void BandwidthAllocator::GetAllocation(BandwidthAllocator* allocator, BwAllocResult* out,
                                       uint32_t kind) {
  if (allocator == nullptr || out == nullptr) return;
  std::lock_guard<std::mutex> lock(allocator->mutex_);
  for (const BwAllocResult& result : allocator->results_) {
    if (result.kind == kind) {
      *out = result;
      return;
    }
  }
}

// Stores the new value even when the answer is false, so the next comparison is against the latest
// value and a slow drift in small steps is not reported. The percentage is a whole number: from
// 200000, a step to 221999 gives 10 and is no change, while 222000 gives 11 and is one.
bool BandwidthAllocator::AllocationChanged(uint32_t kind, int64_t value) {
  auto it = last_values_.find(kind);
  if (it == last_values_.end()) return false;
  const int64_t old = it->second;
  const int64_t diff = std::llabs(value - old);
  const bool changed = diff >= 100000 || (value == 0 && old != 0) ||
                       (value != 0 && old != 0 && diff * 100 / old > 10);
  it->second = value;
  return changed;
}

void BandwidthAllocator::AllocateLocked(const BwAllocStreamInfo* streams, size_t count,
                                        uint32_t total_bps) {
  // Fresh zeroed entries, one per stream: results_[i] belongs to streams[i] throughout, and a
  // stream skipped below keeps its zeros.
  results_.assign(count, BwAllocResult());
  int64_t audio_red_sum = 0;
  int64_t audio_target_sum = 0;
  int64_t video_target_sum = 0;
  for (size_t i = 0; i < count; ++i) {
    results_[i].tag = streams[i].tag;
    results_[i].kind = streams[i].kind;
    if (streams[i].kind == 0) {
      audio_red_sum += streams[i].red_br;
      audio_target_sum += streams[i].target_bps;
    } else if (streams[i].push_reason != 0) {
      video_target_sum += streams[i].target_bps;
    }
  }
  const int64_t total = total_bps;
  // Audio redundancy comes off the total, audio media does not: 1000000 with 16000 of redundancy
  // leaves 984000. The floor keeps the budget positive when redundancy exceeds the total.
  const int64_t video_budget = std::max(total - audio_red_sum, kMinVideoBudgetBps);
  // For a total of 100000, targets of 900000 are cut to 70000 and a target of 5000 is raised to
  // 20000.
  const int64_t audio_share =
      std::max(std::min(static_cast<int64_t>(0.7 * static_cast<double>(total)), audio_target_sum),
               kMinAudioShareBps);

  bool changed = false;
  int64_t surplus = 0;
  for (size_t i = 0; i < count; ++i) {
    const BwAllocStreamInfo& s = streams[i];
    BwAllocResult& r = results_[i];
    if (s.push_reason == 0) continue;
    if (s.kind == 0) {
      r.alloc_media = static_cast<uint32_t>(audio_share);
      if (!changed) changed = AllocationChanged(0, s.target_bps);
      continue;
    }
    // Guards the division below when the pushed video streams all have a target of zero.
    if (video_target_sum <= 0) continue;
    // A target of 600000 out of 900000 takes two thirds of the budget, so 656000 of 984000.
    int64_t share = static_cast<int64_t>(static_cast<double>(s.target_bps) /
                                         static_cast<double>(video_target_sum) *
                                         static_cast<double>(video_budget));
    // What the limit cuts off is not offered to other streams.
    if (s.down_limit != 0 && s.down_limit < share) share = s.down_limit;
    if (!changed) changed = AllocationChanged(s.kind, share);
    // Summed in 64 bits so that three large 32-bit counters can't wrap. Zero means there is no
    // history to derive a ratio from, and the whole share becomes media.
    const int64_t sent_total = int64_t{s.sent_media} + s.sent_red + s.sent_arq;
    if (sent_total == 0) {
      r.alloc_media = static_cast<uint32_t>(share);
    } else {
      // With 50000 of 100000 sent as redundancy the ratio is 0.5, and a share of 900000 becomes
      // 450000 and 450000. The casts below round down, so the two parts can add up to slightly
      // less than the share.
      const double ratio = std::min(
          static_cast<double>(int64_t{s.sent_red} + s.sent_arq) / sent_total, kMaxRedundancyRatio);
      r.alloc_media = static_cast<uint32_t>((1.0 - ratio) * static_cast<double>(share));
      r.alloc_red = static_cast<uint32_t>(ratio * static_cast<double>(share));
    }
    // Both parts must be underused before a stream adds to the surplus. Its own allocation is not
    // lowered by what it adds.
    if (s.type == 4 && s.sent_red < r.alloc_red && s.used_media_bps < r.alloc_media) {
      surplus += (int64_t{r.alloc_media} - s.used_media_bps) + (int64_t{r.alloc_red} - s.sent_red);
    }
  }

  // One pass: each stream that wants more takes what is left, and only what it took is gone.
  for (size_t i = 0; i < count && surplus > 0; ++i) {
    const BwAllocStreamInfo& s = streams[i];
    BwAllocResult& r = results_[i];
    if (s.push_reason == 0 || s.kind == 0 || s.kind == 4) continue;
    // Also keeps the subtraction below positive.
    if (r.alloc_media >= s.target_bps) continue;
    const int64_t given = std::min(int64_t{s.target_bps} - r.alloc_media, surplus);
    r.alloc_media = static_cast<uint32_t>(r.alloc_media + given);
    surplus -= given;
  }

  const int64_t now_ms = clock_->TimeInMilliseconds();
  // A change that falls inside the interval is not logged later, since AllocationChanged has
  // already stored its value.
  if (changed && now_ms - last_log_ms_ > kLogIntervalMs) {
    for (size_t i = 0; i < count; ++i) {
      const BwAllocStreamInfo& s = streams[i];
      const BwAllocResult& r = results_[i];
      if (r.alloc_media == 0) continue;
      HOVT_LOG(LS_WARNING) << "bw_alloc: type:" << s.type << ", total_bps:" << total_bps
                           << ", down_limit:" << s.down_limit
                           << ", alloc_stream:" << (r.alloc_media + r.alloc_red + r.alloc_arq)
                           << ", alloc_media:" << r.alloc_media << ", alloc_red:" << r.alloc_red
                           << ", alloc_arq:" << r.alloc_arq << ", sent_media:" << s.sent_media
                           << ", sent_red:" << s.sent_red << ", sent_arq:" << s.sent_arq
                           << ", red_cnt:" << s.red_cnt << ", red_br:" << s.red_br
                           << ", push_reason:" << s.push_reason;
    }
    last_log_ms_ = now_ms;
  }
}

}  // namespace mrtc_qos
