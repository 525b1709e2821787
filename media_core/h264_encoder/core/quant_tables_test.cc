#include "media_core/h264_encoder/core/quant_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lumo {
namespace {

// The 8x8 multipliers at QP 0 by position class, from the transform norms and the
// dequantisation scales: the values every H.264 encoder's 8x8 quantiser uses.
TEST(Quant8x8Test, MultipliersFollowTheDequantisationScales) {
  const SQuant8x8Qp& q0 = Quant8x8ForQp(0);
  // Index v + 8 h.
  EXPECT_EQ(q0.iMf[0], 13107);       // (0, 0)
  EXPECT_EQ(q0.iMf[1 + 8], 11428);   // (1, 1)
  EXPECT_EQ(q0.iMf[2 + 16], 20972);  // (2, 2)
  EXPECT_EQ(q0.iMf[1], 12222);       // (1, 0)
  EXPECT_EQ(q0.iMf[2], 16777);       // (2, 0)
  EXPECT_EQ(q0.iMf[1 + 16], 15481);  // (1, 2)
  const int32_t* dq = Dequant8x8Table();
  EXPECT_EQ(dq[0], 16 * 20);
  EXPECT_EQ(dq[64 * 5 + 2 + 16], 16 * 58);
  // Six QPs up, every multiplier halves (rounded).
  for (int32_t i = 0; i < 64; ++i) {
    EXPECT_LE(std::abs(Quant8x8ForQp(6).iMf[i] * 2 - q0.iMf[i]), 1) << i;
    EXPECT_GT(Quant8x8ForQp(26).iOffsetInter[i], 0) << i;
  }
}

// Quantised and rebuilt as a decoder scales it (before the inverse transform's final >> 6),
// a coefficient comes back to within half a step for inter rounding's dead zone.
TEST(Quant8x8Test, LevelTimesScaleRebuildsTheCoefficient) {
  for (int32_t qp : {12, 26, 40}) {
    const SQuant8x8Qp& q = Quant8x8ForQp(qp);
    for (int32_t i : {0, 9, 18, 27}) {
      const int32_t v = i % 8, h = i / 8;
      const double norm = Transform8x8Norm(v) * Transform8x8Norm(h);
      const int32_t x = 3000;
      const int32_t level = ((x + q.iOffsetInter[i]) * q.iMf[i]) >> 16;
      ASSERT_GT(level, 0);
      // Decoder: d = level * scale << (qp / 6) >> 6; inverse transform gain norm / 64^2
      // per pass pair; in the forward domain that is d * norm / 64.
      const double scale = Dequant8x8Table()[64 * (qp % 6) + i];
      const double rebuilt = level * scale * (1 << (qp / 6)) / 64.0 * norm / 64.0;
      const double step = 65536.0 / q.iMf[i];
      EXPECT_NEAR(rebuilt, x, 0.85 * step) << qp << " " << i;
    }
  }
}

// The smallest magnitude that is coded as level 1, in quantiser steps, at every QP: intra levels
// from 2/3 of a step, inter AC from 11/12, the chroma DC of inter macroblocks from 5/6 and a DC
// rounded to the nearest level from 1/2 (from QP 12, where a step spans 10 and more units of the
// coefficient).
TEST(QuantTablesTest, LevelOneStartsWhereEachRoundingPutsIt) {
  auto first_coded = [](int32_t offset, int32_t m) {
    int32_t x = 0;
    while (((x + offset) * m) >> 16 == 0) ++x;
    return x / (65536.0 / m);  // in steps
  };
  for (int32_t qp = 12; qp < 52; ++qp) {
    const SQuantQp& q = QuantForQp(qp);
    // A unit of x is a tenth of a step at most, the offset is a whole number of units too, and the
    // truncated multipliers of the high QPs move the point by up to 0.03 of a step.
    const double unit = q.iDcMf / 65536.0;
    EXPECT_NEAR(first_coded(q.iDcOffsetIntra, q.iDcMf), 2.0 / 3, 2 * unit + 0.03) << qp;
    EXPECT_NEAR(first_coded(q.iDcOffsetInter, q.iDcMf), 5.0 / 6, 2 * unit + 0.03) << qp;
    EXPECT_NEAR(first_coded(q.iDcOffsetNearest, q.iDcMf), 0.5, 2 * unit + 0.03) << qp;
    for (int32_t i : {0, 1, 5}) {
      const double ac_unit = q.iMf[i] / 65536.0;
      EXPECT_NEAR(first_coded(q.iOffsetIntra[i], q.iMf[i]), 2.0 / 3, 2 * ac_unit + 0.03) << qp;
      EXPECT_NEAR(first_coded(q.iOffsetInter[i], q.iMf[i]), 11.0 / 12, 2 * ac_unit + 0.03) << qp;
    }
  }
}

// Below 51 the decision lambda is the table's whatever is asked beyond; at 51 it doubles every
// six steps beyond, up to twelve.
TEST(DecisionLambdaTest, GoesOnBeyondQp51AsTheTableWould) {
  EXPECT_EQ(static_cast<int32_t>(kLambdaTable[40]), DecisionLambda(40, 6));
  EXPECT_EQ(91, DecisionLambda(51, 0));
  EXPECT_EQ(182, DecisionLambda(51, 6));
  EXPECT_EQ(364, DecisionLambda(51, 12));
  EXPECT_EQ(364, DecisionLambda(51, 30));
  EXPECT_EQ(129, DecisionLambda(51, 3));  // 91 x 2^(1/2), rounded
}

}  // namespace
}  // namespace lumo
