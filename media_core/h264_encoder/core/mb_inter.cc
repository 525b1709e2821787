#include "media_core/h264_encoder/core/mb_inter.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "media_core/h264_encoder/common/mv_pred.h"
#include "media_core/h264_encoder/core/cavlc_tables.h"
#include "media_core/h264_encoder/core/feature_search.h"
#include "media_core/h264_encoder/core/mb_decision_helpers.h"
#include "media_core/h264_encoder/core/mb_intra.h"
#include "media_core/h264_encoder/core/mb_residual.h"

namespace lumo {
namespace {

// A fast-decision skip with a luma SATD below this many lambdas is kept without a 16x16 search.
constexpr int32_t kSkipKeptLambdas = 16;
// Intra is tried against a chosen skip whose luma SATD reaches this many lambdas.
constexpr int32_t kIntraOverSkipLambdas = 8;

constexpr int32_t kSaturated = 0x7FFFFFFF;
// Header bits of an 8x8 partition (its sub-macroblock type and share of the macroblock type).
constexpr int32_t kSubMbHeaderBits = 2;

inline int32_t AddSaturated(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  return s > kSaturated ? kSaturated : static_cast<int32_t>(s);
}

inline bool SameMv(SMVUnitXY a, SMVUnitXY b) { return a.iMvX == b.iMvX && a.iMvY == b.iMvY; }

void AddCandidate(SMeBlock* me, SMVUnitXY mv) {
  if (me->iCandidateCount >= kMaxMeCandidates) return;
  if (SameMv(mv, me->sMvp)) return;
  for (int32_t i = 0; i < me->iCandidateCount; ++i) {
    if (SameMv(me->sCandidates[i], mv)) return;
  }
  me->sCandidates[me->iCandidateCount++] = mv;
}

const uint32_t kBlockPixels[7] = {256, 128, 128, 64, 16, 32, 32};

// Starts a search block at (x, y) of the macroblock.
void InitMeBlock(const SEncCtx* ctx, const SMbModeDecision* md, const SMbCache* cache, SMeBlock* me,
                 uint8_t size, int32_t x, int32_t y) {
  me->uiBlockSize = size;
  me->pEncMb = cache->pEncMb[0] + y * cache->iEncStride[0] + x;
  me->iEncStride = cache->iEncStride[0];
  me->pRefMb = cache->pRefMb[0] + y * cache->iRefStride[0] + x;
  me->iRefStride = cache->iRefStride[0];
  me->iLambda = md->iLambda;
  me->iSubPelRefine = ctx->sMbParams.iSubPelRefine;
  me->iCandidateCount = 0;
  const SEncPicture* ref = md->pRefPic;
  for (int k = 0; k < 4; ++k) me->pRefPlanes[k] = nullptr;
  if (ref != nullptr && ref->bHalfPelPlanesValid) {
    const intptr_t offset = (cache->pRefMb[0] - ref->pData[0]) + y * cache->iRefStride[0] + x;
    for (int k = 0; k < 4; ++k) me->pRefPlanes[k] = ref->pHalfPelPlanes[k] + offset;
  }
  me->uiSadCostThreshold = 0;
  // A match within 4 per sample spares the cross search (the feature search's own thresholds,
  // larger, would skip it too often and lose more than the feature search finds).
  me->uiFeatureThreshold = 4u * kBlockPixels[size];
  // The reference's feature index, when it has one, for the feature search of screen content.
  me->pFeatureStore = ref != nullptr ? ref->pFeatureStore : nullptr;
  if (me->pFeatureStore != nullptr && me->pFeatureStore->bFeatureComputed) {
    const intptr_t at = cache->pRefMb[0] - ref->pData[0];
    me->iBlockX = static_cast<int32_t>(at % cache->iRefStride[0]) + x;
    me->iBlockY = static_cast<int32_t>(at / cache->iRefStride[0]) + y;
  } else {
    me->pFeatureStore = nullptr;
  }
  // Intra block copy: blocks of the current picture obey the copy rule, and the cross step's
  // gain is counted for the size.
  me->bRefIsCurrent = ref != nullptr && ref == ctx->pCurDqLayer->pDecPic;
  me->bEnableIbc = md->pIbcCostTable != nullptr;
  me->pIbcCostEntry = md->pIbcCostTable != nullptr
                          ? md->pIbcCostTable + size + (me->bRefIsCurrent ? 7 : 0)
                          : nullptr;
  me->pIbcCost = md->pIbcCost;
  me->bSubPelSkipped = false;
  me->bDeferQuarterPel = md->bDeferQuarterPel;
  // The vector the reference coded at this macroblock, for the stored-candidate check of the
  // partitions: on screen content a window tends to keep moving as it did.
  me->sStoredCandidate = {0, 0};
  if (ref != nullptr && !me->bRefIsCurrent && ref->sMvList != nullptr &&
      ref->iPictureType == P_SLICE && md->iMbXY >= 0) {
    const SMVUnitXY v = ref->sMvList[md->iMbXY];
    me->sStoredCandidate = {static_cast<int16_t>((v.iMvX + 2) >> 2),
                            static_cast<int16_t>((v.iMvY + 2) >> 2)};
  }
}

// One neighbour's vector from the cache as a candidate when it uses the same reference.
void AddCacheCandidate(SMeBlock* me, const SMVComponentUnit* mv, int pos, int8_t ref) {
  if (mv->iRefIndexCache[pos] == ref) AddCandidate(me, mv->sMotionVectorCache[pos]);
}

// The 16x16 vectors the reference picture's macroblocks right of and below this one had, when
// the reference was coded as a P picture: where the motion of the not yet coded neighbours
// is likely to continue.
void AddCollocatedCandidates(const SDqLayer* layer, const SEncPicture* ref, const SMB* mb,
                             SMeBlock* me) {
  if (ref == nullptr || ref == layer->pDecPic || ref->sMvList == nullptr ||
      ref->iPictureType != P_SLICE || mb == nullptr) {
    return;
  }
  if (mb->iMbX + 1 < layer->iMbWidth) AddCandidate(me, ref->sMvList[mb->iMbXY + 1]);
  if (mb->iMbY + 1 < layer->iMbHeight) {
    AddCandidate(me, ref->sMvList[mb->iMbXY + layer->iMbWidth]);
  }
}

// The predictor entry of the table (the scroll vector while the picture scrolls).
void SetSearchPredictor(const SEncCtx* ctx, SMeBlock* me) {
  const auto set = reinterpret_cast<PSetMvPredictorFunc>(ctx->pFuncList->pfSetMvPredictor);
  if (set != nullptr) set(ctx->pCurDqLayer, me);
}

void CopyPredToRecon(const SLumoFuncPtrList* funcs, SMbCache* cache) {
  funcs->pfCopyBlock16x16(cache->pDecMb[0], cache->iDecStride[0], cache->pMemPredLuma, 16);
  funcs->pfCopyBlock8x8(cache->pDecMb[1], cache->iDecStride[1], cache->pMemPredChroma, 8);
  funcs->pfCopyBlock8x8(cache->pDecMb[2], cache->iDecStride[2], cache->pMemPredChroma + 64, 8);
}

// Motion compensation of one partition (luma position and size in samples).
void PredictPartition(const SLumoFuncPtrList* funcs, SMbCache* cache, SMVUnitXY mv, int32_t x,
                      int32_t y, int32_t w, int32_t h) {
  const bool whole = x == 0 && y == 0 && w == 16 && h == 16;
  if (whole && cache->pPredRef == cache->pRefMb[0] && cache->pPredRef != nullptr &&
      cache->pPredPlanes == cache->pRefPlanes[0] && cache->sPredMv.iMvX == mv.iMvX &&
      cache->sPredMv.iMvY == mv.iMvY) {
    return;  // already there
  }
  cache->pPredRef = whole ? cache->pRefMb[0] : nullptr;
  cache->pPredPlanes = cache->pRefPlanes[0];
  cache->sPredMv = mv;
  const int32_t rs = cache->iRefStride[0];
  uint8_t* const pred = cache->pMemPredLuma + y * 16 + x;
  if (cache->pRefPlanes[0] != nullptr) {
    // From the reference's half-sample planes: the same samples as the six-tap filter gives,
    // by a copy or an average of two planes.
    uint8_t* planes[4];
    for (int k = 0; k < 4; ++k) planes[k] = cache->pRefPlanes[k] + y * rs + x;
    funcs->sMcFuncs.pfPlanePredictCopy(pred, 16, planes, rs, mv.iMvX, mv.iMvY, w, h);
  } else {
    const uint8_t* ref = cache->pRefMb[0] + (y + (mv.iMvY >> 2)) * rs + x + (mv.iMvX >> 2);
    funcs->sMcFuncs.pfLumaPredict(ref, rs, pred, 16, mv.iMvX, mv.iMvY, w, h);
  }
  for (int plane = 0; plane < 2; ++plane) {
    const int32_t cs = cache->iRefStride[1 + plane];
    const uint8_t* cref =
        cache->pRefMb[1 + plane] + (y / 2 + (mv.iMvY >> 3)) * cs + x / 2 + (mv.iMvX >> 3);
    funcs->sMcFuncs.pfChromaPredict(cref, cs,
                                    cache->pMemPredChroma + 64 * plane + (y / 2) * 8 + x / 2, 8,
                                    mv.iMvX, mv.iMvY, w / 2, h / 2);
  }
}

// The stored-skip test: with a pre-decision of P_Skip, a skip cheaper than the one the
// reference had at this macroblock (with the fast decision, by 1.3 times that when the
// reference lies on a lower temporal level) needs no residual test.
bool BelowStoredSkipSad(const SEncCtx* ctx, const SMbModeDecision* md, const SMB* mb,
                        int32_t cost) {
  const SDqLayer* layer = ctx->pCurDqLayer;
  const SEncPicture* ref = layer->pRefList[0];
  if (md->uiPreDecision != MB_TYPE_SKIP || ref == nullptr || ref->iPictureType != P_SLICE ||
      ref->pMbSkipSad == nullptr) {
    return false;
  }
  int64_t threshold = ref->pMbSkipSad[mb->iMbXY];
  if (ctx->sMbParams.bPresetFastDecision && layer->uiTemporalId > ref->uiTemporalId) {
    threshold = threshold * 13 / 10;
  }
  return cost < threshold;
}

}  // namespace

uint32_t MbPreDecision(const SDqLayer* layer, const SMB* mb) {
  if (layer->pBackgroundMbFlag != nullptr && layer->pBackgroundMbFlag[mb->iMbXY] != 0) {
    return MB_TYPE_BACKGROUND;
  }
  return IsMbStatic(layer, mb) ? MB_TYPE_SKIP : 0;
}

int32_t PredictNeighbourSkipSad(const SDqLayer* layer, const SMB* mb) {
  const SEncPicture* pic = layer->pDecPic;
  if (pic == nullptr || pic->pMbSkipSad == nullptr) return 0;
  const int32_t w = layer->iMbWidth;
  const struct {
    uint8_t flag;
    int32_t offset;
  } neighbours[4] = {{MB_LEFT_AVAIL, -1},
                     {MB_TOP_AVAIL, -w},
                     {MB_TOPRIGHT_AVAIL, -w + 1},
                     {MB_TOPLEFT_AVAIL, -w - 1}};
  int32_t predicted = 0;
  for (const auto& n : neighbours) {
    if ((mb->uiNeighborAvail & n.flag) == 0) continue;
    const int32_t xy = mb->iMbXY + n.offset;
    const int32_t sad = pic->pMbSkipSad[xy];
    if (layer->sMbDataP[xy].uiMbType != MB_TYPE_SKIP || sad <= 0) continue;
    if (predicted == 0 || sad < predicted) predicted = sad;
  }
  return predicted;
}

void SetSkipMbQp(const SEncSlice* slice, SMB* mb) {
  mb->uiLumaQp = static_cast<uint8_t>(std::clamp(slice->iSliceQp, 0, 51));
  mb->uiChromaQp = kChromaQpTable[std::clamp(mb->uiLumaQp + slice->iChromaQpIndexOffset, 0, 51)];
}

namespace {

enum class SkipTest { kRejected, kAccepted, kResidualPending };

// The skip's prediction and the tests that need no transform: rejected where the skip vector
// leaves the reference's border (or a copy in the picture breaks the copy rule), accepted where
// a SAD rule takes it without the residual test, else the residual test is still due.
SkipTest PrepareSkip(SEncCtx* ctx, SMbModeDecision* md, SMB* mb, SMbCache* cache, bool accept,
                     int32_t* sad) {
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  const SDqLayer* layer = ctx->pCurDqLayer;
  SMVUnitXY mv = md->sSkipMv;
  if (md->pRefPic != nullptr && md->pRefPic == layer->pDecPic) {
    // A copy from the picture itself: from far enough up, or from far enough left in the same
    // rows, in full samples, and (its border not being filled yet) from inside the picture.
    if (mv.iMvY < 4 * md->sRanges.sSlice.iMinY) return SkipTest::kRejected;
    if (!(mv.iMvY < -60 || (mv.iMvX < -60 && mv.iMvY <= 3))) return SkipTest::kRejected;
    mv = {static_cast<int16_t>(mv.iMvX & ~3), static_cast<int16_t>(mv.iMvY & ~3)};
    const int32_t x = mb->iMbX * 16 + mv.iMvX / 4, y = mb->iMbY * 16 + mv.iMvY / 4;
    if (x < 0 || y < 0 || x > 16 * (layer->iMbWidth - 1) || y > 16 * (layer->iMbHeight - 1)) {
      return SkipTest::kRejected;
    }
    md->sSkipMv = mv;
  }
  const int32_t px = mb->iMbX * 16 + (mv.iMvX >> 2), py = mb->iMbY * 16 + (mv.iMvY >> 2);
  if (px < -29 || py < -29 || px > 16 * layer->iMbWidth + 12 || py > 16 * layer->iMbHeight + 12) {
    return SkipTest::kRejected;
  }
  PredictPartition(funcs, cache, mv, 0, 0, 16, 16);
  *sad = funcs->pfBlockSad[BLOCK_16x16](cache->pEncMb[0], cache->iEncStride[0], cache->pMemPredLuma,
                                        16) +
         funcs->pfBlockSad[BLOCK_8x8](cache->pEncMb[1], cache->iEncStride[1], cache->pMemPredChroma,
                                      8) +
         funcs->pfBlockSad[BLOCK_8x8](cache->pEncMb[2], cache->iEncStride[2],
                                      cache->pMemPredChroma + 64, 8);
  if (*sad != 0 && !accept && *sad >= md->iPredSkipSad && !BelowStoredSkipSad(ctx, md, mb, *sad)) {
    return SkipTest::kResidualPending;
  }
  return SkipTest::kAccepted;
}

// Whether the whole residual of the skip's prediction quantises (and decimates) to nothing.
bool SkipResidualIsZero(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  mb->uiCbp = 0;
  EncodeInterLumaResidual(funcs, mb, cache);
  if ((mb->uiCbp & 15) != 0) return false;
  EncodeInterChromaResidual(funcs, mb, cache);
  return mb->uiCbp == 0;
}

// The skip's luma SATD: its cost against the searched modes.
int32_t SkipSatd(const SLumoFuncPtrList* funcs, const SMbCache* cache) {
  return funcs->pfBlockSatd[BLOCK_16x16](cache->pEncMb[0], cache->iEncStride[0],
                                         cache->pMemPredLuma, 16);
}

// The macroblock passed the skip tests: its skip vector and SAD are kept for the neighbours and
// the next picture.
void MarkSkipPassed(const SEncCtx* ctx, const SMbModeDecision* md, SMB* mb, SMbCache* cache,
                    int32_t sad) {
  cache->iSkipCost = md->iCostSkip;
  mb->uiMbType = MB_TYPE_SKIP;
  SEncPicture* pic = ctx->pCurDqLayer->pDecPic;
  if (pic != nullptr && pic->sMvList != nullptr) pic->sMvList[mb->iMbXY] = md->sSkipMv;
  if (pic != nullptr && pic->pMbSkipSad != nullptr) pic->pMbSkipSad[mb->iMbXY] = sad;
}

}  // namespace

int32_t EvaluatePSkip(SEncCtx* ctx, SMbModeDecision* md, SMB* mb, SMbCache* cache, bool accept) {
  int32_t sad = 0;
  const SkipTest test = PrepareSkip(ctx, md, mb, cache, accept, &sad);
  if (test == SkipTest::kRejected) return 0;
  if (test == SkipTest::kResidualPending && !SkipResidualIsZero(ctx->pFuncList, mb, cache)) {
    return 0;
  }
  md->iCostSkip = SkipSatd(ctx->pFuncList, cache);
  MarkSkipPassed(ctx, md, mb, cache, sad);
  return 1;
}

void FinishSkipMb(SEncCtx* ctx, SEncSlice* slice, SMbModeDecision* md, SMB* mb, SMbCache* cache) {
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  if (md->iRefIndex != 0) {
    SetMbRefPointers(cache, mb, ctx->pCurDqLayer->pRefList[0]);
    md->iRefIndex = 0;
  }
  mb->uiMbType = MB_TYPE_SKIP;
  PredictPartition(funcs, cache, md->sSkipMv, 0, 0, 16, 16);
  CopyPredToRecon(funcs, cache);
  ResetMbMvCache(cache);
  UpdateMotionInfo16x16(&cache->sMvComponents, mb, 0, 0, md->sSkipMv);
  for (int q = 0; q < 4; ++q) mb->pRefIndex[q] = 0;
  mb->uiCbp = 0;
  for (int i = 0; i < 16; ++i) cache->iNonZeroCoeffCount[kCacheNnzLumaPos[i]] = 0;
  for (int i = 0; i < 8; ++i) cache->iNonZeroCoeffCount[kCacheNnzChromaPos[i]] = 0;
  for (int i = 0; i < 16; ++i) mb->iIntra4x4PredMode[i] = 2;
  cache->bMbTypeSkip = true;
  SetSkipMbQp(slice, mb);
}

int32_t SearchInter16x16(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb) {
  SMeBlock* me = &md->sMe16x16;
  InitMeBlock(ctx, md, cache, me, BLOCK_16x16, 0, 0);
  const SMVComponentUnit* mv = &cache->sMvComponents;
  PredictMotionVector(mv, 0, 4, md->iRefIndex, &me->sMvp, md->pBvRule);
  SetSearchPredictor(ctx, me);
  AddCacheCandidate(me, mv, 6, md->iRefIndex);  // left
  if (ctx->sMbParams.bPresetFastDecision) {
    AddCacheCandidate(me, mv, 1, md->iRefIndex);  // top
    AddCacheCandidate(me, mv, 0, md->iRefIndex);  // top-left
  } else {
    AddCollocatedCandidates(ctx->pCurDqLayer, md->pRefPic, mb, me);
  }
  SearchBlockMotion(ctx->pFuncList, me, &md->sSearch);
  return static_cast<int32_t>(std::min<uint32_t>(me->uiSatdCost, kSaturated));
}

int32_t SearchInter8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* /*mb*/) {
  ResetMbMvCache(cache);
  int32_t total = 0;
  for (int q = 0; q < 4; ++q) {
    SMeBlock* me = &md->sMe8x8[q];
    InitMeBlock(ctx, md, cache, me, BLOCK_8x8, (q & 1) * 8, (q >> 1) * 8);
    PredictMotionVector(&cache->sMvComponents, static_cast<int8_t>(4 * q), 2, md->iRefIndex,
                        &me->sMvp, md->pBvRule);
    SetSearchPredictor(ctx, me);
    AddCandidate(me, md->sMe16x16.sMv);
    SearchBlockMotion(ctx->pFuncList, me, &md->sSearch);
    UpdateMvCache8x8(&cache->sMvComponents, 4 * q, md->iRefIndex, me->sMv);
    md->iCostQuadrant[q] =
        AddSaturated(static_cast<int32_t>(std::min<uint32_t>(me->uiSatdCost, kSaturated)),
                     kSubMbHeaderBits * md->iLambda);
    total = AddSaturated(total, md->iCostQuadrant[q]);
  }
  return total;
}

