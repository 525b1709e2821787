// CABAC macroblock writing (H.264 clause 7.3.5 syntax with the binarisations and context
// increments of clause 9.3) for 4:2:0 frame macroblocks of I and P slices, and the entropy
// entries of the function table for CABAC: write a macroblock, bits written, save and restore the
// coder around a trial encoding.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CABAC_WRITER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CABAC_WRITER_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// Fills the entropy entries with the CABAC writer.
void InitCabacEntropyFuncs(SLumoFuncPtrList* table);

// Byte-aligns the slice data with one bits, loads the initial contexts for the slice's type and
// QP (cabac_init_idc 0 in P slices) and starts the coder. 1 when the picture is wider than the
// writer's vector-difference line (8192 samples).
int32_t CabacSliceStart(const SDqLayer* layer, SEncSlice* slice);
// end_of_slice_flag 1, the coder's flush and the alignment zeros.
void CabacSliceEnd(SEncSlice* slice);

int32_t WriteMbCabac(SEncCtx* ctx, SEncSlice* slice, SMB* mb);
// Intra block copy's own form of a coded luma 4x4 block (levels in stored order), written after
// its coded_block_flag and its flag (context 460) set: a significance flag per position
// (contexts 462-464 by two earlier positions, 463 for the first; the last position implied when
// all before it are zero), no last flags; levels from the last non-zero one back as unary
// magnitudes (contexts 465-478, Exp-Golomb k = 2 escape from 15) and a sign in context 461.
void WriteResidualBlockAltCabac(SCabacEncoder* engine, const int16_t* levels);
int32_t GetBitsWrittenCabac(const SEncSlice* slice);
// The bits luma 4x4 block raster of mb (in a picture mb_width macroblocks wide) would take with
// these levels (scan order) at the slice's current coder state, in the form its
// alternative-residual flag names; the slice's coder and writer are left as they are.
int32_t CabacLuma4x4TrialBits(int32_t mb_width, SEncSlice* slice, SMB* mb, int32_t raster,
                              const int16_t* levels);
void SaveWriterStateCabac(SWriterState* state, const SEncSlice* slice, int32_t value);
int32_t RestoreWriterStateCabac(const SWriterState* state, SEncSlice* slice);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CABAC_WRITER_H_
