/*
 * Predicts motion vectors from the left, above and above-right cells of the motion cache, and
 * writes a chosen vector and reference back into it. The shape-specific predictors first test one
 * neighbour and hand over to the general one when its reference differs. Both families of writers
 * share one rectangle fill. Later predictions read the cells filled here, so a partition must be
 * written before the next one in its macroblock is predicted.
 */
#include "media_core/h264_encoder/common/mv_pred.h"

#include <algorithm>

namespace lumo {

// Block 12, for instance, sits at x = 2, y = 2: cache position 6 * 3 + 3 = 21, raster index 4 * 2
// + 2 = 10.
const uint8_t kBlockCachePosition[16] = {7,  8,  13, 14, 9,  10, 15, 16,
                                         19, 20, 25, 26, 21, 22, 27, 28};
const uint8_t kBlockRasterIndex[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

namespace {

// The sum less the largest and the smallest leaves the middle value, formed in int so that three
// 16-bit inputs cannot overflow. For 8, -64 and 16: -40 - 16 + 64 = 8.
inline int16_t Median(int16_t a, int16_t b, int16_t c) {
  return static_cast<int16_t>(a + b + c - std::max({a, b, c}) - std::min({a, b, c}));
}

// No bound is checked here: one prediction adds up to four entries, and these functions never
// reset uiCount.
inline void Record(SMvCandidates* candidates, SMVUnitXY mv) {
  candidates->sMv[candidates->uiCount++] = mv;
}

// Writes mv and ref over a w x h rectangle of 4x4 blocks starting at block (decoding order);
// with a macroblock, its raster vector array too.
void Fill(SMVComponentUnit* cache, SMB* mb, int32_t block, int w, int h, int8_t ref, SMVUnitXY mv) {
  const int pos = kBlockCachePosition[block];
  const int x0 = pos % 6 - 1, y0 = pos / 6 - 1;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const int p = 6 * (y + 1) + x + 1;
      cache->sMotionVectorCache[p] = mv;
      cache->iRefIndexCache[p] = ref;
      if (mb != nullptr) mb->sMv[4 * y + x] = mv;
    }
  }
}

}  // namespace

void PredictMotionVector(const SMVComponentUnit* cache, int8_t block, int8_t width, int8_t ref,
                         SMVUnitXY* out, SMvCandidates* candidates) {
  const int p = kBlockCachePosition[block];
  const int a = p - 1, b = p - 6;
  int c = p - 6 + width;
  // Only the reference entry tells whether a cell is usable, so cells not yet coded or right of
  // the macroblock must hold REF_NOT_AVAIL. The lower 16x8 partition looks at 19 - 6 + 4 = 17,
  // then falls back to 12, its above-left cell.
  if (cache->iRefIndexCache[c] == REF_NOT_AVAIL) c = p - 7;
  const int8_t ref_a = cache->iRefIndexCache[a], ref_b = cache->iRefIndexCache[b],
               ref_c = cache->iRefIndexCache[c];
  SMVUnitXY mv_a = cache->sMotionVectorCache[a], mv_b = cache->sMotionVectorCache[b],
            mv_c = cache->sMotionVectorCache[c];
  const bool recording = candidates != nullptr && candidates->bRecordCandidates;
  if (candidates != nullptr) {
    // Predicted from the current picture itself: a neighbour on another reference counts as
    // (-64, -64).
    if (candidates->pRefPic == candidates->pCurPic) {
      const SMVUnitXY far = {-64, -64};
      if (ref_a != ref) mv_a = far;
      if (ref_b != ref) mv_b = far;
      if (ref_c != ref) mv_c = far;
    }
    if (recording) {
      Record(candidates, mv_a);
      Record(candidates, mv_b);
      Record(candidates, mv_c);
    }
  }
  // A lone left neighbour supplies its vector whatever its reference. Without this, one on another
  // reference would reach the median together with two missing cells: (11, -7) and two zero
  // vectors would give (0, 0).
  if (ref_b == REF_NOT_AVAIL && ref_c == REF_NOT_AVAIL && ref_a != REF_NOT_AVAIL) {
    *out = mv_a;
    return;
  }
  // One bit per neighbour, so 1, 2 and 4 mean that exactly one shares the reference; 0 and sums
  // such as 5 (left and above-right) go to the median.
  const int match = (ref_a == ref) + 2 * (ref_b == ref) + 4 * (ref_c == ref);
  if (match == 1) {
    *out = mv_a;
  } else if (match == 2) {
    *out = mv_b;
  } else if (match == 4) {
    *out = mv_c;
  } else {
    out->iMvX = Median(mv_a.iMvX, mv_b.iMvX, mv_c.iMvX);
    out->iMvY = Median(mv_a.iMvY, mv_b.iMvY, mv_c.iMvY);
    if (recording) Record(candidates, *out);
  }
}

