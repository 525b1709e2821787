#include "media_core/h264_encoder/core/mb_residual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/core/cabac_writer.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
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
// Under a rate control, intra macroblocks of a camera P slice round their AC levels as inter
// ones: like those, they are what the following pictures predict from and correct, the content
// they refresh changes again, and what the coarser rounding saves goes to a lower QP (see
// quant_tables.cc). Their luma DC, the brightness of the whole 16x16 area, rounds to the nearest
// level. On detailed moving 480p and 720p clips under the push's rate control a third for both
// took 1 to 15 % more rate for the same PSNR-Y. I slices round a third up, which keeps the key
// pictures within their share of a low rate; so do screen pictures, whose new text and icons
// stay for many pictures, and pictures at a fixed QP, whose caller chose the quality of that QP.
inline const int16_t* IntraAcOffsets(const SMbCache* cache, const SQuantQp& q) {
  return cache->bPPictureIntraRounding ? q.iOffsetInter : q.iOffsetIntra;
}
inline int32_t CountNonZero(const int16_t* v, int n) {
  int32_t c = 0;
  for (int i = 0; i < n; ++i) c += v[i] != 0;
  return c;
}

// The 15 AC levels of a block of the four-block transform's transposed layout, in scan order
// (the 16th slot 0), and their count; a block whose largest level is 0 is cleared unread.
int32_t ScanAcLevelsTransposed(const int16_t* block, int16_t largest, int16_t* levels) {
  if (largest == 0) {
    std::memset(levels, 0, 16 * sizeof(int16_t));
    return 0;
  }
  for (int k = 1; k < 16; ++k) levels[k - 1] = block[kZigzag4x4Col[k]];
  levels[15] = 0;
  return CountNonZero(levels, 15);
}
inline int32_t BlockOffset(int32_t raster, int32_t stride) {
  return (raster >> 2) * 4 * stride + (raster & 3) * 4;
}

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

// The same for a DC block (category 0 or 3, levels in coding order, dc its transform output
// in that order): a DC-domain error e costs e^2 / 64 squared pixels (both DC transforms).
void TrellisLevelsDc(const SMbCache* cache, const int16_t* dc, int16_t step_mf, int16_t* levels,
                     int32_t count, int32_t category, int32_t qp) {
  if (cache->pTrellisCabacStates == nullptr) return;
  double step[16], weight[16];
  for (int32_t k = 0; k < count; ++k) {
    step[k] = 65536.0 / step_mf;
    weight[k] = 1.0 / 64;
  }
  const STrellisBlock block{dc, step, weight, count, category};
  TrellisQuantCabac(block, levels, TrellisLambda(qp), cache->pTrellisCabacStates);
}

// Decimation score of a block of levels: any level above 1 in magnitude keeps it.
int32_t DecimateScore(const int16_t* levels, int32_t n, PLevelsFunc cost) {
  for (int i = 0; i < n; ++i) {
    if (levels[i] > 1 || levels[i] < -1) return 9;
  }
  return cost(levels);
}

// Transform skip: the residual samples are quantised themselves, with the step the transform
// gives its DC coefficient in the orthonormal scale (four times a constant residual), so that a
// level costs the same distortion either way; a level comes back as (level x DC scale + 8) >> 4.
void QuantizeTransformSkip(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps,
                           int16_t offset, int16_t mf, int16_t* levels) {
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t raster = kZigzag[k];
    const int32_t r =
        4 * (src[(raster >> 2) * ss + (raster & 3)] - pred[(raster >> 2) * ps + (raster & 3)]);
    const int32_t m = ((std::abs(r) + offset) * mf) >> 16;
    levels[k] = static_cast<int16_t>(r < 0 ? -m : m);
  }
}

