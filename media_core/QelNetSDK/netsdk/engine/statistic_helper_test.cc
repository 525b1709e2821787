/*
 * Drives TimeCost with a simulated clock, so elapsed times are exact, and reads the captured log
 * once the scopes have closed.
 */
#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_test_support.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {
namespace {

TEST(TimeCostTest, LogsAtThresholdZeroOrWhenSlow) {
  engine_test::LogCapture log;
  mrtc::SimulatedClock clock(1000 * 1000);
  {
    TimeCost quick("cb cost for quick", 10, &clock);
    // Lands exactly on the threshold: 10 > 10 is false, so nothing is logged.
    clock.AdvanceTimeMilliseconds(10);
  }
  { TimeCost always("cb cost for always", 0, &clock); }
  {
    TimeCost slow("cb cost for slow", 10, &clock);
    // One millisecond past it, so the line appears.
    clock.AdvanceTimeMilliseconds(11);
  }
  EXPECT_FALSE(log.Has("cb cost for quick"));
  EXPECT_TRUE(log.Has("cb cost for always=0"));
  EXPECT_TRUE(log.Has("cb cost for slow=11")) << log.Text();
}

}  // namespace
}  // namespace oxunet
