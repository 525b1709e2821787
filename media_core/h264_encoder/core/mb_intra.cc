/*
 * Picks the intra prediction of a macroblock and codes its residual. Candidate predictors, chosen
 * by which neighbours exist, are run on the reconstructed samples and ranked by SATD plus lambda
 * times mode bits. Intra 16x16 is costed first; its cost becomes the limit that the intra 4x4
 * trial has to beat, and uiMbType carries the result to the completion step, which codes 16x16
 * luma if it stayed and then chroma. The 4x4 trial codes as it goes, since later blocks predict
 * from earlier ones. Predictions, modes and reconstruction live in the shared SMbCache, so a
 * decision must be finished before the next one overwrites them.
 */
#include "media_core/h264_encoder/core/mb_intra.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/core/cavlc_tables.h"
#include "media_core/h264_encoder/core/mb_residual.h"

namespace lumo {
namespace {

// Bits of ue(v) for the small code numbers of the modes.
inline int32_t UeBits(int32_t code) { return code == 0 ? 1 : code < 3 ? 3 : code < 7 ? 5 : 7; }

// Indices of the function table's predictors by neighbour availability (left 1, top 2,
// top-left 4): up to four, then the count.
const uint8_t kI16x16Candidates[8][5] = {{6, 0, 0, 0, 1}, {1, 4, 0, 0, 2}, {0, 5, 0, 0, 2},
                                         {0, 1, 2, 0, 3}, {6, 0, 0, 0, 1}, {1, 4, 0, 0, 2},
                                         {0, 5, 0, 0, 2}, {0, 1, 2, 3, 4}};
// Ordered by the chroma mode numbers, where 0 is DC and 2 is vertical, the reverse of the 16x16
// table above. With top and left but no corner (row 3) plane is left out, because it reads the
// top-left sample.
const uint8_t kChromaCandidates[8][5] = {{6, 0, 0, 0, 1}, {4, 1, 0, 0, 2}, {5, 2, 0, 0, 2},
                                         {0, 1, 2, 0, 3}, {6, 0, 0, 0, 1}, {4, 1, 0, 0, 2},
                                         {5, 2, 0, 0, 2}, {0, 1, 2, 3, 4}};
// Function-table index to the mode number in the bitstream: entries 4 to 6 are DC forms for
// missing neighbours, and a decoder picks the form itself, so all of them are coded as 2 (as 0 for
// chroma).
const uint8_t kI16x16Coded[7] = {0, 1, 2, 3, 2, 2, 2};
const uint8_t kChromaCoded[7] = {0, 1, 2, 3, 0, 0, 0};

// Left and top without the corner give 1 + 2 = 3, the row with three candidates.
inline int32_t MbAvailIndex(uint8_t avail) {
  return ((avail & MB_LEFT_AVAIL) ? 1 : 0) | ((avail & MB_TOP_AVAIL) ? 2 : 0) |
         ((avail & MB_TOPLEFT_AVAIL) ? 4 : 0);
}

// Candidates of a 4x4 block (function-table indices) by left 1, top 2, top-left 4, top-right 8.
struct SI4x4Candidates {
  // Function-table indices, not coded modes; the first count entries are valid.
  uint8_t modes[9];
  uint8_t count;
};
// Built once, on first use. With left, top and top-left present the list holds nine entries in
// mode order, 0 to 8, with 12 and 13 standing in at positions 3 and 7 when top-right is missing.
// DecideIntra4x4Fast relies on those positions, so the order of the pushes matters.
const SI4x4Candidates* I4x4CandidateTable() {
  static const struct STable {
    SI4x4Candidates rows[16];
    STable() {
      for (int idx = 0; idx < 16; ++idx) {
        const bool l = idx & 1, t = idx & 2, tl = idx & 4, tr = idx & 8;
        SI4x4Candidates& c = rows[idx];
        c.count = 0;
        if (t) c.modes[c.count++] = 0;
        if (l) c.modes[c.count++] = 1;
        // One DC form is pushed for whatever neighbours exist, so no list is empty, even for the
        // first block of a slice.
        c.modes[c.count++] = l && t ? 2 : l ? 9 : t ? 10 : 11;
        if (t) c.modes[c.count++] = tr ? 3 : 12;
        if (l && t && tl) {
          c.modes[c.count++] = 4;
          c.modes[c.count++] = 5;
          c.modes[c.count++] = 6;
        }
        if (t) c.modes[c.count++] = tr ? 7 : 13;
        if (l) c.modes[c.count++] = 8;
      }
    }
  } table;
  return table.rows;
}

// Availability index of the 4x4 block at raster position inside a macroblock.
int32_t Block4x4Avail(uint8_t mb_avail, int32_t raster, int32_t decoding_index) {
  static uint8_t order_of_raster[16];
  // Inverts kDecodingOrderRaster once, giving the decoding position of a raster block; the static
  // initializer makes this happen before the first lookup below.
  static const bool init = [] {
    for (int n = 0; n < 16; ++n) order_of_raster[kDecodingOrderRaster[n]] = static_cast<uint8_t>(n);
    return true;
  }();
  (void)init;
  const int bx = raster & 3, by = raster >> 2;
  const bool left = bx > 0 || (mb_avail & MB_LEFT_AVAIL);
  const bool top = by > 0 || (mb_avail & MB_TOP_AVAIL);
  bool top_left;
  if (bx > 0 && by > 0)
    top_left = true;
  else if (bx == 0 && by > 0)
    top_left = mb_avail & MB_LEFT_AVAIL;
  else if (by == 0 && bx > 0)
    top_left = mb_avail & MB_TOP_AVAIL;
  else
    top_left = mb_avail & MB_TOPLEFT_AVAIL;
  // Above-right lies in another macroblock for the top row. Further down it counts only if already
  // decoded: raster block 6 (decoded 6th from 0) can use block 3 (5th), while raster block 5 (3rd)
  // cannot use block 2 (4th). In the right column below the top row it is in the macroblock to the
  // right, which comes later.
  bool top_right;
  if (by == 0)
    top_right = bx < 3 ? (mb_avail & MB_TOP_AVAIL) : (mb_avail & MB_TOPRIGHT_AVAIL);
  else
    top_right = bx < 3 && order_of_raster[(by - 1) * 4 + bx + 1] < decoding_index;
  return (left ? 1 : 0) | (top ? 2 : 0) | (top_left ? 4 : 0) | (top_right ? 8 : 0);
}

// Raster 6 is row 1, column 2: 4 lines down and 8 samples right. The predictors read the samples
// around this address, so the blocks before it must already be reconstructed.
inline const uint8_t* Rec4x4(const SMbCache* cache, int32_t raster) {
  return cache->pDecMb[0] + (raster >> 2) * 4 * cache->iDecStride[0] + (raster & 3) * 4;
}
inline const uint8_t* Src4x4(const SMbCache* cache, int32_t raster) {
  return cache->pEncMb[0] + (raster >> 2) * 4 * cache->iEncStride[0] + (raster & 3) * 4;
}

// The intra 4x4 decision over a candidate order chooser.
template <typename Order>
int32_t DecideIntra4x4With(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda,
                           int32_t best_cost, Order order) {
  const SI4x4Candidates* table = I4x4CandidateTable();
  int32_t sum = 0;
  // Clears the four luma bits and keeps the two chroma bits, as the blocks are coded afresh below.
  mb->uiCbp &= 0x30;
  for (int n = 0; n < 16; ++n) {
    const int32_t raster = kDecodingOrderRaster[n];
    const int32_t pos = kCacheNnzLumaPos[raster];
    // Reads the modes that earlier passes of this loop stored in the cache, so it cannot be moved
    // out of the loop.
    const int8_t predicted = PredictIntra4x4Mode(cache->iIntraPredMode, pos);
    const SI4x4Candidates& cand = table[Block4x4Avail(mb->uiNeighborAvail, raster, n)];
    const uint8_t* rec = Rec4x4(cache, raster);
    const uint8_t* src = Src4x4(cache, raster);
    int32_t block_best = kCostNone;
    uint8_t best_index = 2;
    // Tries one predictor and returns its cost, which the fast order uses to steer. A mode equal
    // to the predicted one costs one bit (the flag), another one four (flag plus three bits). On a
    // tie the earlier candidate stays.
    auto try_mode = [&](uint8_t index) {
      funcs->pfIntraPred4x4[index](cache->pSparePredI4x4, rec, cache->iDecStride[0]);
      const int32_t coded = kIntra4x4CodedMode[index];
      const int32_t cost =
          funcs->pfBlockSatd[BLOCK_4x4](src, cache->iEncStride[0], cache->pSparePredI4x4, 4) +
          (coded == predicted ? lambda : 4 * lambda);
      if (cost < block_best) {
        block_best = cost;
        best_index = index;
        // Exchanges the 16 samples, so the best prediction is kept while the spare buffer is free
        // for the next candidate.
        std::swap_ranges(cache->pSparePredI4x4, cache->pSparePredI4x4 + 16, cache->pBestPredI4x4);
      }
      return cost;
    };
    order(cand, try_mode);
    sum += block_best;
    // Gives up as soon as the limit is reached. Blocks before this one have already changed the
    // mode cache and the reconstruction, so the caller has to code the macroblock another way.
    if (sum >= best_cost) return kCostNone;
    const int8_t coded = static_cast<int8_t>(kIntra4x4CodedMode[best_index]);
    cache->pPrevIntra4x4PredModeFlag[n] = coded == predicted ? 1 : 0;
    // The remaining mode skips the predicted value to fit in three bits: with 2 predicted, coded 5
    // becomes 4 and coded 1 stays 1.
    cache->pRemIntra4x4PredModeFlag[n] =
        static_cast<int8_t>(coded == predicted ? 0 : coded - (coded > predicted ? 1 : 0));
    // Stores the coded mode rather than the table index, because the prediction for later blocks
    // takes the minimum of coded numbers.
    cache->iIntraPredMode[pos] = coded;
    // Must come before the next block is tried, which predicts from these reconstructed samples.
    EncodeIntra4x4Block(funcs, mb, cache, raster, cache->pBestPredI4x4);
  }
  // The fixed 24 * lambda is added after the limit checks, so the result can still reach
  // best_cost; callers compare again.
  return sum + 24 * lambda;
}

}  // namespace

int8_t PredictIntra4x4Mode(const int8_t* modes, int32_t pos) {
  // The mode cache is 8 entries wide, so pos - 8 is the block above.
  const int8_t a = modes[pos - 1], b = modes[pos - 8];
  if (a < 0 || b < 0) return 2;
  return std::min(a, b);
}

// Leaves the winner in pBestPredIntra16x16 and its function-table index in uiI16x16PredMode, but
// does not set uiMbType. Both must stay untouched until the residual is coded.
int32_t DecideIntra16x16(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda) {
  const uint8_t* row = kI16x16Candidates[MbAvailIndex(mb->uiNeighborAvail)];
  int32_t best = kCostNone;
  for (int i = 0; i < row[4]; ++i) {
    const uint8_t index = row[i];
    funcs->pfIntraPred16x16[index](cache->pSparePred16x16, cache->pDecMb[0], cache->iDecStride[0]);
    const int32_t cost = funcs->pfBlockSatd[BLOCK_16x16](cache->pEncMb[0], cache->iEncStride[0],
                                                         cache->pSparePred16x16, 16) +
                         lambda * UeBits(kI16x16Coded[index]);
    if (cost < best) {
      best = cost;
      mb->uiI16x16PredMode = index;
      // Swaps the pointers, not the samples; the loop therefore reads pSparePred16x16 anew for
      // every candidate.
      std::swap(cache->pBestPredIntra16x16, cache->pSparePred16x16);
    }
  }
  return best;
}

// Cb and Cr share one mode, so their costs are summed. The two 8x8 predictions sit back to back,
// Cr at offset 64, which is why 128 bytes are copied for a winner.
int32_t DecideIntraChroma(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda) {
  const uint8_t* row = kChromaCandidates[MbAvailIndex(mb->uiNeighborAvail)];
  int32_t best = kCostNone;
  for (int i = 0; i < row[4]; ++i) {
    const uint8_t index = row[i];
    uint8_t* pred = cache->pSparePredChroma;
    funcs->pfIntraPredChroma[index](pred, cache->pDecMb[1], cache->iDecStride[1]);
    funcs->pfIntraPredChroma[index](pred + 64, cache->pDecMb[2], cache->iDecStride[2]);
    const int32_t cost =
        funcs->pfBlockSatd[BLOCK_8x8](cache->pEncMb[1], cache->iEncStride[1], pred, 8) +
        funcs->pfBlockSatd[BLOCK_8x8](cache->pEncMb[2], cache->iEncStride[2], pred + 64, 8) +
        lambda * UeBits(kChromaCoded[index]);
    if (cost < best) {
      best = cost;
      mb->uiChromaPredMode = index;
      std::memcpy(cache->pBestPredIntraChroma, pred, 128);
    }
  }
  return best;
}

int32_t DecideIntra4x4(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda,
                       int32_t best_cost) {
  return DecideIntra4x4With(funcs, mb, cache, lambda, best_cost,
                            [](const SI4x4Candidates& cand, auto&& try_mode) {
                              for (int i = 0; i < cand.count; ++i) try_mode(cand.modes[i]);
                            });
}

int32_t DecideIntra4x4Fast(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda,
                           int32_t best_cost) {
  return DecideIntra4x4With(
      funcs, mb, cache, lambda, best_cost, [](const SI4x4Candidates& cand, auto&& try_mode) {
        // Fewer than nine candidates means left, top or top-left is missing; the fixed indices
        // below would then read absent samples, so the short list is tried in full.
        if (cand.count < 9) {
          for (int i = 0; i < cand.count; ++i) try_mode(cand.modes[i]);
          return;
        }
        // DC, horizontal, vertical; then the diagonals on the side that won.
        const int32_t dc = try_mode(2);
        const int32_t h = try_mode(1);
        const int32_t v = try_mode(0);
        // Five of nine modes are tried in total. Ties favour vertical, then horizontal: costs of
        // 100 for all three take this branch, and the last branch is reached only when DC is
        // strictly cheapest.
        if (v <= h && v <= dc) {
          try_mode(5);
          try_mode(cand.modes[7]);  // vertical left (or its form without top-right samples)
        } else if (h < v && h <= dc) {
          try_mode(6);
          try_mode(8);
        } else {
          try_mode(cand.modes[3]);  // diagonal down left (or its form without top-right)
          try_mode(4);
        }
      });
}

void TryIntra4x4(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda, int32_t* best_cost) {
  // A trial that gave up returns kCostNone, which cannot be below *best_cost, so the type and cost
  // stay as they were.
  const int32_t cost = DecideIntra4x4(ctx->pFuncList, mb, cache, lambda, *best_cost);
  if (cost < *best_cost) {
    mb->uiMbType = MB_TYPE_INTRA4x4;
    *best_cost = cost;
  }
}

void TryIntra4x4Fast(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda, int32_t* best_cost) {
  const int32_t cost = DecideIntra4x4Fast(ctx->pFuncList, mb, cache, lambda, *best_cost);
  if (cost < *best_cost) {
    mb->uiMbType = MB_TYPE_INTRA4x4;
    *best_cost = cost;
  }
}

void InitIntraDecisionFuncs(SLumoFuncPtrList* table, bool fast) {
  // The entries are stored as a generic pointer and must be cast back to their exact type before
  // the call, as FinishIntraMb does. The fast flag affects this entry alone; the P trials that
  // call TryFast4x4 use the fast form regardless.
  table->pfSearchIntra4x4 = reinterpret_cast<PGenericFunc>(fast ? TryIntra4x4Fast : TryIntra4x4);
  table->pfInterMdIntraCheck = reinterpret_cast<PGenericFunc>(TryIntraInPMb);
}

namespace {

// After the intra 4x4 trial: the 16x16 residual when 16x16 stayed, the modes, chroma.
void CompleteIntraMb(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda) {
  // If intra 4x4 won, its luma was coded during the trial and nothing is left to do here.
  if (mb->uiMbType == MB_TYPE_INTRA16x16) {
    mb->bTransform8x8Flag = false;
    // Overwrites what an abandoned 4x4 trial left in the cache; 2 (DC) is the mode that
    // neighbouring 4x4 blocks assume for a 16x16 macroblock.
    for (int i = 0; i < 16; ++i) cache->iIntraPredMode[kCacheNnzLumaPos[i]] = 2;
    EncodeIntra16x16Residual(funcs, mb, cache);
  }
  // The cache is reused for the next macroblock of the slice, so the modes are kept in the record,
  // in raster order.
  for (int i = 0; i < 16; ++i)
    mb->iIntra4x4PredMode[i] = cache->iIntraPredMode[kCacheNnzLumaPos[i]];
  // Chroma is chosen after the luma type is settled, and its cost is dropped: it has no say in
  // intra 4x4 against 16x16.
  DecideIntraChroma(funcs, mb, cache, lambda);
  EncodeIntraChromaResidual(funcs, mb, cache);
  cache->bMbTypeSkip = false;
}

// The fast intra 4x4 trial against *best (type and cost replaced when cheaper).
void TryFast4x4(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda,
                int32_t* best) {
  mb->uiCbp = 0;
  const int32_t c4 = DecideIntra4x4Fast(funcs, mb, cache, lambda, *best);
  if (c4 < *best) {
    mb->uiMbType = MB_TYPE_INTRA4x4;
    *best = c4;
  }
}

}  // namespace

void FinishIntraMb(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda, int32_t* best_cost) {
  // Expects uiMbType to be MB_TYPE_INTRA16x16 and *best_cost to be the 16x16 cost on entry, since
  // the trial sets the type only when 4x4 wins.
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  mb->uiCbp = 0;
  reinterpret_cast<PTryIntra4x4Func>(funcs->pfSearchIntra4x4)(ctx, mb, cache, lambda, best_cost);
  CompleteIntraMb(funcs, mb, cache, lambda);
}

void FinishIntra16x16Mb(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda) {
  mb->uiCbp = 0;
  mb->uiMbType = MB_TYPE_INTRA16x16;
  CompleteIntraMb(funcs, mb, cache, lambda);
}

int32_t TryIntraInPMbBelowInter(SEncCtx* ctx, SEncSlice* /*slice*/, SMB* mb, SMbCache* cache,
                                int32_t lambda, int32_t* best_cost, int32_t* cost16) {
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  *cost16 = DecideIntra16x16(funcs, mb, cache, lambda);
  // Intra must win clearly: against an inter cost of 1000, 899 passes and 900 does not. Past this
  // point intra is certain, and the 4x4 trial can only lower the cost.
  if (!(*cost16 < 0.9 * *best_cost)) return 0;
  mb->uiMbType = MB_TYPE_INTRA16x16;
  *best_cost = *cost16;
  TryFast4x4(funcs, mb, cache, lambda, best_cost);
  CompleteIntraMb(funcs, mb, cache, lambda);
  return 1;
}

int32_t TryIntraInPMbWithCost(SEncCtx* ctx, SEncSlice* /*slice*/, SMB* mb, SMbCache* cache,
                              int32_t lambda, int32_t* best_cost, int32_t cost16) {
  // Uses the mode and prediction left by the DecideIntra16x16 call that produced cost16, so no
  // other 16x16 decision may come in between.
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  const int32_t inter_best = *best_cost;
  const uint32_t inter_type = mb->uiMbType;
  mb->uiMbType = MB_TYPE_INTRA16x16;
  int32_t best = cost16;
  // Intra 4x4 can beat inter even where 16x16 does not: with inter at 1000 it is tried for a
  // cost16 of 1999 but not 2000. The 64-bit product keeps a cost of 0x7FFFFFFF from overflowing.
  if (static_cast<int64_t>(cost16) < 2 * static_cast<int64_t>(inter_best)) {
    TryFast4x4(funcs, mb, cache, lambda, &best);
  }
  // A tie goes to intra. When inter stays, the type is put back, but uiCbp, the mode cache and the
  // reconstruction keep what the trial wrote.
  if (inter_best < best) {
    mb->uiMbType = inter_type;
    return 0;
  }
  *best_cost = best;
  CompleteIntraMb(funcs, mb, cache, lambda);
  return 1;
}

void DecideIntraMbOfISlice(SEncCtx* ctx, SEncSlice* /*slice*/, SMB* mb, SMbCache* cache,
                           int32_t lambda) {
  int32_t cost = DecideIntra16x16(ctx->pFuncList, mb, cache, lambda);
  mb->uiMbType = MB_TYPE_INTRA16x16;
  FinishIntraMb(ctx, mb, cache, lambda, &cost);
}

int32_t TryIntraInPMb(SEncCtx* ctx, SEncSlice* /*slice*/, SMB* mb, SMbCache* cache, int32_t lambda,
                      int32_t* best_cost) {
  const int32_t c16 = DecideIntra16x16(ctx->pFuncList, mb, cache, lambda);
  // Predicted from the picture itself (its reference samples are the macroblock's own place).
  const int32_t divisor = cache->pRefMb[0] == cache->pDecMb[0] ? 20 : 10;
  // Against the picture itself the intra cost counts half: with *best_cost 1000, a c16 of 1999
  // gives 999 and intra is taken, 2000 is refused. Otherwise c16 is compared as it is, and a tie
  // stays inter.
  if (static_cast<int64_t>(c16) * 10 / divisor >= *best_cost) return 0;
  // The fast decision tries intra 4x4 only where intra 16x16 costs under half the inter cost:
  // content new to the picture, where the finer prediction pays. Where intra 16x16 only just
  // wins, intra 4x4 rarely saves bits on top of it and took a sixth of a picture's time.
  const bool try_4x4 = !ctx->sMbParams.bPresetFastDecision ||
                       2 * static_cast<int64_t>(c16) < static_cast<int64_t>(*best_cost);
  // try_4x4 has to be worked out before this, as *best_cost now changes from the inter cost to
  // c16, the limit for the 4x4 trial.
  mb->uiMbType = MB_TYPE_INTRA16x16;
  *best_cost = c16;
  if (try_4x4) {
    FinishIntraMb(ctx, mb, cache, lambda, best_cost);
  } else {
    FinishIntra16x16Mb(ctx->pFuncList, mb, cache, lambda);
  }
  return 1;
}

void RaiseMbQp(SMB* mb, int32_t chroma_qp_offset) {
  // The slice loop stops re-coding above QP 49, so a retry really raises the QP: 49 becomes 51.
  mb->uiLumaQp = static_cast<uint8_t>(std::min(mb->uiLumaQp + 2, 51));
  // Derived from the luma QP just raised, so the order matters: luma 28 with offset -2 looks up
  // entry 28.
  mb->uiChromaQp = kChromaQpTable[std::clamp(mb->uiLumaQp + chroma_qp_offset, 0, 51)];
}

}  // namespace lumo
