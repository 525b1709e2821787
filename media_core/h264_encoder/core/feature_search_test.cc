#include "media_core/h264_encoder/core/feature_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "media_core/h264_encoder/common/feature_kernels.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

TEST(FeatureStoreTest, SizesFlagsAndThresholds) {
  SBlockFeatureStore store;
  ASSERT_EQ(AllocScreenBlockFeatureStorage(1280, 720, 0, &store), 0);  // 16x16 blocks
  EXPECT_EQ(store.vLocationPointer.size(), 1264u * 704u);
  EXPECT_EQ(store.iNumOfFeatureValues, 65281);
  EXPECT_EQ(store.uiBlock16x16, 1);
  EXPECT_EQ(store.uiSadCostThreshold[0], 0xFFFFFFFFu);
  EXPECT_FALSE(store.bFeatureComputed);

  SBlockFeatureStore s8;
  ASSERT_EQ(AllocScreenBlockFeatureStorage(352, 288, kScreenFeatureFlags, &s8), 0);
  EXPECT_EQ(s8.iNumOfFeatureValues, 16321);
  EXPECT_EQ(s8.uiBlock16x16, 0);
  SBlockFeatureStore few;
  ASSERT_EQ(AllocScreenBlockFeatureStorage(352, 288, 1u << 16, &few), 0);
  EXPECT_EQ(few.iNumOfFeatureValues, 256);

  SBlockFeatureStore refused;
  EXPECT_EQ(AllocScreenBlockFeatureStorage(352, 288, kFeatureFlag8x8 | kFeatureFlag16x16, &refused),
            2);
  EXPECT_TRUE(refused.vTimesOfFeatureValue.empty());
  EXPECT_TRUE(refused.vLocationPointer.empty());

  SetFeatureSearchSadThresholds(51, &store);  // base 3584 x 30 + 4800 = 112320
  EXPECT_EQ(store.uiSadCostThreshold[0], 14040u);
  EXPECT_EQ(store.uiSadCostThreshold[3], 112320u >> 5);
  EXPECT_EQ(store.uiSadCostThreshold[4], 877u);
  DisableFeatureSearchSadThresholds(&store);
  for (uint32_t t : store.uiSadCostThreshold) EXPECT_EQ(t, 0xFFFFFFFFu);
}

// A picture of noise in which the 8x8 block of the current picture at (96, 64) appears at
// (24, 8) of the reference, far from its own position, on another row and column.
struct FeatureFixture : ::testing::Test {
  static constexpr int32_t kW = 160, kH = 96;
  SLumoFuncPtrList funcs{};
  std::vector<uint8_t> ref, cur;
  SBlockFeatureStore store;
  SFeatureSearchSetup setup;
  FeatureFixture() : ref(kW * kH), cur(kW * kH) {
    InitEncoderFunctionList(&funcs, 0);
    InitFeatureSearchFuncs(&funcs, 0, true);
    uint32_t seed = qx::test::TestSeed(7);
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<uint8_t>(seed >> 16);
    };
    for (uint8_t& v : ref) v = next();
    for (uint8_t& v : cur) v = next();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) cur[(64 + y) * kW + 96 + x] = ref[(8 + y) * kW + 24 + x];
    }
  }
  void Build() {
    ASSERT_EQ(AllocScreenBlockFeatureStorage(kW, kH, kScreenFeatureFlags, &store), 0);
    ASSERT_EQ(AllocFeatureSearchPreparation(kW, kH, kScreenFeatureFlags, &setup), 0);
    ASSERT_EQ(PrepareFeatureSearchOnReference(&funcs, ref.data(), kW, 26,
                                              setup.vFeatureOfBlock.data(), &store),
              1);
  }
  SMeBlock Block() const {
    SMeBlock me;
    me.uiBlockSize = BLOCK_8x8;
    me.pEncMb = cur.data() + 64 * kW + 96;
    me.iEncStride = kW;
    me.pRefMb = ref.data() + 64 * kW + 96;
    me.iRefStride = kW;
    me.iLambda = 1;
    me.iBlockX = 96;
    me.iBlockY = 64;
    me.pFeatureStore = &store;
    me.uiSadCost = static_cast<uint32_t>(funcs.pfBlockSad[BLOCK_8x8](me.pEncMb, kW, me.pRefMb, kW));
    return me;
  }
  SMeSearchData Window() const {
    SMeSearchData data;
    data.sWindow = {-96, -64, kW - 8 - 96, kH - 8 - 64};
    data.sCurrentWindow = data.sWindow;
    return data;
  }
};

