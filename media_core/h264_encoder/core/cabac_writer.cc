/*
 * Turns a decided macroblock into CABAC bins and passes them to the slice's arithmetic coder.
 * CabacSliceStart aligns the writer, loads the context states and starts the engine; WriteMbCabac
 * then codes the macroblocks in order, and CabacSliceEnd flushes. Each macroblock gets an SMbSite
 * with its neighbours, and the writers of the syntax elements choose contexts from those
 * neighbours, the slice's macroblock cache and the stored vector differences. The engine, the last
 * coded QP and the vector-difference lines carry over from one macroblock to the next, so the
 * elements have to be written in exactly the order a decoder reads them.
 */
#include "media_core/h264_encoder/core/cabac_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/core/cavlc_tables.h"
#include "media_core/h264_encoder/core/mb_residual.h"
#include "media_core/h264_encoder/core/trellis.h"

namespace lumo {
namespace {

// Room that must be left in the bit buffer after a macroblock; with 800 left, CheckSpace already
// reports an overflow.
constexpr int32_t kMinSpaceAfterMb = 801;

// Context bases of clause 9.3.3.1 (frame coding).
constexpr int32_t kCtxMbTypeI = 3;
constexpr int32_t kCtxSkipP = 11;
constexpr int32_t kCtxMbTypeP = 14;
constexpr int32_t kCtxIntraInP = 17;
constexpr int32_t kCtxSubMbTypeP = 21;
// Seven contexts per component: three for the first bin, chosen by the neighbours, and four for
// the later prefix bins, so y starts at 47.
constexpr int32_t kCtxMvdX = 40;
constexpr int32_t kCtxMvdY = 47;
constexpr int32_t kCtxRefIdx = 54;
constexpr int32_t kCtxQpDelta = 60;
constexpr int32_t kCtxChromaMode = 64;
constexpr int32_t kCtxPrevIntraFlag = 68;
constexpr int32_t kCtxRemIntraMode = 69;
constexpr int32_t kCtxCbpLuma = 73;
constexpr int32_t kCtxCbpChroma = 77;
constexpr int32_t kCtxCodedBlockFlag = 85;
constexpr int32_t kCtxSignificant = 105;
constexpr int32_t kCtxLast = 166;
constexpr int32_t kCtxLevel = 227;
constexpr int32_t kCtxTransform8x8 = 399;
constexpr int32_t kCtxSignificant8x8 = 402;
constexpr int32_t kCtxLast8x8 = 417;
constexpr int32_t kCtxLevel8x8 = 426;
// The contexts of the encoder's own residual form for intra block copy: the block's flag, the
// sign, the significance flags and the level bins.
constexpr int32_t kCtxAltResidualFlag = 460;
constexpr int32_t kCtxAltSign = 461;
constexpr int32_t kCtxAltSignificant = 462;
constexpr int32_t kCtxAltLevel = 465;
// Significance of position j of the alternative form: the context grows with the two earlier
// positions a and b being non-zero.
const uint8_t kAltSigNeighbours[16][2] = {{0, 0}, {0, 0},   {0, 1},   {1, 2},  {2, 3}, {1, 3},
                                          {3, 5}, {5, 6},   {3, 4},   {4, 8},  {8, 9}, {6, 8},
                                          {6, 7}, {11, 12}, {10, 11}, {13, 14}};

// Each step is the number of flags a category can code, one less than its levels because the last
// position is implied: 15 for 16 levels, 14 for 15 levels, 3 for chroma DC. The same offsets serve
// the significance and the last flags.
constexpr int32_t kSigCatOffset[5] = {0, 15, 29, 44, 47};
// A category takes five contexts for the first bin of a level and five for the rest; chroma DC has
// one fewer, hence the step from 30 to 39.
constexpr int32_t kLevelCatOffset[5] = {0, 10, 20, 30, 39};

// The function table's chroma and 16x16 predictor indices as coded.
const uint8_t kCodedChromaMode[7] = {0, 1, 2, 3, 0, 0, 0};
// Indices 4 to 6 are coded as DC, which is mode 2 for 16x16 luma but mode 0 for chroma.
const uint8_t kCodedI16x16Mode[7] = {0, 1, 2, 3, 2, 2, 2};

inline bool IsIntra(const SMB* mb) { return (mb->uiMbType & MB_TYPE_INTRA_MASK) != 0; }
inline bool IsSkip(const SMB* mb) { return mb->uiMbType == MB_TYPE_SKIP; }

// The macroblock being written and its neighbours.
struct SMbSite {
  SEncSlice* pSlice;
  SCabacEncoder* pEngine;
  SMB* pMb;
  const SMB* pLeft;  // null when not available
  const SMB* pTop;
  int32_t iMbX;
  // Raster order of 4x4 blocks, x then y. SiteOf zeroes it, so intra and skipped macroblocks hand
  // zeros on to their neighbours.
  uint8_t uiMvd[16][2];  // absolute differences of the current macroblock, clamped
};

inline void Bin(SMbSite* s, int32_t ctx, uint32_t bin) { CabacEncodeBin(s->pEngine, ctx, bin); }

// For a macroblock that codes no QP delta: a decoder carries the last coded QP on, so the
// macroblock must hold that value too, whatever QP was decided for it. The chroma index is clamped
// before the lookup: QP 50 with offset 3 reads entry 51.
void SetSkippedQp(SEncSlice* slice, SMB* mb) {
  mb->uiLumaQp = slice->uiLastMbQp;
  mb->uiChromaQp = kChromaQpTable[std::clamp(mb->uiLumaQp + slice->iChromaQpIndexOffset, 0, 51)];
}

// The context is 11 plus the number of available neighbours that are not skipped, so 11 to 13.
void WriteSkipFlag(SMbSite* s, uint32_t skip) {
  const int32_t inc = (s->pLeft != nullptr && !IsSkip(s->pLeft) ? 1 : 0) +
                      (s->pTop != nullptr && !IsSkip(s->pTop) ? 1 : 0);
  Bin(s, kCtxSkipP + inc, skip);
}

// The I-slice binarisation; base is 3 (I slices) or 17 (the suffix in P slices).
void WriteIntraMbType(SMbSite* s, bool in_p_slice) {
  const SMB* mb = s->pMb;
  const bool nxn = mb->uiMbType == MB_TYPE_INTRA4x4;
  if (in_p_slice) {
    Bin(s, kCtxIntraInP, nxn ? 0 : 1);
  } else {
    const int32_t inc = (s->pLeft != nullptr && s->pLeft->uiMbType != MB_TYPE_INTRA4x4 ? 1 : 0) +
                        (s->pTop != nullptr && s->pTop->uiMbType != MB_TYPE_INTRA4x4 ? 1 : 0);
    Bin(s, kCtxMbTypeI + inc, nxn ? 0 : 1);
  }
  if (nxn) return;
  CabacEncodeTerminate(s->pEngine, 0);  // not I_PCM
  const uint32_t chroma = mb->uiCbp >> 4;
  const uint32_t pred = kCodedI16x16Mode[mb->uiI16x16PredMode];
  const int32_t b = in_p_slice ? kCtxIntraInP : kCtxMbTypeI;
  Bin(s, b + (in_p_slice ? 1 : 3), (mb->uiCbp & 15) != 0 ? 1 : 0);
  Bin(s, b + (in_p_slice ? 2 : 4), chroma != 0 ? 1 : 0);
  if (chroma != 0) Bin(s, b + (in_p_slice ? 2 : 5), chroma == 2 ? 1 : 0);
  Bin(s, b + (in_p_slice ? 3 : 6), pred >> 1);
  Bin(s, b + (in_p_slice ? 3 : 7), pred & 1);
}

void WriteChromaPredMode(SMbSite* s) {
  auto cond = [](const SMB* n) {
    return n != nullptr && IsIntra(n) && kCodedChromaMode[n->uiChromaPredMode] != 0 ? 1 : 0;
  };
  // Truncated unary with at most three bins: 0 is "0", 1 is "10", 2 is "110" and 3 is "111". The
  // neighbours affect the first bin alone.
  const uint32_t mode = kCodedChromaMode[s->pMb->uiChromaPredMode];
  Bin(s, kCtxChromaMode + cond(s->pLeft) + cond(s->pTop), mode != 0 ? 1 : 0);
  if (mode == 0) return;
  Bin(s, kCtxChromaMode + 3, mode > 1 ? 1 : 0);
  if (mode > 1) Bin(s, kCtxChromaMode + 3, mode > 2 ? 1 : 0);
}

void WriteCbp(SMbSite* s) {
  const uint32_t cbp = s->pMb->uiCbp;
  // condTerm of a neighbouring 8x8 block: 1 when it codes no luma residual (skipped
  // macroblocks included), 0 when it does or its macroblock is not available.
  auto luma_cond = [](const SMB* n, int32_t b8) {
    if (n == nullptr) return 0;
    if (IsSkip(n)) return 1;
    return ((n->uiCbp >> b8) & 1) == 0 ? 1 : 0;
  };
  // Quadrants 1 and 3 look left inside this macroblock, 2 and 3 look up inside it; the others use
  // the facing quadrant of the neighbour. With luma pattern 5, quadrant 3 sees quadrant 2 coded (a
  // = 0) and quadrant 1 not (b = 1), so its 0 bin uses context 73 + 2 = 75.
  for (int32_t b8 = 0; b8 < 4; ++b8) {
    const int32_t a =
        (b8 & 1) != 0 ? (((cbp >> (b8 - 1)) & 1) == 0 ? 1 : 0) : luma_cond(s->pLeft, b8 + 1);
    const int32_t b =
        (b8 & 2) != 0 ? (((cbp >> (b8 - 2)) & 1) == 0 ? 1 : 0) : luma_cond(s->pTop, b8 + 2);
    Bin(s, kCtxCbpLuma + a + 2 * b, (cbp >> b8) & 1);
  }
  // Unlike the luma condition, this one is 1 when the neighbour does have chroma residual: any for
  // the first bin, AC levels for the second.
  auto chroma_cond = [](const SMB* n, uint32_t at_least) {
    return n != nullptr && !IsSkip(n) && (n->uiCbp >> 4) >= at_least ? 1 : 0;
  };
  const uint32_t chroma = cbp >> 4;
  Bin(s, kCtxCbpChroma + chroma_cond(s->pLeft, 1) + 2 * chroma_cond(s->pTop, 1),
      chroma != 0 ? 1 : 0);
  if (chroma != 0) {
    Bin(s, kCtxCbpChroma + 4 + chroma_cond(s->pLeft, 2) + 2 * chroma_cond(s->pTop, 2),
        chroma == 2 ? 1 : 0);
  }
}

void WriteQpDelta(SMbSite* s, int32_t delta) {
  SCabacEncoder* e = s->pEngine;
  // Signed values are interleaved as 1, -1, 2, -2 to 1, 2, 3, 4 and written in unary. A delta of
  // -1 maps to 2: a 1 at context 60 or 61, a 1 at 62, then the closing 0 at 63.
  const uint32_t mapped = delta > 0 ? 2 * delta - 1 : -2 * delta;
  Bin(s, kCtxQpDelta + (e->bPrevQpDeltaNonZero ? 1 : 0), mapped != 0 ? 1 : 0);
  for (uint32_t i = 1; i <= mapped; ++i) Bin(s, kCtxQpDelta + (i == 1 ? 2 : 3), i < mapped ? 1 : 0);
  e->bPrevQpDeltaNonZero = mapped != 0;
}

// ref_idx of the 8x8 quadrant q (partitions start on quadrants).
void WriteRefIdx(SMbSite* s, int32_t q) {
  const SMB* mb = s->pMb;
  auto cond = [](const SMB* n, int32_t quadrant) {
    return n != nullptr && !IsSkip(n) && !IsIntra(n) && n->pRefIndex[quadrant] > 0 ? 1 : 0;
  };
  // The macroblock's own entries in pRefIndex must be filled for all quadrants before the first
  // call, since later partitions take their context from earlier ones.
  const int32_t a = (q & 1) != 0 ? (mb->pRefIndex[q - 1] > 0 ? 1 : 0) : cond(s->pLeft, q + 1);
  const int32_t b = (q & 2) != 0 ? (mb->pRefIndex[q - 2] > 0 ? 1 : 0) : cond(s->pTop, q + 2);
  const int32_t ref = mb->pRefIndex[q];
  Bin(s, kCtxRefIdx + a + 2 * b, ref > 0 ? 1 : 0);
  // The rest of the unary code: index 2 gives 1 at the neighbour context, 1 at context 58 and 0 at
  // 59.
  for (int32_t i = 1; i <= ref; ++i) Bin(s, kCtxRefIdx + (i == 1 ? 4 : 5), i < ref ? 1 : 0);
}

void WriteMvdComponent(SMbSite* s, int32_t base, int32_t sum, int32_t mvd) {
  SCabacEncoder* e = s->pEngine;
  const uint32_t mag = static_cast<uint32_t>(std::abs(mvd));
  // sum adds the clamped magnitudes of the left and upper differences: below 3, 3 to 32, and above
  // 32 select the first bin's context.
  const int32_t inc0 = sum < 3 ? 0 : (sum > 32 ? 2 : 1);
  const uint32_t prefix = std::min<uint32_t>(mag, 9);
  Bin(s, base + inc0, prefix != 0 ? 1 : 0);
  if (prefix != 0) {
    // No closing 0 follows nine ones, because the Exp-Golomb suffix starts there. For mvd -12 the
    // prefix is nine ones, the suffix codes 3 with order 3 as 0011, and the sign bin is 1. A zero
    // difference ends after its first bin and has no sign.
    for (uint32_t i = 1; i < 9; ++i) {
      const uint32_t bin = i < prefix ? 1 : 0;
      Bin(s, base + std::min<int32_t>(static_cast<int32_t>(i) + 2, 6), bin);
      if (bin == 0) break;
    }
    if (mag >= 9) CabacEncodeExpGolombBypass(e, 3, mag - 9);
    CabacEncodeBypass(e, mvd < 0 ? 1 : 0);
  }
}

// The mvd of the partition whose top-left 4x4 block is raster block blk, w x h blocks large,
// against the predictor the decision stored at pred (the partition index of 16x8 and 8x16
// macroblocks, the block index in 8x8 ones).
void WriteMvd(SMbSite* s, int32_t blk, int32_t w, int32_t h, int32_t pred) {
  const SMB* mb = s->pMb;
  const SMbCache* cache = &s->pSlice->sMbCacheInfo;
  const int32_t bx = blk & 3, by = blk >> 2;
  const int32_t mvd[2] = {mb->sMv[blk].iMvX - cache->sMbMvp[pred].iMvX,
                          mb->sMv[blk].iMvY - cache->sMbMvp[pred].iMvY};
  for (int32_t c = 0; c < 2; ++c) {
    // Inside the macroblock the neighbours come from uiMvd, across its edge from the lines the
    // slice keeps, and an unavailable neighbour counts as 0. Partitions must therefore be written
    // in coding order.
    int32_t a = 0, b = 0;
    if (bx > 0) {
      a = s->uiMvd[blk - 1][c];
    } else if (s->pLeft != nullptr) {
      a = s->pSlice->uiMvdLeftColumn[by][c];
    }
    if (by > 0) {
      b = s->uiMvd[blk - 4][c];
    } else if (s->pTop != nullptr) {
      b = s->pSlice->uiMvdTopLine[4 * s->iMbX + bx][c];
    }
    WriteMvdComponent(s, c == 0 ? kCtxMvdX : kCtxMvdY, a + b, mvd[c]);
  }
  // The sums are compared with 3 and 32 alone, so a cap of 64 changes no context choice and lets
  // the values fit a byte.
  const uint8_t abs_x = static_cast<uint8_t>(std::min(std::abs(mvd[0]), 64));
  const uint8_t abs_y = static_cast<uint8_t>(std::min(std::abs(mvd[1]), 64));
  // The whole area of the partition is filled, because a later partition or macroblock may touch
  // any of its edge blocks.
  for (int32_t y = by; y < by + h; ++y) {
    for (int32_t x = bx; x < bx + w; ++x) {
      s->uiMvd[4 * y + x][0] = abs_x;
      s->uiMvd[4 * y + x][1] = abs_y;
    }
  }
}

void WriteSubMbType(SMbSite* s, uint8_t sub) {
  // 8x8 "1", 8x4 "0 0", 4x8 "0 1 1", 4x4 "0 1 0".
  if (sub != 2 && sub != 4 && sub != 8) {
    // Values other than 2, 4 and 8 count as 8x8, matching the default case in WriteInterHeader.
    Bin(s, kCtxSubMbTypeP, 1);
    return;
  }
  Bin(s, kCtxSubMbTypeP, 0);
  if (sub == 2) {
    Bin(s, kCtxSubMbTypeP + 1, 0);
    return;
  }
  Bin(s, kCtxSubMbTypeP + 1, 1);
  Bin(s, kCtxSubMbTypeP + 2, sub == 4 ? 1 : 0);
}

bool AnyNonZero(const int16_t* levels, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (levels[i] != 0) return true;
  }
  return false;
}

// coded_block_flag condTerm of a neighbour block from the non-zero-count cache (-1: its
// macroblock is not available).
inline int32_t CacheCond(int8_t count, bool intra) {
  // An unavailable neighbour counts as coded for an intra macroblock and as not coded for an inter
  // one; a decoder assumes the same.
  return count < 0 ? (intra ? 1 : 0) : count > 0;
}

// Reads the neighbour's stored levels to learn whether its DC block was coded, so those levels
// must stay intact until the macroblocks to the right and below are written. Among neighbours,
// 16x16 intra ones alone have a luma DC block; chroma DC counts only when the neighbour's pattern
// says chroma was coded.
int32_t DcCond(const SMB* n, bool intra, int32_t category, int32_t plane) {
  if (n == nullptr) return intra ? 1 : 0;
  if (IsSkip(n)) return 0;
  if (category == kCatLumaDc) {
    return n->uiMbType == MB_TYPE_INTRA16x16 && AnyNonZero(n->pCoeffLevel + kCoeffLumaDc, 16);
  }
  return (n->uiCbp >> 4) != 0 && AnyNonZero(n->pCoeffLevel + kCoeffChromaDc + 4 * plane, 4);
}

// One residual block of category 0-4 with its coded_block_flag context increment, or of
// category 5 (64 levels, no coded_block_flag). alt_flag >= 0: the block belongs to a
// macroblock of an intra-block-copy slice, whose coded luma 4x4 blocks carry the flag of the
// alternative form (1: written in that form).
void WriteResidualBlock(SMbSite* s, const int16_t* levels, int32_t count, int32_t category,
                        int32_t cbf_inc, int32_t alt_flag = -1) {
  SCabacEncoder* e = s->pEngine;
  // Index of the last non-zero level, -1 for an empty block.
  int32_t last = count - 1;
  while (last >= 0 && levels[last] == 0) --last;
  const bool block8x8 = category == kCatLuma8x8;
  // An 8x8 block has no flag to say that it is empty, so its pattern bit may be set only when at
  // least one of its levels is non-zero.
  if (!block8x8) Bin(s, kCtxCodedBlockFlag + 4 * category + cbf_inc, last >= 0 ? 1 : 0);
  if (last < 0) return;
  if (alt_flag >= 0) {
    Bin(s, kCtxAltResidualFlag, static_cast<uint32_t>(alt_flag));
    if (alt_flag != 0) {
      WriteResidualBlockAltCabac(e, levels);
      return;
    }
  }
  // The run holds the coder's interval in locals until it is destroyed, so nothing may code on the
  // engine directly while it lives. The flag and the alternative form are therefore dealt with
  // first.
  CCabacRun run(e);
  const int32_t sig = block8x8 ? kCtxSignificant8x8 : kCtxSignificant + kSigCatOffset[category];
  const int32_t lst = block8x8 ? kCtxLast8x8 : kCtxLast + kSigCatOffset[category];
  // Positions are scanned forwards, and a last flag follows each non-zero one. Levels 3, 0, -1 and
  // then zeros give 1 0, 0, 1 1. If the loop ends without a break, the final position is non-zero
  // by implication and gets no flag.
  for (int32_t i = 0; i < count - 1; ++i) {
    const int32_t inc = category == kCatChromaDc ? std::min(i, 2) : i;
    const uint32_t nz = levels[i] != 0 ? 1 : 0;
    run.Bin(sig + (block8x8 ? kCabacSig8x8Inc[i] : inc), nz);
    if (nz != 0) {
      run.Bin(lst + (block8x8 ? kCabacLast8x8Inc[i] : inc), i == last ? 1 : 0);
      if (i == last) break;
    }
  }
  const int32_t lev = block8x8 ? kCtxLevel8x8 : kCtxLevel + kLevelCatOffset[category];
  const int32_t gt1_cap = category == kCatChromaDc ? 3 : 4;
  int32_t eq1 = 0, gt1 = 0;
  // Levels go out from the last to the first, so that the usually small high-frequency ones steer
  // the contexts. Once a magnitude above 1 has been seen, the first bin stays on context 0; before
  // that it moves up with the number of ones, to at most 4.
  for (int32_t i = last; i >= 0; --i) {
    if (levels[i] == 0) continue;
    const uint32_t m = static_cast<uint32_t>(std::abs(levels[i])) - 1;
    run.Bin(lev + (gt1 != 0 ? 0 : std::min(4, 1 + eq1)), m > 0 ? 1 : 0);
    if (m > 0) {
      const int32_t ctx = lev + 5 + std::min(gt1_cap, gt1);
      // Magnitude minus 1 is unary up to 14 ones, then order-0 Exp-Golomb. Level 3 gives 1 1 0;
      // level 20 has m = 19, so 14 ones and a suffix coding 5. The sign follows as a bypass bin.
      const uint32_t prefix = std::min<uint32_t>(m, 14);
      for (uint32_t k = 1; k < prefix; ++k) run.Bin(ctx, 1);
      if (m < 14) {
        run.Bin(ctx, 0);
      } else {
        run.ExpGolombBypass(0, m - 14);
      }
      ++gt1;
    } else {
      ++eq1;
    }
    run.Bypass(levels[i] < 0 ? 1 : 0);
  }
}

// The coded_block_flag increment of luma 4x4 block raster. A neighbour block of an
// 8x8-transform macroblock counts as coded with its 8x8 block's pattern bit (that block's
// coded_block_flag is inferred as 1).
int32_t Luma4x4CbfInc(const SMbSite* s, int32_t raster, bool intra) {
  const int8_t* nz = s->pSlice->sMbCacheInfo.iNonZeroCoeffCount;
  // The cache is eight entries wide: pos - 1 is the block to the left and pos - 8 the one above.
  const int32_t pos = kCacheNnzLumaPos[raster];
  // Blocks in the left column map to the neighbour's right quadrants: raster 4 reads pattern bit
  // 1, raster 8 reads bit 3.
  const int32_t a = (raster & 3) == 0 && s->pLeft != nullptr && s->pLeft->bTransform8x8Flag
                        ? (s->pLeft->uiCbp >> ((raster >> 3) * 2 + 1)) & 1
                        : CacheCond(nz[pos - 1], intra);
  // Blocks in the top row map to the upper neighbour's bottom quadrants: raster 1 reads pattern
  // bit 2, raster 3 reads bit 3.
  const int32_t b = raster < 4 && s->pTop != nullptr && s->pTop->bTransform8x8Flag
                        ? (s->pTop->uiCbp >> (2 + (raster >> 1))) & 1
                        : CacheCond(nz[pos - 8], intra);
  return a + 2 * b;
}

void WriteResidual(SMbSite* s) {
  SMB* mb = s->pMb;
  const int8_t* nz = s->pSlice->sMbCacheInfo.iNonZeroCoeffCount;
  const int16_t* levels = mb->pCoeffLevel;
  const uint32_t cbp = mb->uiCbp;
  const bool intra = IsIntra(mb);
  if (mb->uiMbType == MB_TYPE_INTRA16x16) {
    const int32_t inc =
        DcCond(s->pLeft, true, kCatLumaDc, 0) + 2 * DcCond(s->pTop, true, kCatLumaDc, 0);
    // The luma DC block is written whatever the pattern says, since every 16x16 intra macroblock
    // carries at least its coded_block_flag.
    WriteResidualBlock(s, levels + kCoeffLumaDc, 16, kCatLumaDc, inc);
  }
  const bool i16 = mb->uiMbType == MB_TYPE_INTRA16x16;
  if (mb->bTransform8x8Flag) {
    for (int32_t q = 0; q < 4; ++q) {
      if ((cbp & (1u << q)) == 0) continue;
      int16_t block[64];
      for (int32_t i = 0; i < 4; ++i) {
        const int16_t* part = levels + 16 * Interleaved4x4Raster(q, i);
        // Rebuilds the 64-level scan from four interleaved 4x4 blocks: level k of part i goes to
        // position 4k + i, so level 3 of part 2 lands at 14.
        for (int32_t k = 0; k < 16; ++k) block[4 * k + i] = part[k];
      }
      WriteResidualBlock(s, block, 64, kCatLuma8x8, 0);
    }
  }
  for (int32_t n = 0; n < 16 && !mb->bTransform8x8Flag; ++n) {
    // n runs in decoding order, where each group of four blocks is one quadrant and so one pattern
    // bit.
    if ((cbp & (1u << (n >> 2))) == 0) continue;
    const int32_t raster = kDecodingOrderRaster[n];
    const int32_t inc = Luma4x4CbfInc(s, raster, intra);
    // 16x16 blocks and slices without intra block copy pass -1, which leaves the flag of the
    // alternative form out of the stream.
    const int32_t alt = !i16 && s->pSlice->bSliceIbc ? mb->uiAltResidual[raster] : -1;
    // With 16x16 prediction the DC levels went out above, so 15 AC levels remain per block.
    WriteResidualBlock(s, levels + 16 * raster, i16 ? 15 : 16, i16 ? kCatLumaAc16x16 : kCatLuma4x4,
                       inc, alt);
  }
  const uint32_t chroma = cbp >> 4;
  if (chroma != 0) {
    // The DC blocks of both planes come before any AC block, as the syntax requires.
    for (int32_t plane = 0; plane < 2; ++plane) {
      const int32_t inc = DcCond(s->pLeft, intra, kCatChromaDc, plane) +
                          2 * DcCond(s->pTop, intra, kCatChromaDc, plane);
      WriteResidualBlock(s, levels + kCoeffChromaDc + 4 * plane, 4, kCatChromaDc, inc);
    }
  }
  if (chroma == 2) {
    for (int32_t plane = 0; plane < 2; ++plane) {
      for (int32_t b = 0; b < 4; ++b) {
        const int32_t pos = kCacheNnzChromaPos[4 * plane + b];
        const int32_t inc = CacheCond(nz[pos - 1], intra) + 2 * CacheCond(nz[pos - 8], intra);
        WriteResidualBlock(s, levels + kCoeffChromaAc + 64 * plane + 16 * b, 15, kCatChromaAc, inc);
      }
    }
  }
}

void WriteTransform8x8Flag(SMbSite* s) {
  auto cond = [](const SMB* n) { return n != nullptr && n->bTransform8x8Flag ? 1 : 0; };
  // Neighbours' flags feed this context, so a macroblock must not keep a flag that a decoder would
  // infer as 0.
  Bin(s, kCtxTransform8x8 + cond(s->pLeft) + cond(s->pTop), s->pMb->bTransform8x8Flag ? 1 : 0);
}

void WriteInterHeader(SMbSite* s, bool write_ref) {
  // The type bins after the leading 0 are 00 for 16x16, 11 for 16x8, 10 for 8x16 and 01 for 8x8.
  // All sub-types come before all reference indices, and those before all vectors, so the
  // partitions are walked once per element.
  SMB* mb = s->pMb;
  const uint32_t type = mb->uiMbType;
  if (type == MB_TYPE_16x16) {
    Bin(s, kCtxMbTypeP, 0);
    Bin(s, kCtxMbTypeP + 1, 0);
    Bin(s, kCtxMbTypeP + 2, 0);
    if (write_ref) WriteRefIdx(s, 0);
    WriteMvd(s, 0, 4, 4, 0);
  } else if (type == MB_TYPE_16x8) {
    Bin(s, kCtxMbTypeP, 0);
    Bin(s, kCtxMbTypeP + 1, 1);
    Bin(s, kCtxMbTypeP + 3, 1);
    if (write_ref) {
      WriteRefIdx(s, 0);
      WriteRefIdx(s, 2);
    }
    WriteMvd(s, 0, 4, 2, 0);
    WriteMvd(s, 8, 4, 2, 1);
  } else if (type == MB_TYPE_8x16) {
    Bin(s, kCtxMbTypeP, 0);
    Bin(s, kCtxMbTypeP + 1, 1);
    Bin(s, kCtxMbTypeP + 3, 0);
    if (write_ref) {
      WriteRefIdx(s, 0);
      WriteRefIdx(s, 1);
    }
    WriteMvd(s, 0, 2, 4, 0);
    WriteMvd(s, 2, 2, 4, 1);
  } else {  // P_8x8 (P_8x8ref0 is CAVLC only)
    Bin(s, kCtxMbTypeP, 0);
    Bin(s, kCtxMbTypeP + 1, 0);
    Bin(s, kCtxMbTypeP + 2, 1);
    for (int32_t q = 0; q < 4; ++q) WriteSubMbType(s, mb->uiSubMbType[q]);
    if (write_ref) {
      for (int32_t q = 0; q < 4; ++q) WriteRefIdx(s, q);
    }
    for (int32_t q = 0; q < 4; ++q) {
      // Raster index of the quadrant's top-left 4x4 block: quadrant 3 gives 8 + 2 = 10.
      const int32_t r = (q >> 1) * 8 + (q & 1) * 2;
      switch (mb->uiSubMbType[q]) {
        case 2:  // 8x4
          WriteMvd(s, r, 2, 1, r);
          WriteMvd(s, r + 4, 2, 1, r + 4);
          break;
        case 4:  // 4x8
          WriteMvd(s, r, 1, 2, r);
          WriteMvd(s, r + 1, 1, 2, r + 1);
          break;
        case 8:  // 4x4
          WriteMvd(s, r, 1, 1, r);
          WriteMvd(s, r + 1, 1, 1, r + 1);
          WriteMvd(s, r + 4, 1, 1, r + 4);
          WriteMvd(s, r + 5, 1, 1, r + 5);
          break;
        default:
          WriteMvd(s, r, 2, 2, r);
          break;
      }
    }
  }
}

// Keeps the macroblock's bottom-row and right-column vector differences for the contexts of
// the macroblocks below and to the right.
void StoreMvdLines(SMbSite* s) {
  // Must run after the macroblock's last WriteMvd, which still reads the neighbours' values from
  // these lines. WriteMbCabac skips it on overflow, so a macroblock that is taken back leaves the
  // lines untouched.
  for (int32_t x = 0; x < 4; ++x) {
    s->pSlice->uiMvdTopLine[4 * s->iMbX + x][0] = s->uiMvd[12 + x][0];
    s->pSlice->uiMvdTopLine[4 * s->iMbX + x][1] = s->uiMvd[12 + x][1];
  }
  for (int32_t y = 0; y < 4; ++y) {
    s->pSlice->uiMvdLeftColumn[y][0] = s->uiMvd[4 * y + 3][0];
    s->pSlice->uiMvdLeftColumn[y][1] = s->uiMvd[4 * y + 3][1];
  }
}

SMbSite SiteOf(int32_t mb_width, SEncSlice* slice, SCabacEncoder* engine, SMB* mb) {
  SMbSite s{};
  s.pSlice = slice;
  s.pEngine = engine;
  s.pMb = mb;
  // Neighbours are found by position, so the macroblocks must lie in one raster-ordered array; the
  // availability flags keep the pointers from leaving the picture.
  s.pLeft = (mb->uiNeighborAvail & MB_LEFT_AVAIL) != 0 ? mb - 1 : nullptr;
  s.pTop = (mb->uiNeighborAvail & MB_TOP_AVAIL) != 0 ? mb - mb_width : nullptr;
  s.iMbX = mb->iMbX;
  return s;
}

// Runs after the macroblock is written, with no check in between, so the margin it demands has to
// hold the next macroblock whole.
int32_t CheckSpace(const SEncSlice* slice) {
  const SBitWriter& bs = slice->sBsWrite;
  return bs.pEndBuf - bs.pCurBuf < kMinSpaceAfterMb ? EncReturnOverflow : ENC_RETURN_SUCCESS;
}

}  // namespace

