// The macroblock loops of a slice: walk the slice's macroblocks, decide each one, code it,
// write its syntax, re-code it at a higher QP when it overflowed the slice buffer, and end a
// CAVLC P slice with its pending skip run.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_LOOPS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_LOOPS_H_

#include <cstdint>

#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// The slice-coding routine of the loop table (entries 10-13).
using PSliceCodingFunc = int32_t (*)(SEncCtx* ctx, SEncSlice* slice);
// The macroblock mode-decision entry (table entry 10): non-zero when the decision coded a skip.
using PMdMbFunc = int32_t (*)(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                              int32_t lambda);

// Both loops expect: the slice header already in slice->sBsWrite, the function table with the
// kernels and the entropy entries (InitEntropyCodingFuncs), the layer's pictures and records.
int32_t CodeISlice(SEncCtx* ctx, SEncSlice* slice);
int32_t CodePSlice(SEncCtx* ctx, SEncSlice* slice);
// The size-limited forms code from the slice's first macroblock up to iPartitionEndMb and end
// the slice early, in front of the macroblock that takes it past iSliceSizeConstraint less the
// reserve (iNextSliceFirstMb, -1 when the partition's end was reached); iCountMbNumInSlice is
// then the number of macroblocks the slice kept.
int32_t CodeISliceSizeLimited(SEncCtx* ctx, SEncSlice* slice);
int32_t CodePSliceSizeLimited(SEncCtx* ctx, SEncSlice* slice);
// Entry 10 + 2 x (I slice) + (size-limited) of the routine table, as its index 0-3.
PSliceCodingFunc SelectSliceCodingFunc(bool i_slice, bool size_limited);

// Splits the 64 coefficients of an 8x8 block (zigzag order) into four 4x4 arrays as CAVLC codes
// them (array i takes coefficients 4k + i) and sets the non-zero flag of each at positions 0, 1,
// 4, 5 of a 4-wide grid.
void InterleaveCoeff8x8ForCavlc(int16_t* dst64, const int16_t* coeffs64, uint8_t* nz_flags);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_LOOPS_H_