TEST_F(FeatureFixture, TheIndexListsEveryPositionUnderItsSum) {
  Build();
  const int32_t w = kW - 8, h = kH - 8;
  uint64_t total = 0;
  for (int32_t v = 0; v < store.iNumOfFeatureValues; ++v) total += store.vTimesOfFeatureValue[v];
  EXPECT_EQ(total, static_cast<uint64_t>(w) * h);
  for (int32_t y : {0, 1, 40, h - 1}) {
    for (int32_t x : {0, 3, 77, w - 1}) {
      const int32_t sum = SumBlock8x8C(ref.data() + y * kW + x, kW);
      EXPECT_EQ(store.pFeatureOfBlock[y * w + x], sum);
      const SFeatureLocation* list = store.vLocationPointer.data() + store.vLocationOfFeature[sum];
      bool found = false;
      for (uint32_t i = 0; i < store.vTimesOfFeatureValue[sum]; ++i) {
        found = found || (list[i].uiX == 4 * x && list[i].uiY == 4 * y);
      }
      EXPECT_TRUE(found) << x << "," << y;
    }
  }
  // A value no position has: an empty list.
  EXPECT_EQ(store.vTimesOfFeatureValue[0], 0u);
}

TEST_F(FeatureFixture, FindsTheFarCopyThatThePatternSearchesMiss) {
  Build();
  const SMeSearchData data = Window();
  SMeBlock plain = Block();
  DiamondCrossSearch(&funcs, &plain, &data);
  EXPECT_GT(plain.uiSadCost, 0u);
  SMeBlock me = Block();
  DiamondCrossFeatureSearch(&funcs, &me, &data);
  EXPECT_EQ(me.sMv.iMvX, 24 - 96);
  EXPECT_EQ(me.sMv.iMvY, 8 - 64);
  EXPECT_LT(me.uiSadCost, plain.uiSadCost);
}

TEST_F(FeatureFixture, LeavesRowsAndColumnsOfTheBlockAndTheWindowAlone) {
  // The copy straight above the block (same column) is the cross search's domain: never taken
  // (another position of the same sum may be, being merely cheaper than the start).
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) cur[(64 + y) * kW + 96 + x] = ref[(8 + y) * kW + 96 + x];
  }
  Build();
  SMeSearchData data = Window();
  SMeBlock me = Block();
  FeatureSearchBlock(&funcs, &me, &data);
  EXPECT_FALSE(me.sMv.iMvX == 0 && me.sMv.iMvY == 8 - 64);
  EXPECT_GT(me.uiSadCost, static_cast<uint32_t>(MvCost(&me, 0, 4 * (8 - 64))));
  // The far copy outside the window: not taken either; inside it: taken.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) cur[(64 + y) * kW + 96 + x] = ref[(8 + y) * kW + 24 + x];
  }
  Build();
  data.sWindow.iMinX = -32;
  me = Block();
  FeatureSearchBlock(&funcs, &me, &data);
  EXPECT_FALSE(me.sMv.iMvX == 24 - 96 && me.sMv.iMvY == 8 - 64);
  data = Window();
  me = Block();
  EXPECT_TRUE(FeatureSearchBlock(&funcs, &me, &data));
  EXPECT_EQ(me.sMv.iMvX, 24 - 96);
  EXPECT_EQ(me.sMv.iMvY, 8 - 64);
}

