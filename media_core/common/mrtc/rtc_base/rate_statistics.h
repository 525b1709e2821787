// rtc::RateStatistics: a rate over a sliding window of milliseconds. Counts are kept per
// millisecond in a ring the size of the window; the rate is scale x sum / active window, where the
// active window runs from the oldest counted millisecond (or the window's start) to now.
// With scale 8000, bytes in give bits per second out.
//
// Thread-compatible.
#ifndef MEDIA_CORE_COMMON_MRTC_RTC_BASE_RATE_STATISTICS_H_
#define MEDIA_CORE_COMMON_MRTC_RTC_BASE_RATE_STATISTICS_H_

#include <cstdint>
#include <memory>
#include <optional>

namespace rtc {

class RateStatistics {
 public:
  // `window_size_ms` must be positive.
  RateStatistics(int64_t window_size_ms, float scale);
  ~RateStatistics();

  void Reset();
  // Adds `count` at `now_ms`. A time older than the window is ignored.
  void Update(size_t count, int64_t now_ms);
  // The rate at `now_ms`; none while nothing is counted in the window or the active window is a
  // single millisecond.
  std::optional<uint32_t> Rate(int64_t now_ms);

 private:
  void EraseOld(int64_t now_ms);

  struct Bucket {
    uint64_t sum = 0;
    int64_t samples = 0;
  };

  const int64_t window_size_ms_;
  const float scale_;
  std::unique_ptr<Bucket[]> buckets_;
  uint64_t accumulated_count_;
  int64_t num_samples_;
  // The oldest millisecond the ring may still hold; -1 before the first sample.
  int64_t oldest_time_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_RTC_BASE_RATE_STATISTICS_H_