void ReconstructTransformSkip(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                              const int16_t* levels, int32_t scale) {
  for (int32_t k = 0; k < 16; ++k) {
    const int32_t raster = kZigzag[k];
    const int32_t v = pred[(raster >> 2) * ps + (raster & 3)] + ((levels[k] * scale + 8) >> 4);
    dst[(raster >> 2) * ds + (raster & 3)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

// The screen tools' trial of one coded 4x4 block: the transform's levels (in the macroblock)
// with their reconstruction (rec, pitch rs) against transform skip, each costed as its CABAC
// bits x lambda^2 / 2 + the squared error of its reconstruction. The cheaper one (the
// transform on ties) is left in the levels, rec and the block's flag, and counted when coded.
// Returns its non-zero count.
int32_t TryTransformSkip(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t raster,
                         const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps,
                         uint8_t* rec, int32_t rs, int16_t offset, const SQuantQp& q) {
  SEncSlice* slice = cache->pTrialSlice;
  int16_t* levels = mb->pCoeffLevel + 16 * raster;
  const int64_t lambda2 = static_cast<int64_t>(cache->iTrialLambda) * cache->iTrialLambda / 2;
  mb->uiAltResidual[raster] = 0;
  const int32_t count_t = CountNonZero(levels, 16);
  const int64_t cost_t =
      CabacLuma4x4TrialBits(cache->iTrialMbWidth, slice, mb, raster, levels) * lambda2 +
      funcs->pfSsd4x4(src, ss, rec, rs);
  int16_t levels_t[16];
  uint8_t rec_t[16];
  std::memcpy(levels_t, levels, sizeof(levels_t));
  for (int32_t y = 0; y < 4; ++y) std::memcpy(rec_t + 4 * y, rec + y * rs, 4);
  QuantizeTransformSkip(src, ss, pred, ps, offset, q.iMf[0], levels);
  const int32_t count_s = CountNonZero(levels, 16);
  ReconstructTransformSkip(rec, rs, pred, ps, levels, q.iDequant[0]);
  mb->uiAltResidual[raster] = count_s > 0 ? 1 : 0;
  const int64_t cost_s =
      CabacLuma4x4TrialBits(cache->iTrialMbWidth, slice, mb, raster, levels) * lambda2 +
      funcs->pfSsd4x4(src, ss, rec, rs);
  if (cost_s < cost_t) {
    if (count_s > 0) ++slice->iTransformSkipCount;
    return count_s;
  }
  std::memcpy(levels, levels_t, sizeof(levels_t));
  for (int32_t y = 0; y < 4; ++y) std::memcpy(rec + y * rs, rec_t + 4 * y, 4);
  mb->uiAltResidual[raster] = 0;
  if (count_t > 0) ++slice->iTransformCount;
  return count_t;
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
  funcs->pfQuantizeBlock4x4(coef, IntraAcOffsets(cache, q), q.iMf);
  int16_t* levels = mb->pCoeffLevel + 16 * raster;
  for (int k = 0; k < 16; ++k) levels[k] = coef[kZigzag[k]];
  if (cache->pTrellisCabacStates != nullptr) {
    TrellisLevels4x4(cache, dct, q.iMf, levels, 0, kCatLuma4x4, mb->uiLumaQp);
    Unscan(coef, levels);
  }
  int32_t count = CountNonZero(levels, 16);
  if (count == 0) {
    funcs->pfCopyBlock4x4(dst, ds, pred16, 4);
  } else {
    funcs->pfDequantizeBlock4x4(coef, q.iDequant);
    funcs->pfIdctAdd4x4(dst, ds, pred16, 4, coef);
  }
  if (cache->pTrialSlice != nullptr) {
    count = TryTransformSkip(funcs, mb, cache, raster, src, es, pred16, 4, dst, ds,
                             IntraAcOffsets(cache, q)[0], q);
  }
  cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
  if (count != 0) mb->uiCbp |= static_cast<uint8_t>(1 << ((raster >> 3) * 2 + ((raster & 3) >> 1)));
}

namespace {

// The AC levels and the reconstruction of an Intra 16x16 macroblock without trellis, from the
// transform output in the transposed layout (cache->pDct, quadrant by quadrant) and the
// dequantised DC values dc (raster; read when any_dc).
void EncodeIntra16x16AcFourAtOnce(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache,
                                  const SQuantQp& q, bool any_dc, const int16_t* dc) {
  int16_t* dct = cache->pDct;
  bool any_ac = false;
  for (int qd = 0; qd < 4; ++qd) {
    int16_t* c = dct + 64 * qd;
    for (int b = 0; b < 4; ++b) c[16 * b] = 0;
    int16_t max4[4];  // 0: the block has no level at all
    funcs->pfQuantizeFourBlocks4x4Max(c, IntraAcOffsets(cache, q), q.iMf, max4);
    for (int b = 0; b < 4; ++b) {
      const int32_t raster = kDecodingOrderRaster[4 * qd + b];
      const int32_t count =
          ScanAcLevelsTransposed(c + 16 * b, max4[b], mb->pCoeffLevel + 16 * raster);
      cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
      any_ac = any_ac || count != 0;
    }
  }
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x30) | (any_ac ? 15 : 0));
  const int32_t ds = cache->iDecStride[0];
  for (int qd = 0; qd < 4; ++qd) {
    int16_t* c = dct + 64 * qd;
    // Without any AC level every AC coefficient is 0 already.
    if (any_ac) funcs->pfDequantizeFourBlocks4x4(c, q.iDequant);
    for (int b = 0; b < 4; ++b) c[16 * b] = any_dc ? dc[kDecodingOrderRaster[4 * qd + b]] : 0;
    const int32_t first = kDecodingOrderRaster[4 * qd];
    funcs->pfIdctAddFour4x4Col(cache->pDecMb[0] + BlockOffset(first, ds), ds,
                               cache->pBestPredIntra16x16 + BlockOffset(first, 16), 16, c);
  }
  if (!any_ac) {
    // Counts of the AC blocks stay 0; the DC alone does not count for the neighbours.
    for (int i = 0; i < 16; ++i) cache->iNonZeroCoeffCount[kCacheNnzLumaPos[i]] = 0;
  }
}

}  // namespace

void EncodeIntra16x16Residual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  const int32_t qp = mb->uiLumaQp;
  const SQuantQp& q = QuantForQp(qp);
  const int32_t es = cache->iEncStride[0], ds = cache->iDecStride[0];
  const uint8_t* pred = cache->pBestPredIntra16x16;
  int16_t* dct = cache->pDct;  // 16 blocks in decoding order
  // Without trellis the blocks go quadrant by quadrant (the decoding order) in the transposed
  // layout of the four-block transform; the trellis reads the raster one.
  const bool trellis = cache->pTrellisCabacStates != nullptr;
  for (int n = 0; trellis && n < 16; ++n) {
    const int32_t raster = kDecodingOrderRaster[n];
    funcs->pfForwardDct4x4(dct + 16 * n, cache->pEncMb[0] + BlockOffset(raster, es), es,
                           pred + BlockOffset(raster, 16), 16);
  }
  for (int qd = 0; !trellis && qd < 4; ++qd) {
    const int32_t first = kDecodingOrderRaster[4 * qd];
    funcs->pfForwardDct4x4Quad(dct + 64 * qd, cache->pEncMb[0] + BlockOffset(first, es), es,
                               pred + BlockOffset(first, 16), 16);
  }
  int16_t dc[16];
  funcs->pfLumaDcHadamard(dc, dct);
  int16_t dc_scanned[16];
  for (int k = 0; k < 16; ++k) dc_scanned[k] = dc[kZigzag[k]];
  funcs->pfQuantizeLumaDc(dc, cache->bPPictureIntraRounding ? q.iDcOffsetNearest : q.iDcOffsetIntra,
                          q.iDcMf);
  int16_t* dc_levels = mb->pCoeffLevel + kCoeffLumaDc;
  for (int k = 0; k < 16; ++k) dc_levels[k] = dc[kZigzag[k]];
  if (cache->pTrellisCabacStates != nullptr) {
    TrellisLevelsDc(cache, dc_scanned, q.iDcMf, dc_levels, 16, kCatLumaDc, qp);
    Unscan(dc, dc_levels);
  }
  const bool any_dc = CountNonZero(dc, 16) != 0;
  if (any_dc) {
    LumaDcInverseHadamard(dc);
    if (qp < 12) {
      DequantizeLumaDcLowQp(dc, qp);
    } else {
      for (int i = 0; i < 16; ++i) dc[i] = static_cast<int16_t>(dc[i] * q.iLumaDcScale);
    }
  }
  if (!trellis) {
    EncodeIntra16x16AcFourAtOnce(funcs, mb, cache, q, any_dc, dc);
    return;
  }
  bool any_ac = false;
  int16_t ac[16][16];
  for (int n = 0; n < 16; ++n) {
    const int32_t raster = kDecodingOrderRaster[n];
    int16_t* coef = dct + 16 * n;
    coef[0] = 0;
    int16_t unquantised[16];
    std::memcpy(unquantised, coef, sizeof(unquantised));
    funcs->pfQuantizeBlock4x4(coef, IntraAcOffsets(cache, q), q.iMf);
    int16_t* levels = mb->pCoeffLevel + 16 * raster;
    ScanAc(levels, coef);
    if (cache->pTrellisCabacStates != nullptr) {
      TrellisLevels4x4(cache, unquantised, q.iMf, levels, 1, kCatLumaAc16x16, qp);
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
  const int16_t* offsets = intra ? IntraAcOffsets(cache, q) : q.iOffsetInter;
  const int16_t dc_offset = intra ? q.iDcOffsetIntra : q.iDcOffsetInter;
  int16_t coef[2][64];
  int16_t dc[2][4];
  bool any_dc = false, any_ac = false;
  for (int plane = 0; plane < 2; ++plane) {
    const int32_t es = cache->iEncStride[1 + plane];
    const uint8_t* src = cache->pEncMb[1 + plane];
    const uint8_t* p = pred + 64 * plane;
    const bool trellis = cache->pTrellisCabacStates != nullptr;
    if (trellis) {
      for (int b = 0; b < 4; ++b) {
        const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
        funcs->pfForwardDct4x4(coef[plane] + 16 * b, src + oy * es + ox, es, p + oy * 8 + ox, 8);
      }
    } else {
      // Without trellis the transposed layout of the four-block transform serves as well (the
      // DC values sit at the same places; the scan reads the other layout).
      funcs->pfForwardDct4x4Quad(coef[plane], src, es, p, 8);
    }
    int16_t copy[4], sums[4] = {0, 0, 0, 0};
    if (trellis) ChromaDcSums(coef[plane], sums);
    funcs->pfChromaDcTransformQuant(coef[plane], dc_offset, q.iDcMf, dc[plane], copy);
    TrellisLevelsDc(cache, sums, q.iDcMf, dc[plane], 4, kCatChromaDc, mb->uiChromaQp);
    int16_t* dc_levels = mb->pCoeffLevel + kCoeffChromaDc + 4 * plane;
    std::memcpy(dc_levels, dc[plane], sizeof(dc[plane]));
    any_dc = any_dc || CountNonZero(dc[plane], 4) != 0;
    if (!trellis) {
      int16_t max4[4];  // 0: the block has no level at all
      funcs->pfQuantizeFourBlocks4x4Max(coef[plane], offsets, q.iMf, max4);
      for (int b = 0; b < 4; ++b) {
        const int32_t count = ScanAcLevelsTransposed(
            coef[plane] + 16 * b, max4[b], mb->pCoeffLevel + kCoeffChromaAc + 64 * plane + 16 * b);
        cache->iNonZeroCoeffCount[kCacheNnzChromaPos[4 * plane + b]] = static_cast<int8_t>(count);
        any_ac = any_ac || count != 0;
      }
      continue;
    }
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
    if (chroma_cbp == 0) {  // no residual: the reconstruction is the prediction
      funcs->pfCopyBlock8x8(dst, ds, p, 8);
      for (int b = 0; b < 4; ++b) cache->iNonZeroCoeffCount[kCacheNnzChromaPos[4 * plane + b]] = 0;
      continue;
    }
    int16_t dcr[4];
    std::memcpy(dcr, dc[plane], sizeof(dcr));
    ChromaDcInverseTransformDequant(dcr, q.iChromaDcScale);
    int16_t c[64];  // the four blocks in the transposed layout, 16 coefficients apart
    if (any_ac) {
      for (int b = 0; b < 4; ++b) {
        const int16_t* levels = mb->pCoeffLevel + kCoeffChromaAc + 64 * plane + 16 * b;
        int16_t* block = c + 16 * b;
        block[0] = 0;
        for (int k = 1; k < 16; ++k) block[kZigzag4x4Col[k]] = levels[k - 1];
      }
      funcs->pfDequantizeFourBlocks4x4(c, q.iDequant);
    } else {
      std::memset(c, 0, sizeof(c));
    }
    for (int b = 0; b < 4; ++b) c[16 * b] = dcr[b];
    funcs->pfIdctAddFour4x4Col(dst, ds, p, 8, c);
    if (!any_ac) {
      for (int b = 0; b < 4; ++b) cache->iNonZeroCoeffCount[kCacheNnzChromaPos[4 * plane + b]] = 0;
    }
  }
}

void EncodeInterLumaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  if (mb->bTransform8x8Flag) {
    EncodeInterLumaResidual8x8(funcs, mb, cache);
    return;
  }
  const SQuantQp& q = QuantForQp(mb->uiLumaQp);
  const int32_t es = cache->iEncStride[0], ds = cache->iDecStride[0];
  const uint8_t* pred = cache->pMemPredLuma;
  int32_t quadrant_score[4] = {0, 0, 0, 0};
  // Without trellis or trial nothing needs a block's transform output after its quantisation:
  // each quadrant goes as four blocks at once, and a block whose largest level is 0 skips the
  // scan, the decimation walk and the count.
  const bool four_at_once = cache->pTrellisCabacStates == nullptr && cache->pTrialSlice == nullptr;
  int16_t largest[16] = {};
  for (int qd = 0; four_at_once && qd < 4; ++qd) {
    const int32_t first = (qd >> 1) * 8 + (qd & 1) * 2;  // the quadrant's top-left block
    int16_t coef[64];                                    // transposed layout, 16 coefficients apart
    int16_t max4[4];
    funcs->pfForwardDct4x4Quad(coef, cache->pEncMb[0] + BlockOffset(first, es), es,
                               pred + BlockOffset(first, 16), 16);
    // The multipliers depend on the parities of the two frequencies only, so the raster tables
    // serve the transposed layout.
    funcs->pfQuantizeFourBlocks4x4Max(coef, q.iOffsetInter, q.iMf, max4);
    for (int b = 0; b < 4; ++b) {
      const int32_t raster = first + (b >> 1) * 4 + (b & 1);
      int16_t* levels = mb->pCoeffLevel + 16 * raster;
      largest[raster] = max4[b];
      if (max4[b] == 0) {
        std::memset(levels, 0, 16 * sizeof(int16_t));
        continue;
      }
      const int16_t* c = coef + 16 * b;
      for (int k = 0; k < 16; ++k) levels[k] = c[kZigzag4x4Col[k]];
      quadrant_score[qd] += max4[b] > 1 ? 9 : funcs->pfCoefficientCost4x4(levels);
    }
  }
  for (int raster = 0; !four_at_once && raster < 16; ++raster) {
    int16_t coef[16], dct[16];
    funcs->pfForwardDct4x4(coef, cache->pEncMb[0] + BlockOffset(raster, es), es,
                           pred + BlockOffset(raster, 16), 16);
    std::memcpy(dct, coef, sizeof(dct));
    funcs->pfQuantizeBlock4x4(coef, q.iOffsetInter, q.iMf);
    int16_t* levels = mb->pCoeffLevel + 16 * raster;
    for (int k = 0; k < 16; ++k) levels[k] = coef[kZigzag[k]];
    TrellisLevels4x4(cache, dct, q.iMf, levels, 0, kCatLuma4x4, mb->uiLumaQp);
    if (cache->pTrialSlice != nullptr) {
      // The trial compares reconstructions: the transform's one in a scratch block first.
      const uint8_t* src = cache->pEncMb[0] + BlockOffset(raster, es);
      const uint8_t* p = pred + BlockOffset(raster, 16);
      uint8_t rec[16];
      Unscan(coef, levels);
      funcs->pfDequantizeBlock4x4(coef, q.iDequant);
      funcs->pfIdctAdd4x4(rec, 4, p, 16, coef);
      TryTransformSkip(funcs, mb, cache, raster, src, es, p, 16, rec, 4, q.iOffsetInter[0], q);
    }
    quadrant_score[(raster >> 3) * 2 + ((raster & 3) >> 1)] +=
        DecimateScore(levels, 16, funcs->pfCoefficientCost4x4);
  }
  int32_t total = 0;
  for (int qd = 0; qd < 4; ++qd) {
    if (quadrant_score[qd] < 4) quadrant_score[qd] = 0;
    total += quadrant_score[qd];
  }
  if (total < 6) {  // every block dropped: the reconstruction is the prediction
    std::memset(mb->pCoeffLevel, 0, 16 * 16 * sizeof(int16_t));
    for (int raster = 0; raster < 16; ++raster) {
      cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = 0;
      mb->uiAltResidual[raster] = 0;
    }
    funcs->pfCopyBlock16x16(cache->pDecMb[0], ds, pred, 16);
    mb->uiCbp = static_cast<uint8_t>(mb->uiCbp & 0x30);
    return;
  }
  uint8_t luma_cbp = 0;
  for (int raster = 0; raster < 16; ++raster) {
    const int qd = (raster >> 3) * 2 + ((raster & 3) >> 1);
    int16_t* levels = mb->pCoeffLevel + 16 * raster;
    const bool zero = four_at_once && largest[raster] == 0;
    if (!zero && quadrant_score[qd] == 0) {
      std::memset(levels, 0, 16 * sizeof(int16_t));
    }
    const int32_t count = zero ? 0 : CountNonZero(levels, 16);
    cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
    uint8_t* dst = cache->pDecMb[0] + BlockOffset(raster, ds);
    const uint8_t* p = pred + BlockOffset(raster, 16);
    if (count == 0) {
      mb->uiAltResidual[raster] = 0;
      funcs->pfCopyBlock4x4(dst, ds, p, 16);
      continue;
    }
    luma_cbp |= static_cast<uint8_t>(1 << qd);
    if (mb->uiAltResidual[raster] != 0) {
      ReconstructTransformSkip(dst, ds, p, 16, levels, q.iDequant[0]);
      continue;
    }
    int16_t coef[16];
    Unscan(coef, levels);
    funcs->pfDequantizeBlock4x4(coef, q.iDequant);
    funcs->pfIdctAdd4x4(dst, ds, p, 16, coef);
  }
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x30) | luma_cbp);
}

