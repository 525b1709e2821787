#include "media_core/h264_encoder/core/motion_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/core/feature_search.h"

namespace lumo {
namespace {

constexpr uint32_t kUnusable = 0x3FFFFFFF;
constexpr int kDiamondMaxSteps = 16;
constexpr int kHexagonMaxMoves = 15;

const int8_t kBlockWidth[7] = {16, 16, 8, 8, 4, 8, 4};
const int8_t kBlockHeight[7] = {16, 8, 16, 8, 4, 4, 8};

inline const SMvRange& WindowOf(const SMeBlock* me, const SMeSearchData* data) {
  return me->bRefIsCurrent ? data->sCurrentWindow : data->sWindow;
}
inline bool Inside(const SMvRange& w, int32_t x, int32_t y) {
  return x >= w.iMinX && x < w.iMaxX && y >= w.iMinY && y < w.iMaxY;
}
inline bool RuleApplies(const SMeBlock* me) { return me->bRefIsCurrent && me->bEnableIbc; }

// Cost of a full-pel position: distortion + vector bits.
uint32_t FullPelCost(const SLumoFuncPtrList* funcs, const SMeBlock* me, int32_t x, int32_t y) {
  if (RuleApplies(me) && !IsIbcVectorUsable(x, y)) return kUnusable;
  const uint8_t* ref = me->pRefMb + y * me->iRefStride + x;
  return static_cast<uint32_t>(
      funcs->pfBlockSad[me->uiBlockSize](me->pEncMb, me->iEncStride, ref, me->iRefStride) +
      MvCost(me, 4 * x, 4 * y));
}

// Prediction of the block at a quarter-pel vector, from the half-pel planes when the reference
// has them, else by filtering into pred (stride 16); the stride of the result is returned.
const uint8_t* PredictAt(const SLumoFuncPtrList* funcs, const SMeBlock* me, int32_t qx, int32_t qy,
                         uint8_t* pred, int32_t* stride) {
  const int32_t w = kBlockWidth[me->uiBlockSize], h = kBlockHeight[me->uiBlockSize];
  *stride = 16;
  if (me->pRefPlanes[0] != nullptr) {
    return funcs->sMcFuncs.pfPlanePredictRef(pred, stride, me->pRefPlanes, me->iRefStride,
                                             static_cast<int16_t>(qx), static_cast<int16_t>(qy), w,
                                             h);
  }
  const uint8_t* ref = me->pRefMb + (qy >> 2) * me->iRefStride + (qx >> 2);
  funcs->sMcFuncs.pfLumaPredict(ref, me->iRefStride, pred, 16, static_cast<int16_t>(qx),
                                static_cast<int16_t>(qy), w, h);
  return pred;
}

// Cost of a quarter-pel vector with one of the table's block measures.
uint32_t PredictedCost(const SLumoFuncPtrList* funcs, const SMeBlock* me, int32_t qx, int32_t qy,
                       const PSampleSadSatdCostFunc* measure) {
  uint8_t pred[256];
  int32_t stride = 16;
  const uint8_t* p = PredictAt(funcs, me, qx, qy, pred, &stride);
  return static_cast<uint32_t>(measure[me->uiBlockSize](me->pEncMb, me->iEncStride, p, stride) +
                               MvCost(me, qx, qy));
}

// By SATD: the refinement's measure.
uint32_t SubPelCost(const SLumoFuncPtrList* funcs, const SMeBlock* me, int32_t qx, int32_t qy) {
  return PredictedCost(funcs, me, qx, qy, funcs->pfBlockSatd);
}

// By SAD: comparable with the full-pel search costs.
uint32_t SubPelSadCost(const SLumoFuncPtrList* funcs, const SMeBlock* me, int32_t qx, int32_t qy) {
  return PredictedCost(funcs, me, qx, qy, funcs->pfBlockSad);
}

inline int16_t RoundToFullPel(int16_t v) { return static_cast<int16_t>((v + 2) >> 2); }
inline int16_t Clamp16(int32_t v, int32_t lo, int32_t hi_exclusive) {
  return static_cast<int16_t>(std::clamp(v, lo, std::max(lo, hi_exclusive - 1)));
}

// The lowest of the four diamond neighbours that is strictly cheaper than the best; -1 if none.
int PickDiamondStep(const SMeBlock* me, const int32_t* sad4, int32_t x, int32_t y, uint32_t* best) {
  const int dx[4] = {0, 0, -1, 1}, dy[4] = {-1, 1, 0, 0};
  int chosen = -1;
  for (int k = 0; k < 4; ++k) {
    if (sad4[k] >= static_cast<int32_t>(kUnusable)) continue;
    const uint32_t cost =
        static_cast<uint32_t>(sad4[k] + MvCost(me, 4 * (x + dx[k]), 4 * (y + dy[k])));
    if (cost < *best) {
      *best = cost;
      chosen = k;
    }
  }
  return chosen;
}

// Minimum along one column (vertical) or row of the window from the current best.
void SearchLine(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMvRange& w, bool vertical) {
  const int32_t fixed = vertical ? me->sMv.iMvX : me->sMv.iMvY;
  int32_t lo = vertical ? w.iMinY : w.iMinX;
  int32_t hi = vertical ? w.iMaxY : w.iMaxX;
  if (RuleApplies(me)) {
    hi = std::min(hi, -15);  // y <= -16 (column), x <= -16 (row)
    for (int32_t v = lo; v < hi; ++v) {
      const int32_t x = vertical ? fixed : v, y = vertical ? v : fixed;
      const uint32_t cost = FullPelCost(funcs, me, x, y);
      if (cost < me->uiSadCost) {
        me->uiSadCost = cost;
        me->sMv = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
      }
    }
    return;
  }
  // The costs of FullPelCost, with what stays the same along the line taken out of the loop.
  const auto sad = funcs->pfBlockSad[me->uiBlockSize];
  const int32_t fixed_bits =
      MvComponentCost(me->iLambda, 4 * fixed - (vertical ? me->sMvp.iMvX : me->sMvp.iMvY));
  const int32_t predicted = vertical ? me->sMvp.iMvY : me->sMvp.iMvX;
  const intptr_t step = vertical ? me->iRefStride : 1;
  const uint8_t* ref = me->pRefMb + (vertical ? fixed : fixed * me->iRefStride) + lo * step;
  const auto line =
      me->uiBlockSize == BLOCK_8x8
          ? reinterpret_cast<PSampleSadLineFunc>(
                funcs->pfFeatureSearch[vertical ? kFeatureSlotColumn8x8 : kFeatureSlotRow8x8])
          : nullptr;
  if (line != nullptr) {
    // The same costs in the same order, the whole line in one kernel.
    if (hi <= lo) return;
    const SLineCost c = {me->iLambda, lo, predicted, fixed_bits};
    const int32_t k =
        line(me->pEncMb, me->iEncStride, ref, me->iRefStride, hi - lo, &c, &me->uiSadCost);
    if (k < 0) return;
    const int32_t v = lo + k;
    me->sMv = vertical ? SMVUnitXY{static_cast<int16_t>(fixed), static_cast<int16_t>(v)}
                       : SMVUnitXY{static_cast<int16_t>(v), static_cast<int16_t>(fixed)};
    return;
  }
  auto take = [&](int32_t v, int32_t block_sad) {
    // The vector bits only add: a SAD that does not beat the best cost cannot win.
    if (static_cast<uint32_t>(block_sad) >= me->uiSadCost) return;
    const uint32_t cost = static_cast<uint32_t>(
        block_sad + (MvComponentCost(me->iLambda, 4 * v - predicted) + fixed_bits));
    if (cost < me->uiSadCost) {
      me->uiSadCost = cost;
      me->sMv = vertical ? SMVUnitXY{static_cast<int16_t>(fixed), static_cast<int16_t>(v)}
                         : SMVUnitXY{static_cast<int16_t>(v), static_cast<int16_t>(fixed)};
    }
  };
  int32_t v = lo;
  if (hi - lo >= 4) {
    // Four positions at a time against a copy of the source at pitch 16; the costs are taken
    // in the same order as one by one.
    const auto sad4 = funcs->pfSad4Ref[me->uiBlockSize];
    alignas(16) uint8_t src16[16 * 16];
    const int32_t width = kBlockWidth[me->uiBlockSize], height = kBlockHeight[me->uiBlockSize];
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(src16 + 16 * y, me->pEncMb + y * me->iEncStride, static_cast<size_t>(width));
    }
    for (; v + 4 <= hi; v += 4, ref += 4 * step) {
      int32_t sads[4];
      sad4(src16, ref, ref + step, ref + 2 * step, ref + 3 * step, me->iRefStride, sads);
      for (int32_t k = 0; k < 4; ++k) take(v + k, sads[k]);
    }
  }
  for (; v < hi; ++v, ref += step) take(v, sad(me->pEncMb, me->iEncStride, ref, me->iRefStride));
}

}  // namespace