// Codes 16 significance flags forwards without last flags, then the levels backwards with
// context-coded signs. The block must have a non-zero level, because position 15 is implied when
// all earlier ones are zero; WriteResidualBlock returns before this call on an empty block.
void WriteResidualBlockAltCabac(SCabacEncoder* engine, const int16_t* levels) {
  bool any = false;
  for (int32_t j = 0; j < 16; ++j) {
    const bool nz = levels[j] != 0;
    if (j == 15 && !any) break;  // a coded block has a non-zero level: this one
    // Position 0 has nothing before it and takes the middle context. Position 1 counts position 0
    // twice, so it uses 462 or 464.
    const int32_t ctx = j == 0 ? kCtxAltSignificant + 1
                               : kCtxAltSignificant + (levels[kAltSigNeighbours[j][0]] != 0) +
                                     (levels[kAltSigNeighbours[j][1]] != 0);
    CabacEncodeBin(engine, ctx, nz ? 1 : 0);
    any = any || nz;
  }
  for (int32_t j = 15; j >= 0; --j) {
    if (levels[j] == 0) continue;
    const uint32_t m = static_cast<uint32_t>(std::abs(levels[j])) - 1;
    CabacEncodeBin(engine, kCtxAltLevel, m > 0 ? 1 : 0);
    if (m > 0) {
      // Each unary bin has its own context here: level 4 has m = 3 and gives 1, 1, 1, 0 at
      // contexts 465 to 468. The highest one used is 465 + 13 = 478, which stays inside the 481
      // states.
      const uint32_t capped = std::min<uint32_t>(m, 14);
      for (uint32_t k = 1; k < capped; ++k) {
        CabacEncodeBin(engine, kCtxAltLevel + static_cast<int32_t>(k), 1);
      }
      if (m < 14) {
        CabacEncodeBin(engine, kCtxAltLevel + static_cast<int32_t>(capped), 0);
      } else {
        CabacEncodeExpGolombBypass(engine, 2, m - 14);
      }
    }
    CabacEncodeBin(engine, kCtxAltSign, levels[j] < 0 ? 1 : 0);
  }
}

