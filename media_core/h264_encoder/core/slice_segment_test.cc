#include "media_core/h264_encoder/core/slice_segment.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumo {
namespace {

class SliceSegmentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UninitSliceSegment(&seg_, &allocator_);
    EXPECT_EQ(allocator_.GetUsage(), 0);
  }
  // Walks every slice from its first macroblock and returns the slice of each macroblock.
  std::vector<int> Walk() {
    std::vector<int> owner(seg_.iMbNumInFrame, -1);
    for (int32_t mb = 0; mb < seg_.iMbNumInFrame; ++mb) {
      if (owner[mb] != -1) continue;
      const int slice = GetSliceIdcOfMb(&seg_, mb);
      for (int32_t m = mb; m != -1; m = GetNextMbInSlice(&seg_, m)) owner[m] = slice;
    }
    return owner;
  }
  CountingAllocator allocator_{16};
  SSliceSegment seg_{};
  SSliceArgument arg_{};
};

TEST_F(SliceSegmentTest, RasterWithoutCountsGivesOneSlicePerRow) {
  arg_.uiSliceMode = SM_RASTER_SLICE;
  arg_.uiSliceNum = 15;
  ASSERT_EQ(InitSliceSegment(&seg_, &allocator_, &arg_, 20, 15), 0);
  EXPECT_EQ(seg_.iSliceNumInFrame, 15);
  const std::vector<int> owner = Walk();
  for (int32_t mb = 0; mb < 300; ++mb) ASSERT_EQ(owner[mb], mb / 20) << mb;
  EXPECT_EQ(GetNextMbInSlice(&seg_, 19), -1);
  EXPECT_EQ(GetNextMbInSlice(&seg_, 20), 21);
}