bool IsIbcVectorUsable(int32_t x, int32_t y) { return y <= -16 || (y <= 0 && x <= -16); }

void DiamondSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const SMvRange& w = WindowOf(me, data);
  for (int step = 0; step < kDiamondMaxSteps; ++step) {
    const int32_t x = me->sMv.iMvX, y = me->sMv.iMvY;
    if (!Inside(w, x, y)) return;
    int32_t sad4[4];
    const uint8_t* ref = me->pRefMb + y * me->iRefStride + x;
    const int dx[4] = {0, 0, -1, 1}, dy[4] = {-1, 1, 0, 0};
    if (RuleApplies(me)) {
      // In the picture itself only the usable positions are read: the others may lie in
      // samples not coded yet or in another slice coded at the same time.
      for (int k = 0; k < 4; ++k) {
        const int32_t nx = x + dx[k], ny = y + dy[k];
        sad4[k] = Inside(w, nx, ny) && IsIbcVectorUsable(nx, ny)
                      ? funcs->pfBlockSad[me->uiBlockSize](me->pEncMb, me->iEncStride,
                                                           ref + dy[k] * me->iRefStride + dx[k],
                                                           me->iRefStride)
                      : static_cast<int32_t>(kUnusable);
      }
    } else {
      funcs->pfNeighbourSad[me->uiBlockSize](me->pEncMb, me->iEncStride, ref, me->iRefStride, sad4);
      for (int k = 0; k < 4; ++k) {
        if (!Inside(w, x + dx[k], y + dy[k])) sad4[k] = static_cast<int32_t>(kUnusable);
      }
    }
    const int k = PickDiamondStep(me, sad4, x, y, &me->uiSadCost);
    if (k < 0) return;
    me->sMv = {static_cast<int16_t>(x + dx[k]), static_cast<int16_t>(y + dy[k])};
  }
}

void HexagonSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const SMvRange& w = WindowOf(me, data);
  static const int8_t kHex[6][2] = {{-1, -2}, {-2, 0}, {-1, 2}, {1, 2}, {2, 0}, {1, -2}};
  auto cost_at = [&](int32_t x, int32_t y) -> uint32_t {
    if (!Inside(w, x, y)) return kUnusable;
    return FullPelCost(funcs, me, x, y);
  };
  for (int move = 0; move < kHexagonMaxMoves; ++move) {
    const int32_t x = me->sMv.iMvX, y = me->sMv.iMvY;
    uint32_t best = me->uiSadCost;
    int chosen = -1;
    for (int k = 0; k < 6; ++k) {
      const uint32_t c = cost_at(x + kHex[k][0], y + kHex[k][1]);
      if (c < best) {
        best = c;
        chosen = k;
      }
    }
    if (chosen < 0) break;
    me->uiSadCost = best;
    me->sMv = {static_cast<int16_t>(x + kHex[chosen][0]),
               static_cast<int16_t>(y + kHex[chosen][1])};
  }
  // Square refinement around the centre.
  static const int8_t kSquare[8][2] = {{0, -1},  {0, 1},  {-1, 0}, {1, 0},
                                       {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  const int32_t x = me->sMv.iMvX, y = me->sMv.iMvY;
  for (int k = 0; k < 8; ++k) {
    const uint32_t c = cost_at(x + kSquare[k][0], y + kSquare[k][1]);
    if (c < me->uiSadCost) {
      me->uiSadCost = c;
      me->sMv = {static_cast<int16_t>(x + kSquare[k][0]), static_cast<int16_t>(y + kSquare[k][1])};
    }
  }
}

void CrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const SMvRange& w = WindowOf(me, data);
  SearchLine(funcs, me, w, true);
  if (me->uiSadCost < me->uiFeatureThreshold) return;
  SearchLine(funcs, me, w, false);
}

