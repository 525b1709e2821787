#include "media_core/h264_encoder/core/mb_residual.h"

#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/core/quant_tables.h"
#include "media_core/h264_encoder/core/trellis.h"

namespace lumo {
namespace {

// Raster zigzag of a 4x4 block (4 x vertical + horizontal frequency).
const uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

inline void ScanAc(int16_t* levels, const int16_t* coef) {
  for (int k = 1; k < 16; ++k) levels[k - 1] = coef[kZigzag[k]];
  levels[15] = 0;
}
inline void UnscanAc(int16_t* coef, const int16_t* levels) {
  coef[0] = 0;
  for (int k = 1; k < 16; ++k) coef[kZigzag[k]] = levels[k - 1];
}
inline void Unscan(int16_t* coef, const int16_t* levels) {
  for (int k = 0; k < 16; ++k) coef[kZigzag[k]] = levels[k];
}
inline int32_t CountNonZero(const int16_t* v, int n) {
  int32_t c = 0;
  for (int i = 0; i < n; ++i) c += v[i] != 0;
  return c;
}
inline int32_t BlockOffset(int32_t raster, int32_t stride) {
  return (raster >> 2) * 4 * stride + (raster & 3) * 4;
}

// Decimation score of a 4x4 block: small isolated levels are cheap to drop; any level above 1
// in magnitude keeps the block.
int32_t DecimateScore(const SLumoFuncPtrList* funcs, const int16_t* levels) {
  for (int i = 0; i < 16; ++i) {
    if (levels[i] > 1 || levels[i] < -1) return 9;
  }
  return funcs->pfCoefficientCost4x4(levels);
}

// Residual block categories of the CABAC syntax.
constexpr int32_t kCatLumaAc = 1;
constexpr int32_t kCatLuma4x4 = 2;
constexpr int32_t kCatChromaAc = 4;

// With the CABAC trellis on, re-chooses the levels (scan order from position first) of a 4x4
// block whose transform output dct (raster) the quantiser with multipliers mf rounded. A
// coefficient error at row v, column h costs 1 / (n_v n_h) in squared pixels, n = 4 on even
// and 10 on odd frequencies.
void TrellisLevels4x4(const SMbCache* cache, const int16_t* dct, const int16_t* mf, int16_t* levels,
                      int32_t first, int32_t category, int32_t qp) {
  if (cache->pTrellisCabacStates == nullptr) return;
  int16_t coef[16];
  double step[16], weight[16];
  for (int k = first; k < 16; ++k) {
    const int32_t raster = kZigzag[k];
    coef[k - first] = dct[raster];
    step[k - first] = 65536.0 / mf[raster & 7];
    weight[k - first] = 1.0 / (((raster >> 2) & 1 ? 10 : 4) * ((raster & 1) ? 10 : 4));
  }
  const STrellisBlock block{coef, step, weight, 16 - first, category};
  TrellisQuantCabac(block, levels, TrellisLambda(qp), cache->pTrellisCabacStates);
}

}  // namespace

void StoreMbNonZeroCounts(SMB* mb, const SMbCache* cache) {
  for (int i = 0; i < 16; ++i)
    mb->pNonZeroCount[i] = cache->iNonZeroCoeffCount[kCacheNnzLumaPos[i]];
  for (int i = 0; i < 8; ++i)
    mb->pNonZeroCount[16 + i] = cache->iNonZeroCoeffCount[kCacheNnzChromaPos[i]];
}

void EncodeIntra4x4Block(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t raster,
                         const uint8_t* pred16) {
  const SQuantQp& q = QuantForQp(mb->uiLumaQp);
  const int32_t es = cache->iEncStride[0], ds = cache->iDecStride[0];
  const uint8_t* src = cache->pEncMb[0] + BlockOffset(raster, es);
  uint8_t* dst = cache->pDecMb[0] + BlockOffset(raster, ds);
  int16_t coef[16], dct[16];
  funcs->pfForwardDct4x4(coef, src, es, pred16, 4);
  std::memcpy(dct, coef, sizeof(dct));
  funcs->pfQuantizeBlock4x4(coef, q.iOffsetIntra, q.iMf);
  int16_t* levels = mb->pCoeffLevel + 16 * raster;
  for (int k = 0; k < 16; ++k) levels[k] = coef[kZigzag[k]];
  if (cache->pTrellisCabacStates != nullptr) {
    TrellisLevels4x4(cache, dct, q.iMf, levels, 0, kCatLuma4x4, mb->uiLumaQp);
    Unscan(coef, levels);
  }
  const int32_t count = CountNonZero(levels, 16);
  cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
  if (count == 0) {
    funcs->pfCopyBlock4x4(dst, ds, pred16, 4);
    return;
  }
  mb->uiCbp |= static_cast<uint8_t>(1 << ((raster >> 3) * 2 + ((raster & 3) >> 1)));
  funcs->pfDequantizeBlock4x4(coef, q.iDequant);
  funcs->pfIdctAdd4x4(dst, ds, pred16, 4, coef);
}

void EncodeIntra16x16Residual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  const int32_t qp = mb->uiLumaQp;
  const SQuantQp& q = QuantForQp(qp);
  const int32_t es = cache->iEncStride[0], ds = cache->iDecStride[0];
  const uint8_t* pred = cache->pBestPredIntra16x16;
  int16_t* dct = cache->pDct;  // 16 blocks in decoding order
  for (int n = 0; n < 16; ++n) {
    const int32_t raster = kDecodingOrderRaster[n];
    funcs->pfForwardDct4x4(dct + 16 * n, cache->pEncMb[0] + BlockOffset(raster, es), es,
                           pred + BlockOffset(raster, 16), 16);
  }
  int16_t dc[16];
  funcs->pfLumaDcHadamard(dc, dct);
  funcs->pfQuantizeLumaDc(dc, q.iDcOffsetIntra, q.iDcMf);
  int16_t* dc_levels = mb->pCoeffLevel + kCoeffLumaDc;
  for (int k = 0; k < 16; ++k) dc_levels[k] = dc[kZigzag[k]];
  const bool any_dc = CountNonZero(dc, 16) != 0;
  if (any_dc) {
    LumaDcInverseHadamard(dc);
    if (qp < 12) {
      DequantizeLumaDcLowQp(dc, qp);
    } else {
      for (int i = 0; i < 16; ++i) dc[i] = static_cast<int16_t>(dc[i] * q.iLumaDcScale);
    }
  }
  bool any_ac = false;
  int16_t ac[16][16];
  for (int n = 0; n < 16; ++n) {
    const int32_t raster = kDecodingOrderRaster[n];
    int16_t* coef = dct + 16 * n;
    coef[0] = 0;
    int16_t unquantised[16];
    std::memcpy(unquantised, coef, sizeof(unquantised));
    funcs->pfQuantizeBlock4x4(coef, q.iOffsetIntra, q.iMf);
    int16_t* levels = mb->pCoeffLevel + 16 * raster;
    ScanAc(levels, coef);
    if (cache->pTrellisCabacStates != nullptr) {
      TrellisLevels4x4(cache, unquantised, q.iMf, levels, 1, kCatLumaAc, qp);
      UnscanAc(coef, levels);
    }
    const int32_t count = CountNonZero(levels, 15);
    cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
    any_ac = any_ac || count != 0;
    std::memcpy(ac[raster], coef, sizeof(ac[raster]));
  }
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x30) | (any_ac ? 15 : 0));
  for (int raster = 0; raster < 16; ++raster) {
    int16_t* coef = ac[raster];
    if (any_ac) funcs->pfDequantizeBlock4x4(coef, q.iDequant);
    coef[0] = any_dc ? dc[4 * (raster >> 2) + (raster & 3)] : 0;
    funcs->pfIdctAdd4x4(cache->pDecMb[0] + BlockOffset(raster, ds), ds,
                        pred + BlockOffset(raster, 16), 16, coef);
  }
  if (!any_ac) {
    // Counts of the AC blocks stay 0; the DC alone does not count for the neighbours.
    for (int i = 0; i < 16; ++i) cache->iNonZeroCoeffCount[kCacheNnzLumaPos[i]] = 0;
  }
}

void EncodeChromaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache,
                          const uint8_t* pred, bool intra) {
  const SQuantQp& q = QuantForQp(mb->uiChromaQp);
  const int16_t* offsets = intra ? q.iOffsetIntra : q.iOffsetInter;
  const int16_t dc_offset = intra ? q.iDcOffsetIntra : q.iDcOffsetInter;
  int16_t coef[2][64];
  int16_t dc[2][4];
  bool any_dc = false, any_ac = false;
  for (int plane = 0; plane < 2; ++plane) {
    const int32_t es = cache->iEncStride[1 + plane];
    const uint8_t* src = cache->pEncMb[1 + plane];
    const uint8_t* p = pred + 64 * plane;
    for (int b = 0; b < 4; ++b) {
      const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
      funcs->pfForwardDct4x4(coef[plane] + 16 * b, src + oy * es + ox, es, p + oy * 8 + ox, 8);
    }
    int16_t copy[4];
    funcs->pfChromaDcTransformQuant(coef[plane], dc_offset, q.iDcMf, dc[plane], copy);
    int16_t* dc_levels = mb->pCoeffLevel + kCoeffChromaDc + 4 * plane;
    std::memcpy(dc_levels, dc[plane], sizeof(dc[plane]));
    any_dc = any_dc || CountNonZero(dc[plane], 4) != 0;
    for (int b = 0; b < 4; ++b) {
      int16_t* c = coef[plane] + 16 * b;
      int16_t unquantised[16];
      std::memcpy(unquantised, c, sizeof(unquantised));
      funcs->pfQuantizeBlock4x4(c, offsets, q.iMf);
      c[0] = 0;
      int16_t* levels = mb->pCoeffLevel + kCoeffChromaAc + 64 * plane + 16 * b;
      ScanAc(levels, c);
      TrellisLevels4x4(cache, unquantised, q.iMf, levels, 1, kCatChromaAc, mb->uiChromaQp);
      const int32_t count = CountNonZero(levels, 15);
      cache->iNonZeroCoeffCount[kCacheNnzChromaPos[4 * plane + b]] = static_cast<int8_t>(count);
      any_ac = any_ac || count != 0;
    }
  }
  const uint8_t chroma_cbp = any_ac ? 2 : any_dc ? 1 : 0;
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 15) | (chroma_cbp << 4));
  for (int plane = 0; plane < 2; ++plane) {
    const int32_t ds = cache->iDecStride[1 + plane];
    uint8_t* dst = cache->pDecMb[1 + plane];
    const uint8_t* p = pred + 64 * plane;
    int16_t dcr[4] = {0, 0, 0, 0};
    if (chroma_cbp != 0) {
      std::memcpy(dcr, dc[plane], sizeof(dcr));
      ChromaDcInverseTransformDequant(dcr, q.iChromaDcScale);
    }
    for (int b = 0; b < 4; ++b) {
      const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
      int16_t c[16];
      if (any_ac) {
        UnscanAc(c, mb->pCoeffLevel + kCoeffChromaAc + 64 * plane + 16 * b);
        funcs->pfDequantizeBlock4x4(c, q.iDequant);
      } else {
        std::memset(c, 0, sizeof(c));
      }
      c[0] = dcr[b];
      funcs->pfIdctAdd4x4(dst + oy * ds + ox, ds, p + oy * 8 + ox, 8, c);
    }
    if (!any_ac) {
      for (int b = 0; b < 4; ++b) cache->iNonZeroCoeffCount[kCacheNnzChromaPos[4 * plane + b]] = 0;
    }
  }
}

void EncodeInterLumaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  const SQuantQp& q = QuantForQp(mb->uiLumaQp);
  const int32_t es = cache->iEncStride[0], ds = cache->iDecStride[0];
  const uint8_t* pred = cache->pMemPredLuma;
  int32_t quadrant_score[4] = {0, 0, 0, 0};
  for (int raster = 0; raster < 16; ++raster) {
    int16_t coef[16], dct[16];
    funcs->pfForwardDct4x4(coef, cache->pEncMb[0] + BlockOffset(raster, es), es,
                           pred + BlockOffset(raster, 16), 16);
    std::memcpy(dct, coef, sizeof(dct));
    funcs->pfQuantizeBlock4x4(coef, q.iOffsetInter, q.iMf);
    int16_t* levels = mb->pCoeffLevel + 16 * raster;
    for (int k = 0; k < 16; ++k) levels[k] = coef[kZigzag[k]];
    TrellisLevels4x4(cache, dct, q.iMf, levels, 0, kCatLuma4x4, mb->uiLumaQp);
    quadrant_score[(raster >> 3) * 2 + ((raster & 3) >> 1)] += DecimateScore(funcs, levels);
  }
  int32_t total = 0;
  for (int qd = 0; qd < 4; ++qd) {
    if (quadrant_score[qd] < 4) quadrant_score[qd] = 0;
    total += quadrant_score[qd];
  }
  uint8_t luma_cbp = 0;
  for (int raster = 0; raster < 16; ++raster) {
    const int qd = (raster >> 3) * 2 + ((raster & 3) >> 1);
    int16_t* levels = mb->pCoeffLevel + 16 * raster;
    if (quadrant_score[qd] == 0 || total < 6) std::memset(levels, 0, 16 * sizeof(int16_t));
    const int32_t count = CountNonZero(levels, 16);
    cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
    uint8_t* dst = cache->pDecMb[0] + BlockOffset(raster, ds);
    const uint8_t* p = pred + BlockOffset(raster, 16);
    if (count == 0) {
      funcs->pfCopyBlock4x4(dst, ds, p, 16);
      continue;
    }
    luma_cbp |= static_cast<uint8_t>(1 << qd);
    int16_t coef[16];
    Unscan(coef, levels);
    funcs->pfDequantizeBlock4x4(coef, q.iDequant);
    funcs->pfIdctAdd4x4(dst, ds, p, 16, coef);
  }
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x30) | luma_cbp);
}

}  // namespace lumo