int32_t SearchInter16x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* /*mb*/) {
  ResetMbMvCache(cache);
  int32_t total = 0;
  for (int p = 0; p < 2; ++p) {
    SMeBlock* me = &md->sMe16x8[p];
    InitMeBlock(ctx, md, cache, me, BLOCK_16x8, 0, 8 * p);
    PredictMotionVector16x8(&cache->sMvComponents, static_cast<int8_t>(8 * p), md->iRefIndex,
                            &me->sMvp, md->pBvRule);
    AddCandidate(me, md->sMe8x8[2 * p].sMv);
    AddCandidate(me, md->sMe8x8[2 * p + 1].sMv);
    AddCandidate(me, md->sMe16x16.sMv);
    SearchBlockMotion(ctx->pFuncList, me, &md->sSearch);
    UpdateMvCache16x8(&cache->sMvComponents, 8 * p, md->iRefIndex, me->sMv);
    total =
        AddSaturated(total, static_cast<int32_t>(std::min<uint32_t>(me->uiSatdCost, kSaturated)));
  }
  return total;
}

int32_t SearchInter8x16(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* /*mb*/) {
  ResetMbMvCache(cache);
  int32_t total = 0;
  for (int p = 0; p < 2; ++p) {
    SMeBlock* me = &md->sMe8x16[p];
    InitMeBlock(ctx, md, cache, me, BLOCK_8x16, 8 * p, 0);
    PredictMotionVector8x16(&cache->sMvComponents, static_cast<int8_t>(4 * p), md->iRefIndex,
                            &me->sMvp, md->pBvRule);
    AddCandidate(me, md->sMe8x8[p].sMv);
    AddCandidate(me, md->sMe8x8[p + 2].sMv);
    AddCandidate(me, md->sMe16x16.sMv);
    SearchBlockMotion(ctx->pFuncList, me, &md->sSearch);
    UpdateMvCache8x16(&cache->sMvComponents, 4 * p, md->iRefIndex, me->sMv);
    total =
        AddSaturated(total, static_cast<int32_t>(std::min<uint32_t>(me->uiSatdCost, kSaturated)));
  }
  return total;
}

