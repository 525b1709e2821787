#include <cstring>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/edge_strength.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mv_pred.h"

namespace lumo {
namespace {

// A cache with every neighbour unavailable and the current blocks on reference 0, zero vectors.
SMVComponentUnit EmptyCache() {
  SMVComponentUnit c;
  std::memset(&c, 0, sizeof(c));
  for (int p = 0; p < 30; ++p) c.iRefIndexCache[p] = REF_NOT_AVAIL;
  for (int b = 0; b < 16; ++b) c.iRefIndexCache[kBlockCachePosition[b]] = 0;
  return c;
}
void Set(SMVComponentUnit& c, int pos, int8_t ref, int16_t x, int16_t y) {
  c.iRefIndexCache[pos] = ref;
  c.sMotionVectorCache[pos] = {x, y};
}
bool Eq(SMVUnitXY a, int16_t x, int16_t y) { return a.iMvX == x && a.iMvY == y; }

TEST(MvPredictionTest, LeftOnlyAndMedianAndAboveLeftReplacement) {
  SMVComponentUnit c = EmptyCache();
  Set(c, 6, 3, 11, -7);  // left of block 0, on another reference
  SMVUnitXY mv;
  PredictMotionVector(&c, 0, 4, 0, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, 11, -7));
  // All three on other references: the median of each component.
  Set(c, 1, 2, 4, 100);  // above
  Set(c, 5, 1, -8, 2);   // above-right of a 16-wide partition
  PredictMotionVector(&c, 0, 4, 0, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, 4, 2));
  // One neighbour on the partition's reference alone: its vector.
  Set(c, 1, 0, 4, 100);
  PredictMotionVector(&c, 0, 4, 0, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, 4, 100));
  // Above-right missing: the above-left block stands in.
  Set(c, 1, 2, 4, 100);
  Set(c, 5, REF_NOT_AVAIL, 0, 0);
  Set(c, 0, 0, -30, 30);
  PredictMotionVector(&c, 0, 4, 0, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, -30, 30));
  // ... and for the right 8x16 partition's shortcut (position 2).
  Set(c, 2, 0, 9, 9);
  PredictMotionVector8x16(&c, 4, 0, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, 9, 9));
}

TEST(MvPredictionTest, CurrentPictureNeighboursCountAsFarAndCandidatesAreRecorded) {
  SMVComponentUnit c = EmptyCache();
  Set(c, 6, 0, 8, 8);
  Set(c, 1, 1, 40, 40);
  Set(c, 5, 0, 16, -16);
  int picture = 0;
  SMvCandidates cand{};
  cand.pRefPic = cand.pCurPic = &picture;
  cand.bRecordCandidates = true;
  SMVUnitXY mv;
  PredictMotionVector(&c, 0, 4, 0, &mv, &cand);
  // A and C on the partition's reference: the median of (8, 8), (-64, -64), (16, -16).
  EXPECT_TRUE(Eq(mv, 8, -16));
  ASSERT_EQ(cand.uiCount, 4);
  EXPECT_TRUE(Eq(cand.sMv[1], -64, -64));
  EXPECT_TRUE(Eq(cand.sMv[3], 8, -16));
  // A non-median path records three; a shortcut records none.
  Set(c, 6, 0, 8, 8);
  Set(c, 1, 5, 0, 0);
  Set(c, 5, 5, 0, 0);
  cand.uiCount = 0;
  int other = 0;
  cand.pRefPic = &other;
  PredictMotionVector(&c, 0, 4, 0, &mv, &cand);
  EXPECT_TRUE(Eq(mv, 8, 8));
  EXPECT_EQ(cand.uiCount, 3);
  cand.uiCount = 0;
  PredictMotionVector8x16(&c, 0, 0, &mv, &cand);
  EXPECT_EQ(cand.uiCount, 0);
  EXPECT_TRUE(Eq(mv, 8, 8));
}

TEST(MvPredictionTest, SkipVectorAndShapeShortcuts) {
  SMVComponentUnit c = EmptyCache();
  SMVUnitXY mv = {1, 1};
  PredictSkipMotionVector(&c, &mv);
  EXPECT_TRUE(Eq(mv, 0, 0));  // picture corner
  Set(c, 1, 0, 12, 4);
  Set(c, 6, 0, 0, 0);
  PredictSkipMotionVector(&c, &mv);
  EXPECT_TRUE(Eq(mv, 0, 0));  // the left block uses reference 0 with a zero vector
  Set(c, 6, 0, 20, 8);
  Set(c, 5, 0, 4, 4);
  PredictSkipMotionVector(&c, &mv);
  EXPECT_TRUE(Eq(mv, 12, 4));  // median of (20, 8), (12, 4), (4, 4)
  // 16x8: the upper partition takes the block above, the lower one the left of row 2.
  Set(c, 18, 1, -5, 5);
  PredictMotionVector16x8(&c, 0, 0, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, 12, 4));
  PredictMotionVector16x8(&c, 8, 1, &mv, nullptr);
  EXPECT_TRUE(Eq(mv, -5, 5));
}

