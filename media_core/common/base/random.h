// rtc::Random: a small, fast, seedable pseudo-random generator (xorshift64*), for ids and
// jitter, never for anything secret. Thread-compatible.
#ifndef MEDIA_CORE_COMMON_BASE_RANDOM_H_
#define MEDIA_CORE_COMMON_BASE_RANDOM_H_

#include <stdint.h>

namespace rtc {

class Random {
 public:
  // Equal seeds give equal sequences. xorshift stays at 0 forever from a zero state, so a zero
  // seed is replaced by a fixed non-zero one.
  explicit Random(uint64_t seed);
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  // Uniform in [0, t].
  uint32_t Rand(uint32_t t);
  // Uniform in [low, high]; requires low <= high.
  uint32_t Rand(uint32_t low, uint32_t high);
  int32_t Rand(int32_t low, int32_t high);

 private:
  uint64_t NextOutput();

  uint64_t state_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_RANDOM_H_