namespace {

// Sub-block k of quadrant q: its position, decoding index and width in 4x4 blocks.
struct SSubBlock {
  int32_t x, y, index, width;
};
SSubBlock SubBlockOf(uint8_t sub_type, int32_t q, int32_t k) {
  const int32_t ox = (q & 1) * 8, oy = (q >> 1) * 8;
  switch (sub_type) {
    case 8:  // 4x4
      return {ox + (k & 1) * 4, oy + (k >> 1) * 4, 4 * q + k, 1};
    case 2:  // 8x4
      return {ox, oy + 4 * k, 4 * q + 2 * k, 2};
    case 4:  // 4x8
      return {ox + 4 * k, oy, 4 * q + k, 1};
    default:
      return {ox, oy, 4 * q, 2};
  }
}
int32_t SubBlockCount(uint8_t sub_type) { return sub_type == 8 ? 4 : sub_type == 1 ? 1 : 2; }
uint8_t SubBlockSize(uint8_t sub_type) {
  return sub_type == 8   ? BLOCK_4x4
         : sub_type == 2 ? BLOCK_8x4
         : sub_type == 4 ? BLOCK_4x8
                         : BLOCK_8x8;
}
SMeBlock* SubBlockMe(SMbModeDecision* md, uint8_t sub_type, int32_t q, int32_t k) {
  switch (sub_type) {
    case 8:
      return &md->SubMb().sMe4x4[q][k];
    case 2:
      return &md->SubMb().sMe8x4[q][k];
    case 4:
      return &md->SubMb().sMe4x8[q][k];
    default:
      return &md->sMe8x8[q];
  }
}
// Writes a sub-block's vector into the cache (and the macroblock when given).
void UpdateSubBlock(SMVComponentUnit* mv, SMB* mb, uint8_t sub_type, int32_t index, int8_t ref,
                    SMVUnitXY v) {
  switch (sub_type) {
    case 8:
      if (mb != nullptr)
        UpdateMotionInfo4x4(mv, mb, index, ref, v);
      else
        UpdateMvCache4x4(mv, index, ref, v);
      break;
    case 2:
      if (mb != nullptr)
        UpdateMotionInfo8x4(mv, mb, index, ref, v);
      else
        UpdateMvCache8x4(mv, index, ref, v);
      break;
    case 4:
      if (mb != nullptr)
        UpdateMotionInfo4x8(mv, mb, index, ref, v);
      else
        UpdateMvCache4x8(mv, index, ref, v);
      break;
    default:
      if (mb != nullptr)
        UpdateMotionInfo8x8(mv, mb, index, ref, v);
      else
        UpdateMvCache8x8(mv, index, ref, v);
      break;
  }
}

int32_t SearchSubBlocks(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q,
                        uint8_t sub_type) {
  int32_t total = kSubMbHeaderBits * md->iLambda * (sub_type == 8 ? 3 : 2);
  for (int32_t k = 0; k < SubBlockCount(sub_type); ++k) {
    const SSubBlock b = SubBlockOf(sub_type, q, k);
    SMeBlock* me = SubBlockMe(md, sub_type, q, k);
    InitMeBlock(ctx, md, cache, me, SubBlockSize(sub_type), b.x, b.y);
    PredictMotionVector(&cache->sMvComponents, static_cast<int8_t>(b.index),
                        static_cast<int8_t>(b.width), md->iRefIndex, &me->sMvp, md->pBvRule);
    AddCandidate(me, md->sMe8x8[q].sMv);
    SearchBlockMotion(ctx->pFuncList, me, &md->sSearch);
    UpdateSubBlock(&cache->sMvComponents, nullptr, sub_type, b.index, md->iRefIndex, me->sMv);
    total =
        AddSaturated(total, static_cast<int32_t>(std::min<uint32_t>(me->uiSatdCost, kSaturated)));
  }
  return total;
}

// Puts the chosen blocks of quadrant q back into the vector cache.
void RestoreQuadrantCache(SMbModeDecision* md, SMbCache* cache, int32_t q, uint8_t sub_type) {
  for (int32_t k = 0; k < SubBlockCount(sub_type); ++k) {
    UpdateSubBlock(&cache->sMvComponents, nullptr, sub_type, SubBlockOf(sub_type, q, k).index,
                   md->iRefIndex, SubBlockMe(md, sub_type, q, k)->sMv);
  }
}

}  // namespace