void PredictMotionVector16x8(const SMVComponentUnit* cache, int8_t block, int8_t ref,
                             SMVUnitXY* out, SMvCandidates* candidates) {
  const int shortcut = block == 0 ? 1 : 18;  // above the upper partition, left of the lower one
  if (cache->iRefIndexCache[shortcut] == ref) {
    *out = cache->sMotionVectorCache[shortcut];
    return;
  }
  PredictMotionVector(cache, block, 4, ref, out, candidates);
}

void PredictMotionVector8x16(const SMVComponentUnit* cache, int8_t block, int8_t ref,
                             SMVUnitXY* out, SMvCandidates* candidates) {
  if (block == 0) {
    if (cache->iRefIndexCache[6] == ref) {
      *out = cache->sMotionVectorCache[6];
      return;
    }
  } else {
    // Above-right of the macroblock, or above-left of the partition when that is missing.
    const int c = cache->iRefIndexCache[5] == REF_NOT_AVAIL ? 2 : 5;
    // These are the cells PredictMotionVector would pick for block 4 at width 2: 9 - 6 + 2 = 5,
    // else 9 - 7 = 2.
    if (cache->iRefIndexCache[c] == ref) {
      *out = cache->sMotionVectorCache[c];
      return;
    }
  }
  PredictMotionVector(cache, block, 2, ref, out, candidates);
}

void PredictSkipMotionVector(const SMVComponentUnit* cache, SMVUnitXY* out) {
  const int8_t ref_b = cache->iRefIndexCache[1], ref_a = cache->iRefIndexCache[6];
  const SMVUnitXY mv_b = cache->sMotionVectorCache[1], mv_a = cache->sMotionVectorCache[6];
  // A zero vector forces the zero result only on reference 0; on another reference the general
  // predictor still decides.
  if (ref_a == REF_NOT_AVAIL || ref_b == REF_NOT_AVAIL ||
      (ref_a == 0 && mv_a.iMvX == 0 && mv_a.iMvY == 0) ||
      (ref_b == 0 && mv_b.iMvX == 0 && mv_b.iMvY == 0)) {
    *out = {0, 0};
    return;
  }
  PredictMotionVector(cache, 0, 4, 0, out, nullptr);
}

void UpdateMotionInfo16x16(SMVComponentUnit* cache, SMB* mb, int32_t /*block*/, int8_t ref,
                           SMVUnitXY mv) {
  Fill(cache, mb, 0, 4, 4, ref, mv);
  for (int q = 0; q < 4; ++q) mb->pRefIndex[q] = ref;
}
void UpdateMotionInfo16x8(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                          SMVUnitXY mv) {
  Fill(cache, mb, block, 4, 2, ref, mv);
  // Reference indices are kept per 8x8 quarter in raster order, so block 8 sets entries 2 and 3.
  const int row = block >= 8 ? 2 : 0;
  mb->pRefIndex[row] = mb->pRefIndex[row + 1] = ref;
}
void UpdateMotionInfo8x16(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                          SMVUnitXY mv) {
  Fill(cache, mb, block, 2, 4, ref, mv);
  const int col = block >= 4 ? 1 : 0;
  mb->pRefIndex[col] = mb->pRefIndex[col + 2] = ref;
}
void UpdateMotionInfo8x8(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                         SMVUnitXY mv) {
  Fill(cache, mb, block, 2, 2, ref, mv);
}
void UpdateMotionInfo8x4(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                         SMVUnitXY mv) {
  Fill(cache, mb, block, 2, 1, ref, mv);
}
void UpdateMotionInfo4x8(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                         SMVUnitXY mv) {
  Fill(cache, mb, block, 1, 2, ref, mv);
}
void UpdateMotionInfo4x4(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                         SMVUnitXY mv) {
  Fill(cache, mb, block, 1, 1, ref, mv);
}

// With a null macroblock Fill stops at the cache: the macroblock keeps its vectors and reference
// indices while later predictions from the cache see the new ones.
void UpdateMvCache16x8(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv) {
  Fill(cache, nullptr, block, 4, 2, ref, mv);
}
void UpdateMvCache8x16(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv) {
  Fill(cache, nullptr, block, 2, 4, ref, mv);
}
void UpdateMvCache8x8(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv) {
  Fill(cache, nullptr, block, 2, 2, ref, mv);
}
void UpdateMvCache8x4(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv) {
  Fill(cache, nullptr, block, 2, 1, ref, mv);
}
void UpdateMvCache4x8(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv) {
  Fill(cache, nullptr, block, 1, 2, ref, mv);
}
void UpdateMvCache4x4(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv) {
  Fill(cache, nullptr, block, 1, 1, ref, mv);
}

}  // namespace lumo
