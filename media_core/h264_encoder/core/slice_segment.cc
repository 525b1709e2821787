/*
 * Assigns the macroblocks of a picture to slices, each a run of consecutive macroblocks in raster
 * order, and answers questions about that assignment. InitSliceSegment builds the map of one slice
 * index per macroblock; the walk, the lookup and the neighbour flags read it, so it has to run
 * before them. InitSliceMbInfo works out the matching first-macroblock and count tables from the
 * same argument, and ResetMbMapBySliceCounts later moves the boundaries in the map and both tables
 * together. The routines at the end use no segment: they adjust the counts or the slice number
 * that such an argument carries.
 */
#include "media_core/h264_encoder/core/slice_segment.h"

#include <algorithm>
#include <cstring>

namespace lumo {

namespace {

constexpr int32_t ENC_RETURN_UNEXPECTED_LAYOUT = 4;

constexpr const char* kMapLabel = "pSliceSeg->pOverallMbMap";

// Leaves the map pointer alone, so the caller frees the map and nulls the pointer first. With
// iMbNumInFrame at 0 the lookups reject every index.
void ClearSegment(SSliceSegment* seg) {
  seg->uiSliceMode = 0;
  seg->iMbWidth = seg->iMbHeight = 0;
  seg->iSliceNumInFrame = 0;
  seg->iMbNumInFrame = 0;
}

// Slices 1..n-1 of the modes with macroblock counts: slice i takes the next entry-i map entries.
void FillMapByCounts(SSliceSegment* seg, const SSliceArgument* arg) {
  // With 40 macroblocks and counts {25, 15}, entries 0..24 get slice 0 and 25..39 slice 1. Entries
  // that the counts do not reach keep the 0 of the caller's memset.
  const int32_t total = seg->iMbNumInFrame;
  int32_t mb = 0;
  for (int32_t slice = 0; slice < seg->iSliceNumInFrame && mb < total; ++slice) {
    int32_t count = static_cast<int32_t>(arg->uiSliceMbNum[slice]);
    // A zero count still takes one macroblock, so no slice index is skipped in the map.
    if (count < 1) count = 1;
    for (int32_t k = 0; k < count && mb < total; ++k) {
      seg->pOverallMbMap[mb++] = static_cast<uint16_t>(slice);
    }
  }
}

// The smallest slice that both LimitSliceNumByResolution and SplitMbsByRows work with: two rows in
// narrow pictures, four from 31 macroblocks of width on. A width of 20 gives 40 macroblocks, a
// width of 80 gives 320.
int32_t SliceUnit(int32_t mb_width) { return mb_width < 31 ? 2 * mb_width : 4 * mb_width; }

}  // namespace

int32_t GetSliceCountForMode(const SSliceArgument* arg) {
  if (arg == nullptr) return -1;
  switch (arg->uiSliceMode) {
    case SM_SINGLE_SLICE:
    case SM_FIXEDSLCNUM_SLICE:
    case SM_RASTER_SLICE:
      return static_cast<int32_t>(arg->uiSliceNum);
    case SM_SIZELIMITED_SLICE:
      return MAX_SLICES_NUM;
    default:
      return -1;
  }
}

int32_t InitSliceSegment(SSliceSegment* seg, CountingAllocator* allocator,
                         const SSliceArgument* arg, int32_t mb_width, int32_t mb_height) {
  if (seg == nullptr || allocator == nullptr || arg == nullptr || mb_width <= 0 || mb_height <= 0) {
    return 1;
  }
  const int32_t count = mb_width * mb_height;
  // Only the macroblock total decides whether the buffer is replaced: going from 20x15 to 15x20
  // keeps the 300 entries and just refills them.
  if (count != seg->iMbNumInFrame) {
    allocator->Free(seg->pOverallMbMap, kMapLabel);
    seg->pOverallMbMap = nullptr;
    ClearSegment(seg);
  } else if (seg->iMbWidth == mb_width && seg->iMbHeight == mb_height &&
             seg->uiSliceMode == static_cast<int32_t>(arg->uiSliceMode) &&
             seg->pOverallMbMap != nullptr) {
    // The shortcut compares size and mode only. New counts under the same mode and size leave the
    // map as it is; ResetMbMapBySliceCounts is the routine that moves boundaries then.
    return 0;
  }
  if (arg->uiSliceMode > SM_SIZELIMITED_SLICE) return 1;
  if (arg->uiSliceMode == SM_SIZELIMITED_SLICE && arg->uiSliceSizeConstraint == 0) return 1;
  // uiSliceNum is ignored for a single slice, since GetSliceCountForMode would hand it back
  // unchanged, even when it is 4.
  const int32_t slices = arg->uiSliceMode == SM_SINGLE_SLICE ? 1 : GetSliceCountForMode(arg);
  if (slices < 0) return 1;
  if (seg->pOverallMbMap == nullptr) {
    seg->pOverallMbMap = static_cast<uint16_t*>(
        allocator->Mallocz(count * static_cast<int32_t>(sizeof(uint16_t)), kMapLabel));
    if (seg->pOverallMbMap == nullptr) return 1;
  }
  // A reused buffer still holds the previous assignment. For the single-slice and size-limited
  // modes this fill is also the final map: everything starts in slice 0.
  memset(seg->pOverallMbMap, 0, count * sizeof(uint16_t));
  seg->uiSliceMode = static_cast<int32_t>(arg->uiSliceMode);
  seg->iMbWidth = static_cast<int16_t>(mb_width);
  seg->iMbHeight = static_cast<int16_t>(mb_height);
  seg->iMbNumInFrame = count;
  seg->iSliceNumInFrame = slices;
  seg->iMaxSliceNumConstraint = MAX_SLICES_NUM;
  seg->iSliceSizeConstraint = arg->uiSliceMode == SM_SIZELIMITED_SLICE
                                  ? static_cast<int32_t>(arg->uiSliceSizeConstraint)
                                  : DEFAULT_SLICE_SIZE_CONSTRAINT;
  // A first count of 0 asks for one slice per row: at width 20, macroblock 45 falls in slice 2.
  // The slice count still comes from uiSliceNum, so that has to equal the number of rows for the
  // two to agree.
  if (arg->uiSliceMode == SM_RASTER_SLICE && arg->uiSliceMbNum[0] == 0) {
    for (int32_t mb = 0; mb < count; ++mb) {
      seg->pOverallMbMap[mb] = static_cast<uint16_t>(mb / mb_width);
    }
  } else if (arg->uiSliceMode == SM_FIXEDSLCNUM_SLICE || arg->uiSliceMode == SM_RASTER_SLICE) {
    FillMapByCounts(seg, arg);
  }
  return 0;
}

int32_t InitSlicePEncCtx(SSliceSegment* seg, CountingAllocator* allocator, int32_t mb_width,
                         int32_t mb_height, const SSliceArgument* arg) {
  if (seg == nullptr) return 1;
  // The segment's answer decides: a layer without its map must not go on to code slices.
  return InitSliceSegment(seg, allocator, arg, mb_width, mb_height);
}

void UninitSliceSegment(SSliceSegment* seg, CountingAllocator* allocator) {
  if (seg == nullptr) return;
  if (seg->pOverallMbMap != nullptr && allocator != nullptr) {
    allocator->Free(seg->pOverallMbMap, kMapLabel);
  }
  // The pointer is zeroed too, so a second call finds no map and frees nothing.
  memset(seg, 0, sizeof(*seg));
}

uint16_t GetSliceIdcOfMb(const SSliceSegment* seg, int32_t mb) {
  if (seg == nullptr || seg->pOverallMbMap == nullptr || mb < 0 || mb >= seg->iMbNumInFrame) {
    return 0xffff;
  }
  return seg->pOverallMbMap[mb];
}

int32_t GetNextMbInSlice(const SSliceSegment* seg, int32_t mb) {
  if (seg == nullptr || mb < 0 || mb >= seg->iMbNumInFrame) return -1;
  const int32_t next = mb + 1;
  if (next >= seg->iMbNumInFrame) return -1;
  switch (seg->uiSliceMode) {
    case static_cast<int32_t>(SM_SINGLE_SLICE):
      return next;
    case static_cast<int32_t>(SM_FIXEDSLCNUM_SLICE):
    case static_cast<int32_t>(SM_RASTER_SLICE):
    case static_cast<int32_t>(SM_SIZELIMITED_SLICE):
      if (seg->pOverallMbMap == nullptr) return -1;
      // Looking one entry ahead is enough because a slice has no gaps. In size-limited mode the
      // walk runs on to the picture's end until other indices have been written into the map.
      return seg->pOverallMbMap[next] == seg->pOverallMbMap[mb] ? next : -1;
    default:
      return -1;
  }
}

int32_t GetFirstMbOfSlice(const int32_t* first_mb_idx_of_slice, int32_t slice) {
  if (first_mb_idx_of_slice == nullptr || slice < 0) return -1;
  // The table's length is not known here; the caller keeps slice within it.
  return first_mb_idx_of_slice[slice];
}

int32_t GetSliceMbCount(const SSliceSegment* seg, const int32_t* count_mb_num_in_slice,
                        int32_t slice) {
  if (seg == nullptr || count_mb_num_in_slice == nullptr || slice < 0 ||
      slice >= seg->iSliceNumInFrame) {
    return -1;
  }
  if (seg->uiSliceMode == static_cast<int32_t>(SM_SINGLE_SLICE) && slice != 0) return -1;
  return count_mb_num_in_slice[slice];
}

int32_t GetCurrentSliceNum(const SSliceSegment* seg) {
  return seg == nullptr ? -1 : seg->iSliceNumInFrame;
}

void UpdateMbNeighbourAvailability(const SSliceSegment* seg, SMB* mb, int32_t mb_width,
                                   uint16_t slice_idc) {
  mb->iSliceIdx = static_cast<int16_t>(slice_idc);
  const int32_t x = mb->iMbX;
  const int32_t y = mb->iMbY;
  const int32_t i = mb->iMbXY;
  const uint16_t* map = seg->pOverallMbMap;
  uint8_t flags = 0;
  // The tests on x stop the index from wrapping into another row: in column 0, i - 1 is the last
  // macroblock of the row above, and in the last column, i - mb_width + 1 is the first of the
  // current row.
  if (x > 0 && map[i - 1] == slice_idc) flags |= MB_LEFT_AVAIL;
  if (y > 0) {
    if (map[i - mb_width] == slice_idc) flags |= MB_TOP_AVAIL;
    if (x > 0 && map[i - mb_width - 1] == slice_idc) flags |= MB_TOPLEFT_AVAIL;
    if (x < mb_width - 1 && map[i - mb_width + 1] == slice_idc) flags |= MB_TOPRIGHT_AVAIL;
  }
  mb->uiNeighborAvail = flags;
}

int32_t ResetMbMapBySliceCounts(SSliceSegment* seg, int32_t* first_mb_idx_of_slice,
                                int32_t* count_mb_num_in_slice, const int32_t* counts) {
  if (seg == nullptr || counts == nullptr || first_mb_idx_of_slice == nullptr ||
      count_mb_num_in_slice == nullptr) {
    return 1;
  }
  const int32_t slices = seg->iSliceNumInFrame;
  if (slices < 1 || seg->pOverallMbMap == nullptr) return 1;
  bool same = true;
  // Compared before anything is written, so an unchanged split leaves the map and tables
  // untouched.
  for (int32_t k = 0; k < slices; ++k) same = same && counts[k] == count_mb_num_in_slice[k];
  if (same) return 1;
  const int32_t total = seg->iMbNumInFrame;
  first_mb_idx_of_slice[0] = 0;
  count_mb_num_in_slice[0] = counts[0];
  for (int32_t mb = 0; mb < counts[0] && mb < total; ++mb) seg->pOverallMbMap[mb] = 0;
  int32_t first = counts[0];
  // Moving {8, 8} to {5, 11} hands entries 5..7 from slice 0 to slice 1. The counts should add up
  // to iMbNumInFrame: with a smaller sum the tail keeps its old slice indices.
  for (int32_t k = 1; k < slices && first < total; ++k) {
    first_mb_idx_of_slice[k] = first;
    count_mb_num_in_slice[k] = counts[k];
    for (int32_t mb = first; mb < first + counts[k] && mb < total; ++mb) {
      seg->pOverallMbMap[mb] = static_cast<uint16_t>(k);
    }
    first += counts[k];
  }
  return 0;
}

int32_t InitSliceMbInfo(const SSliceArgument& arg, int32_t mb_width, int32_t total_mbs,
                        int32_t slice_count, int32_t* first_mb, int32_t* mb_count) {
  int32_t first = 0;
  for (int32_t i = 0; i < slice_count; ++i) {
    switch (arg.uiSliceMode) {
      case SM_RASTER_SLICE:
        if (arg.uiSliceMbNum[0] == 0) {
          first_mb[i] = i * mb_width;
          mb_count[i] = mb_width;
          if (first_mb[i] >= total_mbs) return ENC_RETURN_UNEXPECTED_LAYOUT;
          continue;
        }
        [[fallthrough]];
      case SM_FIXEDSLCNUM_SLICE:
        // Only where a slice starts is tested. With 60 macroblocks and counts {40, 20, 20}, slice
        // 2 would start at 60 and the call fails with entries 0 and 1 already filled in, so the
        // tables count only after a 0.
        if (first >= total_mbs) return ENC_RETURN_UNEXPECTED_LAYOUT;
        first_mb[i] = first;
        mb_count[i] = static_cast<int32_t>(arg.uiSliceMbNum[i]);
        first += mb_count[i];
        break;
      default:  // one slice over the whole picture; size-limited slices are cut while coding
        first_mb[i] = 0;
        mb_count[i] = total_mbs;
        break;
    }
  }
  return 0;
}

int32_t SplitMbsEvenly(int32_t total, SSliceArgument* arg) {
  const int32_t n = static_cast<int32_t>(arg->uiSliceNum);
  if (n < 1 || n > MAX_SLICES_NUM) return 0;
  const int32_t q = total / n;
  for (int32_t i = 0; i < n - 1; ++i) arg->uiSliceMbNum[i] = static_cast<uint32_t>(q);
  // The last slice absorbs the division's remainder: 100 in 3 gives 33, 33, 34. Boundaries may
  // fall inside a row, unlike those of SplitMbsByRows.
  const int32_t last = total - q * (n - 1);
  arg->uiSliceMbNum[n - 1] = static_cast<uint32_t>(last);
  return q > 0 && last > 0 ? 1 : 0;
}

int32_t SetEqualSliceMbNum(uint32_t value, SSliceArgument* arg) {
  // The clamp keeps the writes inside uiSliceMbNum.
  const uint32_t n = arg->uiSliceNum < MAX_SLICES_NUM ? arg->uiSliceNum : MAX_SLICES_NUM;
  for (uint32_t i = 0; i < n; ++i) arg->uiSliceMbNum[i] = value;
  return 1;
}

int32_t FitRasterSliceMbNum(int32_t total, SSliceArgument* arg) {
  int32_t sum = 0;
  int32_t used = 0;
  // The incoming uiSliceNum is not read: the entries in use end at the first zero or where the sum
  // reaches the total.
  while (used < MAX_SLICES_NUM && sum<total&& static_cast<int32_t>(arg->uiSliceMbNum[used])> 0) {
    sum += static_cast<int32_t>(arg->uiSliceMbNum[used]);
    ++used;
  }
  if (sum == total) {
    arg->uiSliceNum = static_cast<uint32_t>(used);
    return 1;
  }
  if (sum > total) {
    // The sum was still below the total before this entry was added, so at least one macroblock
    // remains in it: {30, 30, 30} for 80 becomes {30, 30, 20}.
    arg->uiSliceMbNum[used - 1] -= static_cast<uint32_t>(sum - total);
    arg->uiSliceNum = static_cast<uint32_t>(used);
    return 1;
  }
  // Every entry is taken and macroblocks are left over, with no slot to hold them.
  if (used >= MAX_SLICES_NUM) return 0;
  arg->uiSliceMbNum[used] = static_cast<uint32_t>(total - sum);
  arg->uiSliceNum = static_cast<uint32_t>(used + 1);
  return 1;
}

int32_t LimitSliceNumByResolution(int32_t mb_width, int32_t mb_height, uint32_t* num) {
  // The loop steps down through even numbers until the slices fit at one unit each. For 40x2 the
  // unit is 160 and the total 80, so 5 goes to 4, 2, then 0, which is stored as 1.
  const int64_t unit = SliceUnit(mb_width);
  const int64_t total = static_cast<int64_t>(mb_width) * mb_height;
  uint32_t n = *num;
  const uint32_t before = n;
  while (n * unit > total && n > 1) n = (n - 1) & ~1u;
  if (n == before) return 1;
  *num = n < 1 ? 1 : n;
  return 0;
}

int32_t SplitMbsByRows(int32_t mb_width, int32_t mb_height, SSliceArgument* arg) {
  const int32_t total = mb_width * mb_height;
  const int32_t n = static_cast<int32_t>(arg->uiSliceNum);
  if (n < 2) {
    arg->uiSliceMbNum[0] = static_cast<uint32_t>(total);
    return 1;
  }
  if (n > MAX_SLICES_NUM) return 0;
  // Each slice holds at least a unit (a GOM of the widest GOM rows), but the boundaries fall on
  // whole rows as near the even share as they can: slices coded side by side end together, where
  // 4-row steps gave one of two 720p slices 24 of 45 rows. The rate control counts its GOMs over
  // the picture, so a slice may start inside one.
  const int32_t unit = SliceUnit(mb_width);
  const int32_t row = std::max(mb_width, 1);
  const int32_t avg = total / n;
  // Rounds the average to the nearest whole row in integers, halves upwards: 80x45 in 2 slices
  // averages 22.5 rows and gives 23.
  const int32_t target = ((avg * 100 + row * 50) / (row * 100)) * row;
  int32_t remaining = total;
  for (int32_t i = 0; i < n - 1; ++i) {
    int32_t take;
    if (target < unit) {
      // The even share is below the minimum, so slices take the minimum until the picture runs
      // out; the checks on the remainder then refuse a split that does not fit.
      take = unit;
    } else {
      // Rounding up can use rows that later slices need, so their minimum is held back. For 80x18
      // in 4 slices the target is 5 rows; the third slice is cut to 4 so that the last also gets
      // 4.
      const int32_t still_needed = (n - 1 - i) * unit;
      take = target;
      if (remaining < target + still_needed) {
        take = ((remaining - still_needed) / row) * row;
        if (take < 1) return 0;
      }
    }
    if (remaining - take <= 0) return 0;
    arg->uiSliceMbNum[i] = static_cast<uint32_t>(take);
    remaining -= take;
  }
  arg->uiSliceMbNum[n - 1] = static_cast<uint32_t>(remaining);
  // The last slice takes whatever is left and is measured here. A result of 0 may leave
  // uiSliceMbNum partly rewritten.
  return remaining >= unit ? 1 : 0;
}

}  // namespace lumo