int32_t SearchInter4x4Of8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q) {
  return SearchSubBlocks(ctx, md, cache, q, 8);
}
int32_t SearchInter8x4Of8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q) {
  return SearchSubBlocks(ctx, md, cache, q, 2);
}
int32_t SearchInter4x8Of8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, int32_t q) {
  return SearchSubBlocks(ctx, md, cache, q, 4);
}

namespace {

// The sub-8x8 choice of each quadrant of an 8x8 macroblock, quadrant by quadrant in decoding
// order (the earlier ones as chosen, the later ones unknown): 4x4 when 1.1 times its cost is
// below the 8x8 cost, then 8x4 when not more expensive, then 4x8 likewise.
void DecideSub8x8(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb) {
  ResetMbMvCache(cache);
  int32_t total = 0;
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t c8 = md->iCostQuadrant[q];
    uint8_t sub = 1;
    int32_t best = c8;
    const int32_t c4 = SearchInter4x4Of8x8(ctx, md, cache, q);
    if (c4 * 1.1 < c8) {
      sub = 8;
      best = c4;
      const int32_t c84 = SearchInter8x4Of8x8(ctx, md, cache, q);
      if (c84 <= best) {
        sub = 2;
        best = c84;
      }
      const int32_t c48 = SearchInter4x8Of8x8(ctx, md, cache, q);
      if (c48 <= best) {
        sub = 4;
        best = c48;
      }
    }
    mb->uiSubMbType[q] = sub;
    RestoreQuadrantCache(md, cache, q, sub);
    total = AddSaturated(total, best);
  }
  md->iCostLuma = total;
}

void SetAllSub8x8(SMB* mb) {
  for (int q = 0; q < 4; ++q) mb->uiSubMbType[q] = 1;
}

// One split tried against 16x16 alone: it wins when not more expensive.
void TrySplit(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb, uint32_t type) {
  int32_t cost;
  if (type == MB_TYPE_16x8) {
    cost = SearchInter16x8(ctx, md, cache, mb);
  } else if (type == MB_TYPE_8x16) {
    cost = SearchInter8x16(ctx, md, cache, mb);
  } else {
    cost = SearchInter8x8(ctx, md, cache, mb);
    // Strictly cheaper, as the plain decision asks of 8x8.
    if (cost >= md->iCostLuma) return;
    md->iCost8x8 = cost;
  }
  if (cost > md->iCostLuma) return;
  mb->uiMbType = type;
  md->iCostLuma = cost;
}

// Distortion of a searched block: its final cost without the vector bits.
int32_t BlockDistortion(const SMeBlock& me) {
  const int64_t d = static_cast<int64_t>(me.uiSatdCost) - MvCost(&me, me.sMv.iMvX, me.sMv.iMvY);
  return static_cast<int32_t>(std::clamp<int64_t>(d, 0, kSaturated));
}

