// Picture analysis statistics: per-macroblock 8x8 SADs and the frame SAD of the current picture
// against the reference, optionally luma sums, SSD, background statistics and intra costs. The
// result record is shared with background detection, adaptive QP and complexity analysis.
// Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ANALYSIS_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ANALYSIS_H_

#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

// Caller-owned arrays sized for the picture's macroblocks. Every user indexes macroblock
// (row, column) as row x VpStatsPitch(width) + column; k = 0..3 are the 8x8 blocks top-left,
// top-right, bottom-left, bottom-right at 4 x index + k.
struct VpAnalysisResult {
  uint8_t* pCurLuma;
  uint8_t* pRefLuma;
  int32_t* pBlockSad;
  int32_t* pMbSsd;
  int32_t* pMbLumaSum;
  int32_t* pMbLumaSqSum;
  int32_t* pBlockDiffSum;
  uint8_t* pBlockMaxDiff;
  int32_t iTotalSad;
  float* pMbTextureWeight;
  float* pMbTextureOffset;
  void* pReserved;
  int32_t* pBlockIntraCost;
  int32_t* pMbIntraCost;
  float* pMbQpOffset;
  float fMbQpOffsetAverage;
  float fQpOffsetStrength;
  int32_t iIntraCostBlockSize;
  int32_t bCalcIntraCost;
};

// The statistics' row pitch in macroblocks: whole macroblocks only, for writer and readers alike.
inline int32_t VpStatsPitch(int32_t width) { return width >> 4; }

struct VpAnalysisParam {
  int32_t bCalcVariance;
  int32_t bCalcBackground;
  int32_t bCalcSsd;
  int32_t iReserved;
  VpAnalysisResult* pResult;
};

class VpAnalysis : public VpStrategy {
 public:
  explicit VpAnalysis(int32_t cpu_flags) : VpStrategy(VpMethodAnalysis, cpu_flags) {}
  // Source = current, destination = reference; the source's size and stride serve both. The
  // intra predictors read the row above and the column left of the picture (its border).
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  // VpInvalidParam when the record or its result is null.
  VpResult SetMethodParam(int32_t method, void* param) override;

 private:
  void IntraCosts16(const uint8_t* cur, int32_t width, int32_t height, int32_t stride);
  void IntraCosts8(const uint8_t* cur, int32_t width, int32_t height, int32_t stride);

  VpAnalysisParam sParam_{};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ANALYSIS_H_
