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
int32_t GetBitsWrittenCabac(const SEncSlice* slice);
void SaveWriterStateCabac(SWriterState* state, const SEncSlice* slice, int32_t value);
int32_t RestoreWriterStateCabac(const SWriterState* state, SEncSlice* slice);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CABAC_WRITER_H_
