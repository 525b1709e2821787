#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_max_filter.h"

#include <functional>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_filter.h"

namespace mrtc_qos {
namespace {

struct Step {
  int32_t sample;
  int64_t now;
  // Expected estimates after the update: {sample, time} of best, second, third.
  int32_t best, best_t, second, second_t, third, third_t;
};

void RunSteps(WindowedMaxFilter& f, const Step* steps, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Step& s = steps[i];
    f.Update(s.sample, s.now);
    EXPECT_EQ(f.best().sample, s.best) << "step " << i;
    EXPECT_EQ(f.best().time, s.best_t) << "step " << i;
    EXPECT_EQ(f.second().sample, s.second) << "step " << i;
    EXPECT_EQ(f.second().time, s.second_t) << "step " << i;
    EXPECT_EQ(f.third().sample, s.third) << "step " << i;
    EXPECT_EQ(f.third().time, s.third_t) << "step " << i;
  }
}

TEST(WindowedMaxFilterTest, EdgeTable) {
  WindowedMaxFilter f(1000, 0, 0);
  const Step steps[] = {
      // The best is the zero value: every estimate takes the first sample.
      {50, 10, 50, 10, 50, 10, 50, 10},
      // A higher sample replaces all three.
      {80, 20, 80, 20, 80, 20, 80, 20},
      // An equal sample counts as at least the best.
      {80, 30, 80, 30, 80, 30, 80, 30},
      // A lower sample within a quarter window changes nothing.
      {60, 100, 80, 30, 80, 30, 80, 30},
      // Second equal to the best and older than a quarter window: second and third refreshed.
      {60, 300, 80, 30, 60, 300, 60, 300},
      // At least the second: second and third take it.
      {65, 400, 80, 30, 65, 400, 65, 400},
      // Below the third within half a window: kept out.
      {62, 500, 80, 30, 65, 400, 65, 400},
      // Third equal to the second and older than half a window: the third is refreshed.
      {62, 901, 80, 30, 65, 400, 62, 901},
      // The best ages past the window: the others move up.
      {61, 1031, 65, 400, 62, 901, 61, 1031},
  };
  RunSteps(f, steps, sizeof(steps) / sizeof(steps[0]));
}

TEST(WindowedMaxFilterTest, SecondRefreshedAfterAQuarterWindowWhenEqualToBest) {
  WindowedMaxFilter f(1000, 0, 0);
  const Step steps[] = {
      {100, 0, 100, 0, 100, 0, 100, 0},
      // Second equals best and is older than 250 ms: second and third take the new sample.
      {30, 251, 100, 0, 30, 251, 30, 251},
  };
  RunSteps(f, steps, 2);
  // At exactly a quarter window nothing is refreshed.
  WindowedMaxFilter g(1000, 0, 0);
  const Step at_quarter[] = {
      {100, 0, 100, 0, 100, 0, 100, 0},
      {30, 250, 100, 0, 100, 0, 100, 0},
  };
  RunSteps(g, at_quarter, 2);
}

TEST(WindowedMaxFilterTest, ThirdOlderThanTheWindowRestartsTheFilter) {
  WindowedMaxFilter f(1000, 0, 0);
  const Step steps[] = {
      {100, 0, 100, 0, 100, 0, 100, 0},
      {10, 1001, 10, 1001, 10, 1001, 10, 1001},
  };
  RunSteps(f, steps, 2);
}

TEST(WindowedMaxFilterTest, BestAndSecondBothStaleShiftTwice) {
  WindowedMaxFilter f(1000, 0, 0);
  const Step steps[] = {
      {100, 0, 100, 0, 100, 0, 100, 0},
      {90, 300, 100, 0, 90, 300, 90, 300},
      {80, 900, 100, 0, 90, 300, 80, 900},
      // Best (t 0) and second (t 300) are both older than the window at 1350.
      {70, 1350, 80, 900, 70, 1350, 70, 1350},
  };
  RunSteps(f, steps, 4);
}

TEST(WindowedMaxFilterTest, ResetZeroesAllEstimates) {
  WindowedMaxFilter f(3000, 0, 0);
  f.Update(500000, 10);
  f.Reset(20);
  EXPECT_EQ(f.best().sample, 0);
  EXPECT_EQ(f.third().time, 20);
  // After a reset the next sample, however small, is the best.
  f.Update(3, 30);
  EXPECT_EQ(f.best().sample, 3);
}

TEST(WindowedFilterTest, MinimumKindKeepsTheSmallest) {
  WindowedFilter<int64_t, std::less_equal<int64_t>, int64_t, int64_t> f(10000, INT64_MAX, 0);
  f.Update(50000, 0);
  f.Update(70000, 100);
  EXPECT_EQ(f.GetBest(), 50000);
  EXPECT_EQ(f.GetThirdBest(), 50000);
  f.Update(40000, 200);
  EXPECT_EQ(f.GetBest(), 40000);
  // Ages out after the window: the later, larger sample takes over.
  f.Update(60000, 5000);
  f.Update(65000, 10300);
  EXPECT_EQ(f.GetBest(), 60000);
}

}  // namespace
}  // namespace mrtc_qos