void InitCabacEntropyFuncs(SLumoFuncPtrList* table) {
  // The casts drop the signatures, so a caller must cast back to the exact type before calling;
  // changing one of these functions' parameters means changing its callers without help from the
  // compiler.
  table->pfEntropy[ENTROPY_COLLECT_LEVELS] = reinterpret_cast<PGenericFunc>(CollectLevelsAndRuns);
  table->pfEntropy[ENTROPY_WRITE_MB] = reinterpret_cast<PGenericFunc>(WriteMbCabac);
  table->pfEntropy[ENTROPY_BITS_WRITTEN] = reinterpret_cast<PGenericFunc>(GetBitsWrittenCabac);
  table->pfEntropy[ENTROPY_SAVE_STATE] = reinterpret_cast<PGenericFunc>(SaveWriterStateCabac);
  table->pfEntropy[ENTROPY_RESTORE_STATE] = reinterpret_cast<PGenericFunc>(RestoreWriterStateCabac);
}

int32_t CabacSliceStart(const SDqLayer* layer, SEncSlice* slice) {
  // Wider pictures are refused before a bit is written. At the limit of 512, StoreMvdLines indexes
  // its line up to 4 * 511 + 3 = 2047.
  if (layer->iMbWidth > kCabacMaxMbWidth) return 1;
  SBitWriter* bs = &slice->sBsWrite;
  const int32_t pad = bs->iLeftBits & 7;
  // CABAC data starts on a byte boundary, and the syntax fills the gap with ones: 5 missing bits
  // are written as 11111.
  if (pad > 0 && BsWriteBits(bs, pad, (1u << pad) - 1) != 0) return 1;
  // P slices use init_idc 0, so their slice header has to signal the same value.
  CabacLoadInitialContexts(&slice->sCabacCtx, slice->eSliceType == I_SLICE ? -1 : 0,
                           slice->iSliceQp);
  if (slice->bSliceIbc && slice->eSliceType == I_SLICE) {
    // The P-slice elements an intra-block-copy I slice codes start as in a P slice.
    SCabacEncoder p;
    CabacLoadInitialContexts(&p, 0, slice->iSliceQp);
    // Replaces states 11 to 59, from the skip flag up to the reference index; the QP delta and
    // everything after it keep their I-slice start.
    std::memcpy(slice->sCabacCtx.uiStates + kCtxSkipP, p.uiStates + kCtxSkipP,
                kCtxQpDelta - kCtxSkipP);
  }
  CabacEngineInit(&slice->sCabacCtx, bs);
  return 0;
}