bool NoSubPartitionBelow8x8(const SMB* mb) {
  if (mb->uiMbType != MB_TYPE_8x8 && mb->uiMbType != MB_TYPE_8x8_REF0) return true;
  for (int32_t q = 0; q < 4; ++q) {
    const uint8_t sub = mb->uiSubMbType[q];
    if (sub == 2 || sub == 4 || sub == 8) return false;
  }
  return true;
}

bool ChooseInterTransform8x8(const SLumoFuncPtrList* funcs, bool transform8x8_mode, const SMB* mb,
                             const SMbCache* cache) {
  if (!transform8x8_mode || (mb->uiMbType & MB_TYPE_INTER_MASK) == 0 ||
      !NoSubPartitionBelow8x8(mb)) {
    return false;
  }
  const uint8_t* src = cache->pEncMb[0];
  const int32_t es = cache->iEncStride[0];
  const uint8_t* pred = cache->pMemPredLuma;
  return funcs->pfSatd16x16By8x8(src, es, pred, 16) < funcs->pfBlockSatd[0](src, es, pred, 16);
}

void EncodeInterLumaResidual8x8(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  const int32_t qp = mb->uiLumaQp;
  const SQuant8x8Qp& q8 = Quant8x8ForQp(qp);
  // The kernels take the source at stride 16 and the prediction (and reconstruction) at 32.
  uint8_t src16[256];
  uint8_t pred32[16 * 32];
  funcs->pfCopyBlock16x16(src16, 16, cache->pEncMb[0], cache->iEncStride[0]);
  funcs->pfCopyBlock16x16(pred32, 32, cache->pMemPredLuma, 16);
  int16_t coef[256];
  funcs->pfForwardDct8x8Quad(coef, src16, pred32);
  int16_t levels[4][64];
  int32_t score[4];
  int32_t total = 0;
  for (int32_t q = 0; q < 4; ++q) {
    int16_t* c = coef + 64 * q;
    int16_t dct[64];
    std::memcpy(dct, c, sizeof(dct));
    funcs->pfQuantizeBlock8x8(c, q8.iMf, q8.iOffsetInter);
    funcs->pfZigzagScan8x8(levels[q], c);
    if (cache->pTrellisCabacStates != nullptr) {
      int16_t scanned[64];
      double step[64], weight[64];
      for (int32_t k = 0; k < 64; ++k) {
        const int32_t pos = kZigzag8x8Col[k];
        scanned[k] = dct[pos];
        step[k] = 65536.0 / q8.iMf[pos];
        weight[k] = 1.0 / (Transform8x8Norm(pos % 8) * Transform8x8Norm(pos / 8));
      }
      const STrellisBlock block{scanned, step, weight, 64, kCatLuma8x8};
      TrellisQuantCabac(block, levels[q], TrellisLambda(qp), cache->pTrellisCabacStates);
    }
    score[q] = DecimateScore(levels[q], 64, funcs->pfCoefficientCost8x8);
    if (score[q] < 4) score[q] = 0;
    total += score[q];
  }
  uint8_t luma_cbp = 0;
  for (int32_t q = 0; q < 4; ++q) {
    int16_t* c = coef + 64 * q;
    if (score[q] == 0 || total < 6) std::memset(levels[q], 0, sizeof(levels[q]));
    bool any = false;
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t raster = Interleaved4x4Raster(q, i);
      int16_t* block = mb->pCoeffLevel + 16 * raster;
      for (int32_t k = 0; k < 16; ++k) block[k] = levels[q][4 * k + i];
      const int32_t count = CountNonZero(block, 16);
      cache->iNonZeroCoeffCount[kCacheNnzLumaPos[raster]] = static_cast<int8_t>(count);
      any = any || count != 0;
    }
    std::memset(c, 0, 64 * sizeof(int16_t));
    if (!any) continue;
    luma_cbp |= static_cast<uint8_t>(1 << q);
    for (int32_t k = 0; k < 64; ++k) c[kZigzag8x8Col[k]] = levels[q][k];
    funcs->pfDequantizeBlock8x8(c, Dequant8x8Table(), qp);
  }
  if (luma_cbp != 0) funcs->pfIdctAdd8x8Quad(pred32, coef);
  funcs->pfCopyBlock16x16(cache->pDecMb[0], cache->iDecStride[0], pred32, 32);
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x30) | luma_cbp);
}

}  // namespace lumo
