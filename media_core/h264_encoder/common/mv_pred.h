// Motion-vector prediction of P partitions (the median predictor with its partition-shape
// shortcuts, and the P-skip vector) and the writers that spread a partition's vector and
// reference index over the motion-vector cache and the macroblock's own arrays.
// Pure functions over the records passed in.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_MV_PRED_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_MV_PRED_H_

#include <cstdint>

#include "media_core/h264_encoder/common/mb_record.h"

namespace lumo {

// Reference index of an unavailable neighbour in the cache.
constexpr int8_t REF_NOT_AVAIL = -2;

// Motion of the current macroblock's sixteen 4x4 blocks and their neighbours on a grid of 6
// columns by 5 rows: row 0 above the macroblock, column 0 left of it; block (x, y) at
// 6 * (y + 1) + x + 1.
struct SMVComponentUnit {
  SMVUnitXY sMotionVectorCache[29];
  int8_t iRefIndexCache[30];
};

// What the predictor reads and records of the macroblock cache: the picture the macroblock is
// predicted from and the current one (equal for intra block copy), and the candidate list that
// the motion search starts from (capacity 20, the caller's to respect).
struct SMvCandidates {
  const void* pRefPic;
  const void* pCurPic;
  bool bRecordCandidates;
  uint8_t uiCount;
  SMVUnitXY sMv[20];
};

// Cache position of each 4x4 block in decoding order, and its raster index in the macroblock.
extern const uint8_t kBlockCachePosition[16];
extern const uint8_t kBlockRasterIndex[16];

// The predictor of the partition whose first 4x4 block is block (decoding order), width in 4x4
// blocks 1, 2 or 4. candidates may be null.
void PredictMotionVector(const SMVComponentUnit* cache, int8_t block, int8_t width, int8_t ref,
                         SMVUnitXY* out, SMvCandidates* candidates);
// Shape shortcuts: block 0 or 8 (16x8), 0 or 4 (8x16).
void PredictMotionVector16x8(const SMVComponentUnit* cache, int8_t block, int8_t ref,
                             SMVUnitXY* out, SMvCandidates* candidates);
void PredictMotionVector8x16(const SMVComponentUnit* cache, int8_t block, int8_t ref,
                             SMVUnitXY* out, SMvCandidates* candidates);
// The P-skip vector (reference index 0).
void PredictSkipMotionVector(const SMVComponentUnit* cache, SMVUnitXY* out);

// Full writers: cache and the macroblock's vectors (and, for 16x16, 16x8 and 8x16, its
// reference indices; the smaller shapes leave those to the caller).
void UpdateMotionInfo16x16(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                           SMVUnitXY mv);
void UpdateMotionInfo16x8(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                          SMVUnitXY mv);
void UpdateMotionInfo8x16(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref,
                          SMVUnitXY mv);
void UpdateMotionInfo8x8(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMotionInfo8x4(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMotionInfo4x8(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMotionInfo4x4(SMVComponentUnit* cache, SMB* mb, int32_t block, int8_t ref, SMVUnitXY mv);
// Cache-only writers.
void UpdateMvCache16x8(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMvCache8x16(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMvCache8x8(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMvCache8x4(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMvCache4x8(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv);
void UpdateMvCache4x4(SMVComponentUnit* cache, int32_t block, int8_t ref, SMVUnitXY mv);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_MV_PRED_H_
