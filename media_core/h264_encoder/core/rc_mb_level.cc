#include "media_core/h264_encoder/core/rc_mb_level.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "media_core/h264_encoder/core/rate_control.h"

namespace lumo {

namespace {

// The picture's budget times the share of its GOM costs that falls on macroblocks
// [first_mb, first_mb + mb_count), a GOM's cost spread evenly over its macroblocks; -1 without
// costs.
int32_t SliceTargetByCosts(const SRcPictureMb& pic, int32_t first_mb, int32_t mb_count) {
  const int32_t gom = std::max(1, pic.iGomSize);
  if (pic.iPictureMbs <= 0 || mb_count >= pic.iPictureMbs) return -1;
  double total = 0.0, covered = 0.0;
  const int32_t end = first_mb + mb_count;
  if (pic.pLastMbCost != nullptr) {
    for (int32_t mb = 0; mb < pic.iPictureMbs; ++mb) {
      total += pic.pLastMbCost[mb];
      if (mb >= first_mb && mb < end) covered += pic.pLastMbCost[mb];
    }
  } else if (pic.pGomSad != nullptr) {
    for (int32_t g = 0; g < pic.iGomCount && g * gom < pic.iPictureMbs; ++g) {
      const int32_t from = g * gom, to = std::min(pic.iPictureMbs, from + gom);
      const double cost = pic.pGomSad[g];
      total += cost;
      const int32_t overlap = std::min(to, end) - std::max(from, first_mb);
      if (overlap > 0) covered += cost * overlap / (to - from);
    }
  }
  if (total <= 0.0) return -1;
  const double picture_bits = static_cast<double>(pic.iBitsPerMb) * pic.iPictureMbs / 100.0;
  return static_cast<int32_t>(std::lround(picture_bits * covered / total));
}

}  // namespace

void RcSliceStart(const SRcPictureMb& pic, SRcSliceState* slice, int32_t first_mb,
                  int32_t mb_count) {
  *slice = SRcSliceState{};
  SRcSliceBudget budget{};
  RcInitSliceTarget(&budget, first_mb, mb_count, pic.iBitsPerMb);
  slice->iStartMb = budget.iStartMbSlice;
  slice->iEndMb = budget.iEndMbSlice;
  slice->iTargetBits = budget.iTargetBitsSlice;
  const int32_t by_costs = SliceTargetByCosts(pic, first_mb, mb_count);
  if (by_costs >= 0) slice->iTargetBits = by_costs;
  if (mb_count < pic.iPictureMbs) {
    const int64_t picture_bits = static_cast<int64_t>(pic.iBitsPerMb) * pic.iPictureMbs / 100;
    slice->iOthersTargetBits =
        static_cast<int32_t>(std::clamp<int64_t>(picture_bits - slice->iTargetBits, 0, INT32_MAX));
  }
  slice->iSliceQp = pic.iFrameQp;
  // GOMs are counted over the picture, so a slice that starts inside one continues its count.
  const int32_t gom = std::max(1, pic.iGomSize);
  slice->iGomIndex = first_mb / gom;
  slice->iGomTargetBits = RcAllocateGomBits(pic, *slice);
}

void RcGomCostsFromMbCosts(const int32_t* mb_costs, int32_t mbs, int32_t gom_size,
                           std::vector<uint32_t>* gom_costs) {
  gom_costs->clear();
  if (mb_costs == nullptr || mbs <= 0) return;
  const int32_t gom = std::max(1, gom_size);
  std::vector<int64_t> sums(static_cast<size_t>((mbs + gom - 1) / gom), 0);
  int64_t largest = 0;
  for (int32_t mb = 0; mb < mbs; ++mb) {
    int64_t& sum = sums[static_cast<size_t>(mb / gom)];
    sum += std::max(0, mb_costs[mb]);
    largest = std::max(largest, sum);
  }
  int32_t shift = 0;
  while ((largest >> shift) > static_cast<int64_t>(UINT32_MAX)) ++shift;
  gom_costs->reserve(sums.size());
  for (const int64_t sum : sums) gom_costs->push_back(static_cast<uint32_t>(sum >> shift));
}

int32_t RcAllocateGomBits(const SRcPictureMb& pic, const SRcSliceState& slice) {
  const int64_t left = static_cast<int64_t>(slice.iTargetBits) - slice.iBitsUsed;
  if (left < 1) return 0;
  const int32_t gom = std::max(1, pic.iGomSize);
  const int32_t last_gom = slice.iEndMb / gom;
  if (slice.iGomIndex >= last_gom) return static_cast<int32_t>(left);
  // What is left is shared among this GOM and those after it by their costs, by their
  // macroblocks without costs. Shared by the next GOM's cost among the later ones alone, every
  // GOM would get its successor's share and the slice's last GOM none of the budget. A GOM the
  // slice shares with its neighbour (slices need not start or end on a GOM) counts with the part
  // that falls on the slice's macroblocks.
  const bool costs = pic.pGomSad != nullptr && slice.iGomIndex < pic.iGomCount;
  double sum = 0.0, own = 0.0, sum_mbs = 0.0, own_mbs = 0.0;
  for (int32_t g = slice.iGomIndex; g <= last_gom; ++g) {
    const int32_t from = std::max(g * gom, slice.iStartMb);
    const int32_t to = std::min((g + 1) * gom, slice.iEndMb + 1);
    const double mbs = std::max(0, to - from);
    const double cost = costs && g < pic.iGomCount ? pic.pGomSad[g] * mbs / gom : 0.0;
    sum += cost;
    sum_mbs += mbs;
    if (g == slice.iGomIndex) {
      own = cost;
      own_mbs = mbs;
    }
  }
  if (sum <= 0.0) {
    sum = sum_mbs;
    own = own_mbs;
  }
  if (sum <= 0.0) return static_cast<int32_t>(left);
  return static_cast<int32_t>(std::llround(static_cast<double>(left) * own / sum));
}

int32_t RcMbInit(const SRcPictureMb& pic, SRcSliceState* slice, int32_t mb_xy, int32_t bit_pos) {
  slice->iBitPosAtMbStart = bit_pos;
  slice->iCurrentMb = mb_xy;
  if (!pic.bMbQpAdaptation) return pic.iFrameQp;
  const int32_t gom = std::max(1, pic.iGomSize);
  if (mb_xy % gom == 0 && mb_xy != slice->iStartMb) {
    ++slice->iGomIndex;
    // Until the slice has spent its own budget, the step weighs its spending against the
    // picture's, the other slices taken as spending theirs: a slice of half the picture judged
    // against its own budget alone sees every GOM's miss twice as large, and its QP swings twice
    // as far as one slice's would. A slice past its own budget steps up by that alone.
    const bool overspent = slice->iBitsUsed >= slice->iTargetBits;
    slice->iSliceQp = RcGomQpUpdate(
        slice->iSliceQp, slice->iTargetBits + (overspent ? 0 : slice->iOthersTargetBits),
        slice->iBitsUsed, slice->iGomBits, slice->iGomTargetBits, pic.bFastConverge, pic.iBitsLevel,
        pic.iMinFrameQp, pic.iMaxFrameQp);
    slice->iGomBits = 0;
    slice->iGomTargetBits = RcAllocateGomBits(pic, *slice);
  }
  int32_t qp = slice->iSliceQp;
  if (pic.pAqOffset != nullptr) {
    if (pic.bFastConverge) {
      qp = std::clamp(qp + pic.pAqOffset[mb_xy], pic.iFrameQp - 26, pic.iFrameQp + 25);
    } else if (pic.pMbTreeOffset != nullptr) {
      const float o = pic.pMbTreeOffset[mb_xy];
      const int32_t lo = std::clamp(static_cast<int32_t>(std::lround(pic.iMinFrameQp + o)),
                                    pic.iMinQpLimit, pic.iMaxQpLimit);
      const int32_t hi = std::clamp(static_cast<int32_t>(std::lround(pic.iMaxFrameQp + o)),
                                    pic.iMinQpLimit, pic.iMaxQpLimit);
      qp = std::clamp(static_cast<int32_t>(std::lround(qp + pic.pAqOffset[mb_xy] + o)), lo,
                      std::max(lo, hi));
    } else {
      qp = std::clamp(qp + pic.pAqOffset[mb_xy], pic.iMinFrameQp, pic.iMaxFrameQp);
    }
  }
  return std::clamp(qp, 0, 51);
}

void RcMbUpdate(const SRcPictureMb& pic, SRcSliceState* slice, int32_t bit_pos, int32_t qp,
                bool intra) {
  const int32_t bits = bit_pos - slice->iBitPosAtMbStart;
  slice->iBitsUsed += bits;
  slice->iGomBits += bits;
  if (pic.pMbCost != nullptr && slice->iCurrentMb >= 0 && slice->iCurrentMb < pic.iPictureMbs) {
    // Bits times the quantiser step: what the macroblock costs at any QP. By bits alone a slice
    // whose QP rose would spend less, get a smaller share of the next picture and rise further.
    pic.pMbCost[slice->iCurrentMb] = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, static_cast<int64_t>(std::max(0, bits)) * RcQpToQStep(qp)));
  }
  // A macroblock that spent no bits (a skip) tells nothing of the QP, unless adaptive
  // quantisation chose its QP.
  const bool aq = pic.pAqOffset != nullptr && !pic.bFastConverge;
  if (bits > 0 || (aq && bits >= 0)) {
    slice->iQpSum += qp;
    ++slice->iCountedMbs;
  }
  if (intra) ++slice->iIntraMbs;
}

}  // namespace lumo
