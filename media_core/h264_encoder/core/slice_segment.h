// Slice modes and the macroblock-to-slice map of a layer: which slice each macroblock belongs to,
// how a slice's macroblocks are walked, which neighbours a macroblock may predict from (only
// those of its own slice), and the routines that turn a user's slice settings into consistent
// per-slice macroblock counts. Thread-compatible; the map is read by several slice threads at
// once and written only between pictures (size-limited slicing writes distinct entries).
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SLICE_SEGMENT_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SLICE_SEGMENT_H_

#include <cstdint>

#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/common/memory_align.h"

namespace lumo {

constexpr uint32_t SM_SINGLE_SLICE = 0;
constexpr uint32_t SM_FIXEDSLCNUM_SLICE = 1;
constexpr uint32_t SM_RASTER_SLICE = 2;
constexpr uint32_t SM_SIZELIMITED_SLICE = 3;
constexpr int32_t MAX_SLICES_NUM = 35;
constexpr int32_t MIN_NUM_MB_PER_SLICE = 48;
constexpr int32_t MAX_MACROBLOCK_SIZE_IN_BYTE = 400;
constexpr int32_t DEFAULT_SLICE_SIZE_CONSTRAINT = 1200;

struct SSliceArgument {
  uint32_t uiSliceMode;
  uint32_t uiSliceNum;
  uint32_t uiSliceMbNum[MAX_SLICES_NUM];
  uint32_t uiSliceSizeConstraint;  // bytes
};

struct SSliceSegment {
  int32_t uiSliceMode;
  int16_t iMbWidth, iMbHeight;
  int32_t iSliceNumInFrame;
  int32_t iMbNumInFrame;
  uint16_t* pOverallMbMap;  // slice index per macroblock ("pSliceSeg->pOverallMbMap")
  int32_t iSliceSizeConstraint;
  int32_t iMaxSliceNumConstraint;
};

// Modes 0-2: uiSliceNum; mode 3: MAX_SLICES_NUM; else (or null) -1.
int32_t GetSliceCountForMode(const SSliceArgument* arg);
// 0 when the map is ready; 1 for a missing argument, a zero size, an unknown mode, mode 3 without
// a size constraint, or a failed allocation.
[[nodiscard]] int32_t InitSliceSegment(SSliceSegment* seg, CountingAllocator* allocator,
                                       const SSliceArgument* arg, int32_t mb_width,
                                       int32_t mb_height);
// The layer's slice set-up: 1 without the layer's segment, else the answer of InitSliceSegment.
[[nodiscard]] int32_t InitSlicePEncCtx(SSliceSegment* seg, CountingAllocator* allocator,
                                       int32_t mb_width, int32_t mb_height,
                                       const SSliceArgument* arg);
// Frees the map and clears every field.
void UninitSliceSegment(SSliceSegment* seg, CountingAllocator* allocator);

// The slice index of mb; 0xffff without a segment or for an index outside the picture.
uint16_t GetSliceIdcOfMb(const SSliceSegment* seg, int32_t mb);
// The next macroblock of mb's slice, or -1.
int32_t GetNextMbInSlice(const SSliceSegment* seg, int32_t mb);
// The slice's entry of the layer's first-macroblock table; -1 without the table.
int32_t GetFirstMbOfSlice(const int32_t* first_mb_idx_of_slice, int32_t slice);
// The slice's macroblock count; -1 for a missing argument or an index outside the slices (in
// mode 0, any index but 0).
int32_t GetSliceMbCount(const SSliceSegment* seg, const int32_t* count_mb_num_in_slice,
                        int32_t slice);
// The layer's slice count; -1 without the segment.
int32_t GetCurrentSliceNum(const SSliceSegment* seg);
// Stores the slice index and the flags of the neighbours that lie in the same slice (mb's
// iMbXY, iMbX and iMbY must be set).
void UpdateMbNeighbourAvailability(const SSliceSegment* seg, SMB* mb, int32_t mb_width,
                                   uint16_t slice_idc);
// Rewrites the map and the layer's first-MB and count tables (one entry per slice) from one
// count per slice: 0 when rewritten, 1 when nothing changed or there is no slice.
int32_t ResetMbMapBySliceCounts(SSliceSegment* seg, int32_t* first_mb_idx_of_slice,
                                int32_t* count_mb_num_in_slice, const int32_t* counts);

// The first macroblock and macroblock count of each of slice_count slices of arg's mode (mode 0
// and 3: one slice of the whole picture; mode 2 without counts: one per row; modes 1 and 2: the
// counts in order): 0, or 4 when a slice would start at or beyond the picture's end.
int32_t InitSliceMbInfo(const SSliceArgument& arg, int32_t mb_width, int32_t total_mbs,
                        int32_t slice_count, int32_t* first_mb, int32_t* mb_count);

// Slice-argument routines of the parameter validation: 1 for a usable result, 0 otherwise
// (LimitSliceNumByResolution: 1 unchanged, 0 changed).
int32_t SplitMbsEvenly(int32_t total, SSliceArgument* arg);
int32_t SetEqualSliceMbNum(uint32_t value, SSliceArgument* arg);
int32_t FitRasterSliceMbNum(int32_t total, SSliceArgument* arg);
int32_t LimitSliceNumByResolution(int32_t mb_width, int32_t mb_height, uint32_t* num);
int32_t SplitMbsByRows(int32_t mb_width, int32_t mb_height, SSliceArgument* arg);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SLICE_SEGMENT_H_
