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
