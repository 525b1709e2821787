/*
 * Checks that the simulated clock's views move together and that the real clock's wall and NTP
 * times agree across their epochs.
 */
#include "media_core/common/mrtc/system_wrappers/clock.h"

#include "gtest/gtest.h"

namespace mrtc {
namespace {

TEST(SimulatedClockTest, MovesOnlyWhenAdvancedAndKeepsNtpInStep) {
  SimulatedClock clock(1000000);
  // The constructor takes microseconds, so 1000000 reads as 1000 ms.
  EXPECT_EQ(1000, clock.TimeInMilliseconds());
  const NtpTime before = clock.CurrentNtpTime();
  clock.AdvanceTimeMilliseconds(1500);
  EXPECT_EQ(2500000, clock.TimeInMicroseconds());
  const NtpTime after = clock.CurrentNtpTime();
  // Differences are compared because the absolute NTP value carries the clock's fixed offset.
  EXPECT_EQ(1500, after.ToMs() - before.ToMs());
  // 1.5 s is 0x18000 in compact NTP.
  EXPECT_EQ(0x18000u, after.ToCompact() - before.ToCompact());
  EXPECT_EQ(2500000, clock.WallTimeInMicroseconds());
  // The wall offset shows only in wall time; monotonic time still starts at 1000000.
  SimulatedClock dated(1000000, 1700000000000000);
  dated.AdvanceTimeMicroseconds(7);
  EXPECT_EQ(1000007, dated.TimeInMicroseconds());
  EXPECT_EQ(1700000001000007, dated.WallTimeInMicroseconds());
}

TEST(RealTimeClockTest, NtpTimeIsWallClockSince1900) {
  Clock* clock = Clock::GetRealTimeClock();
  EXPECT_EQ(clock, Clock::GetRealTimeClock());
  const NtpTime now = clock->CurrentNtpTime();
  // After 2020-01-01 (3786825600 NTP seconds).
  EXPECT_GT(now.seconds(), 3786825600u);
  const int64_t a = clock->TimeInMicroseconds();
  const int64_t b = clock->TimeInMicroseconds();
  // Equality is allowed, as both reads may fall in the same microsecond.
  EXPECT_LE(a, b);
  // Wall and NTP time are the same instant, 70 years apart in their epochs.
  const int64_t wall_ms = clock->WallTimeInMicroseconds() / 1000;
  const int64_t ntp_ms = clock->CurrentNtpInMilliseconds() - int64_t{2208988800} * 1000;
  // The clocks are read one after the other, so a second of slack absorbs the time between the
  // reads.
  EXPECT_NEAR(static_cast<double>(ntp_ms), static_cast<double>(wall_ms), 1000.0);
}

}  // namespace
}  // namespace mrtc