TEST_F(SliceSegmentTest, ModesAndTheirMaps) {
  struct Case {
    uint32_t mode, num;
    std::vector<uint32_t> counts;
    int32_t result, slices;
    std::vector<int> first_of_slice;  // the first macroblock of each slice after the walk
  };
  const Case cases[] = {
      {SM_SINGLE_SLICE, 4, {}, 0, 1, {0}},
      {SM_FIXEDSLCNUM_SLICE, 3, {10, 10, 20}, 0, 3, {0, 10, 20}},
      {SM_RASTER_SLICE, 2, {25, 15}, 0, 2, {0, 25}},
      {SM_SIZELIMITED_SLICE, 0, {}, 1, 0, {}},  // no size constraint
      {7, 1, {}, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    arg_ = {};
    arg_.uiSliceMode = c.mode;
    arg_.uiSliceNum = c.num;
    for (size_t i = 0; i < c.counts.size(); ++i) arg_.uiSliceMbNum[i] = c.counts[i];
    ASSERT_EQ(InitSliceSegment(&seg_, &allocator_, &arg_, 8, 5), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(seg_.iSliceNumInFrame, c.slices);
    const std::vector<int> owner = Walk();
    for (size_t s = 0; s < c.first_of_slice.size(); ++s) {
      EXPECT_EQ(owner[c.first_of_slice[s]], static_cast<int>(s));
      if (c.first_of_slice[s] > 0) {
        EXPECT_EQ(owner[c.first_of_slice[s] - 1], static_cast<int>(s) - 1);
      }
    }
  }
  arg_ = {};
  arg_.uiSliceMode = SM_SIZELIMITED_SLICE;
  arg_.uiSliceSizeConstraint = 1500;
  ASSERT_EQ(InitSliceSegment(&seg_, &allocator_, &arg_, 8, 5), 0);
  EXPECT_EQ(seg_.iSliceNumInFrame, MAX_SLICES_NUM);
  EXPECT_EQ(seg_.iSliceSizeConstraint, 1500);
}

TEST_F(SliceSegmentTest, SentinelsOutsideThePicture) {
  arg_.uiSliceMode = SM_SINGLE_SLICE;
  ASSERT_EQ(InitSliceSegment(&seg_, &allocator_, &arg_, 4, 4), 0);
  EXPECT_EQ(GetSliceIdcOfMb(&seg_, -1), 0xffff);
  EXPECT_EQ(GetSliceIdcOfMb(&seg_, 16), 0xffff);
  EXPECT_EQ(GetSliceIdcOfMb(nullptr, 0), 0xffff);
  EXPECT_EQ(GetNextMbInSlice(&seg_, 15), -1);
  EXPECT_EQ(GetNextMbInSlice(&seg_, -1), -1);
  int32_t counts[1] = {16};
  EXPECT_EQ(GetSliceMbCount(&seg_, counts, 0), 16);
  EXPECT_EQ(GetSliceMbCount(&seg_, counts, 1), -1);
  EXPECT_EQ(GetSliceMbCount(&seg_, counts, -1), -1);
  EXPECT_EQ(InitSliceSegment(&seg_, &allocator_, &arg_, 0, 4), 1);
}

// The layer set-up must see a failed segment: a layer without its map would code slices over a
// null map.
TEST_F(SliceSegmentTest, LayerSetUpReportsTheSegmentsAnswer) {
  arg_.uiSliceMode = SM_SIZELIMITED_SLICE;  // no constraint: refused
  EXPECT_EQ(InitSlicePEncCtx(&seg_, &allocator_, 8, 8, &arg_), 1);
  EXPECT_EQ(InitSlicePEncCtx(nullptr, &allocator_, 8, 8, &arg_), 1);
  arg_.uiSliceMode = SM_SINGLE_SLICE;
  EXPECT_EQ(InitSlicePEncCtx(&seg_, &allocator_, 8, 8, &arg_), 0);
  EXPECT_EQ(GetCurrentSliceNum(&seg_), 1);
  EXPECT_EQ(GetCurrentSliceNum(nullptr), -1);
  int32_t first[1] = {0};
  EXPECT_EQ(GetFirstMbOfSlice(first, 0), 0);
  EXPECT_EQ(GetFirstMbOfSlice(nullptr, 0), -1);
}

TEST_F(SliceSegmentTest, NeighboursOnlyInsideTheSlice) {
  // Two raster slices on a 4x3 picture: slice 0 holds macroblocks 0..5, slice 1 the rest.
  arg_.uiSliceMode = SM_RASTER_SLICE;
  arg_.uiSliceNum = 2;
  arg_.uiSliceMbNum[0] = 6;
  arg_.uiSliceMbNum[1] = 6;
  ASSERT_EQ(InitSliceSegment(&seg_, &allocator_, &arg_, 4, 3), 0);
  struct Case {
    int32_t mb;
    uint8_t flags;
  };
  const Case cases[] = {
      {0, 0},
      {3, MB_LEFT_AVAIL},                     // top row
      {4, MB_TOP_AVAIL | MB_TOPRIGHT_AVAIL},  // first column
      {5, MB_LEFT_AVAIL | MB_TOP_AVAIL | MB_TOPLEFT_AVAIL | MB_TOPRIGHT_AVAIL},
      {6, 0},                                                  // first of slice 1
      {7, MB_LEFT_AVAIL},                                      // above is slice 0
      {10, MB_LEFT_AVAIL | MB_TOP_AVAIL | MB_TOPRIGHT_AVAIL},  // top-left is slice 0
      {11, MB_LEFT_AVAIL | MB_TOP_AVAIL | MB_TOPLEFT_AVAIL},   // last of a row
  };
  for (const Case& c : cases) {
    SMB mb{};
    mb.iMbXY = c.mb;
    mb.iMbX = static_cast<int16_t>(c.mb % 4);
    mb.iMbY = static_cast<int16_t>(c.mb / 4);
    mb.uiNeighborAvail = 0xff;
    UpdateMbNeighbourAvailability(&seg_, &mb, 4, GetSliceIdcOfMb(&seg_, c.mb));
    EXPECT_EQ(mb.uiNeighborAvail, c.flags) << c.mb;
    EXPECT_EQ(mb.iSliceIdx, c.mb < 6 ? 0 : 1);
  }
}

TEST_F(SliceSegmentTest, ResetByCountsRewritesTheMap) {
  arg_.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  arg_.uiSliceNum = 2;
  arg_.uiSliceMbNum[0] = 8;
  arg_.uiSliceMbNum[1] = 8;
  ASSERT_EQ(InitSlicePEncCtx(&seg_, &allocator_, 4, 4, &arg_), 0);
  int32_t first[2] = {0, 8};
  int32_t count[2] = {8, 8};
  const int32_t same[2] = {8, 8};
  EXPECT_EQ(ResetMbMapBySliceCounts(&seg_, first, count, same), 1);
  const int32_t moved[2] = {5, 11};
  EXPECT_EQ(ResetMbMapBySliceCounts(&seg_, first, count, moved), 0);
  EXPECT_EQ(first[1], 5);
  EXPECT_EQ(count[1], 11);
  EXPECT_EQ(GetSliceIdcOfMb(&seg_, 4), 0);
  EXPECT_EQ(GetSliceIdcOfMb(&seg_, 5), 1);
  EXPECT_EQ(GetNextMbInSlice(&seg_, 4), -1);
}

TEST(SliceArgumentTest, SliceMbInfoPerMode) {
  int32_t first[4], count[4];
  SSliceArgument arg{};
  arg.uiSliceMode = SM_RASTER_SLICE;  // no counts: one slice per row
  ASSERT_EQ(InitSliceMbInfo(arg, 20, 300, 4, first, count), 0);
  EXPECT_EQ(first[3], 60);
  EXPECT_EQ(count[3], 20);
  EXPECT_EQ(InitSliceMbInfo(arg, 20, 60, 4, first, count), 4);  // row 3 is past the picture
  arg.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  arg.uiSliceMbNum[0] = 40;
  arg.uiSliceMbNum[1] = 20;
  arg.uiSliceMbNum[2] = 20;
  ASSERT_EQ(InitSliceMbInfo(arg, 20, 80, 3, first, count), 0);
  EXPECT_EQ(first[2], 60);
  EXPECT_EQ(count[2], 20);
  // Counts that reach the picture's end before the last slice.
  EXPECT_EQ(InitSliceMbInfo(arg, 20, 60, 3, first, count), 4);
  arg.uiSliceMode = SM_SINGLE_SLICE;
  ASSERT_EQ(InitSliceMbInfo(arg, 20, 80, 1, first, count), 0);
  EXPECT_EQ(count[0], 80);
}

TEST(SliceArgumentTest, Routines) {
  SSliceArgument arg{};
  arg.uiSliceNum = 3;
  EXPECT_EQ(SplitMbsEvenly(100, &arg), 1);
  EXPECT_EQ(arg.uiSliceMbNum[0], 33u);
  EXPECT_EQ(arg.uiSliceMbNum[1], 33u);
  EXPECT_EQ(arg.uiSliceMbNum[2], 34u);
  arg.uiSliceNum = 4;
  EXPECT_EQ(SplitMbsEvenly(3, &arg), 0);  // a zero-sized slice

  uint32_t n = 4;
  EXPECT_EQ(LimitSliceNumByResolution(20, 4, &n), 0);
  EXPECT_EQ(n, 2u);
  n = 2;
  EXPECT_EQ(LimitSliceNumByResolution(20, 4, &n), 1);
  EXPECT_EQ(n, 2u);
  n = 5;
  EXPECT_EQ(LimitSliceNumByResolution(40, 2, &n), 0);  // unit 160 > 80: down to one slice
  EXPECT_EQ(n, 1u);

  arg = {};
  arg.uiSliceMbNum[0] = 30;
  arg.uiSliceMbNum[1] = 30;
  arg.uiSliceMbNum[2] = 30;
  EXPECT_EQ(FitRasterSliceMbNum(80, &arg), 1);  // the last used entry loses the excess
  EXPECT_EQ(arg.uiSliceNum, 3u);
  EXPECT_EQ(arg.uiSliceMbNum[2], 20u);
  arg = {};
  arg.uiSliceMbNum[0] = 30;
  EXPECT_EQ(FitRasterSliceMbNum(80, &arg), 1);  // one more entry holds the remainder
  EXPECT_EQ(arg.uiSliceNum, 2u);
  EXPECT_EQ(arg.uiSliceMbNum[1], 50u);
  arg = {};
  for (int i = 0; i < MAX_SLICES_NUM; ++i) arg.uiSliceMbNum[i] = 1;
  EXPECT_EQ(FitRasterSliceMbNum(80, &arg), 0);

  // 80x45 macroblocks (1280x720) in 4 slices by rows: whole rows as near the even share (11.25
  // rows) as they come, each slice at least the unit of 4 rows = 320 macroblocks.
  arg = {};
  arg.uiSliceNum = 4;
  EXPECT_EQ(SplitMbsByRows(80, 45, &arg), 1);
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(arg.uiSliceMbNum[i] % 80, 0u) << i;
    EXPECT_GE(arg.uiSliceMbNum[i], 320u) << i;
    sum += arg.uiSliceMbNum[i];
  }
  EXPECT_EQ(sum, 3600u);
  EXPECT_EQ(arg.uiSliceMbNum[0], 880u);
  EXPECT_EQ(arg.uiSliceMbNum[3], 960u);
  // Two slices side by side end together: 23 and 22 rows at 720p (4-row steps gave 24 and 21),
  // 15 and 15 at 480p (were 16 and 14).
  struct TwoSlices {
    int32_t mb_width, mb_height;
    uint32_t first, second;
  };
  for (const TwoSlices& c :
       {TwoSlices{80, 45, 23 * 80, 22 * 80}, TwoSlices{54, 30, 15 * 54, 15 * 54},
        TwoSlices{20, 9, 5 * 20, 4 * 20}}) {
    arg = {};
    arg.uiSliceNum = 2;
    EXPECT_EQ(SplitMbsByRows(c.mb_width, c.mb_height, &arg), 1) << c.mb_width;
    EXPECT_EQ(arg.uiSliceMbNum[0], c.first) << c.mb_width;
    EXPECT_EQ(arg.uiSliceMbNum[1], c.second) << c.mb_width;
  }
  // The last slice keeps at least the unit: 80x14 in 3 slices is 5, 5 and 4 rows; 80x6 in 2
  // cannot give both 4 rows.
  arg = {};
  arg.uiSliceNum = 3;
  EXPECT_EQ(SplitMbsByRows(80, 14, &arg), 1);
  EXPECT_EQ(arg.uiSliceMbNum[0], 400u);
  EXPECT_EQ(arg.uiSliceMbNum[1], 400u);
  EXPECT_EQ(arg.uiSliceMbNum[2], 320u);
  arg = {};
  arg.uiSliceNum = 2;
  EXPECT_EQ(SplitMbsByRows(80, 6, &arg), 0);
  arg = {};
  arg.uiSliceNum = 6;
  EXPECT_EQ(SplitMbsByRows(20, 4, &arg), 0);  // 6 slices of 40 do not fit into 80
  EXPECT_EQ(SetEqualSliceMbNum(7, &arg), 1);
  EXPECT_EQ(arg.uiSliceMbNum[5], 7u);
}

}  // namespace
}  // namespace lumo
