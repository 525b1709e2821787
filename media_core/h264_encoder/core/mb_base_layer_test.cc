#include "media_core/h264_encoder/core/mb_base_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "media_core/h264_encoder/core/mb_loops.h"
#include "media_core/h264_encoder/core/mb_test_layer.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

// A base layer of 2 x 2 macroblocks under a top layer of 4 x 4.
class BaseLayerMotionTest : public ::testing::Test {
 public:
  void SetUp() override {
    mvs_.assign(4 * 16, SMVUnitXY{0, 0});
    refs_.assign(4 * 4, 0);
    base_mbs_.assign(4, SMB{});
    for (int32_t i = 0; i < 4; ++i) {
      base_mbs_[i].uiMbType = MB_TYPE_16x16;
      base_mbs_[i].sMv = &mvs_[16 * i];
      base_mbs_[i].pRefIndex = &refs_[4 * i];
    }
    base_.sMbDataP = base_mbs_.data();
    base_.iMbWidth = 2;
    base_.iMbHeight = 2;
    top_.iMbWidth = 4;
    top_.iMbHeight = 4;
    top_.pRefLayer = &base_;
  }
  SMB TopMb(int16_t x, int16_t y) const {
    SMB mb{};
    mb.iMbX = x;
    mb.iMbY = y;
    mb.iMbXY = y * 4 + x;
    return mb;
  }
  std::vector<SMVUnitXY> mvs_;
  std::vector<int8_t> refs_;
  std::vector<SMB> base_mbs_;
  SDqLayer base_, top_;
};

TEST_F(BaseLayerMotionTest, CollocatedMacroblockVectorDoubled) {
  for (int32_t i = 0; i < 16; ++i) mvs_[16 * 3 + i] = {-5, 7};  // base macroblock (1, 1)
  SMVUnitXY mv{0, 0};
  for (int16_t y = 2; y < 4; ++y) {
    for (int16_t x = 2; x < 4; ++x) {
      ASSERT_TRUE(InferBaseLayerMotion(top_, TopMb(x, y), &mv)) << x << " " << y;
      EXPECT_EQ(mv.iMvX, -10);
      EXPECT_EQ(mv.iMvY, 14);
    }
  }
  base_mbs_[3].uiMbType = MB_TYPE_SKIP;  // a skipped base macroblock moves as one too
  EXPECT_TRUE(InferBaseLayerMotion(top_, TopMb(3, 3), &mv));
  EXPECT_TRUE(InferBaseLayerMotion(top_, TopMb(0, 0), &mv));
  EXPECT_EQ(mv.iMvX, 0);
}

TEST_F(BaseLayerMotionTest, NoMotionWhereTheBaseDoesNotMoveAsOne) {
  struct Case {
    const char* what;
    void (*change)(BaseLayerMotionTest*);
  };
  const Case cases[] = {
      {"intra", [](BaseLayerMotionTest* t) { t->base_mbs_[0].uiMbType = MB_TYPE_INTRA16x16; }},
      {"split vectors",
       [](BaseLayerMotionTest* t) {
         t->mvs_[15] = {4, 0};
       }},
      {"second reference", [](BaseLayerMotionTest* t) { t->refs_[2] = 1; }},
      {"not twice the size", [](BaseLayerMotionTest* t) { t->top_.iMbWidth = 3; }},
      {"no layer below", [](BaseLayerMotionTest* t) { t->top_.pRefLayer = nullptr; }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.change(this);
    SMVUnitXY mv{0, 0};
    EXPECT_FALSE(InferBaseLayerMotion(top_, TopMb(1, 1), &mv)) << c.what;
  }
}

// The top-left macroblock (no neighbours) of a top layer of 2 x 2 macroblocks over a base
// macroblock of the given type, P_Skip tried there as screen content does; the type the P
// slice's decision gives it. Chroma is flat grey in both pictures. Luma: with shift 0 the source
// is flat grey and the reference the same grey with noise of the given amplitude; with a shift,
// the source is a smooth texture and the reference the same texture moved right by shift.
uint32_t TopLeftTypeOverBase(uint32_t base_type, int32_t noise, int32_t shift, int32_t qp) {
  test::MbTestLayer t(2, 2);
  std::mt19937 rng(qx::test::TestSeed(11));
  std::vector<uint8_t> texture(48 * 32);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 48; ++x) {
      texture[y * 48 + x] =
          static_cast<uint8_t>(128 + 60 * std::sin(0.4 * x) + 50 * std::cos(0.3 * y));
    }
  }
  for (int p = 0; p < 3; ++p) {
    const int32_t size = p == 0 ? 32 : 16;
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < size; ++x) {
        const bool luma = p == 0;
        const int32_t d =
            luma && noise > 0 ? static_cast<int32_t>(rng() % (2 * noise + 1)) - noise : 0;
        *t.src().At(p, x, y) = luma && shift > 0 ? texture[y * 48 + x + shift] : 128;
        *t.ref().At(p, x, y) = luma && shift > 0 ? texture[y * 48 + x] : 128 + d;
      }
    }
  }
  SMB base_mb{};
  base_mb.uiMbType = base_type;
  SDqLayer base;
  base.sMbDataP = &base_mb;
  base.iMbWidth = 1;
  base.iMbHeight = 1;
  t.layer()->pRefLayer = &base;
  t.layer()->iRefCount = 1;
  t.layer()->bSCCOpt = true;
  t.ctx()->eSliceType = P_SLICE;
  std::vector<uint8_t> buf(64 * 1024);
  auto slice = std::make_unique<SEncSlice>();
  InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
  slice->eSliceType = P_SLICE;
  slice->bAdaptiveBaseMode = true;
  slice->iSliceQp = qp;
  slice->iCountMbNumInSlice = 1;
  EXPECT_EQ(CodePSlice(t.ctx(), slice.get()), 0);
  return t.mb(0)->uiMbType;
}

TEST(BaseLayerDecisionTest, IntraBaseMacroblockMakesTheMacroblockIntraUnlessSkipIsCheaper) {
  struct Case {
    const char* what;
    uint32_t base_type;
    int32_t noise, shift, qp;
    uint32_t expected;
  };
  const Case cases[] = {
      // The texture moved: no P_Skip, and over an intra base no motion search finds it.
      {"no skip, intra base", MB_TYPE_INTRA4x4, 0, 4, 24, MB_TYPE_INTRA16x16},
      {"no skip, intra block copy base", MB_TYPE_INTRA_BC, 0, 4, 24, MB_TYPE_INTRA16x16},
      {"no skip, inter base", MB_TYPE_16x16, 0, 4, 24, MB_TYPE_16x16},
      // Noise that quantises away: P_Skip passes, but its cost (the noise's SATD) is far above
      // the intra 16x16 cost of a flat block, which then takes its place.
      {"skip dearer than intra", MB_TYPE_INTRA16x16, 12, 0, 51, MB_TYPE_INTRA16x16},
      // Only over an intra base macroblock, not over an intra block copy.
      {"skip dearer, intra block copy base", MB_TYPE_INTRA_BC, 12, 0, 51, MB_TYPE_SKIP},
      // The reference equal to the source: a skip of cost 0, not beaten by intra's mode bits.
      {"skip free", MB_TYPE_INTRA16x16, 0, 0, 51, MB_TYPE_SKIP},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TopLeftTypeOverBase(c.base_type, c.noise, c.shift, c.qp), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace lumo
