/*
 * Drives the rate counter on a simulated clock and checks the per-second rates its observer
 * receives, then checks the running statistics of a sample interval. An interval is closed by the
 * first Add at or after its end, so each test moves the clock and adds one more sample before it
 * looks at the observer.
 */
#include "media_core/qos_client/hovt/mrtc/call/stats_counter.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace mrtc_qos {
namespace {

class Observer : public StatsCounterObserver {
 public:
  void OnMetricUpdated(int sample) override { values.push_back(sample); }
  std::vector<int> values;
};

TEST(RateCounterTest, GivesARoundedPerSecondRatePerTwoSecondInterval) {
  mrtc::SimulatedClock clock(1000000000);
  Observer observer;
  RateCounter counter(&clock, &observer, false);
  EXPECT_FALSE(counter.HasSamples());
  counter.Add(1000);
  counter.Add(1001);
  EXPECT_TRUE(counter.HasSamples());
  clock.AdvanceTimeMilliseconds(1999);
  counter.Add(0);  // still the first interval
  EXPECT_TRUE(observer.values.empty());
  clock.AdvanceTimeMilliseconds(1);
  counter.Add(500);  // closes the first: (2001 x 1000 + 1000) / 2000
  ASSERT_EQ(observer.values.size(), 1u);
  EXPECT_EQ(observer.values[0], 1001);
  clock.AdvanceTimeMilliseconds(2000);
  counter.Add(1);
  // The second interval holds only the 500: (500 x 1000 + 1000) / 2000 is 250 in integers. The 1
  // just added opens the third interval and is not reported yet.
  EXPECT_EQ(observer.values.back(), 250);
  EXPECT_EQ(counter.aggregated().min, 250);
  EXPECT_EQ(counter.aggregated().max, 1001);
  EXPECT_EQ(counter.aggregated().num_samples, 2);
}

TEST(RateCounterTest, EmptyIntervalsCountAsZeroOnlyWhenIncluded) {
  for (bool include : {false, true}) {
    mrtc::SimulatedClock clock(1000000000);
    Observer observer;
    RateCounter counter(&clock, &observer, include);
    counter.Add(2000);
    clock.AdvanceTimeMilliseconds(2000 * 4);  // one full interval, then three empty ones
    counter.Add(10);
    const std::vector<int> expected =
        include ? std::vector<int>{1000, 0, 0, 0} : std::vector<int>{1000};
    EXPECT_EQ(observer.values, expected) << include;
  }
}

TEST(SampleIntervalTest, KeepsCountMinimumMaximumAndAverage) {
  SampleInterval interval;
  SampleInterval::Stats stats = interval.GetStats();
  EXPECT_EQ(stats.count, 0);
  // Minimum and maximum read -1 while there are no samples, but the average reads 0.
  EXPECT_EQ(stats.min, -1);
  EXPECT_EQ(stats.average, 0);
  for (int v : {33, 40, 27}) interval.Add(v);
  stats = interval.GetStats();
  EXPECT_EQ(stats.count, 3);
  EXPECT_EQ(stats.min, 27);
  EXPECT_EQ(stats.max, 40);
  // 33 + 40 + 27 is 100, and 100 / 3 gives 33.
  EXPECT_EQ(stats.average, 33);
  interval.Reset();
  stats = interval.GetStats();
  EXPECT_EQ(stats.count, 0);
  EXPECT_EQ(stats.max, -1);
}

}  // namespace
}  // namespace mrtc_qos
