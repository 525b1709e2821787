#include "media_core/h264_encoder/core/dynamic_slicing.h"

#include "gtest/gtest.h"

namespace lumo {
namespace {

SEncSlice SizeLimitedSlice(int32_t first, int32_t end, int32_t limit) {
  SEncSlice slice;
  slice.iFirstMbInSlice = first;
  slice.iPartitionEndMb = end;
  slice.iSliceSizeConstraint = limit;
  return slice;
}

TEST(DynamicSlicingTest, TheBoundaryJudgeKeepsTheReserveAndTheSlicesFirstMacroblock) {
  const SEncSlice slice = SizeLimitedSlice(10, 50, 1200);
  struct Row {
    int32_t mb;
    int32_t bytes;
    bool boundary;
  } rows[] = {
      {10, 5000, false},  // the first macroblock stays, however large
      {11, 1100, false},  // 1100 bytes still fit
      {11, 1101, true},  {30, 2000, true},
      {50, 1101, true},   // the partition's last macroblock may start a slice too
      {51, 5000, false},  // beyond the partition: not this slice's
      {0, 5000, false},
  };
  for (const Row& r : rows) {
    const int32_t bits[2] = {16, 16 + 8 * r.bytes};
    EXPECT_EQ(DynSlcJudgeSliceBoundaryStepBack(nullptr, slice, r.mb, bits), r.boundary)
        << r.mb << " " << r.bytes;
  }
  // Partial bytes count as whole ones.
  const int32_t bits[2] = {0, 8 * 1100 + 1};
  EXPECT_TRUE(DynSlcJudgeSliceBoundaryStepBack(nullptr, slice, 12, bits));
}

TEST(DynamicSlicingTest, PartitionsAreRunsOfWholeRows) {
  int32_t first[kMaxSlicePartitions], end[kMaxSlicePartitions];
  ASSERT_EQ(SplitSlicePartitions(20, 15, 4, first, end), 4);
  const int32_t want_first[] = {0, 80, 160, 240}, want_end[] = {79, 159, 239, 299};
  for (int32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(first[p], want_first[p]) << p;
    EXPECT_EQ(end[p], want_end[p]) << p;
  }
  ASSERT_EQ(SplitSlicePartitions(20, 2, 4, first, end), 2);  // no more partitions than rows
  EXPECT_EQ(end[1], 39);
  ASSERT_EQ(SplitSlicePartitions(20, 15, 1, first, end), 1);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(end[0], 299);
}

TEST(DynamicSlicingTest, LoadRatiosAreSharesOfTheCodingSpeeds) {
  const int32_t mbs[2] = {100, 100};
  const uint32_t times[2] = {100, 300};
  int32_t ratio[2];
  CalcSliceLoadRatio(mbs, times, 2, ratio);
  EXPECT_EQ(ratio[0], 75);  // speeds 100 and 33
  EXPECT_EQ(ratio[1], 25);
  const uint32_t no_time[2] = {0, 0};
  CalcSliceLoadRatio(mbs, no_time, 2, ratio);
  EXPECT_EQ(ratio[0], 50);
  EXPECT_EQ(ratio[1], 50);
}

TEST(DynamicSlicingTest, UnbalancedLoadsByTheDeviationOfTheTimeShares) {
  const uint32_t even[4] = {1000, 1010, 990, 1000};
  EXPECT_FALSE(IsSliceLoadUnbalanced(even, 4));
  const uint32_t uneven[4] = {1000, 1400, 1000, 1000};  // shares deviate by ~0.037
  EXPECT_TRUE(IsSliceLoadUnbalanced(uneven, 4));
  const uint32_t pair[2] = {1000, 1090};  // shares 0.478 and 0.522: deviation 0.0215 > 0.02
  EXPECT_TRUE(IsSliceLoadUnbalanced(pair, 2));
  const uint32_t zero[2] = {0, 0};
  EXPECT_FALSE(IsSliceLoadUnbalanced(zero, 2));
  EXPECT_FALSE(IsSliceLoadUnbalanced(uneven, 1));
}

TEST(DynamicSlicingTest, ReBalancingGivesEachSliceItsShareWithinTheBounds) {
  struct Row {
    int32_t count;
    int32_t ratio[4];
    int32_t min;
    bool round;
    bool changed;
    int32_t want[4];
  } rows[] = {
      {2, {70, 30}, 22, false, true, {277, 119}},
      {2, {99, 1}, 22, false, true, {374, 22}},   // the upper bound leaves the other a row
      {2, {1, 99}, 22, false, true, {22, 374}},   // and so does the minimum
      {2, {70, 30}, 22, true, true, {264, 132}},  // rounded to groups of 22
      {4, {40, 20, 20, 20}, 22, false, true, {158, 79, 79, 80}},
      {3, {40, 30, 30}, 22, false, false, {}},  // only two or four slices
      {2, {70, 30}, 200, true, false, {}},      // fewer macroblocks than two groups
  };
  for (const Row& r : rows) {
    int32_t counts[4] = {};
    EXPECT_EQ(DynamicAdjustSlicing(396, r.count, r.ratio, r.min, r.round, counts), r.changed)
        << r.ratio[0];
    if (!r.changed) continue;
    for (int32_t i = 0; i < r.count; ++i) EXPECT_EQ(counts[i], r.want[i]) << r.ratio[0] << " " << i;
  }
}

TEST(DynamicSlicingTest, SliceRecordsGrowByTheShareOfThePartitionLeft) {
  const struct {
    int32_t threads, count, first, last_coded, end, grown;
  } cases[] = {
      {1, 1, 0, 10, 99, 2},  // one thread doubles
      {1, 6, 0, 90, 99, 12},
      {2, 4, 0, 49, 99, 6},      // 4 x 51 % = 204: two more, as many as half the count
      {2, 2, 0, 9, 99, 3},       // 2 x 91 % = 182: one more
      {4, 10, 0, 98, 99, 15},    // 10 x 2 % = 20: one more, half the count wins
      {4, 4, 100, 119, 199, 7},  // 4 x 81 % = 324: three more
  };
  for (const auto& c : cases) {
    int32_t grown = 0;
    ASSERT_EQ(GrowSliceCount(c.threads, c.count, c.first, c.last_coded, c.end, &grown), 0);
    EXPECT_EQ(grown, c.grown) << c.threads << " " << c.count << " " << c.last_coded;
  }
  int32_t grown = 0;
  EXPECT_EQ(GrowSliceCount(2, 0, 0, 0, 99, &grown), 16);
  EXPECT_EQ(GrowSliceCount(2, 3, 0, 0, 99, nullptr), 16);
}

}  // namespace
}  // namespace lumo