TEST(MvPredictionTest, WritersCoverTheirPartition) {
  SMVComponentUnit c = EmptyCache();
  SMVUnitXY mvs[16] = {};
  int8_t refs[4] = {0, 0, 0, 0};
  int8_t nz[24] = {};
  SMB mb{MB_TYPE_16x8, mvs, refs, nz, false};
  UpdateMotionInfo16x8(&c, &mb, 8, 3, {7, -7});
  for (int b = 0; b < 16; ++b) {
    const int raster = kBlockRasterIndex[b];
    const bool lower = raster >= 8;
    EXPECT_EQ(c.iRefIndexCache[kBlockCachePosition[b]], lower ? 3 : 0) << b;
    EXPECT_TRUE(Eq(mvs[raster], lower ? 7 : 0, lower ? -7 : 0)) << b;
  }
  EXPECT_EQ(refs[0], 0);
  EXPECT_EQ(refs[2], 3);
  EXPECT_EQ(refs[3], 3);
  UpdateMotionInfo8x16(&c, &mb, 4, 2, {1, 2});
  EXPECT_EQ(refs[1], 2);
  EXPECT_EQ(refs[3], 2);
  EXPECT_TRUE(Eq(mvs[15], 1, 2));
  EXPECT_TRUE(Eq(mvs[12], 7, -7));
  UpdateMvCache4x4(&c, 5, 1, {9, 9});
  EXPECT_TRUE(Eq(c.sMotionVectorCache[10], 9, 9));
  EXPECT_TRUE(Eq(mvs[3], 1, 2));  // the cache-only writer leaves the macroblock alone
}

struct TwoMbs {
  SMVUnitXY mv[2][16] = {};
  int8_t ref[2][4] = {};
  int8_t nz[2][24] = {};
  SMB mb[2];
  TwoMbs(uint32_t left_type, uint32_t type) {
    mb[0] = {left_type, mv[0], ref[0], nz[0], false};
    mb[1] = {type, mv[1], ref[1], nz[1], false};
  }
};

TEST(EdgeStrengthTest, MacroblockEdgesAndInternalEdges) {
  SLumoFuncPtrList t{};
  InitEncoderFunctionList(&t, 0);
  uint8_t bs[32];
  {
    TwoMbs m(MB_TYPE_INTRA16x16, MB_TYPE_8x8);
    ComputeMbEdgeStrength(&t, &m.mb[1], bs, MB_TYPE_8x8, 1, true, false);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bs[k], 4);
    for (int k = 16; k < 20; ++k) EXPECT_EQ(bs[k], 0);  // no macroblock above
  }
  {
    TwoMbs m(MB_TYPE_16x16, MB_TYPE_8x8);
    m.mv[1][1] = {3, 0};  // against (0, 0) in block 0: below the threshold
    m.mv[1][6] = {4, 0};  // against (0, 0) in block 5: filtered
    m.nz[0][7] = 5;       // the left neighbour's block 7 has coefficients
    ComputeMbEdgeStrength(&t, &m.mb[1], bs, MB_TYPE_8x8, 1, true, false);
    EXPECT_EQ(bs[0], 0);
    EXPECT_EQ(bs[1], 2);
    EXPECT_EQ(bs[4 + 0], 0);      // x = 4, row 0: (0,0) and (3,0)
    EXPECT_EQ(bs[4 * 2 + 1], 1);  // x = 8, row 1: blocks 5 and 6
    EXPECT_EQ(m.nz[1][0], 0);
    // Different references across the left edge.
    m.ref[1][0] = 1;
    ComputeMbEdgeStrength(&t, &m.mb[1], bs, MB_TYPE_8x8, 1, true, false);
    EXPECT_EQ(bs[0], 1);
  }
  {
    // One vector for the whole macroblock: only coefficients matter inside; the counts become
    // flags.
    TwoMbs m(MB_TYPE_16x16, MB_TYPE_16x16);
    m.mv[1][1] = {40, 0};
    m.nz[1][10] = 9;
    ComputeMbEdgeStrength(&t, &m.mb[1], bs, MB_TYPE_16x16, 1, false, false);
    EXPECT_EQ(bs[4], 0);
    EXPECT_EQ(bs[4 * 2 + 2], 2);       // x = 8, row 2: blocks 9 and 10
    EXPECT_EQ(bs[16 + 4 * 2 + 2], 2);  // y = 8, column 2: blocks 6 and 10
    EXPECT_EQ(m.nz[1][10], 1);
  }
  {
    TwoMbs m(MB_TYPE_16x16, MB_TYPE_SKIP);
    m.nz[1][5] = 3;
    ComputeMbEdgeStrength(&t, &m.mb[1], bs, MB_TYPE_SKIP, 1, false, false);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(bs[k], 0);
    EXPECT_EQ(m.nz[1][5], 3);
  }
  {
    TwoMbs m(MB_TYPE_16x16, MB_TYPE_16x16);
    m.mb[1].bTransform8x8Flag = true;
    m.nz[1][5] = 1;  // top-left 8x8 block
    ComputeMbEdgeStrength(&t, &m.mb[1], bs, MB_TYPE_16x16, 1, false, false);
    for (int e : {1, 3})
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bs[4 * e + k], 0);
        EXPECT_EQ(bs[16 + 4 * e + k], 0);
      }
    EXPECT_EQ(bs[8], 2);
    EXPECT_EQ(bs[9], 2);
    EXPECT_EQ(bs[10], 0);
    EXPECT_EQ(bs[16 + 8], 2);
    EXPECT_EQ(bs[16 + 10], 0);
  }
}

}  // namespace
}  // namespace lumo
