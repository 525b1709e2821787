// rtc::RateLimiter: a byte budget over a sliding window, used to keep retransmissions below a
// share of the send rate. A use that would lift the window's rate above the maximum is refused
// and not counted.
//
// Thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_RTC_BASE_RATE_LIMITER_H_
#define MEDIA_CORE_COMMON_MRTC_RTC_BASE_RATE_LIMITER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace mrtc {
class Clock;
}

namespace rtc {

class RateLimiter {
 public:
  // `max_window_ms` must be positive; the maximum rate starts unlimited.
  RateLimiter(const mrtc::Clock* clock, int64_t max_window_ms);
  ~RateLimiter();

  // True, and the bytes counted, when they fit the budget of the current window.
  bool TryUseRate(size_t packet_size_bytes);
  void SetMaxRate(uint32_t max_rate_bps);

 private:
  const mrtc::Clock* const clock_;
  const int64_t window_size_ms_;
  std::mutex lock_;
  // (time, bytes) of the uses inside the window, oldest first.
  std::deque<std::pair<int64_t, size_t>> uses_;
  uint64_t bytes_in_window_;
  uint32_t max_rate_bps_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_RTC_BASE_RATE_LIMITER_H_