namespace {

// The cross step after a pattern search; with intra block copy its cost reduction is counted
// for the block's size.
void CountedCrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const bool counted = me->bEnableIbc && me->pIbcCostEntry != nullptr;
  if (counted)
    *me->pIbcCostEntry += static_cast<int32_t>(std::min<uint32_t>(me->uiSadCost, 1u << 30));
  CrossSearch(funcs, me, data);
  if (counted)
    *me->pIbcCostEntry -= static_cast<int32_t>(std::min<uint32_t>(me->uiSadCost, 1u << 30));
}

}  // namespace

void DiamondCrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  DiamondSearch(funcs, me, data);
  me->uiSadCostThreshold = me->uiFeatureThreshold;
  if (me->uiSadCost < me->uiSadCostThreshold) return;
  CountedCrossSearch(funcs, me, data);
}

void HexagonCrossSearch(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  HexagonSearch(funcs, me, data);
  me->uiSadCostThreshold = me->uiFeatureThreshold;
  if (me->uiSadCost < me->uiSadCostThreshold) return;
  CountedCrossSearch(funcs, me, data);
}

void EvaluateCurrentMotion(const SLumoFuncPtrList* funcs, SMeBlock* me,
                           const SMeSearchData* /*data*/) {
  const int32_t qx = me->sMv.iMvX, qy = me->sMv.iMvY;
  // A search in the picture itself that found no usable position ends at a cost that never
  // wins (the position may not be coded yet).
  if (RuleApplies(me) && !IsIbcVectorUsable(qx >> 2, qy >> 2)) {
    me->uiSadCost = me->uiSatdCost = 0x7FFFFFFF;
    return;
  }
  me->uiSadCost = SubPelCost(funcs, me, qx, qy);
  me->uiSatdCost = me->uiSadCost;
}

int32_t CheckStoredCandidate(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data,
                             uint32_t* start_cost) {
  const SMVUnitXY c = me->sStoredCandidate;
  if (me->uiBlockSize == BLOCK_16x16 || (c.iMvX == 0 && c.iMvY == 0)) return 0;
  if (!Inside(WindowOf(me, data), c.iMvX, c.iMvY)) return 0;
  const uint32_t cost = FullPelCost(funcs, me, c.iMvX, c.iMvY);
  if (cost >= *start_cost) return 0;
  me->sMv = c;
  *start_cost = cost;
  return 1;
}

int32_t NoStoredCandidate(const SLumoFuncPtrList* /*funcs*/, SMeBlock* /*me*/,
                          const SMeSearchData* /*data*/, uint32_t* /*start_cost*/) {
  return 0;
}

void SearchZeroMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  me->sMv = {0, 0};
  EvaluateCurrentMotion(funcs, me, data);
}

void RefineSubPelMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data,
                        int32_t half_rounds, int32_t quarter_rounds) {
  const SMvRange& w = WindowOf(me, data);
  // Stay where the full-pel window (and the border the filters read) allows.
  auto usable = [&](int32_t qx, int32_t qy) {
    return qx >= 4 * w.iMinX && qy >= 4 * w.iMinY && qx <= 4 * (w.iMaxX - 1) &&
           qy <= 4 * (w.iMaxY - 1);
  };
  // The rounds after a move revisit points an earlier round costed (the centre it left, the
  // diagonal or axis points beside the new centre): their costs are looked up, not measured
  // again (the first 32 points costed are kept: more than the deepest level's four rounds need).
  struct Costed {
    int32_t qx, qy;
    uint32_t cost;
  };
  Costed seen[32];
  int32_t seen_count = 0;
  auto cost_at = [&](int32_t qx, int32_t qy) {
    for (int32_t i = 0; i < seen_count; ++i) {
      if (seen[i].qx == qx && seen[i].qy == qy) return seen[i].cost;
    }
    const uint32_t c = SubPelCost(funcs, me, qx, qy);
    if (seen_count < static_cast<int32_t>(sizeof(seen) / sizeof(seen[0]))) {
      seen[seen_count++] = {qx, qy, c};
    }
    return c;
  };
  me->uiSadCost = cost_at(me->sMv.iMvX, me->sMv.iMvY);
  // A round costs the four axis neighbours, then only the diagonal between the cheaper vertical
  // and the cheaper horizontal one (the other three diagonals rarely win), and moves to the
  // cheapest when it beats the centre.
  auto rounds = [&](int32_t step, int32_t count) {
    static const int8_t kAxis[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (int r = 0; r < count; ++r) {
      const int32_t cx = me->sMv.iMvX, cy = me->sMv.iMvY;
      uint32_t axis_cost[4];
      SMVUnitXY chosen = {0, 0};
      bool moved = false;
      auto consider = [&](int32_t dx, int32_t dy) {
        const int32_t qx = cx + step * dx, qy = cy + step * dy;
        if (!usable(qx, qy)) return 0xFFFFFFFFu;
        const uint32_t c = cost_at(qx, qy);
        if (c < me->uiSadCost) {
          me->uiSadCost = c;
          chosen = {static_cast<int16_t>(qx), static_cast<int16_t>(qy)};
          moved = true;
        }
        return c;
      };
      for (int k = 0; k < 4; ++k) axis_cost[k] = consider(kAxis[k][0], kAxis[k][1]);
      consider(axis_cost[2] <= axis_cost[3] ? -1 : 1, axis_cost[0] <= axis_cost[1] ? -1 : 1);
      if (!moved) return;
      me->sMv = chosen;
    }
  };
  rounds(2, half_rounds);
  rounds(1, quarter_rounds);
  me->uiSatdCost = me->uiSadCost;
}

namespace {

// Refinement rounds (half, quarter samples) of each sub-pel level; level 1 has none.
const int8_t kRefineCounts[8][2] = {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 2}};

inline int32_t RefineLevel(const SMeBlock* me) { return std::clamp(me->iSubPelRefine, 1, 7); }

// Start point from the predictor and the candidates rounded to full samples (current picture
// as reference, or refinement levels up to 2).
SMVUnitXY FullPelStart(const SLumoFuncPtrList* funcs, const SMeBlock* me, const SMvRange& w,
                       uint32_t* start_cost) {
  auto clamp_x = [&](int32_t v) { return Clamp16(v, w.iMinX, w.iMaxX); };
  auto clamp_y = [&](int32_t v) { return Clamp16(v, w.iMinY, w.iMaxY); };
  SMVUnitXY start = {clamp_x(RoundToFullPel(me->sMvp.iMvX)),
                     clamp_y(RoundToFullPel(me->sMvp.iMvY))};
  *start_cost = FullPelCost(funcs, me, start.iMvX, start.iMvY);
  for (int32_t i = 0; i < me->iCandidateCount; ++i) {
    const SMVUnitXY c = {clamp_x(RoundToFullPel(me->sCandidates[i].iMvX)),
                         clamp_y(RoundToFullPel(me->sCandidates[i].iMvY))};
    if (c.iMvX == start.iMvX && c.iMvY == start.iMvY) continue;
    const uint32_t cost = FullPelCost(funcs, me, c.iMvX, c.iMvY);
    if (cost < *start_cost) {
      *start_cost = cost;
      start = c;
    }
  }
  return start;
}

// Start point from the predictor and the candidates at quarter-sample precision (refinement
// levels above 2): the cheapest of them is kept in *quarter and its cost in *quarter_cost, the
// full-pel start is it rounded.
SMVUnitXY QuarterPelStart(const SLumoFuncPtrList* funcs, const SMeBlock* me, const SMvRange& w,
                          uint32_t* start_cost, SMVUnitXY* quarter, uint32_t* quarter_cost) {
  auto clamp_q = [&](SMVUnitXY v) {
    return SMVUnitXY{Clamp16(v.iMvX, 4 * w.iMinX, 4 * (w.iMaxX - 1) + 1),
                     Clamp16(v.iMvY, 4 * w.iMinY, 4 * (w.iMaxY - 1) + 1)};
  };
  SMVUnitXY best = clamp_q(me->sMvp);
  uint32_t best_cost = SubPelSadCost(funcs, me, best.iMvX, best.iMvY);
  for (int32_t i = 0; i < me->iCandidateCount; ++i) {
    const SMVUnitXY c = me->sCandidates[i];
    if ((c.iMvX == 0 && c.iMvY == 0) || (c.iMvX == me->sMvp.iMvX && c.iMvY == me->sMvp.iMvY)) {
      continue;
    }
    const SMVUnitXY q = clamp_q(c);
    const uint32_t cost = SubPelSadCost(funcs, me, q.iMvX, q.iMvY);
    if (cost < best_cost) {
      best_cost = cost;
      best = q;
    }
  }
  *quarter = best;
  *quarter_cost = best_cost;
  SMVUnitXY start = {RoundToFullPel(best.iMvX), RoundToFullPel(best.iMvY)};
  start.iMvX = Clamp16(start.iMvX, w.iMinX, w.iMaxX);
  start.iMvY = Clamp16(start.iMvY, w.iMinY, w.iMaxY);
  *start_cost = ((best.iMvX | best.iMvY) & 3) != 0 ? FullPelCost(funcs, me, start.iMvX, start.iMvY)
                                                   : best_cost;
  return start;
}

}  // namespace

void SearchBlockMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const SMvRange& w = WindowOf(me, data);
  const int32_t level = RefineLevel(me);
  const bool refine = level >= 2 && !(me->bRefIsCurrent && me->bEnableIbc) && !me->bSubPelSkipped;
  const bool quarter_start = level > 2 && !me->bRefIsCurrent && !me->bSubPelSkipped;
  uint32_t start_cost = 0;
  SMVUnitXY quarter{0, 0};
  uint32_t quarter_cost = 0xFFFFFFFFu;
  SMVUnitXY start = quarter_start
                        ? QuarterPelStart(funcs, me, w, &start_cost, &quarter, &quarter_cost)
                        : FullPelStart(funcs, me, w, &start_cost);
  if (!me->bRefIsCurrent && (me->sMvp.iMvX != 0 || me->sMvp.iMvY != 0 || !quarter_start) &&
      (start.iMvX != 0 || start.iMvY != 0) && Inside(w, 0, 0)) {
    const uint32_t zero = FullPelCost(funcs, me, 0, 0);
    if (zero < start_cost) {
      start_cost = zero;
      start = {0, 0};
    }
  }
  me->sMv = start;
  const auto check = reinterpret_cast<PCheckStoredCandidateFunc>(
      funcs->pfFeatureSearch[kFeatureSlotStoredCandidate]);
  if (check != nullptr && !me->bSubPelSkipped) check(funcs, me, data, &start_cost);
  me->uiSadCost = start_cost;
  if (start_cost >= kUnusable) {
    me->sMv = {Clamp16(0, w.iMinX, w.iMaxX), Clamp16(0, w.iMinY, w.iMaxY)};
    me->uiSadCost = 0x7FFFFFFF;
  }
  if (me->uiSadCost >= me->uiSadCostThreshold) {
    const auto search = reinterpret_cast<PSearchMethodFunc>(funcs->pfSearchMethod[me->uiBlockSize]);
    if (search != nullptr) search(funcs, me, data);
  }
  me->sMv = {static_cast<int16_t>(me->sMv.iMvX * 4), static_cast<int16_t>(me->sMv.iMvY * 4)};
  if (refine) {
    // A fractional predictor or candidate that beats the whole full-pel search starts the
    // refinement.
    if (quarter_start && quarter_cost < me->uiSadCost) me->sMv = quarter;
    RefineSubPelMotion(funcs, me, data, kRefineCounts[level][0],
                       me->bDeferQuarterPel ? 0 : kRefineCounts[level][1]);
  } else {
    EvaluateCurrentMotion(funcs, me, data);
  }
}

void RefineBlockMotion(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData* data) {
  const int32_t level = RefineLevel(me);
  me->bDeferQuarterPel = false;
  if (level < 2 || (me->bRefIsCurrent && me->bEnableIbc) || me->bSubPelSkipped) {
    EvaluateCurrentMotion(funcs, me, data);
    return;
  }
  RefineSubPelMotion(funcs, me, data, 0, kRefineCounts[level][1]);
}

void BuildHalfPelPlanes(const SLumoFuncPtrList* funcs, SEncPicture* pic, int16_t* row_buf) {
  const int32_t stride = pic->iLineSize[0];
  const int32_t w = ((pic->iWidthInPixel + 15) & ~15) + 16;
  const int32_t h = ((pic->iHeightInPixel + 15) & ~15) + 16;
  const int32_t origin = -8 * stride - 8;
  funcs->sMcFuncs.pfBuildHalfPelPlanes(
      pic->pHalfPelPlanes[1] + origin, pic->pHalfPelPlanes[2] + origin,
      pic->pHalfPelPlanes[3] + origin, pic->pData[0] + origin, stride, w, h, row_buf);
  for (int k = 1; k < 4; ++k) ExpandChromaBorderC(pic->pHalfPelPlanes[k] + origin, stride, w, h);
  pic->pHalfPelPlanes[0] = pic->pData[0];
  pic->bHalfPelPlanesValid = true;
}

