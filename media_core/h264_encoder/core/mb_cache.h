// SMbCache: the per-slice macroblock cache. Before a macroblock is decided it is pointed at the
// macroblock's samples in the source, reconstructed and reference pictures and loaded with what
// the neighbours left (intra modes, non-zero counts, vectors and reference indices); the decision
// leaves its predictions, coefficients and coding flags here for the coding and the writer.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_CACHE_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_CACHE_H_

#include <cstdint>

#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/common/mv_pred.h"

namespace lumo {

struct SEncSlice;

// Positions in the 8-column by 6-row non-zero-count (and intra mode) cache: row 0 above the
// macroblock, column 0 left of it.
extern const uint8_t kCacheNnzLumaPos[16];   // raster 4x4 block -> cache position
extern const uint8_t kCacheNnzChromaPos[8];  // U blocks 0-3, V blocks 0-3
// Raster index of the n-th 4x4 block in decoding (8x8-quadrant) order.
extern const uint8_t kDecodingOrderRaster[16];

struct SMbCache {
  // Samples of the current macroblock.
  uint8_t* pEncMb[3] = {nullptr, nullptr, nullptr};
  int32_t iEncStride[3] = {0, 0, 0};
  uint8_t* pDecMb[3] = {nullptr, nullptr, nullptr};
  int32_t iDecStride[3] = {0, 0, 0};
  uint8_t* pRefMb[3] = {nullptr, nullptr, nullptr};
  int32_t iRefStride[3] = {0, 0, 0};
  // The reference's full- and half-sample luma planes at the macroblock (stride iRefStride[0]),
  // or none while the reference has no valid half-sample planes.
  uint8_t* pRefPlanes[4] = {nullptr, nullptr, nullptr, nullptr};

  // Predictions: two 16x16 intra luma buffers (best, spare) in pMemPredMb, the best chroma
  // prediction (U then V, pitch 8), the inter luma and chroma predictions.
  uint8_t pMemPredMb[512];
  uint8_t* pBestPredIntra16x16 = pMemPredMb;
  uint8_t* pSparePred16x16 = pMemPredMb + 256;
  uint8_t pBestPredIntraChroma[128];
  uint8_t pSparePredChroma[128];
  uint8_t pMemPredLuma[256];    // pitch 16
  uint8_t pMemPredChroma[128];  // U then V, pitch 8
  // When the two inter predictions hold the whole macroblock's motion compensation: from which
  // reference samples and planes, at which vector (null: anything else). The skip is predicted
  // when it is tried and again when it is chosen; the second time finds it here.
  const uint8_t* pPredRef = nullptr;
  const uint8_t* pPredPlanes = nullptr;
  SMVUnitXY sPredMv{0, 0};
  uint8_t pBestPredI4x4[16];
  uint8_t pSparePredI4x4[16];

  // Neighbour caches.
  int8_t iNonZeroCoeffCount[48];
  int8_t iIntraPredMode[48];
  SMVComponentUnit sMvComponents;
  SMVUnitXY sMbMvp[16];  // predicted vectors of the partitions (the writer's differences)
  int8_t pPrevIntra4x4PredModeFlag[16];
  int8_t pRemIntra4x4PredModeFlag[16];

  // Working coefficients of the current macroblock (transform output before the scan).
  int16_t pDct[384 + 32];
  bool bCollocatedPredFlag = false;
  bool bMbTypeSkip = false;
  uint32_t uiLumaI16x16Cbp = 0;
  int32_t iSkipCost = 0;
  // CABAC with trellis quantisation: the slice's context states the level choice costs bits
  // with (null: levels as rounded).
  const uint8_t* pTrellisCabacStates = nullptr;
  // Intra macroblocks round as in a rate-controlled camera P slice (see mb_residual.cc).
  bool bPPictureIntraRounding = false;
  // Intra block copy with the screen tools on: the slice whose CABAC coder costs the
  // transform-skip trials of each 4x4 block, and the lambda of the trials (null: no trials).
  SEncSlice* pTrialSlice = nullptr;
  int32_t iTrialLambda = 0;
  int32_t iTrialMbWidth = 0;  // macroblocks per row of the picture
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_CACHE_H_
