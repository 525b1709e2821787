// Residual coding of a macroblock: transform, quantisation, scan into the macroblock's levels,
// non-zero counts into the cache, dequantisation and reconstruction into the decoded picture
// exactly as a decoder rebuilds it.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_RESIDUAL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_RESIDUAL_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/core/mb_cache.h"

namespace lumo {

// One intra 4x4 block (raster index) predicted by pred16 (pitch 4): levels, count, the luma
// pattern bit of its quadrant, and its reconstruction.
void EncodeIntra4x4Block(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache, int32_t raster,
                         const uint8_t* pred16);
// The intra 16x16 residual against cache->pBestPredIntra16x16.
void EncodeIntra16x16Residual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache);
// Chroma residual of Cb then Cr against pred (U then V, pitch 8); intra or inter rounding.
void EncodeChromaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache,
                          const uint8_t* pred, bool intra);
inline void EncodeIntraChromaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  EncodeChromaResidual(funcs, mb, cache, cache->pBestPredIntraChroma, true);
}
inline void EncodeInterChromaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache) {
  EncodeChromaResidual(funcs, mb, cache, cache->pMemPredChroma, false);
}
// The inter luma residual against cache->pMemPredLuma (4x4 transforms), with 8x8 quadrants and
// whole macroblocks of a few isolated small levels dropped.
void EncodeInterLumaResidual(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache);
// Copies the non-zero counts of the cache into the macroblock record.
void StoreMbNonZeroCounts(SMB* mb, const SMbCache* cache);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_RESIDUAL_H_
