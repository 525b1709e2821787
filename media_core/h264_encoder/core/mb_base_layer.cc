#include "media_core/h264_encoder/core/mb_base_layer.h"

#include <array>
#include <cmath>

#include "media_core/h264_encoder/common/mv_pred.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
#include "media_core/h264_encoder/core/mb_cache_setup.h"
#include "media_core/h264_encoder/core/mb_inter.h"
#include "media_core/h264_encoder/core/mb_residual.h"

namespace lumo {
namespace {

inline bool SameMv(SMVUnitXY a, SMVUnitXY b) { return a.iMvX == b.iMvX && a.iMvY == b.iMvY; }

// Whether the 16x16 prediction at mv (quarter samples) reads only what the reference's border
// holds: the full-sample part inside the window the searches keep to.
bool InsideWindow(const SMvRange& window, SMVUnitXY mv) {
  const int32_t x = mv.iMvX >> 2, y = mv.iMvY >> 2;
  return x >= window.iMinX && x < window.iMaxX && y >= window.iMinY && y < window.iMaxY;
}

// Sum of squared differences of a w x h block.
int64_t BlockSsd(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, int32_t w, int32_t h) {
  int64_t sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t d = a[y * sa + x] - b[y * sb + x];
      sum += d * d;
    }
  }
  return sum;
}

// The weight of a bit against squared error by QP: 0.85 x 2^((QP - 12) / 3).
const std::array<double, 52> kSsdLambda = [] {
  std::array<double, 52> t{};
  for (int32_t qp = 0; qp < 52; ++qp) t[qp] = 0.85 * std::pow(2.0, (qp - 12) / 3.0);
  return t;
}();

// The coded macroblock's cost: its reconstruction's squared error and, at that weight, the
// bits its syntax takes (written and taken back). -1 when it does not fit the slice buffer.
int64_t MeasuredCost(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache) {
  StoreMbNonZeroCounts(mb, cache);
  SWriterState state;
  SaveWriterStateCavlc(&state, slice, slice->iMbSkipRun);
  const int32_t before = GetBitsWrittenCavlc(slice);
  const int32_t written = WriteMbCavlc(ctx, slice, mb);
  const int32_t bits = GetBitsWrittenCavlc(slice) - before;
  slice->iMbSkipRun = RestoreWriterStateCavlc(&state, slice);
  if (written != ENC_RETURN_SUCCESS) return -1;
  int64_t ssd = BlockSsd(cache->pEncMb[0], cache->iEncStride[0], cache->pDecMb[0],
                         cache->iDecStride[0], 16, 16);
  for (int32_t plane = 1; plane < 3; ++plane) {
    ssd += BlockSsd(cache->pEncMb[plane], cache->iEncStride[plane], cache->pDecMb[plane],
                    cache->iDecStride[plane], 8, 8);
  }
  return ssd + static_cast<int64_t>(kSsdLambda[mb->uiLumaQp] * bits);
}

// Codes the macroblock with the inferred motion (a P_Skip when nothing is left to code at the
// skip vector): its measured cost, -1 when it does not fit.
int64_t CodeWithBaseMotion(SEncCtx* ctx, SEncSlice* slice, SMbModeDecision* md, SMB* mb,
                           SMbCache* cache, SMVUnitXY mv) {
  md->iRefIndex = 0;
  md->pRefPic = ctx->pCurDqLayer->pRefList[0];
  PredictSkipMotionVector(&cache->sMvComponents, &md->sSkipMv);
  CodeMbAt16x16(ctx, slice, md, mb, cache, mv);
  mb->bBaseModeFlag = mb->uiMbType != MB_TYPE_SKIP;
  return MeasuredCost(ctx, slice, mb, cache);
}

}  // namespace

const SMB* CollocatedBaseMb(const SDqLayer& layer, const SMB& mb) {
  const SDqLayer* base = layer.pRefLayer;
  if (base == nullptr || base->sMbDataP == nullptr || layer.iMbWidth != 2 * base->iMbWidth ||
      layer.iMbHeight != 2 * base->iMbHeight) {
    return nullptr;
  }
  return &base->sMbDataP[(mb.iMbX / 2) + base->iMbWidth * (mb.iMbY / 2)];
}

