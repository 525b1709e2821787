/*
 * Runs short sample series through the filter and compares both the returned and the stored value
 * with the expected ones.
 */
#include "media_core/common/base/exp_filter.h"

#include <gtest/gtest.h>

namespace rtc {
namespace {

TEST(ExpFilterTest, AppliesSamples) {
  struct Case {
    const char* name;
    float alpha;
    float max;
    float exponent;
    float samples[3];
    float expected[3];
  } cases[] = {
      {"alpha 0.5", 0.5f, ExpFilter::kValueUndefined, 1.0f, {10, 20, 20}, {10, 15, 17.5f}},
      {"capped at 12", 0.5f, 12.0f, 1.0f, {10, 20, 0}, {10, 12, 6}},
      {"first sample whatever the exponent",
       0.9f,
       ExpFilter::kValueUndefined,
       3.0f,
       {42, 42, 42},
       {42, 42, 42}},
      {"exponent 2 squares alpha",
       0.5f,
       ExpFilter::kValueUndefined,
       2.0f,
       {10, 20, 20},
       {10, 17.5f, 19.375f}},
      {"a first sample above the cap is capped", 0.5f, 12.0f, 1.0f, {30, 12, 12}, {12, 12, 12}},
  };
  // In the capped case 10 and 20 blend to 15, which is stored as 12, so the third sample 0 gives 6
  // and not 7.5. With exponent 2 the old value weighs 0.25: 2.5 + 15 = 17.5, then 4.375 + 15 =
  // 19.375.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpFilter filter(c.alpha, c.max);
    EXPECT_EQ(filter.filtered(), ExpFilter::kValueUndefined);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(filter.Apply(c.exponent, c.samples[i]), c.expected[i]) << i;
      EXPECT_FLOAT_EQ(filter.filtered(), c.expected[i]);
    }
  }
}

TEST(ExpFilterTest, ResetForgetsTheValueAndUpdateBaseKeepsIt) {
  ExpFilter filter(0.5f);
  filter.Apply(1.0f, 10);
  filter.UpdateBase(0.0f);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 20), 20);  // alpha 0: all new sample
  filter.Reset(0.5f);
  EXPECT_EQ(filter.filtered(), ExpFilter::kValueUndefined);
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 4), 4);
  // Had the alpha of 0 survived Reset, this would be 8; 4 and 8 blended at 0.5 give 6.
  EXPECT_FLOAT_EQ(filter.Apply(1.0f, 8), 6);
}

}  // namespace
}  // namespace rtc
