#include "media_core/common/base/random.h"

#include "media_core/common/base/checks.h"

namespace rtc {

namespace {
constexpr uint64_t kZeroSeedReplacement = 0x9E3779B97F4A7C15ull;
}  // namespace

Random::Random(uint64_t seed) : state_(seed != 0 ? seed : kZeroSeedReplacement) {}

uint64_t Random::NextOutput() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 2685821657736338717ull;
}

uint32_t Random::Rand(uint32_t t) {
  // The high 32 bits of the output are the best ones; scaling them by (t + 1) keeps every value
  // of [0, t] reachable, including t = 0xFFFFFFFF.
  const uint64_t x = NextOutput() >> 32;
  return static_cast<uint32_t>((x * (static_cast<uint64_t>(t) + 1)) >> 32);
}

uint32_t Random::Rand(uint32_t low, uint32_t high) {
  RTC_DCHECK_LE(low, high);
  if (high < low) return low;
  return low + Rand(high - low);
}

int32_t Random::Rand(int32_t low, int32_t high) {
  RTC_DCHECK_LE(low, high);
  if (high < low) return low;
  const uint32_t range = static_cast<uint32_t>(static_cast<int64_t>(high) - low);
  return static_cast<int32_t>(static_cast<int64_t>(low) + Rand(range));
}

}  // namespace rtc