// Merges four 8x8 blocks into two partitions sharing their vectors (16x8 rows when row, else
// 8x16 columns): the 8x8 distortions plus the vector costs against the partitions' predictors.
void MergeQuadrants(SMbModeDecision* md, SMbCache* cache, SMB* mb, bool rows) {
  ResetMbMvCache(cache);
  int32_t total = 0;
  for (int p = 0; p < 2; ++p) {
    const int32_t qa = rows ? 2 * p : p, qb = rows ? 2 * p + 1 : p + 2;
    SMeBlock* me = rows ? &md->sMe16x8[p] : &md->sMe8x16[p];
    *me = md->sMe8x8[qa];
    me->uiBlockSize = rows ? BLOCK_16x8 : BLOCK_8x16;
    if (rows) {
      PredictMotionVector16x8(&cache->sMvComponents, static_cast<int8_t>(8 * p), md->iRefIndex,
                              &me->sMvp, md->pBvRule);
      UpdateMvCache16x8(&cache->sMvComponents, 8 * p, md->iRefIndex, me->sMv);
    } else {
      PredictMotionVector8x16(&cache->sMvComponents, static_cast<int8_t>(4 * p), md->iRefIndex,
                              &me->sMvp, md->pBvRule);
      UpdateMvCache8x16(&cache->sMvComponents, 4 * p, md->iRefIndex, me->sMv);
    }
    const int32_t cost =
        AddSaturated(AddSaturated(BlockDistortion(md->sMe8x8[qa]), BlockDistortion(md->sMe8x8[qb])),
                     MvCost(me, me->sMv.iMvX, me->sMv.iMvY));
    me->uiSatdCost = static_cast<uint32_t>(cost);
    total = AddSaturated(total, cost);
  }
  mb->uiMbType = rows ? MB_TYPE_16x8 : MB_TYPE_8x16;
  md->iCostLuma = total;
}

}  // namespace

void DecidePartitions(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb) {
  int32_t c8 = SearchInter8x8(ctx, md, cache, mb);
  if (ctx->sMbParams.bPresetFastDecision) c8 = static_cast<int32_t>(c8 * 1.01);
  if (c8 >= md->iCost16x16) return;
  md->iCost8x8 = c8;
  mb->uiMbType = MB_TYPE_8x8;
  md->iCostLuma = c8;
  const int32_t c168 = SearchInter16x8(ctx, md, cache, mb);
  if (c168 <= md->iCostLuma) {
    mb->uiMbType = MB_TYPE_16x8;
    md->iCostLuma = c168;
  }
  const int32_t c816 = SearchInter8x16(ctx, md, cache, mb);
  if (c816 <= md->iCostLuma) {
    mb->uiMbType = MB_TYPE_8x16;
    md->iCostLuma = c816;
  }
  SetAllSub8x8(mb);
  if (!ctx->sMbParams.bEnableSub8x8 || mb->uiMbType != MB_TYPE_8x8) return;
  DecideSub8x8(ctx, md, cache, mb);
}

void DecidePartitionsWithHint(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb,
                              uint8_t hint) {
  switch (hint & 15) {
    case 3:
    case 12:  // the rows move together
      TrySplit(ctx, md, cache, mb, MB_TYPE_16x8);
      break;
    case 5:
    case 10:  // the columns move together
      TrySplit(ctx, md, cache, mb, MB_TYPE_8x16);
      break;
    case 6:
    case 9:  // the diagonals move together: only a four-way split can follow
      TrySplit(ctx, md, cache, mb, MB_TYPE_8x8);
      break;
    case 15:  // all four together
      break;
    default:
      DecidePartitions(ctx, md, cache, mb);
      return;
  }
  SetAllSub8x8(mb);
  if (ctx->sMbParams.bEnableSub8x8 && mb->uiMbType == MB_TYPE_8x8) {
    DecideSub8x8(ctx, md, cache, mb);
  }
}

int32_t DecideP8x8Screen(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb,
                         int32_t best) {
  const SDqLayer* layer = ctx->pCurDqLayer;
  if (IsMbStatic(layer, mb)) {
    if (layer->pRefPic != layer->pDecPic || !layer->bEnableIBC) return 0;
  }
  const int32_t c8 = SearchInter8x8(ctx, md, cache, mb);
  if (c8 >= best) return 0;
  md->iCost8x8 = c8;
  mb->uiMbType = MB_TYPE_8x8;
  md->iCostLuma = c8;
  SetAllSub8x8(mb);
  if (ctx->sMbParams.bEnableSub8x8) DecideSub8x8(ctx, md, cache, mb);
  for (int q = 0; q < 4; ++q) {
    if (mb->uiSubMbType[q] != 1) return 0;
  }
  const SMVUnitXY* v[4] = {&md->sMe8x8[0].sMv, &md->sMe8x8[1].sMv, &md->sMe8x8[2].sMv,
                           &md->sMe8x8[3].sMv};
  if (SameMv(*v[0], *v[1]) && SameMv(*v[2], *v[3]) && !SameMv(*v[0], *v[2])) {
    MergeQuadrants(md, cache, mb, true);
  } else if (SameMv(*v[0], *v[2]) && SameMv(*v[1], *v[3]) && !SameMv(*v[0], *v[1])) {
    MergeQuadrants(md, cache, mb, false);
  }
  return mb->uiMbType != MB_TYPE_8x8 ? 1 : 0;
}

bool IsMbStatic(const SDqLayer* layer, const SMB* mb) {
  if (layer->pStaticBlockIdc == nullptr) return false;
  const uint8_t* idc = layer->pStaticBlockIdc + 4 * mb->iMbXY;
  return idc[0] == 1 && idc[1] == 1 && idc[2] == 1 && idc[3] == 1;
}

void RefineInterMb(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb) {
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  SMVComponentUnit* mv = &cache->sMvComponents;
  const int8_t ref = md->iRefIndex;
  auto refine = [&](SMeBlock* me) { RefineBlockMotion(funcs, me, &md->sSearch); };
  ResetMbMvCache(cache);
  switch (mb->uiMbType) {
    case MB_TYPE_16x8:
      for (int p = 0; p < 2; ++p) {
        SMeBlock* me = &md->sMe16x8[p];
        PredictMotionVector16x8(mv, static_cast<int8_t>(8 * p), ref, &me->sMvp, md->pBvRule);
        refine(me);
        UpdateMvCache16x8(mv, 8 * p, ref, me->sMv);
      }
      break;
    case MB_TYPE_8x16:
      for (int p = 0; p < 2; ++p) {
        SMeBlock* me = &md->sMe8x16[p];
        PredictMotionVector8x16(mv, static_cast<int8_t>(4 * p), ref, &me->sMvp, md->pBvRule);
        refine(me);
        UpdateMvCache8x16(mv, 4 * p, ref, me->sMv);
      }
      break;
    case MB_TYPE_8x8:
      for (int q = 0; q < 4; ++q) {
        const uint8_t sub = mb->uiSubMbType[q];
        for (int32_t k = 0; k < SubBlockCount(sub); ++k) {
          const SSubBlock b = SubBlockOf(sub, q, k);
          SMeBlock* me = SubBlockMe(md, sub, q, k);
          PredictMotionVector(mv, static_cast<int8_t>(b.index), static_cast<int8_t>(b.width), ref,
                              &me->sMvp, md->pBvRule);
          refine(me);
          UpdateSubBlock(mv, nullptr, sub, b.index, ref, me->sMv);
        }
      }
      break;
    default:
      PredictMotionVector(mv, 0, 4, ref, &md->sMe16x16.sMvp, md->pBvRule);
      refine(&md->sMe16x16);
      break;
  }
}

