// Slicing decided while coding: size-limited slices (a slice ends in front of the macroblock that
// would carry it past its byte limit; the picture is first cut into partitions of whole
// macroblock rows, one per slice thread), and the re-balancing of fixed slices by the coding
// speed each slice showed in the last picture. Pure functions over the caller's records.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_DYNAMIC_SLICING_H_
#define MEDIA_CORE_H264_ENCODER_CORE_DYNAMIC_SLICING_H_

#include <cstdint>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// Bytes kept free below a size-limited slice's constraint for the trailing bits and the
// emulation prevention of the NAL unit.
constexpr int32_t kSliceSizeReserve = 100;
constexpr int32_t kMaxSlicePartitions = 4;

// True when the macroblock mb_idx just written into slice must move to a new slice: it is not
// the slice's first macroblock, it lies within the slice's partition, and the slice's bytes
// (bits_after_mb - bits_at_slice_start, rounded up) pass the constraint less the reserve.
bool DynSlcJudgeSliceBoundaryStepBack(const SLogContext* log, const SEncSlice& slice,
                                      int32_t mb_idx, const int32_t bit_pos[2]);

// Cuts mb_width x mb_height macroblocks into count partitions of whole rows (the first ones one
// row larger when the rows do not divide); first and end (inclusive) per partition. Returns the
// partition count used: at most count, at most the number of rows, at least 1.
int32_t SplitSlicePartitions(int32_t mb_width, int32_t mb_height, int32_t count, int32_t* first,
                             int32_t* end);

// Each slice's share, in percent, of the summed coding speeds (macroblocks per time) of the
// picture's count slices, from their macroblock counts and consume times (microseconds).
void CalcSliceLoadRatio(const int32_t* mb_count, const uint32_t* consume_us, int32_t count,
                        int32_t* load_ratio);
// True when the standard deviation of the slices' time shares passes 0.032 (more than 7
// slices), 0.0215 (4-7) or 0.02 (2-3); false for fewer than 2 slices or no time at all.
bool IsSliceLoadUnbalanced(const uint32_t* consume_us, int32_t count);
// The macroblock counts that give each of count slices its load ratio's share of total_mbs,
// at least min_per_slice each (rounded down to multiples of it when rounding is set): true and
// counts filled, or false when the layout is to stay (count not 2 or 4, or a slice would be
// left empty).
bool DynamicAdjustSlicing(int32_t total_mbs, int32_t count, const int32_t* load_ratio,
                          int32_t min_per_slice, bool round_to_min, int32_t* counts);

// How many slice records a size-limited partition should hold once its count are used: twice
// as many on one thread; with several, count + max(count / 2, the count scaled by the share of
// the partition (first_mb .. end_mb) still to code after last_coded_mb). 0, or 16 without an out
// value or with a count below 1.
int32_t GrowSliceCount(int32_t threads, int32_t count, int32_t first_mb, int32_t last_coded_mb,
                       int32_t end_mb, int32_t* new_count);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_DYNAMIC_SLICING_H_