void CabacSliceEnd(SEncSlice* slice) {
  CabacEngineFlush(&slice->sCabacCtx);
  SBitWriter* bs = &slice->sBsWrite;
  // The flush has already written the stop bit, so zeros fill the rest of the byte.
  BsWriteBits(bs, bs->iLeftBits & 7, 0);
  BsFlush(bs);
}

int32_t WriteMbCabac(SEncCtx* ctx, SEncSlice* slice, SMB* mb) {
  SMbSite s = SiteOf(ctx->pCurDqLayer->iMbWidth, slice, &slice->sCabacCtx, mb);
  // Intra block copy: I slices use the P-slice syntax (skip flag, P macroblock types), and
  // reference indices count the picture itself.
  const bool p_slice = slice->eSliceType == P_SLICE || slice->bSliceIbc;
  // The highest reference index the slice can use. At 0 there is no choice and ref_idx is left
  // out; intra block copy in a P slice allows one index more than usual.
  const int32_t ref_bound = slice->bSliceIbc
                                ? (slice->eSliceType == I_SLICE ? 0 : slice->iNumRefIdxActive)
                                : slice->iNumRefIdxActive - 1;
  // This is the end_of_slice_flag of the macroblock before. Writing it late leaves the last
  // macroblock's flag to CabacSliceEnd, which codes it as 1.
  if (mb->iMbXY != slice->iFirstMbInSlice) CabacEncodeTerminate(s.pEngine, 0);
  const uint32_t type = mb->uiMbType;
  if (type == MB_TYPE_SKIP) {
    SetSkippedQp(slice, mb);
    WriteSkipFlag(&s, 1);
    s.pEngine->bPrevQpDeltaNonZero = false;
    const int32_t ret = CheckSpace(slice);
    if (ret == ENC_RETURN_SUCCESS) StoreMvdLines(&s);
    return ret;
  }
  if (p_slice) WriteSkipFlag(&s, 0);
  const bool intra = IsIntra(mb);
  if (intra) {
    if (p_slice) Bin(&s, kCtxMbTypeP, 1);
    WriteIntraMbType(&s, p_slice);
    if (type == MB_TYPE_INTRA4x4) {
      if (slice->bTransform8x8ModeFlag) WriteTransform8x8Flag(&s);
      const SMbCache* cache = &slice->sMbCacheInfo;
      for (int32_t i = 0; i < 16; ++i) {
        const bool prev = cache->pPrevIntra4x4PredModeFlag[i] != 0;
        Bin(&s, kCtxPrevIntraFlag, prev ? 1 : 0);
        if (!prev) {
          const uint32_t rem = static_cast<uint32_t>(cache->pRemIntra4x4PredModeFlag[i]);
          // The three bits go out lowest first: 6 is written as 0, 1, 1.
          for (int32_t k = 0; k < 3; ++k) Bin(&s, kCtxRemIntraMode, (rem >> k) & 1);
        }
      }
    }
    WriteChromaPredMode(&s);
    // A 16x16 macroblock has its pattern in the type bins already.
    if (type == MB_TYPE_INTRA4x4) WriteCbp(&s);
  } else {
    WriteInterHeader(&s, ref_bound != 0);
    WriteCbp(&s);
    if (slice->bTransform8x8ModeFlag && NoSubPartitionBelow8x8(mb)) {
      if ((mb->uiCbp & 15) != 0) {
        WriteTransform8x8Flag(&s);
      } else {
        // The flag is not sent without luma residual and a decoder infers 0, so the stored flag
        // must follow or later contexts would differ.
        mb->bTransform8x8Flag = false;
      }
    }
  }
  // A 16x16 intra macroblock codes a QP delta even with pattern 0, because its DC block is still
  // sent.
  if (mb->uiCbp == 0 && type != MB_TYPE_INTRA16x16) {
    SetSkippedQp(slice, mb);
    s.pEngine->bPrevQpDeltaNonZero = false;
  } else {
    WriteQpDelta(&s, static_cast<int32_t>(mb->uiLumaQp) - static_cast<int32_t>(slice->uiLastMbQp));
    // Moves on only when a delta is written, so it stays equal to the QP a decoder predicts from.
    slice->uiLastMbQp = mb->uiLumaQp;
    WriteResidual(&s);
  }
  const int32_t ret = CheckSpace(slice);
  if (ret == ENC_RETURN_SUCCESS) StoreMvdLines(&s);
  return ret;
}

