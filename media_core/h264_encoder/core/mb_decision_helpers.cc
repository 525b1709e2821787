/*
 * Decides, before the full mode search, whether a macroblock can simply repeat the reference, and
 * records for each coded macroblock the QP and type that later decisions read back. A decision
 * function returns 1 after it has coded the macroblock itself and 0 when the normal search has to
 * go on. The background test depends on what the store function wrote for the reference picture,
 * so both work on the same per-picture arrays. The functions at the end place the active or the
 * neutral variants into the function table.
 */
#include "media_core/h264_encoder/core/mb_decision_helpers.h"

#include "media_core/h264_encoder/common/mv_pred.h"

namespace lumo {
namespace {

inline bool IsZero(SMVUnitXY v) { return v.iMvX == 0 && v.iMvY == 0; }

// SAD of the macroblock's Cb and Cr blocks against the reference displaced by (dx, dy) chroma
// samples.
void ChromaSads(const SLumoFuncPtrList* funcs, const SMbCache* cache, int32_t dx, int32_t dy,
                int32_t* cb, int32_t* cr) {
  int32_t* out[2] = {cb, cr};
  for (int p = 0; p < 2; ++p) {
    const int32_t rs = cache->iRefStride[1 + p];
    *out[p] = funcs->pfBlockSad[BLOCK_8x8](cache->pEncMb[1 + p], cache->iEncStride[1 + p],
                                           cache->pRefMb[1 + p] + dy * rs + dx, rs);
  }
}

}  // namespace

// The neutral variants share the signatures of the real ones, so callers need no test for whether
// a feature is on.
int32_t NoBackgroundSkip(SEncCtx*, SEncSlice*, SMB*, SMbCache*, SMbModeDecision*) { return 0; }
int32_t NoScdPskip(SEncCtx*, SEncSlice*, SMB*, SMbCache*, SMbModeDecision*) { return 0; }
void KeepMvPredictor(const SDqLayer*, SMeBlock*) {}

int32_t DecideBackgroundSkip(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                             SMbModeDecision* md) {
  const SDqLayer* layer = ctx->pCurDqLayer;
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  const int32_t xy = mb->iMbXY;
  const SEncPicture* ref = layer->pRefList[0];
  // The order matters: the flag array is indexed only after the null check before it.
  if (slice->eSliceType != P_SLICE || layer->pBackgroundMbFlag == nullptr || ref == nullptr ||
      !layer->pBackgroundMbFlag[xy]) {
    return 0;
  }
  if (ref->pMbType != nullptr && (ref->pMbType[xy] & MB_TYPE_INTRA_MASK) != 0) return 0;
  if (ref->pRefMbQp != nullptr) {
    const int32_t ref_qp = ref->pRefMbQp[xy];
    // A reference coded much coarser than the current QP is not worth keeping: 30 against 26 is
    // refused, while 26 against 20 passes because 26 is still fine enough.
    if (ref_qp - mb->uiLumaQp > 3 && ref_qp > 26) return 0;
  }
  int32_t cb = 0, cr = 0;
  ChromaSads(funcs, cache, 0, 0, &cb, &cr);
  const int32_t luma = funcs->pfBlockSad[BLOCK_16x16](cache->pEncMb[0], cache->iEncStride[0],
                                                      cache->pRefMb[0], cache->iRefStride[0]);
  // Guards against a colour change that luma hardly shows: chroma 160 against luma 150 is refused,
  // but at a luma SAD of 128 or less the comparison is not applied.
  if (cb + cr >= luma && luma > 128) return 0;
  if (ref->pMbType != nullptr && ref->pMbType[xy] == MB_TYPE_SKIP && ref->pMbSkipSad != nullptr) {
    const int32_t skip_sad = ref->pMbSkipSad[xy];
    if (cb + cr >= skip_sad && skip_sad > 128) return 0;
  }
  if (cb > kBackgroundChromaSadLimit || cr > kBackgroundChromaSadLimit) return 0;
  // The reference as it stands: a skip when the skip vector is zero, else a zero vector coded.
  if (IsZero(md->sSkipMv)) {
    FinishSkipMb(ctx, slice, md, mb, cache);
    // Set after the skip is finished. The mark lasts only until the store function, which uses it
    // for the QP and then turns it into a plain skip.
    mb->uiMbType = MB_TYPE_BACKGROUND;
  } else {
    CodeMbAt16x16(ctx, slice, md, mb, cache, {0, 0});
  }
  return 1;
}

void StoreMbRefQpPlain(SDqLayer* layer, SMB* mb, int32_t /*slice_type*/) {
  SEncPicture* pic = layer->pDecPic;
  if (mb->uiMbType == MB_TYPE_BACKGROUND) mb->uiMbType = MB_TYPE_SKIP;
  if (pic->pRefMbQp != nullptr) pic->pRefMbQp[mb->iMbXY] = mb->uiLumaQp;
  if (pic->pMbType != nullptr) pic->pMbType[mb->iMbXY] = mb->uiMbType;
}

void StoreMbRefQp(SDqLayer* layer, SMB* mb, int32_t slice_type) {
  SEncPicture* pic = layer->pDecPic;
  const int32_t xy = mb->iMbXY;
  const bool background = mb->uiMbType == MB_TYPE_BACKGROUND;
  if (pic->pRefMbQp != nullptr) {
    uint8_t qp = mb->uiLumaQp;
    // With no residual the samples are the reference's own, so its QP describes them better: a
    // macroblock at QP 30 copied from one at 24 is stored as 24.
    if (background && mb->uiCbp == 0 && (slice_type != I_SLICE || layer->bEnableIBC)) {
      const SEncPicture* src =
          layer->pRefPic == layer->pDecPic ? layer->pDecPic : layer->pRefList[0];
      if (src != nullptr && src->pRefMbQp != nullptr) qp = src->pRefMbQp[xy];
    }
    pic->pRefMbQp[xy] = qp;
  }
  // The type is turned back before it is stored, because the next picture's background test looks
  // for MB_TYPE_SKIP.
  if (background) mb->uiMbType = MB_TYPE_SKIP;
  if (pic->pMbType != nullptr) pic->pMbType[xy] = mb->uiMbType;
}

int32_t DecideScdPskip(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                       SMbModeDecision* md) {
  const SDqLayer* layer = ctx->pCurDqLayer;
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  const SEncPicture* ref = layer->pRefList[0];
  if (slice->eSliceType == I_SLICE || layer->pStaticBlockIdc == nullptr || ref == nullptr) {
    return 0;
  }
  if (ctx->sMbParams.uiSecondOption != 0 && mb->uiLumaQp <= 14) return 0;
  const uint8_t* idc = layer->pStaticBlockIdc + 4 * mb->iMbXY;
  // All four 8x8 blocks must agree; a mixed macroblock goes to the normal search.
  auto all = [&](uint8_t v) { return idc[0] == v && idc[1] == v && idc[2] == v && idc[3] == v; };
  SMVUnitXY candidate{0, 0};
  int32_t cb = 0, cr = 0;
  if (all(1)) {
    ChromaSads(funcs, cache, 0, 0, &cb, &cr);
    if (cb != 0 || cr != 0) return 0;
  } else if (layer->bScrollDetected && all(2)) {
    const int32_t sx = layer->sScrollMv.iMvX, sy = layer->sScrollMv.iMvY;
    const int32_t x = mb->iMbX * 16 + sx, y = mb->iMbY * 16 + sy;
    // The displaced block must lie wholly inside the picture. With 22 macroblocks a row the
    // largest x is 336, so the last column with a scroll of 1 gives 337 and is refused.
    if (x < 0 || y < 0 || x > (layer->iMbWidth - 1) * 16 || y > (layer->iMbHeight - 1) * 16) {
      return 0;
    }
    ChromaSads(funcs, cache, sx / 2, sy / 2, &cb, &cr);
    if (cb != 0 || cr != 0) return 0;
    // Scroll vectors are in whole samples and motion vectors in quarter samples: a scroll of 3
    // becomes 12.
    candidate = {static_cast<int16_t>(4 * sx), static_cast<int16_t>(4 * sy)};
  } else {
    return 0;
  }
  const int32_t ref_qp = ref->pRefMbQp != nullptr ? ref->pRefMbQp[mb->iMbXY] : mb->uiLumaQp;
  // P_Skip cannot carry a vector, so the candidate must equal the predicted one. Reference QP 30
  // against 26 still allows a skip; 34 against 26 codes the macroblock at the candidate vector
  // instead.
  if ((ref_qp < 27 || ref_qp - mb->uiLumaQp < 6) && candidate.iMvX == md->sSkipMv.iMvX &&
      candidate.iMvY == md->sSkipMv.iMvY) {
    FinishSkipMb(ctx, slice, md, mb, cache);
  } else {
    CodeMbAt16x16(ctx, slice, md, mb, cache, candidate);
  }
  return 1;
}

void SetScrollMvPredictor(const SDqLayer* layer, SMeBlock* me) {
  me->sMvp = {static_cast<int16_t>(4 * layer->sScrollMv.iMvX),
              static_cast<int16_t>(4 * layer->sScrollMv.iMvY)};
}

void InitBackgroundFuncs(SLumoFuncPtrList* table, bool background_detection) {
  // The table stores a generic pointer type, so a caller must cast back to the exact signature
  // before the call.
  table->pfBackgroundSkip = reinterpret_cast<PGenericFunc>(
      background_detection ? DecideBackgroundSkip : NoBackgroundSkip);
  table->pfStoreMbRefQp =
      reinterpret_cast<PGenericFunc>(background_detection ? StoreMbRefQp : StoreMbRefQpPlain);
}

void SelectBackgroundDecisionFunc(SLumoFuncPtrList* table, bool background_detection) {
  table->pfInterMdBackgroundDecision = reinterpret_cast<PGenericFunc>(
      background_detection ? DecideBackgroundSkip : NoBackgroundSkip);
}

void SelectScdPskipDecisionFunc(SLumoFuncPtrList* table, bool enabled) {
  table->pfScdPskipDecision = reinterpret_cast<PGenericFunc>(enabled ? DecideScdPskip : NoScdPskip);
}

void SelectMvPredictorFunc(SLumoFuncPtrList* table, bool scrolled) {
  table->pfSetMvPredictor =
      reinterpret_cast<PGenericFunc>(scrolled ? SetScrollMvPredictor : KeepMvPredictor);
}

}  // namespace lumo
