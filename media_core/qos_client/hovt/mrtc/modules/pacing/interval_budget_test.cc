/*
 * Checks the arithmetic of IntervalBudget at its limits: filling past the window, lowering the
 * rate in both modes and recovering from overuse.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/interval_budget.h"

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/components/base/scoped_switch.h"

namespace mrtc_qos {
namespace {

TEST(IntervalBudgetTest, BbrWindowIs100MsAndALowerRateScalesTheRemainder) {
  ASSERT_EQ(OxuGlobalConfig::qos_config.enable_bbr, 1);
  IntervalBudget budget(1000);
  // 500 ms at 1000 kbit/s would be 62500 bytes; the 100 ms window keeps 12500 of them.
  budget.IncreaseBudget(500);
  EXPECT_EQ(budget.BytesRemaining(), 12500u);
  budget.set_target_rate_kbps(500);
  // Clamped to 6250, then scaled by 500 / 1000.
  EXPECT_EQ(budget.BytesRemaining(), 3125u);
}

TEST(IntervalBudgetTest, LegacyWindowIs500MsAndARateDropOnlyClamps) {
  ScopedSwitch<int32_t> bbr(&OxuGlobalConfig::qos_config.enable_bbr);
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  IntervalBudget budget(1000);
  budget.IncreaseBudget(1000);
  EXPECT_EQ(budget.BytesRemaining(), 62500u);
  budget.set_target_rate_kbps(500);
  // Scaling on top of the clamp would have left 15625.
  EXPECT_EQ(budget.BytesRemaining(), 31250u);
}

TEST(IntervalBudgetTest, OveruseTakesOneWindowToRecover) {
  IntervalBudget budget(800);  // 10000 bytes in 100 ms
  budget.UseBudget(50000);
  EXPECT_EQ(budget.BytesRemaining(), 0u);
  // The debt stopped at -10000 and each millisecond repays 100 bytes, so 99 ms leave -100.
  budget.IncreaseBudget(99);
  EXPECT_EQ(budget.BytesRemaining(), 0u);
  budget.IncreaseBudget(1);
  EXPECT_EQ(budget.BytesRemaining(), 0u);  // back at exactly zero
  budget.IncreaseBudget(10);
  EXPECT_EQ(budget.BytesRemaining(), 1000u);
}

}  // namespace
}  // namespace mrtc_qos
