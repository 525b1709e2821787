// SCabacEncoder: the binary arithmetic coder of H.264 CABAC (clause 9.3.4) writing through a
// slice's bit writer, with the 460 frame-coding context states of 4:2:0 streams.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_

#include <cstdint>

#include "media_core/h264_encoder/common/bit_writer.h"

namespace lumo {

constexpr int32_t kCabacContextCount = 481;
constexpr int32_t kCabacMaxMbWidth = 512;

struct SCabacEncoder {
  uint32_t uiLow = 0;
  uint32_t uiRange = 510;
  int32_t iBitsOutstanding = 0;
  bool bFirstBit = true;
  bool bPrevQpDeltaNonZero = false;  // the previous macroblock of the slice coded a QP change
  SBitWriter* pBs = nullptr;
  uint8_t uiStates[kCabacContextCount];  // (state index << 1) | MPS
};

// The context states at the start of a slice: init_idc -1 for I slices, 0-2 for P slices.
void CabacLoadInitialContexts(SCabacEncoder* engine, int32_t init_idc, int32_t slice_qp);
// low 0, range 510; bits go to bs, which the caller has byte-aligned.
void CabacEngineInit(SCabacEncoder* engine, SBitWriter* bs);
void CabacEncodeBin(SCabacEncoder* engine, int32_t ctx, uint32_t bin);
void CabacEncodeBypass(SCabacEncoder* engine, uint32_t bin);
void CabacEncodeTerminate(SCabacEncoder* engine, uint32_t bin);
void CabacEncodeExpGolombBypass(SCabacEncoder* engine, int32_t k, uint32_t value);
// end_of_slice_flag 1 and the flush: the last bit written is the rbsp stop bit.
void CabacEngineFlush(SCabacEncoder* engine);
// Bits of the slice data so far, the ones still pending in the coder included.
int32_t CabacBitsWritten(const SCabacEncoder* engine);

// LPS sub-ranges and the LPS state transition of the 64-state probability model.
extern const uint8_t kCabacRangeLps[64][4];
extern const uint8_t kCabacTransLps[64];

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_
