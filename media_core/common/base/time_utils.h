// The process's clocks. Everything but TimeUTCMicros is CLOCK_MONOTONIC. Thread-safe.
#ifndef MEDIA_CORE_COMMON_BASE_TIME_UTILS_H_
#define MEDIA_CORE_COMMON_BASE_TIME_UTILS_H_

#include <stdint.h>

namespace rtc {

constexpr int64_t kNumMillisecsPerSec = 1000;
constexpr int64_t kNumMicrosecsPerSec = 1000000;
constexpr int64_t kNumNanosecsPerSec = 1000000000;
constexpr int64_t kNumMicrosecsPerMillisec = 1000;
constexpr int64_t kNumNanosecsPerMillisec = 1000000;
constexpr int64_t kNumNanosecsPerMicrosec = 1000;

int64_t SystemTimeNanos();
int64_t SystemTimeMillis();

int64_t TimeNanos();
int64_t TimeMillis();
int64_t TimeMicros();

// Milliseconds cut to 32 bits. Take differences in unsigned 32-bit arithmetic
// (`uint32_t elapsed = Time32() - start;`), which stays right across the wrap.
uint32_t Time32();

// The TimeMillis() value `elapsed_ms` from now: the deadline form waits use.
int64_t TimeAfter(int64_t elapsed_ms);

// later - earlier.
int64_t TimeDiff(int64_t later, int64_t earlier);

// Wall clock (gettimeofday), microseconds since the epoch.
int64_t TimeUTCMicros();

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_TIME_UTILS_H_
