/*
 * Checks the generator with fixed seeds, so each run sees the same sequences and the coverage
 * checks do not depend on chance.
 */
#include "media_core/common/base/random.h"

#include <gtest/gtest.h>

#include <set>

namespace rtc {
namespace {

TEST(RandomTest, IsXorshift64Star) {
  // One step of xorshift64* from state 1, scaled into [0, 99] by the high 32 bits.
  Random random(1);
  // From state 1 the shifts give 2^25 + 1; the high half of the product is about 0.2808 of 2^32,
  // and times 100 that is 28.
  EXPECT_EQ(random.Rand(99u), 28u);
}

TEST(RandomTest, EqualSeedsGiveEqualSequences) {
  Random a(12345), b(12345), c(54321);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    // Over the full range Rand returns the high 32 output bits unscaled, so whole values are
    // compared.
    const uint32_t va = a.Rand(0u, 0xFFFFFFFFu);
    EXPECT_EQ(va, b.Rand(0u, 0xFFFFFFFFu));
    differs |= va != c.Rand(0u, 0xFFFFFFFFu);
  }
  EXPECT_TRUE(differs);
}

TEST(RandomTest, StaysInTheClosedRangeAndReachesItsEnds) {
  struct Case {
    int32_t low;
    int32_t high;
  } cases[] = {{-3, 3}, {0, 1}, {5, 5}, {0x7FF0, 0x7FFF}, {INT32_MIN, INT32_MIN + 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high);
    Random random(0xC0FFEE);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      const int32_t v = random.Rand(c.low, c.high);
      ASSERT_GE(v, c.low);
      ASSERT_LE(v, c.high);
      seen.insert(v);
    }
    // As many different values as the range holds means each one came up; -3..3 has 7.
    EXPECT_EQ(seen.size(), static_cast<size_t>(static_cast<int64_t>(c.high) - c.low + 1));
  }
}

TEST(RandomTest, FullUnsignedRange) {
  Random random(99);
  uint32_t max_seen = 0;
  for (int i = 0; i < 1000; ++i) max_seen = std::max(max_seen, random.Rand(1u, 0xFFFFFFFFu));
  EXPECT_GT(max_seen, 0xF0000000u);
}

TEST(RandomTest, ZeroSeedDoesNotGetStuck) {
  Random random(0);
  std::set<uint32_t> seen;
  // A state stuck at zero would give the single value 0 ten times.
  for (int i = 0; i < 10; ++i) seen.insert(random.Rand(0u, 0xFFFFFFFFu));
  EXPECT_GT(seen.size(), 5u);
}

}  // namespace
}  // namespace rtc