bool InferBaseLayerMotion(const SDqLayer& layer, const SMB& mb, SMVUnitXY* mv) {
  const SMB* collocated = CollocatedBaseMb(layer, mb);
  if (collocated == nullptr) return false;
  const SMB& b = *collocated;
  if ((b.uiMbType & (MB_TYPE_INTER_MASK | MB_TYPE_SKIP)) == 0 || b.sMv == nullptr ||
      b.pRefIndex == nullptr) {
    return false;
  }
  for (int32_t q = 0; q < 4; ++q) {
    if (b.pRefIndex[q] != 0) return false;
  }
  for (int32_t i = 1; i < 16; ++i) {
    if (!SameMv(b.sMv[i], b.sMv[0])) return false;
  }
  // Twice the size exactly: the scaled vector is the base vector doubled, rounding aside.
  *mv = {static_cast<int16_t>(2 * b.sMv[0].iMvX), static_cast<int16_t>(2 * b.sMv[0].iMvY)};
  return true;
}

int32_t DecideMbWithBaseLayer(SEncCtx* ctx, SEncSlice* slice, SMB* mb, SMbCache* cache,
                              int32_t lambda) {
  mb->bBaseModeFlag = false;
  const SMB* collocated = CollocatedBaseMb(*ctx->pCurDqLayer, *mb);
  if (collocated != nullptr && (collocated->uiMbType & MB_TYPE_INTRA_MASK) != 0) {
    return DecidePMbOverIntraBase(ctx, slice, mb, cache, lambda, EBaseMbIntra::kIntra);
  }
  if (collocated != nullptr && (collocated->uiMbType & MB_TYPE_INTRA_BC) != 0) {
    return DecidePMbOverIntraBase(ctx, slice, mb, cache, lambda, EBaseMbIntra::kIntraCopy);
  }
  SMVUnitXY base_mv{0, 0};
  if (!InferBaseLayerMotion(*ctx->pCurDqLayer, *mb, &base_mv)) {
    return DecidePMb(ctx, slice, mb, cache, lambda);
  }
  SMbModeDecision md;
  md.iLambda = lambda;
  md.iMbXY = mb->iMbXY;
  SetMbInterCache(ctx, cache, mb, slice, &md.sRanges);
  if (!InsideWindow(md.sRanges.sPicture, base_mv)) return DecidePMb(ctx, slice, mb, cache, lambda);
  // The base motion first, measured as coded and written; then the ordinary decision, which
  // overwrites it, measured the same way; the base motion again when it was the cheaper.
  const uint8_t qp = mb->uiLumaQp, chroma_qp = mb->uiChromaQp;
  const int64_t base_cost = CodeWithBaseMotion(ctx, slice, &md, mb, cache, base_mv);
  mb->bBaseModeFlag = false;
  mb->uiLumaQp = qp;
  mb->uiChromaQp = chroma_qp;
  const int32_t skipped = DecidePMb(ctx, slice, mb, cache, lambda);
  if (base_cost < 0) return skipped;
  if (mb->uiMbType == MB_TYPE_16x16 && mb->pRefIndex[0] == 0 && SameMv(mb->sMv[0], base_mv)) {
    mb->bBaseModeFlag = true;  // the decision's own motion: its bits are saved for nothing
    return 0;
  }
  const int64_t own_cost = MeasuredCost(ctx, slice, mb, cache);
  if (own_cost >= 0 && own_cost <= base_cost) return skipped;
  mb->uiLumaQp = qp;
  mb->uiChromaQp = chroma_qp;
  SetMbInterCache(ctx, cache, mb, slice, &md.sRanges);
  CodeWithBaseMotion(ctx, slice, &md, mb, cache, base_mv);
  return mb->uiMbType == MB_TYPE_SKIP ? 1 : 0;
}

}  // namespace lumo
