#include "media_core/common/base/time_utils.h"

#include <gtest/gtest.h>
#include <sys/time.h>

namespace rtc {
namespace {

TEST(TimeUtilsTest, ClocksShareOneMonotonicBase) {
  const int64_t nanos = TimeNanos();
  const int64_t micros = TimeMicros();
  const int64_t millis = TimeMillis();
  // Read in this order, each coarser clock is at least the finer one cut down.
  EXPECT_GE(micros, nanos / 1000);
  EXPECT_GE(millis, micros / 1000);
  EXPECT_GE(SystemTimeMillis(), millis);
  EXPECT_GE(TimeAfter(250), millis + 250);
  EXPECT_GT(TimeDiff(TimeMillis() + 5, millis), 0);
  EXPECT_EQ(TimeDiff(7, 10), -3);
}

TEST(TimeUtilsTest, Time32IsTheLowBitsOfTheMilliseconds) {
  const int64_t before = TimeMillis();
  const uint32_t t32 = Time32();
  const int64_t after = TimeMillis();
  EXPECT_GE(static_cast<uint32_t>(t32 - static_cast<uint32_t>(before)), 0u);
  EXPECT_LE(static_cast<uint32_t>(t32 - static_cast<uint32_t>(before)),
            static_cast<uint32_t>(after - before));
}

TEST(TimeUtilsTest, UnsignedDifferencesOfTime32SurviveTheWrap) {
  const uint32_t earlier = 0xFFFFFFF0u;
  const uint32_t later = earlier + 0x20u;  // wrapped past zero
  EXPECT_LT(later, earlier);
  EXPECT_EQ(static_cast<uint32_t>(later - earlier), 0x20u);
}

TEST(TimeUtilsTest, UtcMicrosIsTheWallClock) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  const int64_t wall_us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
  const int64_t utc = TimeUTCMicros();
  EXPECT_GE(utc, wall_us);
  // Unit check, not a timing one: seconds or milliseconds would be off by orders of magnitude.
  EXPECT_LT(utc - wall_us, 60 * kNumMicrosecsPerSec);
}

}  // namespace
}  // namespace rtc
