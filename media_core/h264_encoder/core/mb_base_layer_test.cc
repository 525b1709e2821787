#include "media_core/h264_encoder/core/mb_base_layer.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace lumo
