/*
 * Turns picture statistics into cost figures per GOM and per picture. VpComplexity only adds up
 * what the analysis has already measured, while VpComplexityScreen measures every macroblock
 * itself against the reference and simple intra predictions. Both work on a stored copy of the
 * caller's record, so the order is SetMethodParam, ProcessMethod, GetMethodResult; the GOM arrays
 * are written directly through the caller's pointers.
 */
#include "media_core/h264_encoder/processing/vp_complexity.h"

#include <algorithm>

namespace lumo {

namespace {

int32_t MbSad(const VpAnalysisResult& s, int32_t mb) {
  const int32_t* sad = s.pBlockSad + 4 * mb;
  return sad[0] + sad[1] + sad[2] + sad[3];
}

}  // namespace

VpResult VpComplexity::ProcessMethod(int32_t, VpPicture* src, VpPicture*) {
  const VpComplexityParam& p = sParam_;
  if (p.pStats == nullptr) return VpInvalidParam;
  const int32_t mode = p.iComplexityMode;
  if (mode != kVpComplexityFrameSad && mode != kVpComplexityGomSad && mode != kVpComplexityGomVar) {
    return VpInvalidParam;
  }
  const VpAnalysisResult& s = *p.pStats;
  const int32_t count = (src->iWidth >> 4) * (src->iHeight >> 4);
  const int32_t per_gom = p.iMbsPerGom;
  // The GOM size divides and the counters are written whenever macroblocks are counted; only the
  // plain frame SAD needs neither.
  if (mode != kVpComplexityFrameSad || p.bSkipBackground) {
    if (per_gom <= 0 || p.pGomCountedMbs == nullptr) return VpInvalidParam;
  }
  if (mode != kVpComplexityFrameSad && p.pGomCost == nullptr) return VpInvalidParam;
  // A background macroblock still counts when skip information is given and any of its low three
  // bits is set.
  auto skipped = [&](int32_t mb) {
    return p.pMbBackground != nullptr && p.pMbBackground[mb] != 0 &&
           (p.pMbSkipInfo == nullptr || (p.pMbSkipInfo[mb] & 7) == 0);
  };
  sParam_.iPictureComplexity = 0;
  if (mode == kVpComplexityFrameSad) {
    if (!p.bSkipBackground) {
      sParam_.iPictureComplexity = s.iTotalSad;
      return VpOk;
    }
    for (int32_t mb = 0; mb < count; ++mb) {
      if (skipped(mb)) continue;
      sParam_.iPictureComplexity += MbSad(s, mb);
      // The counters are only incremented, never cleared here, so they must start at zero to hold
      // this picture's counts.
      ++p.pGomCountedMbs[mb / per_gom];
    }
    return VpOk;
  }
  // Rounded up so that a short last GOM is kept: 99 macroblocks at 22 per GOM give 5 GOMs, the
  // last covering 88 to 98.
  const int32_t goms = (count + per_gom - 1) / per_gom;
  for (int32_t g = 0; g < goms; ++g) {
    const int32_t first = g * per_gom;
    const int32_t end = std::min(first + per_gom, count);
    if (mode == kVpComplexityGomSad) {
      uint32_t sum = 0;
      for (int32_t mb = first; mb < end; ++mb) {
        if (p.bSkipBackground && skipped(mb)) continue;
        sum += static_cast<uint32_t>(MbSad(s, mb));
        ++p.pGomCountedMbs[g];
      }
      p.pGomCost[g] = sum;
    } else {
      // The cost is the sum of squares minus the squared sum over n, which is n times the
      // variance. One macroblock with half its samples 100 and half 102 gives 2611712 - 2611456 =
      // 256, a variance of 1. Background is not skipped in this mode and the counters stay
      // untouched.
      int64_t luma_sum = 0;
      int64_t sq_sum = 0;
      for (int32_t mb = first; mb < end; ++mb) {
        luma_sum += s.pMbLumaSum[mb];
        sq_sum += s.pMbLumaSqSum[mb];
      }
      const uint64_t n = 256u * static_cast<uint64_t>(end - first);
      p.pGomCost[g] = static_cast<uint32_t>(
          sq_sum - static_cast<int64_t>(static_cast<uint64_t>(luma_sum * luma_sum) / n));
    }
    sParam_.iPictureComplexity += p.pGomCost[g];
  }
  return VpOk;
}

VpResult VpComplexity::GetMethodResult(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  // Only the total is written back, so the rest of the caller's record keeps its values.
  static_cast<VpComplexityParam*>(param)->iPictureComplexity = sParam_.iPictureComplexity;
  return VpOk;
}

VpResult VpComplexity::SetMethodParam(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  sParam_ = *static_cast<VpComplexityParam*>(param);
  return VpOk;
}

VpResult VpComplexityScreen::ProcessMethod(int32_t, VpPicture* src, VpPicture* dst) {
  VpComplexityScreenParam& p = sParam_;
  if (p.iGomRows < 1 || p.pGomCost == nullptr || src->pPlane[0] == nullptr) {
    return VpInvalidParam;
  }
  // Intra-only mode needs no reference plane, but dst must still point to a descriptor because its
  // fields are read below; the dispatcher passes a zeroed one.
  const bool inter = !p.bIntraOnly;
  if (inter && dst->pPlane[0] == nullptr) return VpInvalidParam;
  const int32_t width = src->iWidth;
  const int32_t height = src->iHeight;
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  const uint8_t* cur = src->pPlane[0];
  const int32_t cs = src->iLineStride[0];
  const uint8_t* ref = dst->pPlane[0];
  const int32_t rs = dst->iLineStride[0];
  const VpScrollParam& scroll = p.sScrollInfo;
  // A zero vector would only repeat the co-located SAD.
  const bool use_scroll =
      scroll.bScrollDetected && (scroll.iScrollDx != 0 || scroll.iScrollDy != 0);
  uint8_t pred[256];
  p.iPictureComplexity = 0;
  p.iGomCount = 0;
  int64_t row_sum = 0;
  for (int32_t r = 0; r < mh; ++r) {
    for (int32_t c = 0; c < mw; ++c) {
      const uint8_t* mb = cur + 16 * r * cs + 16 * c;
      // INT32_MAX means no candidate yet. It survives only for the top-left macroblock in
      // intra-only mode, which then adds nothing to the sum.
      int32_t cost = INT32_MAX;
      if (inter) {
        cost = rKernels_.pfSad16x16(mb, cs, ref + 16 * r * rs + 16 * c, rs);
        const int32_t x = 16 * c + scroll.iScrollDx;
        const int32_t y = 16 * r + scroll.iScrollDy;
        // The whole displaced block must lie in the reference.
        if (use_scroll && cost != 0 && x >= 0 && x <= width - 16 && y >= 0 && y <= height - 16) {
          cost = std::min(cost, rKernels_.pfSad16x16(mb, cs, ref + y * rs + x, rs));
        }
      }
      // Vertical prediction needs the row above and horizontal the column to the left, so the
      // first row and column go without. Both predict from the source picture itself.
      if (r > 0) {
        rKernels_.pfPred16x16Vertical(pred, mb, cs);
        cost = std::min(cost, rKernels_.pfSad16x16(mb, cs, pred, 16));
      }
      if (c > 0) {
        rKernels_.pfPred16x16Horizontal(pred, mb, cs);
        cost = std::min(cost, rKernels_.pfSad16x16(mb, cs, pred, 16));
      }
      if (cost != INT32_MAX) row_sum += cost;
    }
    // The last row closes a group even when it is incomplete: 17 rows at 4 per GOM write 5
    // entries, so pGomCost needs room for the rounded-up count.
    if ((r + 1) % p.iGomRows == 0 || r == mh - 1) {
      p.pGomCost[p.iGomCount++] = static_cast<int32_t>(row_sum);
      p.iPictureComplexity += row_sum;
      row_sum = 0;
    }
  }
  return VpOk;
}

VpResult VpComplexityScreen::GetMethodResult(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  *static_cast<VpComplexityScreenParam*>(param) = sParam_;
  return VpOk;
}

VpResult VpComplexityScreen::SetMethodParam(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  sParam_ = *static_cast<VpComplexityScreenParam*>(param);
  return VpOk;
}

}  // namespace lumo
