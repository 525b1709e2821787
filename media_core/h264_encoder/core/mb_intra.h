// Intra mode decision of a macroblock: intra 16x16 against intra 4x4 and the chroma predictor,
// by SATD plus lambda times the bits of the mode, with the chosen residual coded so that the
// reconstruction is there for the following blocks.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_INTRA_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_INTRA_H_

#include <cstdint>

#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/mb_cache.h"
#include "media_core/h264_encoder/core/slice_record.h"

namespace lumo {

constexpr int32_t kCostNone = 0x7FFFFFFF;

// Typed forms of the intra entries of the function table: the intra 4x4 trial (entry 8) and the
// intra-in-P trial (entry 7).
using PTryIntra4x4Func = void (*)(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda,
                                  int32_t* best_cost);
using PTryIntraInPFunc = int32_t (*)(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                                     int32_t lambda, int32_t* best_cost);

// Installs the intra 4x4 trial (fast or plain) and the intra-in-P trial.
void InitIntraDecisionFuncs(SLumoFuncPtrList* table, bool fast);

// Predicted intra 4x4 mode from the mode cache at a luma cache position: the smaller of the
// left and upper modes, 2 when either is unavailable (-1).
int8_t PredictIntra4x4Mode(const int8_t* modes, int32_t pos);

int32_t DecideIntra16x16(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda);
// Intra 4x4 against best_cost: the cost, or kCostNone when the running sum reached best_cost.
int32_t DecideIntra4x4(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda,
                       int32_t best_cost);
int32_t DecideIntra4x4Fast(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda,
                           int32_t best_cost);
int32_t DecideIntraChroma(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda);
void TryIntra4x4(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda, int32_t* best_cost);
void TryIntra4x4Fast(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda, int32_t* best_cost);
// After the 16x16 decision: the intra 4x4 trial, the chosen luma residual, chroma.
void FinishIntraMb(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda, int32_t* best_cost);
// Codes the macroblock as intra 16x16 at the mode DecideIntra16x16 just chose (no intra 4x4
// trial): its luma residual, the chroma predictor and residual.
void FinishIntra16x16Mb(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t lambda);
void DecideIntraMbOfISlice(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                           int32_t lambda);
// Intra inside a P macroblock against the inter cost in *best_cost; 1 when intra took it. With
// the fast decision the intra 4x4 trial follows only when intra 16x16 costs under half of it.
int32_t TryIntraInPMb(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache, int32_t lambda,
                      int32_t* best_cost);
// Intra 16x16 (then the fast 4x4) when its cost is below 0.9 times the inter cost in *best_cost;
// the 16x16 cost goes to *cost16 either way. 1 when intra took the macroblock.
int32_t TryIntraInPMbBelowInter(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                                int32_t lambda, int32_t* best_cost, int32_t* cost16);
// After the partition decision, with the 16x16 intra cost from before: intra (with the fast 4x4
// trial when cost16 is below twice the inter cost) unless the inter cost stays lower; the inter
// type is restored when it does. 1 when intra took the macroblock.
int32_t TryIntraInPMbWithCost(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                              int32_t lambda, int32_t* best_cost, int32_t cost16);
// Macroblock QP += 2 and the chroma QP that follows (re-coding after an overflow).
void RaiseMbQp(SMB* mb, int32_t chroma_qp_offset);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_INTRA_H_