void StoreInterMotion(SMbModeDecision* md, SMbCache* cache, SMB* mb) {
  SMVComponentUnit* mv = &cache->sMvComponents;
  const int8_t ref = md->iRefIndex;
  ResetMbMvCache(cache);
  switch (mb->uiMbType) {
    case MB_TYPE_16x8:
      for (int p = 0; p < 2; ++p) {
        PredictMotionVector16x8(mv, static_cast<int8_t>(8 * p), ref, &cache->sMbMvp[p],
                                md->pBvRule);
        UpdateMotionInfo16x8(mv, mb, 8 * p, ref, md->sMe16x8[p].sMv);
      }
      break;
    case MB_TYPE_8x16:
      for (int p = 0; p < 2; ++p) {
        PredictMotionVector8x16(mv, static_cast<int8_t>(4 * p), ref, &cache->sMbMvp[p],
                                md->pBvRule);
        UpdateMotionInfo8x16(mv, mb, 4 * p, ref, md->sMe8x16[p].sMv);
      }
      break;
    case MB_TYPE_8x8:
      for (int q = 0; q < 4; ++q) {
        const uint8_t sub = mb->uiSubMbType[q];
        for (int32_t k = 0; k < SubBlockCount(sub); ++k) {
          const SSubBlock b = SubBlockOf(sub, q, k);
          PredictMotionVector(mv, static_cast<int8_t>(b.index), static_cast<int8_t>(b.width), ref,
                              &cache->sMbMvp[kDecodingOrderRaster[b.index]], md->pBvRule);
          UpdateSubBlock(mv, mb, sub, b.index, ref, SubBlockMe(md, sub, q, k)->sMv);
        }
      }
      break;
    default:
      PredictMotionVector(mv, 0, 4, ref, &cache->sMbMvp[0], md->pBvRule);
      UpdateMotionInfo16x16(mv, mb, 0, ref, md->sMe16x16.sMv);
      break;
  }
  for (int q = 0; q < 4; ++q) mb->pRefIndex[q] = ref;
}

void PredictInterMb(SEncCtx* ctx, SMbCache* cache, SMB* mb) {
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  switch (mb->uiMbType) {
    case MB_TYPE_16x8:
      PredictPartition(funcs, cache, mb->sMv[0], 0, 0, 16, 8);
      PredictPartition(funcs, cache, mb->sMv[8], 0, 8, 16, 8);
      break;
    case MB_TYPE_8x16:
      PredictPartition(funcs, cache, mb->sMv[0], 0, 0, 8, 16);
      PredictPartition(funcs, cache, mb->sMv[2], 8, 0, 8, 16);
      break;
    case MB_TYPE_8x8:
      for (int q = 0; q < 4; ++q) {
        const uint8_t sub = mb->uiSubMbType[q];
        const int32_t w = sub == 8 || sub == 4 ? 4 : 8, h = sub == 8 || sub == 2 ? 4 : 8;
        for (int32_t k = 0; k < SubBlockCount(sub); ++k) {
          const SSubBlock b = SubBlockOf(sub, q, k);
          PredictPartition(funcs, cache, mb->sMv[kDecodingOrderRaster[b.index]], b.x, b.y, w, h);
        }
      }
      break;
    default:
      PredictPartition(funcs, cache, mb->sMv[0], 0, 0, 16, 16);
      break;
  }
}

void EncodeInterMb(SEncCtx* ctx, SMbCache* cache, SMB* mb) {
  mb->uiCbp = 0;
  EncodeInterLumaResidual(ctx->pFuncList, mb, cache);
  EncodeInterChromaResidual(ctx->pFuncList, mb, cache);
}

namespace {

// Motion, prediction and residual of the chosen inter mode; a zero-residual 16x16 at the skip
// vector becomes P_Skip.
void FinishInterMb(SEncCtx* ctx, SEncSlice* slice, SMbModeDecision* md, SMB* mb, SMbCache* cache) {
  if (md->bDeferQuarterPel) RefineInterMb(ctx, md, cache, mb);
  StoreInterMotion(md, cache, mb);
  PredictInterMb(ctx, cache, mb);
  mb->bTransform8x8Flag =
      ChooseInterTransform8x8(ctx->pFuncList, slice->bTransform8x8ModeFlag, mb, cache);
  EncodeInterMb(ctx, cache, mb);
  for (int i = 0; i < 16; ++i) mb->iIntra4x4PredMode[i] = 2;
  if (mb->uiMbType == MB_TYPE_16x16 && md->iRefIndex == 0 && mb->uiCbp == 0 &&
      SameMv(mb->sMv[0], md->sSkipMv)) {
    mb->uiMbType = MB_TYPE_SKIP;
    cache->bMbTypeSkip = true;
    SetSkipMbQp(slice, mb);
  }
}

// The partition decision of the content: the screen form for screen content, the hinted form
// when the picture analysis gave hints, else the plain one.
void RunPartitionDecision(SEncCtx* ctx, SMbModeDecision* md, SMbCache* cache, SMB* mb) {
  const SDqLayer* layer = ctx->pCurDqLayer;
  if (ctx->sMbParams.bScreenContent) {
    DecideP8x8Screen(ctx, md, cache, mb, md->iCostLuma);
  } else if (layer->pMbPartitionHint != nullptr) {
    DecidePartitionsWithHint(ctx, md, cache, mb, layer->pMbPartitionHint[mb->iMbXY]);
  } else {
    DecidePartitions(ctx, md, cache, mb);
  }
}

// The forced skip at the top QP: the switch on, the QP range reaching 51, the macroblock above
// QP 50 and its best cost at least half its 8x8 cost.
// A bitrate that even QP 51 overspends: the P_Skip is taken while it costs at most the inter
// cost raised by the share the missing QP steps stand for (up to twice it at 12 steps), before a
// residual or intra macroblock spends bits the picture does not have. Coding the picture with
// fewer details beats skipping it whole.
bool StarvedSkip(SEncCtx* ctx, SMbModeDecision* md, SMB* mb, SMbCache* cache, int32_t inter_cost) {
  const int32_t beyond = ctx->sMbParams.iQpBeyondMax;
  SDqLayer* layer = ctx->pCurDqLayer;
  SEncPicture* ref0 = layer->pRefList[0];
  if (beyond <= 0 || mb->uiLumaQp < 51 || inter_cost >= kSaturated || ref0 == nullptr) {
    return false;
  }
  SEncPicture* pic = layer->pDecPic;
  const bool has_mv = pic != nullptr && pic->sMvList != nullptr;
  const bool has_sad = pic != nullptr && pic->pMbSkipSad != nullptr;
  const SMVUnitXY kept_mv = has_mv ? pic->sMvList[mb->iMbXY] : SMVUnitXY{0, 0};
  const int32_t kept_sad = has_sad ? pic->pMbSkipSad[mb->iMbXY] : 0;
  const SEncPicture* const searched_pic = md->pRefPic;
  const int8_t searched_ref = md->iRefIndex;
  SetMbRefPointers(cache, mb, ref0);
  md->pRefPic = ref0;
  md->iRefIndex = 0;
  if (EvaluatePSkip(ctx, md, mb, cache, true) &&
      static_cast<int64_t>(md->iCostSkip) * 12 <=
          static_cast<int64_t>(inter_cost) * (12 + beyond)) {
    return true;
  }
  if (has_mv) pic->sMvList[mb->iMbXY] = kept_mv;
  if (has_sad) pic->pMbSkipSad[mb->iMbXY] = kept_sad;
  md->pRefPic = searched_pic;
  md->iRefIndex = searched_ref;
  return false;
}

bool ForcedSkip(const SEncCtx* ctx, const SEncSlice* slice, const SMbModeDecision* md,
                const SMB* mb, int32_t best) {
  const SMbCodingParams& p = ctx->sMbParams;
  return p.bForceSkipAtMaxQp && p.iMaxQp >= 51 && md->iCost8x8 != kSaturated &&
         best >= md->iCost8x8 / 2 && mb->uiLumaQp > 50 && slice->eSliceType != I_SLICE;
}

}  // namespace

