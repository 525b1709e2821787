// SCabacEncoder: the binary arithmetic coder of H.264 CABAC (clause 9.3.4) writing through a
// slice's bit writer, with the 460 frame-coding context states of 4:2:0 streams.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_

#include <array>
#include <cstdint>

#include "media_core/h264_encoder/common/bit_writer.h"

namespace lumo {

constexpr int32_t kCabacContextCount = 481;
constexpr int32_t kCabacMaxMbWidth = 512;

// The coder keeps its low end literally: uiLow holds the 10-bit window of clause 9.3.4.2 and,
// above it, the bits renormalisation has shifted out that do not yet fill a byte. Whole bytes
// leave it through a one-byte hold (and a count of 0xFF bytes behind it), because a later
// addition may still carry into them; the bits come out as the clause's bit-serial
// PutBit/bitsOutstanding procedure would write them.
struct SCabacEncoder {
  uint32_t uiLow = 0;
  uint32_t uiRange = 510;
  int32_t iQueue = -9;               // bits above the window less 9; a byte is complete at >= 0
  int32_t iHeldByte = -1;            // the last complete byte not yet written, -1 none
  int32_t iHeldFFCount = 0;          // complete 0xFF bytes after it, not yet written
  bool bPrevQpDeltaNonZero = false;  // the previous macroblock of the slice coded a QP change
  SBitWriter* pBs = nullptr;
  uint8_t uiStates[kCabacContextCount];  // (state index << 1) | MPS
};

// The context states at the start of a slice: init_idc -1 for I slices, 0-2 for P slices.
void CabacLoadInitialContexts(SCabacEncoder* engine, int32_t init_idc, int32_t slice_qp);
// low 0, range 510; bits go to bs, which the caller has byte-aligned.
void CabacEngineInit(SCabacEncoder* engine, SBitWriter* bs);
void CabacEncodeTerminate(SCabacEncoder* engine, uint32_t bin);
void CabacEncodeExpGolombBypass(SCabacEncoder* engine, int32_t k, uint32_t value);
// end_of_slice_flag 1 and the flush: the last bit written is the rbsp stop bit.
void CabacEngineFlush(SCabacEncoder* engine);
// Bits of the slice data so far, the ones still pending in the coder included.
int32_t CabacBitsWritten(const SCabacEncoder* engine);

// LPS sub-ranges and the state transitions of the 64-state probability model; the transition
// tables take and give the combined (state << 1) | MPS byte.
extern const uint8_t kCabacRangeLps[64][4];
extern const uint8_t kCabacTransLps[64];
extern const std::array<uint8_t, 128> kCabacNextStateMps;
extern const std::array<uint8_t, 128> kCabacNextStateLps;

// Moves the complete byte at the top of uiLow into the hold (writing what the hold had once
// no carry can reach it any more).
void CabacPutByte(SCabacEncoder* engine);

inline void CabacRenorm(SCabacEncoder* e) {
  // The range is 2..510 here: shift it back to 256..510.
  const int32_t shift = __builtin_clz(e->uiRange) - 23;
  e->uiRange <<= shift;
  e->uiLow <<= shift;
  e->iQueue += shift;
  if (e->iQueue >= 0) CabacPutByte(e);
}

inline void CabacEncodeBin(SCabacEncoder* e, int32_t ctx, uint32_t bin) {
  uint8_t& s = e->uiStates[ctx];
  const uint32_t lps = kCabacRangeLps[s >> 1][(e->uiRange >> 6) & 3];
  e->uiRange -= lps;
  if (bin != (s & 1u)) {
    e->uiLow += e->uiRange;
    e->uiRange = lps;
    s = kCabacNextStateLps[s];
  } else {
    s = kCabacNextStateMps[s];
  }
  CabacRenorm(e);
}

inline void CabacEncodeBypass(SCabacEncoder* e, uint32_t bin) {
  e->uiLow = (e->uiLow << 1) + (bin != 0 ? e->uiRange : 0u);
  if (++e->iQueue >= 0) CabacPutByte(e);
}

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_