int32_t GetBitsWrittenCabac(const SEncSlice* slice) { return CabacBitsWritten(&slice->sCabacCtx); }

int32_t CabacLuma4x4TrialBits(int32_t mb_width, SEncSlice* slice, SMB* mb, int32_t raster,
                              const int16_t* levels) {
  // Coded on copies: the copied writer puts its bytes past the slice's own, which the slice
  // overwrites as it goes on.
  SBitWriter bs = slice->sBsWrite;
  SCabacEncoder engine = slice->sCabacCtx;
  // Without this the copied engine would go on writing through the slice's own writer and move its
  // position.
  engine.pBs = &bs;
  SMbSite s = SiteOf(mb_width, slice, &engine, mb);
  const int32_t start = CabacBitsWritten(&engine);
  const bool intra = IsIntra(mb);
  WriteResidualBlock(&s, levels, 16, kCatLuma4x4, Luma4x4CbfInc(&s, raster, intra),
                     slice->bSliceIbc ? mb->uiAltResidual[raster] : -1);
  // Counts the coded_block_flag and any alternative-form flag too. The copied states take the
  // adaptation, so trials of several candidates start from the same contexts.
  return CabacBitsWritten(&engine) - start;
}

void SaveWriterStateCabac(SWriterState* state, const SEncSlice* slice, int32_t value) {
  static_assert(sizeof(SCabacEncoder) <= sizeof(state->sCabacCopy), "CABAC state too large");
  SaveWriterStateCavlc(state, slice, value);
  // The copy includes bytes the engine still holds and its pointer to the bit writer, so a state
  // must be restored into the slice it was saved from.
  std::memcpy(state->sCabacCopy, &slice->sCabacCtx, sizeof(SCabacEncoder));
}

int32_t RestoreWriterStateCabac(const SWriterState* state, SEncSlice* slice) {
  // Engine and writer have to go back together: the engine's pending bits continue exactly where
  // the saved writer position ends.
  std::memcpy(&slice->sCabacCtx, state->sCabacCopy, sizeof(SCabacEncoder));
  return RestoreWriterStateCavlc(state, slice);
}

}  // namespace lumo
