/*
 * Drives the limiter with a simulated clock, so the window slides only when a test advances time.
 */
#include "media_core/common/mrtc/rtc_base/rate_limiter.h"

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace rtc {
namespace {

TEST(RateLimiterTest, UnlimitedUntilAMaximumIsSet) {
  mrtc::SimulatedClock clock(1000);
  RateLimiter limiter(&clock, 1000);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(limiter.TryUseRate(100000));
}

TEST(RateLimiterTest, RefusesWhatWouldExceedTheWindowBudgetAndRecoversLater) {
  mrtc::SimulatedClock clock(1000);
  RateLimiter limiter(&clock, 1000);
  limiter.SetMaxRate(80000);  // 10000 bytes per 1000 ms window
  int accepted = 0;
  for (int i = 0; i < 20; ++i) {
    if (limiter.TryUseRate(1000)) ++accepted;
    // Twenty tries span 200 ms, so none of the accepted uses expires inside the loop.
    clock.AdvanceTimeMilliseconds(10);
  }
  EXPECT_EQ(accepted, 10);
  EXPECT_FALSE(limiter.TryUseRate(1000));
  // Goes past the whole window, which empties it.
  clock.AdvanceTimeMilliseconds(1500);
  EXPECT_TRUE(limiter.TryUseRate(1000));
}

}  // namespace
}  // namespace rtc