TEST(FeatureSwitchTest, CounterFollowsTheMeanGain) {
  SFeatureSearchSetup setup;
  setup.iSwitchCounter = 2;
  UpdateFeatureSearchSwitch(&setup, 300, 100, false);  // mean 3 > 2
  EXPECT_EQ(setup.iSwitchCounter, 3);
  for (int i = 0; i < 5; ++i) UpdateFeatureSearchSwitch(&setup, 300, 100, false);
  EXPECT_EQ(setup.iSwitchCounter, 5);                 // raised only while at most 4
  UpdateFeatureSearchSwitch(&setup, 300, 100, true);  // with IBC the bar is 100
  EXPECT_EQ(setup.iSwitchCounter, 4);
  UpdateFeatureSearchSwitch(&setup, 0, 0, false);
  EXPECT_EQ(setup.iSwitchCounter, 3);
  setup.iSwitchCounter = 0;
  UpdateFeatureSearchSwitch(&setup, 0, 10, false);
  EXPECT_EQ(setup.iSwitchCounter, 0);
}

// The switch picture by picture on measured gains (mean cost reduction per macroblock of
// 100 macroblocks): on while the counter is above 0, off once gains stop, nothing measured
// while off (or in pictures that did not search), and tried again after 100 pictures off.
TEST(FeatureSwitchTest, TheSearchIsOnWhereItGainsAndOffWhereItDoesNot) {
  SFeatureSearchSetup setup;
  ASSERT_EQ(AllocFeatureSearchPreparation(64, 64, 4, &setup), 0);
  ASSERT_EQ(setup.uiFeatureSearchOn, 1);
  ASSERT_EQ(setup.iSwitchCounter, 2);
  const PFeatureSwitchFunc update = UpdateFeatureSearchSwitch;
  const PFeatureSwitchFunc keep = KeepFeatureSearchSwitch;
  struct Step {
    int64_t gain_per_mb;  // -1: the picture did not search (the switch update is the no-op)
    int32_t counter;
    bool on;
  };
  const Step steps[] = {
      {10, 3, true},  {3, 4, true},   {50, 5, true}, {9, 5, true},  // gains: up to 5
      {2, 4, true},   {0, 3, true},   {-1, 3, true},                // an I picture keeps it
      {1, 2, true},   {0, 1, true},   {0, 0, false},                // no gain: off
      {-1, 0, false}, {-1, 0, false},                               // off: nothing measured
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const Step& step = steps[i];
    const bool searched = setup.uiFeatureSearchOn != 0 && step.gain_per_mb >= 0;
    FeatureSearchSwitchAfterPicture(&setup, searched ? update : keep,
                                    searched ? step.gain_per_mb * 100 : 0, 100);
    EXPECT_EQ(setup.iSwitchCounter, step.counter) << "picture " << i;
    EXPECT_EQ(setup.uiFeatureSearchOn != 0, step.on) << "picture " << i;
  }
  // Off for 100 pictures in a row (three so far): the 100th turns it on again for a trial.
  for (int32_t i = 3; i < kFeatureSearchRetryPictures - 1; ++i) {
    FeatureSearchSwitchAfterPicture(&setup, keep, 0, 100);
    ASSERT_EQ(setup.uiFeatureSearchOn, 0) << i;
  }
  FeatureSearchSwitchAfterPicture(&setup, keep, 0, 100);
  EXPECT_EQ(setup.uiFeatureSearchOn, 1);
  EXPECT_EQ(setup.iSwitchCounter, 2);
  // The trial finds gains and stays on.
  FeatureSearchSwitchAfterPicture(&setup, update, 2000, 100);
  EXPECT_EQ(setup.iSwitchCounter, 3);
  EXPECT_EQ(setup.uiFeatureSearchOn, 1);
}

}  // namespace
}  // namespace lumo
