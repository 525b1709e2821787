// CAVLC macroblock writing (H.264 clause 7.3.5 syntax, clause 9.2 residual coding) and the five
// entropy-coding entries of the function table through which the macroblock loops work without
// knowing the entropy coder: collect levels and runs, write a macroblock, bits written, save and
// restore the writer state around a trial encoding.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CAVLC_WRITER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CAVLC_WRITER_H_

#include <cstdint>

#include "media_core/h264_encoder/common/bit_writer.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

// Saved writer state for a trial encoding.
struct SWriterState {
  int32_t iStartPos = 0;  // bits
  uint8_t* pCurBuf = nullptr;
  uint32_t uiCurBits = 0;
  int32_t iLeftBits = 32;
  uint8_t sCabacCopy[1064];
  int32_t iCallerValue = 0;  // the loops keep the pending skip run here
  uint8_t uiLastMbQp = 0;
  uint8_t* pCabacBuf = nullptr;
};

// Typed forms of the entropy entries (function-table entries 209-213).
using PCollectLevelsFunc = int32_t (*)(const int16_t* coeffs, uint8_t* runs, int16_t* levels,
                                       int32_t* total, int32_t highest);
using PWriteMbFunc = int32_t (*)(SEncCtx* ctx, SEncSlice* slice, SMB* mb);
using PGetBitsWrittenFunc = int32_t (*)(const SEncSlice* slice);
using PSaveWriterStateFunc = void (*)(SWriterState* state, const SEncSlice* slice, int32_t value);
using PRestoreWriterStateFunc = int32_t (*)(const SWriterState* state, SEncSlice* slice);

enum EEntropyEntry {
  ENTROPY_COLLECT_LEVELS = 0,
  ENTROPY_WRITE_MB = 1,
  ENTROPY_BITS_WRITTEN = 2,
  ENTROPY_SAVE_STATE = 3,
  ENTROPY_RESTORE_STATE = 4
};

// Residual block categories.
constexpr int32_t kCatLumaDc = 0;
constexpr int32_t kCatLumaAc16x16 = 1;
constexpr int32_t kCatLuma4x4 = 2;
constexpr int32_t kCatChromaDc = 3;
constexpr int32_t kCatChromaAc = 4;
constexpr int32_t kCatLuma8x8 = 5;  // CABAC only

// Fills the five entropy entries with the CAVLC or (cabac set) the CABAC writer.
int32_t InitEntropyCodingFuncs(SLumoFuncPtrList* table, bool cabac);

int32_t CollectLevelsAndRuns(const int16_t* coeffs, uint8_t* runs, int16_t* levels, int32_t* total,
                             int32_t highest);
int32_t WriteResidualBlockCavlc(const int16_t* coeffs, int32_t highest, bool has_coeffs,
                                int32_t category, int32_t nc, SBitWriter* bs);
int32_t WriteMbCavlc(SEncCtx* ctx, SEncSlice* slice, SMB* mb);
void WriteMbHeaderCavlc(SEncSlice* slice, SMB* mb);
void WriteP8x8HeaderCavlc(SEncSlice* slice, SMB* mb);
int32_t WriteMbResidualCavlc(SEncSlice* slice, SMB* mb, SBitWriter* bs);
int32_t CheckBitstreamSpace(const SEncSlice* slice, const SBitWriter* bs);
int32_t GetBitsWrittenCavlc(const SEncSlice* slice);
void SaveWriterStateCavlc(SWriterState* state, const SEncSlice* slice, int32_t value);
int32_t RestoreWriterStateCavlc(const SWriterState* state, SEncSlice* slice);
// Ends the slice data: CAVLC writes the stop bit and pads to the byte, CABAC writes
// end_of_slice_flag 1 and flushes the coder.
void WriteSliceTrailingBits(SEncSlice* slice, bool cabac);
// The pending skip run at the end of a CAVLC P slice.
void WriteTrailingSkipRun(SEncSlice* slice);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CAVLC_WRITER_H_
