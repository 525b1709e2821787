/*
 * Counts samples in a ring of one-millisecond buckets and keeps running totals, so a rate needs no
 * pass over the ring. Both updates and reads first expire old buckets.
 */
#include "media_core/common/mrtc/rtc_base/rate_statistics.h"

#include "media_core/common/base/checks.h"

namespace rtc {

// The array size is guarded because the initialisers run before the check in the body can reject
// the window.
RateStatistics::RateStatistics(int64_t window_size_ms, float scale)
    : window_size_ms_(window_size_ms),
      scale_(scale),
      buckets_(new Bucket[window_size_ms > 0 ? window_size_ms : 1]()),
      accumulated_count_(0),
      num_samples_(0),
      oldest_time_(-1) {
  RTC_CHECK_GT(window_size_ms, 0);
}

RateStatistics::~RateStatistics() = default;

void RateStatistics::Reset() {
  accumulated_count_ = 0;
  num_samples_ = 0;
  oldest_time_ = -1;
  for (int64_t i = 0; i < window_size_ms_; ++i) buckets_[i] = Bucket();
}

void RateStatistics::Update(size_t count, int64_t now_ms) {
  if (oldest_time_ >= 0 && now_ms < oldest_time_) return;
  EraseOld(now_ms);
  if (oldest_time_ < 0) oldest_time_ = now_ms;
  // EraseOld has already emptied the slot this time reuses: with a window of 500, times 0 and 500
  // share slot 0.
  Bucket& bucket = buckets_[now_ms % window_size_ms_];
  bucket.sum += count;
  ++bucket.samples;
  accumulated_count_ += count;
  ++num_samples_;
}

std::optional<uint32_t> RateStatistics::Rate(int64_t now_ms) {
  EraseOld(now_ms);
  if (num_samples_ == 0 || oldest_time_ < 0) return std::nullopt;
  const int64_t active_window = now_ms - oldest_time_ + 1;
  if (active_window <= 1) return std::nullopt;
  const double rate =
      static_cast<double>(scale_) * static_cast<double>(accumulated_count_) / active_window;
  return static_cast<uint32_t>(rate + 0.5);
}

void RateStatistics::EraseOld(int64_t now_ms) {
  if (oldest_time_ < 0) return;
  // At time 500 with a window of 500 the oldest kept millisecond is 1, so the count at 0 leaves.
  const int64_t new_oldest = now_ms - window_size_ms_ + 1;
  if (new_oldest <= oldest_time_) return;
  if (new_oldest - oldest_time_ >= window_size_ms_) {
    // Everything counted has left the window.
    Reset();
    // Reset left -1 here; setting the window's start keeps later updates from before it refused.
    oldest_time_ = new_oldest;
    return;
  }
  while (oldest_time_ < new_oldest) {
    Bucket& bucket = buckets_[oldest_time_ % window_size_ms_];
    accumulated_count_ -= bucket.sum;
    num_samples_ -= bucket.samples;
    bucket = Bucket();
    ++oldest_time_;
  }
}

}  // namespace rtc
