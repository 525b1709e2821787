/*
 * Gathers the luma statistics of a picture against a reference in one kernel pass and, on request,
 * estimates intra costs from the source alone. SetMethodParam stores the caller's record, and
 * ProcessMethod then writes through its result pointer into arrays the caller provides. Sizes are
 * shifted down to whole macroblocks for the intra costs, so a partial one at the right or bottom
 * edge gets none.
 */
#include "media_core/h264_encoder/processing/vp_analysis.h"

#include <algorithm>
#include <cstdlib>

namespace lumo {

VpResult VpAnalysis::SetMethodParam(int32_t, void* param) {
  VpAnalysisParam* p = static_cast<VpAnalysisParam*>(param);
  // A rejected record leaves the earlier parameters in force.
  if (p == nullptr || p->pResult == nullptr) return VpInvalidParam;
  sParam_ = *p;
  return VpOk;
}

VpResult VpAnalysis::ProcessMethod(int32_t, VpPicture* src, VpPicture* dst) {
  if (src->pPlane[0] == nullptr || dst->pPlane[0] == nullptr) return VpInvalidParam;
  VpAnalysisResult* r = sParam_.pResult;
  if (r == nullptr) return VpInvalidParam;
  const uint8_t* cur = src->pPlane[0];
  const uint8_t* ref = dst->pPlane[0];
  const int32_t w = src->iWidth;
  const int32_t h = src->iHeight;
  // The kernel gets one stride for both planes, so the reference must be laid out like the source.
  const int32_t s = src->iLineStride[0];
  r->pCurLuma = src->pPlane[0];
  r->pRefLuma = dst->pPlane[0];
  // One pass: background statistics with the background wanted, luma sums with the variance or
  // the SSD wanted, the SSD with the SSD wanted.
  const bool bgd = sParam_.bCalcBackground != 0;
  const bool ssd = sParam_.bCalcSsd != 0;
  const bool sums = ssd || sParam_.bCalcVariance != 0;
  // A null pointer tells the kernel to skip that statistic, and its array then keeps its old
  // contents; the SADs are always written.
  rKernels_.pfAnalysisStats(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad,
                            sums ? r->pMbLumaSum : nullptr, sums ? r->pMbLumaSqSum : nullptr,
                            ssd ? r->pMbSsd : nullptr, bgd ? r->pBlockDiffSum : nullptr,
                            bgd ? r->pBlockMaxDiff : nullptr);
  if (r->bCalcIntraCost) {
    if (r->iIntraCostBlockSize == 16) {
      IntraCosts16(cur, w, h, s);
    } else {
      IntraCosts8(cur, w, h, s);
    }
  }
  return VpOk;
}

// Keeps the smaller SAD of up to two predictions built from the source's own pixels, not
// reconstructed ones. The first macroblock gets cost 0, which the adaptive QP turns into a zero
// offset.
void VpAnalysis::IntraCosts16(const uint8_t* cur, int32_t width, int32_t height, int32_t stride) {
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  uint8_t pred[256];
  for (int32_t i = 0; i < mh; ++i) {
    for (int32_t j = 0; j < mw; ++j) {
      const uint8_t* mb = cur + 16 * i * stride + 16 * j;
      int32_t cost = 0;
      if (i > 0 || j > 0) {
        // Starting at the maximum lets the min below work in the top row, where no vertical cost
        // was set.
        cost = INT32_MAX;
        if (i > 0) {
          rKernels_.pfPred16x16Vertical(pred, mb, stride);
          cost = rKernels_.pfSad16x16(mb, stride, pred, 16);
        }
        if (j > 0) {
          rKernels_.pfPred16x16Plane(pred, mb, stride);
          cost = std::min(cost, rKernels_.pfSad16x16(mb, stride, pred, 16));
        }
      }
      sParam_.pResult->pMbIntraCost[i * mw + j] = cost;
    }
  }
}

void VpAnalysis::IntraCosts8(const uint8_t* cur, int32_t width, int32_t height, int32_t stride) {
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  uint8_t pred[64];
  for (int32_t i = 0; i < mh; ++i) {
    for (int32_t j = 0; j < mw; ++j) {
      for (int32_t k = 0; k < 4; ++k) {
        // Bit 1 of k picks the lower blocks and bit 0 the right ones: k = 2 starts 8 rows down at
        // column 0. The costs are stored in this order, which the adaptive QP pairs index by index
        // with the block SADs.
        const uint8_t* b = cur + (16 * i + 8 * (k >> 1)) * stride + 16 * j + 8 * (k & 1);
        // All four blocks of the first macroblock keep this 0, as no branch below takes them.
        int32_t cost = 0;
        if (i == 0 && j > 0) {
          rKernels_.pfPred8x8Vertical(pred, b, stride);
          cost = rKernels_.pfSad8x8(b, stride, pred, 8);
        } else if (i > 0 && j == 0) {
          rKernels_.pfPred8x8Plane(pred, b, stride);
          cost = rKernels_.pfSad8x8(b, stride, pred, 8);
        } else if (i > 0) {
          rKernels_.pfPred8x8Vertical(pred, b, stride);
          cost = rKernels_.pfSad8x8(b, stride, pred, 8);
          rKernels_.pfPred8x8Plane(pred, b, stride);
          cost = std::min(cost, rKernels_.pfSad8x8(b, stride, pred, 8));
        }
        sParam_.pResult->pBlockIntraCost[4 * (i * mw + j) + k] = cost;
      }
    }
  }
}

}  // namespace lumo
