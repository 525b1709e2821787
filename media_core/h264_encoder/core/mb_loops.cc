#include "media_core/h264_encoder/core/mb_loops.h"

#include <algorithm>

#include "media_core/h264_encoder/core/cabac_writer.h"
#include "media_core/h264_encoder/core/cavlc_tables.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
#include "media_core/h264_encoder/core/coded_rows.h"
#include "media_core/h264_encoder/core/dynamic_slicing.h"
#include "media_core/h264_encoder/core/mb_base_layer.h"
#include "media_core/h264_encoder/core/mb_cache_setup.h"
#include "media_core/h264_encoder/core/mb_decision_helpers.h"
#include "media_core/h264_encoder/core/mb_inter.h"
#include "media_core/h264_encoder/core/mb_intra.h"
#include "media_core/h264_encoder/core/mb_residual.h"
#include "media_core/h264_encoder/core/quant_tables.h"

namespace lumo {
namespace {

int32_t NextMbInSlice(const SDqLayer* layer, int32_t mb_xy, int32_t slice_idx) {
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  for (int32_t next = mb_xy + 1; next < total; ++next) {
    if (layer->pMbSliceIdx[next] == slice_idx) return next;
  }
  return -1;
}

void InitMbRecord(const SDqLayer* layer, const SEncSlice* slice, SMB* mb, int32_t mb_xy) {
  mb->iMbXY = mb_xy;
  mb->iMbX = static_cast<int16_t>(mb_xy % layer->iMbWidth);
  mb->iMbY = static_cast<int16_t>(mb_xy / layer->iMbWidth);
  mb->uiNeighborAvail = ComputeMbNeighbourAvail(layer, mb_xy, slice->iFirstMbInSlice);
  const int32_t delta = layer->pMbQpDelta != nullptr ? layer->pMbQpDelta[mb_xy] : 0;
  mb->uiLumaQp = static_cast<uint8_t>(std::clamp(slice->iSliceQp + delta, 0, 51));
  mb->uiChromaQp = kChromaQpTable[std::clamp(mb->uiLumaQp + slice->iChromaQpIndexOffset, 0, 51)];
  mb->uiCbp = 0;
  mb->bTransform8x8Flag = false;
  mb->bTransform8x8Allowed = false;
  for (uint8_t& alt : mb->uiAltResidual) alt = 0;
}

// Intra block copy: an inter macroblock (P_Skip aside) adds the cross searches' cost reduction
// of its partition size to the slice's sum.
void AddIbcCost(SEncSlice* slice, const SMB* mb, bool from_current_picture) {
  if (!slice->bSliceIbc || (mb->uiMbType & MB_TYPE_INTER_MASK) == 0 ||
      mb->uiMbType == MB_TYPE_SKIP) {
    return;
  }
  const int32_t entry = (mb->uiMbType == MB_TYPE_16x16 ? 0 : 3) + (from_current_picture ? 7 : 0);
  slice->iIbcCost += slice->iIbcCostTable[entry];
}

// The loop of both slice types; decide is the per-macroblock decision and coding. A
// size-limited slice runs to its partition's end and ends early, in front of the macroblock
// that carried it past its byte limit (taken back, to be coded again by the next slice).
template <typename Decide>
int32_t CodeSliceMbs(SEncCtx* ctx, SEncSlice* slice, bool size_limited, Decide decide) {
  SDqLayer* layer = ctx->pCurDqLayer;
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  SMbCache* cache = &slice->sMbCacheInfo;
  const bool trellis = slice->eSliceType == I_SLICE ? ctx->sMbParams.bIntraTrellisCabac
                                                    : ctx->sMbParams.bTrellisCabac;
  cache->pTrellisCabacStates = trellis ? slice->sCabacCtx.uiStates : nullptr;
  cache->bPPictureIntraRounding = slice->eSliceType == P_SLICE && !ctx->sMbParams.bScreenContent &&
                                  ctx->sMbParams.bRateControlled;
  // The screen tools try every coded 4x4 block with and without the transform (CABAC only).
  const bool cabac =
      funcs->pfEntropy[ENTROPY_WRITE_MB] == reinterpret_cast<PGenericFunc>(WriteMbCabac);
  cache->pTrialSlice = slice->bSliceIbc && slice->bScreenToolsOn && cabac ? slice : nullptr;
  cache->iTrialMbWidth = layer->iMbWidth;
  const auto write = reinterpret_cast<PWriteMbFunc>(funcs->pfEntropy[ENTROPY_WRITE_MB]);
  const auto save = reinterpret_cast<PSaveWriterStateFunc>(funcs->pfEntropy[ENTROPY_SAVE_STATE]);
  const auto restore =
      reinterpret_cast<PRestoreWriterStateFunc>(funcs->pfEntropy[ENTROPY_RESTORE_STATE]);
  if (write == nullptr || save == nullptr || restore == nullptr) return ENC_RETURN_UNEXPECTED;
  const auto store_ref_qp = reinterpret_cast<PStoreMbRefQpFunc>(funcs->pfStoreMbRefQp);
  const auto bits_written =
      reinterpret_cast<PGetBitsWrittenFunc>(funcs->pfEntropy[ENTROPY_BITS_WRITTEN]);
  const SRcPictureMb* rc = ctx->pRcMb;
  if ((size_limited || rc != nullptr) && bits_written == nullptr) return ENC_RETURN_UNEXPECTED;
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  const int32_t limit = size_limited                    ? total
                        : slice->iCountMbNumInSlice > 0 ? slice->iCountMbNumInSlice
                                                        : total;
  const int32_t end = size_limited ? std::min(slice->iPartitionEndMb, total - 1) : total - 1;
  slice->iNextSliceFirstMb = -1;
  slice->iMbSkipRun = 0;
  slice->uiLastMbQp = static_cast<uint8_t>(std::clamp(slice->iSliceQp, 0, 51));
  SWriterState state;
  save(&state, slice, slice->iMbSkipRun);
  // The slice starts at the first bit of its buffer (its header included).
  const int32_t bit_pos_start = 0;
  int32_t mb_xy = slice->iFirstMbInSlice;
  int32_t count = 0;
  if (rc != nullptr) {
    RcSliceStart(*rc, &slice->sRcSlice, mb_xy,
                 size_limited ? end - mb_xy + 1 : std::min(limit, total - mb_xy));
  }
  while (mb_xy >= 0 && mb_xy <= end && count < limit) {
    SMB* mb = layer->sMbDataP + mb_xy;
    InitMbRecord(layer, slice, mb, mb_xy);
    if (rc != nullptr) {
      const int32_t qp = RcMbInit(*rc, &slice->sRcSlice, mb_xy, bits_written(slice));
      mb->uiLumaQp = static_cast<uint8_t>(qp);
      mb->uiChromaQp = kChromaQpTable[std::clamp(qp + slice->iChromaQpIndexOffset, 0, 51)];
    }
    SetMbCachePointers(ctx, mb, cache, slice->iFirstMbInSlice);
    for (;;) {
      const int32_t lambda = DecisionLambda(mb->uiLumaQp, ctx->sMbParams.iQpBeyondMax);
      cache->iTrialLambda = lambda;
      slice->bMdRunning = true;
      decide(mb, cache, lambda);
      slice->bMdRunning = false;
      if (store_ref_qp != nullptr) store_ref_qp(layer, mb, slice->eSliceType);
      StoreMbNonZeroCounts(mb, cache);
      if (mb->uiMbType == MB_TYPE_SKIP) mb->bTransform8x8Flag = false;
      const int32_t ret = write(ctx, slice, mb);
      if (ret == EncReturnOverflow) {
        if (mb->uiLumaQp > 49) return ret;
        slice->iMbSkipRun = restore(&state, slice);
        RaiseMbQp(mb, slice->iChromaQpIndexOffset);
        continue;
      }
      if (ret != ENC_RETURN_SUCCESS) return ret;
      break;
    }
    if (size_limited) {
      const int32_t bit_pos[2] = {bit_pos_start, bits_written(slice)};
      if (DynSlcJudgeSliceBoundaryStepBack(ctx->pLog, *slice, mb_xy, bit_pos)) {
        slice->iMbSkipRun = restore(&state, slice);
        slice->iNextSliceFirstMb = mb_xy;
        break;
      }
    }
    if (rc != nullptr) {
      RcMbUpdate(*rc, &slice->sRcSlice, bits_written(slice), mb->uiLumaQp,
                 (mb->uiMbType & MB_TYPE_INTRA_MASK) != 0);
    }
    mb->iSliceIdx = static_cast<int16_t>(slice->iSliceIdx);
    ++count;
    // The filter behind the coders takes whole rows: publishing at the end of each row (and of
    // the slice) instead of every macroblock spares the line the filter's thread polls.
    if (slice->pCodedRows != nullptr && ((mb_xy + 1) % layer->iMbWidth == 0 || count == limit)) {
      slice->pCodedRows->Publish(slice->iSliceIdx, count);
    }
    ++slice->iMbCodedCount;
    slice->iTotalQp += mb->uiLumaQp;
    if (mb->uiMbType == MB_TYPE_SKIP) ++slice->iMbSkipCount;
    if ((mb->uiMbType & MB_TYPE_INTRA_MASK) != 0) ++slice->iIntraMbCount;
    slice->iLastMbIdx = mb_xy;
    mb_xy = size_limited ? mb_xy + 1 : NextMbInSlice(layer, mb_xy, slice->iSliceIdx);
    save(&state, slice, slice->iMbSkipRun);
  }
  if (size_limited) slice->iCountMbNumInSlice = count;
  WriteTrailingSkipRun(slice);
  return ENC_RETURN_SUCCESS;
}

int32_t CodeIMbs(SEncCtx* ctx, SEncSlice* slice, bool size_limited) {
  // With intra block copy and the screen tools, a macroblock may also copy from the coded part
  // of its own picture: the P decision against the picture itself.
  const bool copy_in_picture = slice->bSliceIbc && slice->bScreenToolsOn;
  return CodeSliceMbs(ctx, slice, size_limited, [&](SMB* mb, SMbCache* cache, int32_t lambda) {
    if (copy_in_picture) {
      DecidePMb(ctx, slice, mb, cache, lambda);
      AddIbcCost(slice, mb, true);
      return;
    }
    DecideIntraMbOfISlice(ctx, slice, mb, cache, lambda);
    for (int i = 0; i < 16; ++i) mb->sMv[i] = {0, 0};
    for (int i = 0; i < 4; ++i) mb->pRefIndex[i] = -1;
  });
}

int32_t CodePMbs(SEncCtx* ctx, SEncSlice* slice, bool size_limited) {
  SLumoFuncPtrList* funcs = ctx->pFuncList;
  // Slices of one picture may be coded at the same time: only the first P slice sets the entry.
  // A top layer that takes motion from the layer below decides with it.
  const auto p_decision =
      reinterpret_cast<PGenericFunc>(slice->bAdaptiveBaseMode ? DecideMbWithBaseLayer : DecidePMb);
  if (funcs->pfMdMb != p_decision) funcs->pfMdMb = p_decision;
  const auto decide_mb = reinterpret_cast<PMdMbFunc>(funcs->pfMdMb);
  return CodeSliceMbs(ctx, slice, size_limited, [&](SMB* mb, SMbCache* cache, int32_t lambda) {
    decide_mb(ctx, slice, mb, cache, lambda);
    AddIbcCost(slice, mb, cache->pRefMb[0] == cache->pDecMb[0]);
  });
}

}  // namespace

int32_t CodeISlice(SEncCtx* ctx, SEncSlice* slice) { return CodeIMbs(ctx, slice, false); }
int32_t CodePSlice(SEncCtx* ctx, SEncSlice* slice) { return CodePMbs(ctx, slice, false); }
int32_t CodeISliceSizeLimited(SEncCtx* ctx, SEncSlice* slice) { return CodeIMbs(ctx, slice, true); }
int32_t CodePSliceSizeLimited(SEncCtx* ctx, SEncSlice* slice) { return CodePMbs(ctx, slice, true); }

PSliceCodingFunc SelectSliceCodingFunc(bool i_slice, bool size_limited) {
  static const PSliceCodingFunc kLoops[4] = {CodePSlice, CodePSliceSizeLimited, CodeISlice,
                                             CodeISliceSizeLimited};
  return kLoops[2 * (i_slice ? 1 : 0) + (size_limited ? 1 : 0)];
}

void InterleaveCoeff8x8ForCavlc(int16_t* dst64, const int16_t* coeffs64, uint8_t* nz_flags) {
  const int kFlagPos[4] = {0, 1, 4, 5};
  for (int i = 0; i < 4; ++i) {
    bool any = false;
    for (int k = 0; k < 16; ++k) {
      dst64[16 * i + k] = coeffs64[4 * k + i];
      any = any || dst64[16 * i + k] != 0;
    }
    nz_flags[kFlagPos[i]] = any ? 1 : 0;
  }
}

}  // namespace lumo
