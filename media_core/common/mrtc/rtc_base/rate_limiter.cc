/*
 * Keeps a queue of accepted uses and their byte total; a request first drops expired uses, then is
 * tested against the budget.
 */
#include "media_core/common/mrtc/rtc_base/rate_limiter.h"

#include <limits>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace rtc {

RateLimiter::RateLimiter(const mrtc::Clock* clock, int64_t max_window_ms)
    : clock_(clock),
      window_size_ms_(max_window_ms),
      bytes_in_window_(0),
      max_rate_bps_(std::numeric_limits<uint32_t>::max()) {}

RateLimiter::~RateLimiter() = default;

bool RateLimiter::TryUseRate(size_t packet_size_bytes) {
  std::lock_guard<std::mutex> lock(lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // A use exactly one window old is dropped: with a 1000 ms window, one made at 1000 expires at
  // 2000.
  while (!uses_.empty() && uses_.front().first <= now_ms - window_size_ms_) {
    bytes_in_window_ -= uses_.front().second;
    uses_.pop_front();
  }
  if (max_rate_bps_ != std::numeric_limits<uint32_t>::max()) {
    // At 80000 bps a 1000 ms window allows 80000 bits; the 64-bit cast keeps the product from
    // wrapping at 32 bits.
    const uint64_t allowed_bits = static_cast<uint64_t>(max_rate_bps_) * window_size_ms_ / 1000;
    if ((bytes_in_window_ + packet_size_bytes) * 8 > allowed_bits) return false;
  }
  uses_.emplace_back(now_ms, packet_size_bytes);
  bytes_in_window_ += packet_size_bytes;
  return true;
}

void RateLimiter::SetMaxRate(uint32_t max_rate_bps) {
  std::lock_guard<std::mutex> lock(lock_);
  max_rate_bps_ = max_rate_bps;
}

}  // namespace rtc
