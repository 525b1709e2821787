#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/nack_budget.h"

#include "gtest/gtest.h"

namespace mrtc_qos {
namespace {

TEST(NackBudgetTest, TakesUpToTheSecondsBudgetAndStartsAfreshAfterASecond) {
  constexpr size_t kBudget = NackBudget::kNumbersPerSecond;
  NackBudget budget;
  EXPECT_EQ(budget.Take(5000, 1000), 1000u);
  EXPECT_EQ(budget.Take(5500, 1000), kBudget - 1000);
  EXPECT_TRUE(budget.Spent(5999));
  EXPECT_EQ(budget.Take(5999, 3), 0u);
  EXPECT_EQ(budget.TakeDroppedCount(), 1000 - (kBudget - 1000) + 3);
  EXPECT_EQ(budget.TakeDroppedCount(), 0u);
  // A second after the window opened the budget is whole again.
  EXPECT_FALSE(budget.Spent(6000));
  EXPECT_EQ(budget.Take(6000, kBudget + 1), kBudget);
  EXPECT_EQ(budget.TakeDroppedCount(), 1u);
  // A clock that steps back opens a new window rather than starving.
  EXPECT_EQ(budget.Take(100, 10), 10u);
}

}  // namespace
}  // namespace mrtc_qos
