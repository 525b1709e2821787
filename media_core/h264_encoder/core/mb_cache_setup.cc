/*
 * Prepares the per-macroblock cache that the mode decision reads. SetMbCachePointers comes first
 * for each macroblock: it places the source and reconstruction pointers and pulls in the
 * neighbours' stored results, guided by the availability flags already in the macroblock record.
 * SetMbInterCache then adds the reference pointers and the vector limits. Neighbour data is read
 * straight from the layer's macroblock array, so those macroblocks must have been finished
 * earlier.
 */
#include "media_core/h264_encoder/core/mb_cache_setup.h"

#include <algorithm>
#include <cstring>

namespace lumo {

const uint8_t kCacheNnzLumaPos[16] = {9,  10, 11, 12, 17, 18, 19, 20,
                                      25, 26, 27, 28, 33, 34, 35, 36};
// Columns 6 and 7, with U in rows 1-2 and V in rows 4-5. Column 5 and rows 0 and 3 stay free for
// the left and top chroma neighbours.
const uint8_t kCacheNnzChromaPos[8] = {14, 15, 22, 23, 38, 39, 46, 47};
const uint8_t kDecodingOrderRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

namespace {

inline int QuadrantOf(int x, int y) { return (y / 2) * 2 + x / 2; }

void LoadMvNeighbour(SMVComponentUnit* mv, int pos, const SMB* n, int block) {
  // An intra neighbour is present but has no motion, so it gets index -1, while an absent one
  // keeps REF_NOT_AVAIL from the initial fill.
  if ((n->uiMbType & MB_TYPE_INTRA_MASK) != 0 || n->uiMbType == MB_TYPE_INTRA_BC) {
    mv->sMotionVectorCache[pos] = {0, 0};
    mv->iRefIndexCache[pos] = -1;
    return;
  }
  mv->sMotionVectorCache[pos] = n->sMv[block];
  // Reference indices are stored per 8x8 quadrant: raster block 13 (column 1, row 3) falls in
  // quadrant 2.
  mv->iRefIndexCache[pos] = n->pRefIndex[QuadrantOf(block & 3, block >> 2)];
}

}  // namespace

uint8_t ComputeMbNeighbourAvail(const SDqLayer* layer, int32_t mb_xy, int32_t first_mb) {
  const int32_t w = layer->iMbWidth;
  const int32_t x = mb_xy % w, y = mb_xy / w;
  // With width 4 and first_mb 5, macroblock 9 has left 8, top 5 and top-right 6 available, but not
  // top-left 4.
  auto same = [&](int32_t other) { return other >= first_mb; };
  uint8_t flags = 0;
  if (x > 0 && same(mb_xy - 1)) flags |= MB_LEFT_AVAIL;
  if (y > 0 && same(mb_xy - w)) flags |= MB_TOP_AVAIL;
  if (y > 0 && x + 1 < w && same(mb_xy - w + 1)) flags |= MB_TOPRIGHT_AVAIL;
  if (y > 0 && x > 0 && same(mb_xy - w - 1)) flags |= MB_TOPLEFT_AVAIL;
  return flags;
}

void ResetMbMvCache(SMbCache* cache) {
  SMVComponentUnit* mv = &cache->sMvComponents;
  for (int y = 1; y < 5; ++y) {
    // Column 5 lies right of the macroblock and is reset too; row 0 and column 0 keep the loaded
    // neighbours.
    for (int x = 1; x < 6; ++x) {
      const int p = 6 * y + x;
      // The last position, 29, has a reference index but no vector entry to clear here.
      if (p < 29) mv->sMotionVectorCache[p] = {0, 0};
      mv->iRefIndexCache[p] = REF_NOT_AVAIL;
    }
  }
}

void LoadMbNeighbourCache(SMbCache* cache, const SMB* mb, const SDqLayer* layer) {
  const int32_t w = layer->iMbWidth;
  const SMB* base = layer->sMbDataP;
  const uint8_t avail = mb->uiNeighborAvail;
  int8_t* nz = cache->iNonZeroCoeffCount;
  int8_t* modes = cache->iIntraPredMode;
  // Everything starts as unavailable (-1), so neighbours skipped below need no further handling.
  std::memset(nz, -1, 48);
  std::memset(modes, -1, 48);
  SMVComponentUnit* mv = &cache->sMvComponents;
  for (int i = 0; i < 29; ++i) mv->sMotionVectorCache[i] = {0, 0};
  std::memset(mv->iRefIndexCache, REF_NOT_AVAIL, sizeof(mv->iRefIndexCache));
  if (avail & MB_LEFT_AVAIL) {
    const SMB* left = base + mb->iMbXY - 1;
    for (int y = 0; y < 4; ++y) {
      nz[8 * (y + 1)] = left->pNonZeroCount[4 * y + 3];
      modes[8 * (y + 1)] = left->iIntra4x4PredMode[4 * y + 3];
      LoadMvNeighbour(mv, 6 * (y + 1), left, 4 * y + 3);
    }
    // Counts 16-19 are U and 20-23 are V, each a 2x2 raster; the right column borders this
    // macroblock.
    nz[13] = left->pNonZeroCount[16 + 1];
    nz[21] = left->pNonZeroCount[16 + 3];
    nz[37] = left->pNonZeroCount[20 + 1];
    nz[45] = left->pNonZeroCount[20 + 3];
  }
  if (avail & MB_TOP_AVAIL) {
    const SMB* top = base + mb->iMbXY - w;
    for (int x = 0; x < 4; ++x) {
      nz[1 + x] = top->pNonZeroCount[12 + x];
      modes[1 + x] = top->iIntra4x4PredMode[12 + x];
      LoadMvNeighbour(mv, 1 + x, top, 12 + x);
    }
    nz[6] = top->pNonZeroCount[16 + 2];
    nz[7] = top->pNonZeroCount[16 + 3];
    nz[30] = top->pNonZeroCount[20 + 2];
    nz[31] = top->pNonZeroCount[20 + 3];
  }
  // The corner neighbours touch at one block: bottom-left (12) of the top-right one, bottom-right
  // (15) of the top-left one.
  if (avail & MB_TOPRIGHT_AVAIL) LoadMvNeighbour(mv, 5, base + mb->iMbXY - w + 1, 12);
  if (avail & MB_TOPLEFT_AVAIL) LoadMvNeighbour(mv, 0, base + mb->iMbXY - w - 1, 15);
  for (int i = 0; i < 16; ++i) nz[kCacheNnzLumaPos[i]] = 0;
  for (int i = 0; i < 8; ++i) nz[kCacheNnzChromaPos[i]] = 0;
}

void SetMbCachePointers(SEncCtx* ctx, SMB* mb, SMbCache* cache, int32_t slice_first_mb) {
  cache->pPredRef = nullptr;  // a new macroblock: nothing predicted for it yet
  SDqLayer* layer = ctx->pCurDqLayer;
  const SEncPicture* src = layer->pEncPic;
  const SEncPicture* dec = layer->pDecPic;
  // Stepping right by one macroblock is valid only if this cache last served the left neighbour. A
  // slice start, a row start or an unused cache recomputes pointers and strides.
  if (mb->iMbXY != slice_first_mb && mb->iMbX != 0 && cache->pEncMb[0] != nullptr) {
    for (int i = 0; i < 3; ++i) {
      const int step = i == 0 ? 16 : 8;
      cache->pEncMb[i] += step;
      cache->pDecMb[i] += step;
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      const int size = i == 0 ? 16 : 8;
      cache->iEncStride[i] = src->iLineSize[i];
      cache->iDecStride[i] = dec->iLineSize[i];
      // The row term is scaled by size as well: luma macroblock (2, 1) at stride 64 gives (64 + 2)
      // * 16 = 1056, which is 16 rows plus 32 samples.
      cache->pEncMb[i] = src->pData[i] + (mb->iMbY * src->iLineSize[i] + mb->iMbX) * size;
      cache->pDecMb[i] = dec->pData[i] + (mb->iMbY * dec->iLineSize[i] + mb->iMbX) * size;
    }
  }
  cache->bMbTypeSkip = false;
  cache->bCollocatedPredFlag = false;
  cache->uiLumaI16x16Cbp = 0;
  LoadMbNeighbourCache(cache, mb, layer);
  cache->pBestPredIntra16x16 = cache->pMemPredMb;
  cache->pSparePred16x16 = cache->pMemPredMb + 256;
}

void SetMbRefPointers(SMbCache* cache, const SMB* mb, const SEncPicture* ref) {
  for (int i = 0; i < 3; ++i) {
    const int size = i == 0 ? 16 : 8;
    cache->iRefStride[i] = ref->iLineSize[i];
    cache->pRefMb[i] = ref->pData[i] + (mb->iMbY * ref->iLineSize[i] + mb->iMbX) * size;
  }
  // The luma offset is reused for the half-sample planes, which therefore must share the luma
  // plane's layout.
  const intptr_t offset = cache->pRefMb[0] - ref->pData[0];
  for (int k = 0; k < 4; ++k) {
    cache->pRefPlanes[k] = ref->bHalfPelPlanesValid ? ref->pHalfPelPlanes[k] + offset : nullptr;
  }
}

void SetMbInterCache(SEncCtx* ctx, SMbCache* cache, SMB* mb, const SEncSlice* slice,
                     SMbMvRanges* ranges) {
  SDqLayer* layer = ctx->pCurDqLayer;
  SEncPicture* ref = ctx->eSliceType == I_SLICE ? layer->pDecPic : layer->pRefList[0];
  // Written only when it changes: other slices of the picture may be reading it.
  if (ctx->eSliceType == I_SLICE && layer->pRefPic != ref) layer->pRefPic = ref;
  if (ref != nullptr) SetMbRefPointers(cache, mb, ref);
  const int32_t r = layer->iMvRange;
  const int32_t x = mb->iMbX, y = mb->iMbY, w = layer->iMbWidth, h = layer->iMbHeight;
  SMvRange& pic = ranges->sPicture;
  // The block may lie up to one macroblock beyond the left or top edge: at x = 1 with r = 64 the
  // minimum is -32.
  pic.iMinX = static_cast<int16_t>(std::max(-(x + 1) * 16, -r));
  pic.iMinY = static_cast<int16_t>(std::max(-(y + 1) * 16, -r));
  pic.iMaxX = static_cast<int16_t>(std::min((w - x) * 16, r));
  pic.iMaxY = static_cast<int16_t>(std::min((h - y) * 16, r));
  const int32_t total = w * h;
  if (slice->iCountMbNumInSlice >= total || slice->iFirstMbInSlice == 0) {
    ranges->sSlice = pic;
    ranges->bSliceRangeValid = true;
  } else if (slice->iFirstMbInSlice % w == 0 && slice->iCountMbNumInSlice % w == 0) {
    ranges->sSlice = pic;
    const int32_t first_row = slice->iFirstMbInSlice / w;
    // Raises the upper limit to the slice's first row, without the extra macroblock allowed at the
    // picture edge: first row 3 and y = 5 give -32 when r is at least 32.
    ranges->sSlice.iMinY = static_cast<int16_t>(std::max((first_row - y) * 16, -r));
    ranges->bSliceRangeValid = true;
  } else {
    // A slice that starts or ends mid-row is not a rectangle, so no range describes it;
    // bSliceRangeValid must be checked before sSlice is used.
    ranges->sSlice = {0, 0, 0, 0};
    ranges->bSliceRangeValid = false;
  }
}

}  // namespace lumo
