#include "media_core/h264_encoder/common/frame_numbering.h"

#include "gtest/gtest.h"

namespace lumo {
namespace {

SLayerNumbering Layer(int32_t log2_frame_num, int32_t log2_poc) {
  SLayerNumbering l{};
  l.iLog2MaxFrameNum = log2_frame_num;
  l.iLog2MaxPocLsb = log2_poc;
  return l;
}

TEST(FrameNumberingTest, FrameNumWrapsAndRollsBack) {
  SLayerNumbering l = Layer(4, 8);
  l.iFrameNum = 15;
  l.bAdvanceFrameNum = true;
  AdvanceFrameNum(&l);
  EXPECT_EQ(l.iFrameNum, 0);
  EXPECT_FALSE(l.bAdvanceFrameNum);
  AdvanceFrameNum(&l);  // flag clear: no change
  EXPECT_EQ(l.iFrameNum, 0);
  l.bAdvanceFrameNum = true;
  RollbackFrameNum(&l);
  EXPECT_EQ(l.iFrameNum, 15);
  EXPECT_TRUE(l.bAdvanceFrameNum);
}

TEST(FrameNumberingTest, PictureTypesTable) {
  const struct {
    int32_t type;
    int32_t nal, slice, ref_idc;
  } cases[] = {
      {videoFrameTypeIDR, 5, 2, 3}, {videoFrameTypeI, 1, 2, 3}, {videoFrameTypeP, 1, 0, 2}};
  for (const auto& c : cases) {
    SLayerNumbering l = Layer(4, 4);
    l.iFrameNum = 7;
    l.iPOC = 12;
    l.iPFrameCount = 4;
    l.iIdrResetCounter = 9;
    l.uiIdrResetFlag = 1;
    l.bAdvanceFrameNum = true;
    SPictureKind p{-1, -1, -1};
    PrepareFrameNumbering(c.type, &l, &p);
    EXPECT_EQ(p.eNalUnitType, c.nal) << c.type;
    EXPECT_EQ(p.eSliceType, c.slice) << c.type;
    EXPECT_EQ(p.eNalRefIdc, c.ref_idc) << c.type;
    if (c.type == videoFrameTypeIDR) {
      EXPECT_EQ(l.iFrameNum, 0);
      EXPECT_EQ(l.iPOC, 0);
      EXPECT_EQ(l.iPFrameCount, 0);
      EXPECT_EQ(l.iIdrResetCounter, 0);
      EXPECT_EQ(l.uiIdrResetFlag, 0);
      EXPECT_TRUE(l.bAdvanceFrameNum);  // not advanced
    } else {
      EXPECT_EQ(l.iFrameNum, 8);
      EXPECT_EQ(l.iPOC, 14);  // 12 is below the limit 14
      EXPECT_EQ(l.iPFrameCount, c.type == videoFrameTypeP ? 5 : 4);
    }
  }
  // POC 14 reaches the limit: back to 0. Other frame types change nothing.
  SLayerNumbering l = Layer(4, 4);
  l.iPOC = 14;
  SPictureKind p{1, 2, 3};
  PrepareFrameNumbering(videoFrameTypeP, &l, &p);
  EXPECT_EQ(l.iPOC, 0);
  const SLayerNumbering before = l;
  const SPictureKind kind = p;
  PrepareFrameNumbering(videoFrameTypeSkip, &l, &p);
  EXPECT_EQ(l.iPOC, before.iPOC);
  EXPECT_EQ(l.iPFrameCount, before.iPFrameCount);
  EXPECT_EQ(p.eNalRefIdc, kind.eNalRefIdc);
}

TEST(FrameNumberingTest, DroppedPictureIsUndone) {
  SLayerNumbering l = Layer(4, 4);
  l.iFrameNum = 15;
  l.iPOC = 14;
  l.iPFrameCount = 2;
  l.bAdvanceFrameNum = true;  // the previous picture was a coded reference
  SPictureKind p{};
  PrepareFrameNumbering(videoFrameTypeP, &l, &p);
  EXPECT_EQ(l.iFrameNum, 0);
  EXPECT_EQ(l.iPOC, 0);
  p.eSliceType = I_SLICE;
  RollbackFrameNumbering(&l, &p);
  EXPECT_EQ(l.iPOC, 14);
  EXPECT_EQ(l.iPFrameCount, 2);
  EXPECT_EQ(p.eSliceType, P_SLICE);
  EXPECT_EQ(p.eNalUnitType, NAL_UNIT_CODED_SLICE);
  // frame_num stays advanced, but with no reference coded since, the next picture does not
  // advance it again: it takes the number the dropped one had, the successor of the last sent.
  EXPECT_EQ(l.iFrameNum, 0);
  PrepareFrameNumbering(videoFrameTypeP, &l, &p);
  EXPECT_EQ(l.iFrameNum, 0);
  EXPECT_EQ(l.iPOC, 0);
  // With the flag set, the rollback steps back across the wrap.
  l.bAdvanceFrameNum = true;
  RollbackFrameNum(&l);
  EXPECT_EQ(l.iFrameNum, 15);
}

TEST(FrameNumberingTest, BlockOffsets) {
  int32_t t[24];
  const int s = 100, c = 50;
  InitBlockOffsetTable(t, s, c);
  const int32_t luma[16] = {0,         4,          4 * s,      4 * s + 4,  8,      12,
                            4 * s + 8, 4 * s + 12, 8 * s,      8 * s + 4,  12 * s, 12 * s + 4,
                            8 * s + 8, 8 * s + 12, 12 * s + 8, 12 * s + 12};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(t[k], luma[k]) << k;
  for (int plane = 0; plane < 2; ++plane) {
    EXPECT_EQ(t[16 + 4 * plane + 0], 0);
    EXPECT_EQ(t[16 + 4 * plane + 1], 4);
    EXPECT_EQ(t[16 + 4 * plane + 2], 4 * c);
    EXPECT_EQ(t[16 + 4 * plane + 3], 4 * c + 4);
  }
}

}  // namespace
}  // namespace lumo
