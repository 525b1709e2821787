/*
 * Checks the slice ordering and the growth of the NAL length list on small hand-made records,
 * without coding a picture. Records supplies numbered slices together with the pointer array the
 * functions take, and each slice carries a distinct first macroblock so that its new place can be
 * recognised after the numbers were rewritten. The list tests compare pointers before and after
 * the storage grows.
 */
#include "media_core/h264_encoder/core/slice_list.h"

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/slice_segment.h"

namespace lumo {
namespace {

// Slice records numbered as given (-1: spare), and their pointers.
struct Records {
  // The slices are all created before the first address is taken; adding one later could move them
  // and leave the pointers dangling.
  explicit Records(const std::vector<int32_t>& indices) : slices(indices.size()) {
    for (size_t i = 0; i < indices.size(); ++i) {
      slices[i].iSliceIdx = indices[i];
      slices[i].iFirstMbInSlice = static_cast<int32_t>(100 + i);  // tells the records apart
      pointers.push_back(&slices[i]);
    }
  }
  std::vector<SEncSlice> slices;
  std::vector<SEncSlice*> pointers;
};

TEST(SliceListTest, SizeLimitedSlicesAreNumberedPartitionByPartition) {
  // Partition 0 coded slices 0, 2, 4 and kept a spare record; partition 1 coded 1 and 3.
  Records r({0, 2, 4, -1, 1, 3});
  // Two partitions interleave their numbers. Partition 0's slices 0, 2, 4 become 0, 1, 2, and
  // partition 1's slices 1 and 3 become 0 + 3 = 3 and 1 + 3 = 4.
  const int32_t coded[2] = {3, 2};
  std::vector<SEncSlice*> ordered;
  ASSERT_EQ(ReOrderSliceInLayer(SM_SIZELIMITED_SLICE, coded, 2, r.pointers.data(), 6, 5, &ordered),
            0);
  ASSERT_EQ(ordered.size(), 6u);
  const int32_t first_mb[6] = {100, 101, 102, 104, 105, 103};  // the spare record last
  for (int32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(ordered[k]->iFirstMbInSlice, first_mb[k]) << k;
    EXPECT_EQ(ordered[k]->iSliceIdx, k < 5 ? k : -1) << k;
  }
}

TEST(SliceListTest, InconsistentSliceRecordsAreRefused) {
  struct Case {
    const char* name;
    uint32_t mode;
    std::vector<int32_t> indices;
    std::vector<int32_t> coded;
    int32_t slice_count;
    int32_t result;
  };
  // In the last case slice 4 is partition 0's third although it coded only two. Its place would be
  // 4 / 2 + 0 = 2, which belongs to partition 1's first slice, so the count check has to catch it.
  // With counts {2, 0} for three slices the sum is already wrong before a record is read.
  const Case cases[] = {
      {"fixed slices keep their numbers", SM_FIXEDSLCNUM_SLICE, {1, 0, 2}, {}, 3, 0},
      {"one partition", SM_SIZELIMITED_SLICE, {0, 1, -1}, {2}, 2, 0},
      {"no partition and no slice", SM_SIZELIMITED_SLICE, {-1}, {}, 0, 0},
      {"no partition but slices", SM_SIZELIMITED_SLICE, {0}, {}, 1, 4},
      {"coded counts short of the slices", SM_SIZELIMITED_SLICE, {0, 2, 1}, {2, 0}, 3, 4},
      {"a number given twice", SM_FIXEDSLCNUM_SLICE, {0, 0}, {}, 2, 4},
      {"a number past the picture", SM_FIXEDSLCNUM_SLICE, {0, 2}, {}, 2, 4},
      {"a slice missing", SM_FIXEDSLCNUM_SLICE, {0, -1}, {}, 2, 4},
      {"a partition's slice past its count", SM_SIZELIMITED_SLICE, {0, 4, 1}, {2, 1}, 3, 4},
  };
  for (const Case& c : cases) {
    Records r(c.indices);
    std::vector<SEncSlice*> ordered;
    // The number of partitions is the length of coded; in the fixed mode the function reads
    // neither.
    EXPECT_EQ(ReOrderSliceInLayer(c.mode, c.coded.data(), static_cast<int32_t>(c.coded.size()),
                                  r.pointers.data(), static_cast<int32_t>(r.pointers.size()),
                                  c.slice_count, &ordered),
              c.result)
        << c.name;
  }
}

TEST(SliceListTest, ResetMarksEveryRecordSpare) {
  Records r({3, 0, 7});
  ResetSliceBuffers(r.pointers.data(), 3);
  for (const SEncSlice& s : r.slices) EXPECT_EQ(s.iSliceIdx, -1);
}

TEST(SliceListTest, GrowingTheNalListKeepsTheFrameRecordsPointingAtTheirLengths) {
  std::vector<int32_t> lengths = {11, 12, 13, 14};
  // Asks for no spare capacity, so that growing by 100 is likely to move the storage and the
  // pointers really have to be corrected.
  lengths.shrink_to_fit();
  int32_t elsewhere[2] = {7, 8};
  FrameBsInfo info{};
  info.iLayerNum = 3;
  info.sLayerInfo[0].pNalLengthInByte = lengths.data();      // lengths 0, 1
  info.sLayerInfo[1].pNalLengthInByte = lengths.data() + 2;  // lengths 2, 3
  info.sLayerInfo[2].pNalLengthInByte = elsewhere;
  // Index 3 lies beyond iLayerNum = 3, so this entry must keep its old value even though it points
  // into the list.
  info.sLayerInfo[3].pNalLengthInByte = lengths.data() + 3;  // not one of the frame's records
  // Used only for comparing: once the list has moved, nothing may be read through this pointer.
  const int32_t* before = info.sLayerInfo[3].pNalLengthInByte;
  ASSERT_EQ(FrameBsRealloc(&lengths, &info, 100), 0);
  ASSERT_EQ(lengths.size(), 104u);
  EXPECT_EQ(info.sLayerInfo[0].pNalLengthInByte, lengths.data());
  EXPECT_EQ(info.sLayerInfo[1].pNalLengthInByte, lengths.data() + 2);
  EXPECT_EQ(info.sLayerInfo[1].pNalLengthInByte[1], 14);
  EXPECT_EQ(info.sLayerInfo[2].pNalLengthInByte, elsewhere);
  EXPECT_EQ(info.sLayerInfo[3].pNalLengthInByte, before);
  EXPECT_EQ(FrameBsRealloc(nullptr, &info, 1), 16);
  EXPECT_EQ(FrameBsRealloc(&lengths, nullptr, 1), 16);
}

TEST(SliceListTest, ReservingGrowsOnlyWhatIsMissingAndALayerMore) {
  std::vector<int32_t> lengths(10, 0);
  // No layer is set, so only the size of the list is at stake here.
  FrameBsInfo info{};
  ASSERT_EQ(ReserveFrameNals(&lengths, &info, 4, 6, 35), 0);
  EXPECT_EQ(lengths.size(), 10u);  // exactly enough
  ASSERT_EQ(ReserveFrameNals(&lengths, &info, 4, 8, 35), 0);
  EXPECT_EQ(lengths.size(), 10u + 2 + 35);
}

}  // namespace
}  // namespace lumo
