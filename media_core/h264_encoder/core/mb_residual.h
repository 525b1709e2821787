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
// The luma residual of an 8x8-transform macroblock: four 8x8 transforms; each block's 64
// levels are stored as the four interleaved 4x4 arrays of the CAVLC syntax (array i holds
// coefficients 4k + i) in the 4x4 slots of its quadrant, with their counts in the cache.
void EncodeInterLumaResidual8x8(const SLumoFuncPtrList* funcs, SMB* mb, SMbCache* cache);
// Whether an inter macroblock may use the 8x8 transform: no sub-partition below 8x8.
bool NoSubPartitionBelow8x8(const SMB* mb);
// The transform of an inter macroblock whose prediction is in cache->pMemPredLuma: the 8x8 one
// when the picture allows it, the partitions do, and its 8x8 Hadamard cost is the lower.
bool ChooseInterTransform8x8(const SLumoFuncPtrList* funcs, bool transform8x8_mode, const SMB* mb,
                             const SMbCache* cache);
// The raster index of the 4x4 block holding interleaved array i (0-3) of 8x8 quadrant q.
inline int32_t Interleaved4x4Raster(int32_t q, int32_t i) {
  return (q >> 1) * 8 + (q & 1) * 2 + (i >> 1) * 4 + (i & 1);
}

// Copies the non-zero counts of the cache into the macroblock record.
void StoreMbNonZeroCounts(SMB* mb, const SMbCache* cache);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_RESIDUAL_H_
