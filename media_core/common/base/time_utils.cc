/*
 * Reads the system clocks and scales them by integer division, which cuts off the remainder;
 * deadlines and the 32-bit time build on the same monotonic reading.
 */
#include "media_core/common/base/time_utils.h"

#include <sys/time.h>
#include <time.h>

namespace rtc {

int64_t SystemTimeNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widening before the multiplication keeps the product in 64 bits even where tv_sec is a 32-bit
  // type.
  return static_cast<int64_t>(ts.tv_sec) * kNumNanosecsPerSec + ts.tv_nsec;
}

int64_t SystemTimeMillis() { return SystemTimeNanos() / kNumNanosecsPerMillisec; }

int64_t TimeNanos() { return SystemTimeNanos(); }

int64_t TimeMillis() { return TimeNanos() / kNumNanosecsPerMillisec; }

int64_t TimeMicros() { return TimeNanos() / kNumNanosecsPerMicrosec; }

// The value wraps after 2^32 ms, about 49.7 days.
uint32_t Time32() { return static_cast<uint32_t>(TimeMillis()); }

int64_t TimeAfter(int64_t elapsed_ms) { return TimeMillis() + elapsed_ms; }

int64_t TimeDiff(int64_t later, int64_t earlier) { return later - earlier; }

int64_t TimeUTCMicros() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * kNumMicrosecsPerSec + tv.tv_usec;
}

}  // namespace rtc
