#include "media_core/common/mrtc/rtc_base/rate_statistics.h"

#include "gtest/gtest.h"

namespace rtc {
namespace {

TEST(RateStatisticsTest, BytesInBitsPerSecondOut) {
  RateStatistics stats(1000, 8000);
  EXPECT_FALSE(stats.Rate(0));
  // 1000 bytes every 10 ms for a second: 800 kbit/s.
  for (int64_t t = 0; t < 1000; t += 10) stats.Update(1000, t);
  std::optional<uint32_t> rate = stats.Rate(999);
  ASSERT_TRUE(rate);
  EXPECT_EQ(*rate, 800000u);
}

TEST(RateStatisticsTest, ActiveWindowBeforeTheWindowIsFull) {
  RateStatistics stats(2000, 8000);
  stats.Update(500, 100);
  EXPECT_FALSE(stats.Rate(100));  // a single millisecond
  // 500 bytes over 100..599 (500 ms): 8000 bit/s.
  ASSERT_TRUE(stats.Rate(599));
  EXPECT_EQ(*stats.Rate(599), 8000u);
}

TEST(RateStatisticsTest, OldCountsLeaveTheWindow) {
  RateStatistics stats(500, 8000);
  stats.Update(1000, 0);
  stats.Update(1000, 400);
  EXPECT_EQ(*stats.Rate(499), 2000u * 8000 / 500);
  // At 500 the count at 0 has left.
  EXPECT_EQ(*stats.Rate(500), 1000u * 8000 / 500);
  // Long after: nothing counted.
  EXPECT_FALSE(stats.Rate(5000));
  stats.Update(250, 5000);
  stats.Update(250, 5499);
  EXPECT_EQ(*stats.Rate(5499), 500u * 8000 / 500);
  // An update older than the window is ignored.
  stats.Update(100000, 10);
  EXPECT_EQ(*stats.Rate(5499), 500u * 8000 / 500);
}

}  // namespace
}  // namespace rtc
