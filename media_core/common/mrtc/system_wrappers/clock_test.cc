#include "media_core/common/mrtc/system_wrappers/clock.h"

#include "gtest/gtest.h"

namespace mrtc {
namespace {

TEST(SimulatedClockTest, MovesOnlyWhenAdvancedAndKeepsNtpInStep) {
  SimulatedClock clock(1000000);
  EXPECT_EQ(1000, clock.TimeInMilliseconds());
  const NtpTime before = clock.CurrentNtpTime();
  clock.AdvanceTimeMilliseconds(1500);
  EXPECT_EQ(2500000, clock.TimeInMicroseconds());
  const NtpTime after = clock.CurrentNtpTime();
  EXPECT_EQ(1500, after.ToMs() - before.ToMs());
  // 1.5 s is 0x18000 in compact NTP.
  EXPECT_EQ(0x18000u, after.ToCompact() - before.ToCompact());
}

TEST(RealTimeClockTest, NtpTimeIsWallClockSince1900) {
  Clock* clock = Clock::GetRealTimeClock();
  EXPECT_EQ(clock, Clock::GetRealTimeClock());
  const NtpTime now = clock->CurrentNtpTime();
  // After 2020-01-01 (3786825600 NTP seconds).
  EXPECT_GT(now.seconds(), 3786825600u);
  const int64_t a = clock->TimeInMicroseconds();
  const int64_t b = clock->TimeInMicroseconds();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace mrtc
