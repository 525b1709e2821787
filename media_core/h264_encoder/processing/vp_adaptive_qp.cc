/*
 * Turns the analysis statistics of a picture into per-macroblock texture weights and, when intra
 * costs exist, QP offsets. SetMethodParam supplies the record whose arrays ProcessMethod reads and
 * writes, and GetMethodResult hands back the texture average, so they are called in that order.
 * The analysis must already have filled the luma sums, and also the block SADs and intra costs
 * when bCalcIntraCost is set.
 */
#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// The ratio lies between 1 and 2, so the offset runs from 0 down to -strength: intra 1000 and
// inter 500 give 1.5, about -0.58 x strength. A zero intra cost returns 0 before the division.
float QpOffset(int32_t intra, int32_t inter, float strength) {
  if (intra <= 0) return 0.0f;
  const int32_t d = std::max(intra - inter, 0);
  const float ratio = static_cast<float>(d + intra) / static_cast<float>(intra);
  return static_cast<float>(-static_cast<double>(strength) * std::log2(static_cast<double>(ratio)));
}

}  // namespace

VpResult VpAdaptiveQp::ProcessMethod(int32_t, VpPicture* src, VpPicture*) {
  VpAnalysisResult* r = sParam_.pResult;
  if (r == nullptr || sParam_.pMbTextureUnit == nullptr) return VpInvalidParam;
  const int32_t mw = src->iWidth >> 4;
  const int32_t mh = src->iHeight >> 4;
  const int32_t count = mw * mh;
  if (count <= 0) return VpInvalidParam;
  const float n = static_cast<float>(count);

  float log_sum = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t sum = r->pMbLumaSum[k];
    // This is 256 times the pixel variance; the 64-bit sum matters because a bright macroblock's
    // squared sum (up to 65280^2) overflows 32 bits.
    const int32_t var = static_cast<int32_t>(r->pMbLumaSqSum[k] - ((sum * sum) >> 8));
    sParam_.pMbTextureUnit[k].iTextureVariance = var;
    const float w = static_cast<float>((static_cast<uint32_t>(var) >> 8) * 2) + 58.5225f;
    r->pMbTextureWeight[k] = w;
    log_sum += static_cast<float>(std::log(static_cast<double>(w)));
  }
  // The mean needs every weight, hence the second pass; the positive constant in each weight keeps
  // the logarithm finite for flat macroblocks.
  const float geometric_mean = std::exp(log_sum / n);
  float offset_sum = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    const float ratio = r->pMbTextureWeight[k] / geometric_mean;
    float weight = ratio;
    float offset = ratio * 0.5f;
    // Clamping keeps the offset at half the weight: a ratio of 4 becomes 3 and 1.5.
    if (ratio < 0.3f) {
      weight = 0.3f;
      offset = 0.15f;
    } else if (ratio > 3.0f) {
      weight = 3.0f;
      offset = 1.5f;
    }
    r->pMbTextureWeight[k] = weight;
    r->pMbTextureOffset[k] = offset;
    offset_sum += offset;
  }
  sParam_.fTextureOffsetAverage = offset_sum / n;

  if (!r->bCalcIntraCost) return VpOk;
  r->fMbQpOffsetAverage = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t* sad = r->pBlockSad + 4 * k;
    float offset;
    if (r->iIntraCostBlockSize == 16) {
      offset =
          QpOffset(r->pMbIntraCost[k], sad[0] + sad[1] + sad[2] + sad[3], r->fQpOffsetStrength);
    } else {
      float sum = 0.0f;
      for (int32_t b = 0; b < 4; ++b) {
        sum += QpOffset(r->pBlockIntraCost[4 * k + b], sad[b], r->fQpOffsetStrength);
      }
      offset = sum * 0.25f;
    }
    r->pMbQpOffset[k] = offset;
    r->fMbQpOffsetAverage += offset;
  }
  float* q = r->pMbQpOffset;
  // Each 2x2 group of macroblocks shares its mean offset; an odd last row or column keeps its own
  // values. The group sums stay the same, so the average accumulated above still holds.
  for (int32_t i = 0; i < mh / 2; ++i) {
    for (int32_t j = 0; j < mw / 2; ++j) {
      const int32_t a = 2 * i * mw + 2 * j;
      const float mean = (q[a] + q[a + 1] + q[a + mw] + q[a + mw + 1]) * 0.25f;
      q[a] = q[a + 1] = q[a + mw] = q[a + mw + 1] = mean;
    }
  }
  r->fMbQpOffsetAverage /= n;
  return VpOk;
}

VpResult VpAdaptiveQp::GetMethodResult(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  static_cast<VpAdaptiveQpParam*>(param)->fTextureOffsetAverage = sParam_.fTextureOffsetAverage;
  return VpOk;
}

VpResult VpAdaptiveQp::SetMethodParam(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  sParam_ = *static_cast<VpAdaptiveQpParam*>(param);
  return VpOk;
}

}  // namespace lumo
