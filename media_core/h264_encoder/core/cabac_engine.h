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

// The coder's interval in locals for a run of bins, so that it stays in registers between them
// (the context-state stores, being bytes, would otherwise make the compiler reload it from the
// engine every bin). The engine gets its interval back when the run ends.
class CCabacRun {
 public:
  explicit CCabacRun(SCabacEncoder* e)
      : e_(e), states_(e->uiStates), low_(e->uiLow), range_(e->uiRange), queue_(e->iQueue) {}
  ~CCabacRun() {
    e_->uiLow = low_;
    e_->uiRange = range_;
    e_->iQueue = queue_;
  }
  CCabacRun(const CCabacRun&) = delete;
  CCabacRun& operator=(const CCabacRun&) = delete;

  void Bin(int32_t ctx, uint32_t bin) {
    uint8_t& s = states_[ctx];
    const uint32_t lps = kCabacRangeLps[s >> 1][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != (s & 1u)) {
      low_ += range_;
      range_ = lps;
      s = kCabacNextStateLps[s];
    } else {
      s = kCabacNextStateMps[s];
    }
    // The range is 2..510 here: shift it back to 256..510.
    const int32_t shift = __builtin_clz(range_) - 23;
    range_ <<= shift;
    low_ <<= shift;
    queue_ += shift;
    if (queue_ >= 0) PutByte();
  }
  void Bypass(uint32_t bin) {
    low_ = (low_ << 1) + (bin != 0 ? range_ : 0u);
    if (++queue_ >= 0) PutByte();
  }
  // k-th order Exp-Golomb bins, bypass coded.
  void ExpGolombBypass(int32_t k, uint32_t value) {
    while (value >= (1u << k)) {
      Bypass(1);
      value -= 1u << k;
      ++k;
    }
    Bypass(0);
    while (k-- > 0) Bypass((value >> k) & 1);
  }
  // end_of_slice_flag 0 (and the not-I_PCM bin): the terminating range without the flush.
  void TerminateZero() {
    range_ -= 2;
    const int32_t shift = __builtin_clz(range_) - 23;
    range_ <<= shift;
    low_ <<= shift;
    queue_ += shift;
    if (queue_ >= 0) PutByte();
  }

 private:
  void PutByte() {
    e_->uiLow = low_;
    e_->iQueue = queue_;
    CabacPutByte(e_);
    low_ = e_->uiLow;
    queue_ = e_->iQueue;
  }

  SCabacEncoder* e_;
  uint8_t* states_;
  uint32_t low_, range_;
  int32_t queue_;
};

inline void CabacEncodeBin(SCabacEncoder* e, int32_t ctx, uint32_t bin) {
  CCabacRun(e).Bin(ctx, bin);
}

inline void CabacEncodeBypass(SCabacEncoder* e, uint32_t bin) { CCabacRun(e).Bypass(bin); }

inline void CabacEncodeExpGolombBypass(SCabacEncoder* e, int32_t k, uint32_t value) {
  CCabacRun(e).ExpGolombBypass(k, value);
}

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CABAC_ENGINE_H_
