#include "media_core/h264_encoder/core/trellis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/core/cabac_engine.h"

namespace lumo {
namespace {

constexpr int32_t kCatLuma4x4 = 2;

TEST(CabacBinCostTest, CostsFollowTheProbabilityModel) {
  EXPECT_EQ(CabacBinCost(0, 0), 256u);  // equiprobable state
  EXPECT_EQ(CabacBinCost(0, 1), 256u);
  const uint8_t skewed_mps1 = (63 << 1) | 1;
  EXPECT_EQ(CabacBinCost(skewed_mps1, 1), 7u);
  EXPECT_EQ(CabacBinCost(skewed_mps1, 0), 1469u);
  EXPECT_EQ(CabacBinCost(63 << 1, 0), 7u);
  for (int32_t s = 1; s < 64; ++s) {  // more skewed: the MPS cheaper, the LPS dearer
    EXPECT_LE(CabacBinCost(static_cast<uint8_t>(s << 1), 0),
              CabacBinCost(static_cast<uint8_t>((s - 1) << 1), 0));
    EXPECT_GT(CabacBinCost(static_cast<uint8_t>(s << 1), 1),
              CabacBinCost(static_cast<uint8_t>((s - 1) << 1), 1));
  }
}

// The slice's contexts at the start of a P slice at QP 26.
struct TrellisFixture : ::testing::Test {
  SCabacEncoder engine;
  double step[16], weight[16];
  TrellisFixture() {
    CabacLoadInitialContexts(&engine, 0, 26);
    for (int32_t i = 0; i < 16; ++i) {
      step[i] = 40;
      weight[i] = 1.0 / 16;
    }
  }
  int32_t Run(const int16_t* coef, int16_t* levels, double lambda) {
    const STrellisBlock block{coef, step, weight, 16, kCatLuma4x4};
    return TrellisQuantCabac(block, levels, lambda, engine.uiStates);
  }
};

TEST_F(TrellisFixture, ALoneSmallLevelIsClearedWhenItsBitsCostMoreThanItsGain) {
  int16_t coef[16] = {};
  coef[9] = -22;  // just above half a step: level 1 gains (22^2 - 18^2) / 16 = 10
  int16_t levels[16] = {};
  levels[9] = -1;
  EXPECT_EQ(Run(coef, levels, 5.0), 0);
  for (int16_t l : levels) EXPECT_EQ(l, 0);
  // Nearly free bits keep it, with its sign.
  levels[9] = -1;
  EXPECT_EQ(Run(coef, levels, 0.01), 1);
  EXPECT_EQ(levels[9], -1);
}

TEST_F(TrellisFixture, LevelsDropByAtMostOneAndKeepTheirSigns) {
  const int16_t coef[16] = {130, -95, 61, 0, -41, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int16_t rounded[16] = {3, -2, 2, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (double lambda : {0.0, 2.0, 20.0, 200.0}) {
    int16_t levels[16];
    std::memcpy(levels, rounded, sizeof(levels));
    Run(coef, levels, lambda);
    for (int32_t i = 0; i < 16; ++i) {
      const int32_t a = std::abs(levels[i]), r = std::abs(rounded[i]);
      EXPECT_TRUE(a == r || a == r - 1) << lambda << " " << i;
      if (a != 0) {
        EXPECT_EQ(levels[i] < 0, coef[i] < 0);
      }
    }
    if (lambda == 0.0) {
      // Without a bit price the smaller error wins: 130 -> 3 (err 10), 61 -> 2 (err 19) but
      // 95 -> 2 (err 15) and 22 -> 1 (err 18) stay too.
      EXPECT_EQ(std::memcmp(levels, rounded, sizeof(levels)), 0);
    }
  }
  int16_t levels[16];
  std::memcpy(levels, rounded, sizeof(levels));
  // Bits priced out of reach: every level drops by one.
  EXPECT_EQ(Run(coef, levels, 1e6), 1);
  const int16_t dropped[16] = {2, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(levels, dropped, sizeof(levels)), 0);
}

TEST_F(TrellisFixture, LargeLevelsPayTheirSuffix) {
  // 15.5 steps: 15 and 16 are equally far; 16 needs a longer Exp-Golomb suffix, so any bit
  // price picks 15.
  int16_t coef[16] = {620};
  int16_t levels[16] = {16};
  EXPECT_EQ(Run(coef, levels, 0.5), 1);
  EXPECT_EQ(levels[0], 15);
}

}  // namespace
}  // namespace lumo