int32_t SetMeMethod(int32_t method, PGenericFunc* entry) {
  PSearchMethodFunc f;
  switch (method) {
    case 1:
      f = DiamondSearch;
      break;
    case 2:
      f = CrossSearch;
      break;
    case 3:
      f = DiamondCrossSearch;
      break;
    case 7:
      f = DiamondCrossFeatureSearch;
      break;
    case 8:
      f = HexagonSearch;
      break;
    case 17:
      f = HexagonCrossSearch;
      break;
    case 18:
      f = HexagonCrossFeatureSearch;
      break;
    default:
      *entry = reinterpret_cast<PGenericFunc>(DiamondSearch);
      return 0;
  }
  *entry = reinterpret_cast<PGenericFunc>(f);
  return 1;
}

void InitMotionSearchFuncs(SLumoFuncPtrList* table, int32_t me_method, bool sub8x8_search) {
  const bool hexagon = me_method == 8;
  for (int i = 0; i < 7; ++i) {
    table->pfSearchMethod[i] =
        reinterpret_cast<PGenericFunc>(hexagon ? HexagonSearch : DiamondSearch);
  }
  SetMeMethod(hexagon ? 17 : 3, &table->pfSearchMethod[BLOCK_16x16]);
  SetMeMethod(hexagon ? 18 : 7, &table->pfSearchMethod[BLOCK_8x8]);
  if (sub8x8_search) {
    SetMeMethod(7, &table->pfSearchMethod[BLOCK_4x4]);
    SetMeMethod(7, &table->pfSearchMethod[BLOCK_8x4]);
    SetMeMethod(7, &table->pfSearchMethod[BLOCK_4x8]);
  }
  table->pfSearchBlockMotion[0] = reinterpret_cast<PGenericFunc>(SearchBlockMotion);
  table->pfSearchBlockMotion[1] = reinterpret_cast<PGenericFunc>(SearchZeroMotion);
  table->pfEvaluateCurrentMotion = reinterpret_cast<PGenericFunc>(EvaluateCurrentMotion);
}

bool FeatureSearchApplies(bool switch_on, int64_t avg_motion_cost) {
  return switch_on && avg_motion_cost >= 0 && avg_motion_cost <= kFeatureSearchMaxAvgMotionCost;
}

void SetMeFunctions(SLumoFuncPtrList* table, const SLogContext* log, bool screen_content,
                    bool feature_search, int32_t me_method, bool sub8x8_search) {
  table->pfFeatureSearch[kFeatureSlotSwitch] = reinterpret_cast<PGenericFunc>(
      screen_content && feature_search ? UpdateFeatureSearchSwitch : KeepFeatureSearchSwitch);
  // Camera content searches its 16x16 blocks with the plain diamond and keeps the set-up's
  // searches of the smaller blocks.
  if (!screen_content) {
    SetMeMethod(1, &table->pfSearchMethod[BLOCK_16x16]);
    return;
  }
  const bool hexagon = me_method == 8;
  if (SetMeMethod(hexagon ? 17 : 3, &table->pfSearchMethod[BLOCK_16x16]) == 0) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "SetMeMethod(BLOCK_16x16) ME_DIA_CROSS unsuccessful, switched to default search");
  }
  // Without the feature search the smaller blocks take the cross searches alone.
  const int32_t small = feature_search ? (hexagon ? 18 : 7) : (hexagon ? 17 : 3);
  if (SetMeMethod(small, &table->pfSearchMethod[BLOCK_8x8]) == 0) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "SetMeMethod(BLOCK_8x8) ME_DIA_CROSS_FME unsuccessful, switched to default search");
  }
  if (sub8x8_search && SetMeMethod(small, &table->pfSearchMethod[BLOCK_4x4]) == 0) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "SetMeMethod(BLOCK_4x4) ME_DIA_CROSS_FME unsuccessful, switched to default search");
  }
}

}  // namespace lumo