void CodeMbAt16x16(SEncCtx* ctx, SEncSlice* slice, SMbModeDecision* md, SMB* mb, SMbCache* cache,
                   SMVUnitXY mv) {
  if (md->iRefIndex != 0) {
    SetMbRefPointers(cache, mb, ctx->pCurDqLayer->pRefList[0]);
    md->iRefIndex = 0;
  }
  mb->uiMbType = MB_TYPE_16x16;
  md->sMe16x16.sMv = mv;
  FinishInterMb(ctx, slice, md, mb, cache);
}

namespace {

// Codes the macroblock as intra 16x16 when that costs less than below (always when below is
// unset); 1 when it did.
int32_t TakeIntra16x16(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t lambda,
                       std::optional<int32_t> below) {
  const int32_t cost = DecideIntra16x16(ctx->pFuncList, mb, cache, lambda);
  if (below && cost >= *below) return 0;
  FinishIntra16x16Mb(ctx->pFuncList, mb, cache, lambda);
  for (int i = 0; i < 16; ++i) mb->sMv[i] = {0, 0};
  for (int q = 0; q < 4; ++q) mb->pRefIndex[q] = -1;
  return 1;
}

// DecidePMb, or with intra_base the decision over an intra macroblock of the layer below.
int32_t DecidePMbWith(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache, int32_t lambda,
                      std::optional<EBaseMbIntra> intra_base) {
  SDqLayer* layer = ctx->pCurDqLayer;
  SMbModeDecision md;
  md.iLambda = lambda;
  md.iMbXY = mb->iMbXY;
  SetMbInterCache(ctx, cache, mb, slice, &md.sRanges);
  md.sSearch.sWindow = md.sRanges.sPicture;
  md.sSearch.sCurrentWindow = md.sRanges.sSlice;
  md.pIbcCost = &slice->iIbcCost;
  const bool copy_in_picture = slice->bSliceIbc && slice->eSliceType == I_SLICE;
  if (slice->bSliceIbc) {
    md.pIbcCostTable = slice->iIbcCostTable;
    for (int32_t& c : slice->iIbcCostTable) c = 0;
    // Copies from the picture itself stay inside it: its border is filled after the picture.
    md.sBvRule = {layer->pDecPic, layer->pDecPic, false, 0, {}};
    SMvRange& w = md.sSearch.sCurrentWindow;
    w.iMinX = static_cast<int16_t>(std::max<int32_t>(w.iMinX, -16 * mb->iMbX));
    w.iMinY = static_cast<int16_t>(std::max<int32_t>(w.iMinY, -16 * mb->iMbY));
    w.iMaxX =
        static_cast<int16_t>(std::min<int32_t>(w.iMaxX, 16 * (layer->iMbWidth - 1 - mb->iMbX) + 1));
    w.iMaxY = static_cast<int16_t>(std::min<int32_t>(w.iMaxY, 1));  // maxima are exclusive
  }
  if (copy_in_picture) {
    // The picture copies from itself: its only reference, searched inside the picture (the
    // border is filled after the picture), and the skip copies from the block vector's
    // prediction, in full samples.
    md.pRefPic = layer->pDecPic;
    md.pBvRule = &md.sBvRule;
    PredictMotionVector(&cache->sMvComponents, 0, 4, 0, &md.sSkipMv, md.pBvRule);
  } else {
    PredictSkipMotionVector(&cache->sMvComponents, &md.sSkipMv);
  }
  mb->bTransform8x8Allowed = false;
  mb->bTransform8x8Flag = false;
  if (layer->pDecPic != nullptr && layer->pDecPic->sMvList != nullptr) {
    layer->pDecPic->sMvList[mb->iMbXY] = {0, 0};
  }
  // Only a macroblock that passes the P_Skip SAD test keeps a skip SAD.
  if (layer->pDecPic != nullptr && layer->pDecPic->pMbSkipSad != nullptr) {
    layer->pDecPic->pMbSkipSad[mb->iMbXY] = 0;
  }

  // Neighbours that are available and P_Skip.
  const SMB* base = layer->sMbDataP;
  const int32_t w = layer->iMbWidth;
  const uint8_t avail = mb->uiNeighborAvail;
  auto skipped = [&](uint8_t flag, int32_t offset) {
    return (avail & flag) != 0 && base[mb->iMbXY + offset].uiMbType == MB_TYPE_SKIP;
  };
  const bool l = skipped(MB_LEFT_AVAIL, -1), t = skipped(MB_TOP_AVAIL, -w),
             tr = skipped(MB_TOPRIGHT_AVAIL, -w + 1), tl = skipped(MB_TOPLEFT_AVAIL, -w - 1);
  const bool all_skip = l && t && tr && tl;
  const bool try_anyway = l || t || tr || tl || (ctx->sMbParams.bPresetFastDecision && avail != 15);

  // The early helpers: background, then (without intra block copy) static screen content.
  const SLumoFuncPtrList* funcs = ctx->pFuncList;
  const auto background = reinterpret_cast<PEarlyDecisionFunc>(funcs->pfInterMdBackgroundDecision);
  if (background != nullptr && background(ctx, slice, mb, cache, &md)) return 1;
  const auto scd = reinterpret_cast<PEarlyDecisionFunc>(funcs->pfScdPskipDecision);
  // Over an intra base macroblock only the background may settle the macroblock early.
  if (!intra_base && !layer->bEnableIBC && scd != nullptr && scd(ctx, slice, mb, cache, &md)) {
    return 1;
  }

  md.bDeferQuarterPel = ctx->sMbParams.bDeferQuarterPel;
  int32_t best16 = kSaturated;
  int8_t best_ref = 0;
  SMeBlock best_me;
  bool searched = false;
  const int32_t refs =
      copy_in_picture ? 1 : std::max(1, std::min(layer->iRefCount, slice->iNumRefIdxActive));
  // The first reference's 16x16 search already made (its cost in best16).
  bool ref0_searched = false;
  // P_Skip is tried next to a skipped neighbour, or where the analysis expects a skip.
  md.uiPreDecision = MbPreDecision(layer, mb);
  const SEncPicture* ref0 = layer->pRefList[0];
  const bool expected =
      ref0 != nullptr && ref0->iPictureType == P_SLICE &&
      (md.uiPreDecision == MB_TYPE_BACKGROUND || md.uiPreDecision == MB_TYPE_SKIP);
  if (try_anyway || layer->bSCCOpt || expected) {
    md.iPredSkipSad = PredictNeighbourSkipSad(layer, mb);
    // The fast preset keeps a skip only when a 16x16 search on the first reference does not
    // beat it by more than 0.2 %. A skip whose SATD is below kSkipKeptLambdas lambdas is kept
    // without the search: a search hardly ever beats it (the vector's bits alone take much of
    // that), and the search is the larger part of a skipped macroblock's time. Otherwise the
    // search comes before the skip's residual test: where it wins the test is not needed, and
    // where the test fails its result is the first reference's search of the inter decision.
    const bool confirm = !intra_base && !all_skip && ctx->sMbParams.bPresetFastDecision &&
                         layer->pRefList[0] != nullptr && !copy_in_picture;
    auto needs_search = [&] {
      return confirm && md.iCostSkip >= static_cast<int64_t>(kSkipKeptLambdas) * lambda;
    };
    // With more references a failed test leads to the search of all of them, a passed one that
    // the search beats to the first alone: the test is needed to tell.
    const bool search_first = confirm && refs == 1;
    int32_t confirm_cost = kSaturated;
    auto search_first_ref = [&] {
      SetMbRefPointers(cache, mb, layer->pRefList[0]);
      md.iRefIndex = 0;
      md.pRefPic = layer->pRefList[0];
      confirm_cost = SearchInter16x16(ctx, &md, cache, mb);
      return md.iCostSkip > static_cast<int64_t>(confirm_cost) * 1.002;
    };
    int32_t skip_sad = 0;
    const SkipTest test = PrepareSkip(ctx, &md, mb, cache, false, &skip_sad);
    bool passed = test == SkipTest::kAccepted;
    bool beaten = false;
    bool satd_known = false;
    if (test == SkipTest::kResidualPending) {
      if (search_first) {
        md.iCostSkip = SkipSatd(funcs, cache);
        satd_known = true;
        if (needs_search()) {
          beaten = search_first_ref();
          ref0_searched = true;
        }
      }
      passed = !beaten && SkipResidualIsZero(funcs, mb, cache);
    }
    if (passed) {
      if (!satd_known) md.iCostSkip = SkipSatd(funcs, cache);
      MarkSkipPassed(ctx, &md, mb, cache, skip_sad);
      if (needs_search() && !ref0_searched) beaten = search_first_ref();
    }
    if (beaten) searched = true;
    if (beaten || (ref0_searched && !passed)) {
      best16 = confirm_cost;
      best_me = md.sMe16x16;
    }
    if (passed) {
      const bool skip_chosen = !beaten;
      if (skip_chosen && intra_base) {
        // Next to a skipped neighbour the skip stands; else the layer's own intra 16x16 takes
        // an intra base's place when it is strictly cheaper.
        const bool skip_neighbour = l || t || tr || tl;
        if (*intra_base == EBaseMbIntra::kIntra && !skip_neighbour &&
            TakeIntra16x16(ctx, mb, cache, lambda, md.iCostSkip)) {
          return 0;
        }
        FinishSkipMb(ctx, slice, &md, mb, cache);
        return 1;
      }
      if (skip_chosen) {
        int32_t best = md.iCostSkip;
        // Under kIntraOverSkipLambdas an intra macroblock beats the skip's SATD only with a
        // residual the skip does not spend: such intra macroblocks cost more bits than they save.
        if (!all_skip && md.iCostSkip >= static_cast<int64_t>(kIntraOverSkipLambdas) * lambda &&
            TryIntraInPMb(ctx, slice, mb, cache, lambda, &best)) {
          for (int i = 0; i < 16; ++i) mb->sMv[i] = {0, 0};
          for (int q = 0; q < 4; ++q) mb->pRefIndex[q] = -1;
          return 0;
        }
        FinishSkipMb(ctx, slice, &md, mb, cache);
        return 1;
      }
    }
  }

  // Where the layer below found nothing to predict from, the layer codes intra as well: its
  // own intra 16x16, without a motion search.
  if (intra_base) {
    TakeIntra16x16(ctx, mb, cache, lambda, std::nullopt);
    return 0;
  }

  // 16x16 over the references; the first keeps ties.
  SEncPicture* const* list = copy_in_picture ? &layer->pDecPic : layer->pRefList;
  for (int32_t r = ref0_searched ? 1 : 0; r < refs && !searched; ++r) {
    if (list[r] == nullptr) continue;
    SetMbRefPointers(cache, mb, list[r]);
    md.iRefIndex = static_cast<int8_t>(r);
    md.pRefPic = list[r];
    const int32_t cost = SearchInter16x16(ctx, &md, cache, mb);
    if (cost < best16) {
      best16 = cost;
      best_ref = static_cast<int8_t>(r);
      best_me = md.sMe16x16;
    }
  }
  // Intra block copy in a P slice: the picture itself after the list's references (reference
  // index refs), while the slice reaches above the macroblock.
  SEncPicture* copied_from = nullptr;
  if (!copy_in_picture && !searched && slice->bSliceIbc && slice->bScreenToolsOn &&
      md.sRanges.bSliceRangeValid && md.sRanges.sSlice.iMinY < 0 && layer->pDecPic != nullptr) {
    SetMbRefPointers(cache, mb, layer->pDecPic);
    md.iRefIndex = static_cast<int8_t>(refs);
    md.pRefPic = layer->pDecPic;
    md.pBvRule = &md.sBvRule;
    const int32_t cost = SearchInter16x16(ctx, &md, cache, mb);
    md.pBvRule = nullptr;
    if (cost < best16) {
      best16 = cost;
      best_ref = static_cast<int8_t>(refs);
      best_me = md.sMe16x16;
      copied_from = layer->pDecPic;
    }
  }
  if (best16 < kSaturated)
    slice->iMotionCost += MvCost(&best_me, best_me.sMv.iMvX, best_me.sMv.iMvY);
  if (copied_from == nullptr && !copy_in_picture && StarvedSkip(ctx, &md, mb, cache, best16)) {
    FinishSkipMb(ctx, slice, &md, mb, cache);
    return 1;
  }
  md.iRefIndex = best_ref;
  SEncPicture* best_pic = copied_from != nullptr ? copied_from : list[best_ref];
  md.pRefPic = best_pic;
  if (copied_from != nullptr) md.pBvRule = &md.sBvRule;
  md.sMe16x16 = best_me;
  // Written only when it changes: other slices of the picture may be reading it (the picture
  // itself never goes there: its slices choose it macroblock by macroblock).
  if (copied_from == nullptr && layer->pRefPic != best_pic) layer->pRefPic = best_pic;
  SetMbRefPointers(cache, mb, best_pic);
  md.iCost16x16 = md.iCostLuma = AddSaturated(best16, refs > 1 ? 2 * lambda : 0);
  mb->uiMbType = MB_TYPE_16x16;

  // Intra against inter: around the partition decision when it runs, else after 16x16.
  int32_t best = md.iCostLuma;
  bool intra = false;
  if (ctx->sMbParams.bEnable8x8Search && md.pRefPic != layer->pDecPic) {
    int32_t cost16 = kSaturated;
    intra = TryIntraInPMbBelowInter(ctx, slice, mb, cache, lambda, &best, &cost16) != 0;
    if (!intra) {
      RunPartitionDecision(ctx, &md, cache, mb);
      best = md.iCostLuma;
      if (ForcedSkip(ctx, slice, &md, mb, best)) {
        FinishSkipMb(ctx, slice, &md, mb, cache);
        return 1;
      }
      intra = TryIntraInPMbWithCost(ctx, slice, mb, cache, lambda, &best, cost16) != 0;
    }
  } else {
    intra = TryIntraInPMb(ctx, slice, mb, cache, lambda, &best) != 0;
  }
  if (intra) {
    for (int i = 0; i < 16; ++i) mb->sMv[i] = {0, 0};
    for (int q = 0; q < 4; ++q) mb->pRefIndex[q] = -1;
    return 0;
  }
  FinishInterMb(ctx, slice, &md, mb, cache);
  // The coded vector (not the 16x16 search's, which an intra or split macroblock did not use)
  // is what the next picture's searches take as a candidate; a copy within the picture is no
  // motion.
  if (layer->pDecPic != nullptr && layer->pDecPic->sMvList != nullptr && copied_from == nullptr) {
    layer->pDecPic->sMvList[mb->iMbXY] = mb->sMv[0];
  }
  return 0;
}

}  // namespace

int32_t DecidePMb(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache, int32_t lambda) {
  return DecidePMbWith(ctx, slice, mb, cache, lambda, std::nullopt);
}

int32_t DecidePMbOverIntraBase(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                               int32_t lambda, EBaseMbIntra base) {
  return DecidePMbWith(ctx, slice, mb, cache, lambda, base);
}

}  // namespace lumo
