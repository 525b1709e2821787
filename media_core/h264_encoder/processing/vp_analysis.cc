#include "media_core/h264_encoder/processing/vp_analysis.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/intra_pred.h"

namespace lumo {

namespace {

struct StatsOut {
  int32_t* block_sad;
  int32_t* luma_sum;
  int32_t* luma_sq_sum;
  int32_t* mb_ssd;
  int32_t* diff_sum;
  uint8_t* max_diff;
};

// One pass over the whole macroblocks; the outputs that are null are not computed.
void Statistics(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                int32_t stride, int32_t* total_sad, const StatsOut& out) {
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  int32_t total = 0;
  for (int32_t my = 0; my < mh; ++my) {
    for (int32_t mx = 0; mx < mw; ++mx) {
      const int32_t idx = my * mw + mx;
      int32_t sum = 0;
      int32_t sq = 0;
      int32_t ssd = 0;
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t off = (16 * my + 8 * (k >> 1)) * stride + 16 * mx + 8 * (k & 1);
        int32_t sad = 0;
        int32_t diff = 0;
        int32_t max_diff = 0;
        for (int32_t y = 0; y < 8; ++y) {
          const uint8_t* c = cur + off + y * stride;
          const uint8_t* r = ref + off + y * stride;
          for (int32_t x = 0; x < 8; ++x) {
            const int32_t d = c[x] - r[x];
            const int32_t a = std::abs(d);
            sad += a;
            diff += d;
            max_diff = std::max(max_diff, a);
            ssd += d * d;
            sum += c[x];
            sq += c[x] * c[x];
          }
        }
        out.block_sad[4 * idx + k] = sad;
        total += sad;
        if (out.diff_sum != nullptr) out.diff_sum[4 * idx + k] = diff;
        if (out.max_diff != nullptr) out.max_diff[4 * idx + k] = static_cast<uint8_t>(max_diff);
      }
      if (out.luma_sum != nullptr) out.luma_sum[idx] = sum;
      if (out.luma_sq_sum != nullptr) out.luma_sq_sum[idx] = sq;
      if (out.mb_ssd != nullptr) out.mb_ssd[idx] = ssd;
    }
  }
  *total_sad = total;
}

}  // namespace

void VpAnalysisSadC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                    int32_t stride, int32_t* total_sad, int32_t* block_sad) {
  Statistics(cur, ref, width, height, stride, total_sad, {block_sad, 0, 0, 0, 0, 0});
}

void VpAnalysisSadVarC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                       int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                       int32_t* luma_sq_sum) {
  Statistics(cur, ref, width, height, stride, total_sad,
             {block_sad, luma_sum, luma_sq_sum, 0, 0, 0});
}

void VpAnalysisSadSsdC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                       int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                       int32_t* luma_sq_sum, int32_t* mb_ssd) {
  Statistics(cur, ref, width, height, stride, total_sad,
             {block_sad, luma_sum, luma_sq_sum, mb_ssd, 0, 0});
}

void VpAnalysisSadBgdC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                       int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* diff_sum,
                       uint8_t* max_diff) {
  Statistics(cur, ref, width, height, stride, total_sad, {block_sad, 0, 0, 0, diff_sum, max_diff});
}

void VpAnalysisSadSsdBgdC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                          int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                          int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum,
                          uint8_t* max_diff) {
  Statistics(cur, ref, width, height, stride, total_sad,
             {block_sad, luma_sum, luma_sq_sum, mb_ssd, diff_sum, max_diff});
}

VpResult VpAnalysis::SetMethodParam(int32_t, void* param) {
  VpAnalysisParam* p = static_cast<VpAnalysisParam*>(param);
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
  const int32_t s = src->iLineStride[0];
  r->pCurLuma = src->pPlane[0];
  r->pRefLuma = dst->pPlane[0];
  if (sParam_.bCalcBackground && sParam_.bCalcSsd) {
    VpAnalysisSadSsdBgdC(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad, r->pMbLumaSum,
                         r->pMbLumaSqSum, r->pMbSsd, r->pBlockDiffSum, r->pBlockMaxDiff);
  } else if (sParam_.bCalcBackground) {
    VpAnalysisSadBgdC(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad, r->pBlockDiffSum,
                      r->pBlockMaxDiff);
    if (sParam_.bCalcVariance) {
      VpAnalysisSadVarC(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad, r->pMbLumaSum,
                        r->pMbLumaSqSum);
    }
  } else if (sParam_.bCalcSsd) {
    VpAnalysisSadSsdC(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad, r->pMbLumaSum,
                      r->pMbLumaSqSum, r->pMbSsd);
  } else if (sParam_.bCalcVariance) {
    VpAnalysisSadVarC(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad, r->pMbLumaSum,
                      r->pMbLumaSqSum);
  } else {
    VpAnalysisSadC(cur, ref, w, h, s, &r->iTotalSad, r->pBlockSad);
  }
  if (r->bCalcIntraCost) {
    if (r->iIntraCostBlockSize == 16) {
      IntraCosts16(cur, w, h, s);
    } else {
      IntraCosts8(cur, w, h, s);
    }
  }
  return VpOk;
}

void VpAnalysis::IntraCosts16(const uint8_t* cur, int32_t width, int32_t height, int32_t stride) {
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  uint8_t pred[256];
  for (int32_t i = 0; i < mh; ++i) {
    for (int32_t j = 0; j < mw; ++j) {
      const uint8_t* mb = cur + 16 * i * stride + 16 * j;
      int32_t cost = 0;
      if (i > 0 || j > 0) {
        cost = INT32_MAX;
        if (i > 0) {
          IntraPred16x16Vertical(pred, mb, stride);
          cost = SampleSad16x16C(mb, stride, pred, 16);
        }
        if (j > 0) {
          IntraPred16x16Plane(pred, mb, stride);
          cost = std::min(cost, SampleSad16x16C(mb, stride, pred, 16));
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
        const uint8_t* b = cur + (16 * i + 8 * (k >> 1)) * stride + 16 * j + 8 * (k & 1);
        int32_t cost = 0;
        if (i == 0 && j > 0) {
          IntraPredChromaVertical(pred, b, stride);
          cost = SampleSad8x8C(b, stride, pred, 8);
        } else if (i > 0 && j == 0) {
          IntraPredChromaPlane(pred, b, stride);
          cost = SampleSad8x8C(b, stride, pred, 8);
        } else if (i > 0) {
          IntraPredChromaVertical(pred, b, stride);
          cost = SampleSad8x8C(b, stride, pred, 8);
          IntraPredChromaPlane(pred, b, stride);
          cost = std::min(cost, SampleSad8x8C(b, stride, pred, 8));
        }
        sParam_.pResult->pBlockIntraCost[4 * (i * mw + j) + k] = cost;
      }
    }
  }
}

}  // namespace lumo
