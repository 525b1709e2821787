// Complexity analysis for the rate control: per group of macroblocks (GOM) and per frame, for
// camera content from the analysis statistics (method 9) and for screen content from its own
// 16x16 costs with the picture's scroll vector (method 10). Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_COMPLEXITY_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_COMPLEXITY_H_

#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_interface.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"

namespace lumo {

enum VpComplexityMode : int32_t {
  kVpComplexityFrameSad = 0,
  kVpComplexityGomSad = -1,
  kVpComplexityGomVar = -2
};

struct VpComplexityParam {
  int32_t iComplexityMode;
  int32_t bSkipBackground;
  int32_t iMbsPerGom;
  int64_t iPictureComplexity;
  uint32_t* pGomCost;
  int32_t* pGomCountedMbs;
  uint8_t* pMbBackground;
  int32_t* pMbSkipInfo;
  VpAnalysisResult* pStats;
};

struct VpComplexityScreenParam {
  int32_t iGomRows;
  int32_t* pGomCost;
  int32_t iGomCount;
  int64_t iPictureComplexity;
  int32_t bIntraOnly;
  VpScrollParam sScrollInfo;
};

class VpComplexity : public VpStrategy {
 public:
  explicit VpComplexity(int32_t cpu_flags) : VpStrategy(VpMethodComplexity, cpu_flags) {}
  // VpInvalidParam for a mode other than 0, -1, -2 or an unset record.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  // Writes iPictureComplexity into the caller's record.
  VpResult GetMethodResult(int32_t method, void* param) override;
  VpResult SetMethodParam(int32_t method, void* param) override;

 private:
  VpComplexityParam sParam_{};
};

class VpComplexityScreen : public VpStrategy {
 public:
  explicit VpComplexityScreen(int32_t cpu_flags)
      : VpStrategy(VpMethodComplexityScreen, cpu_flags) {}
  // Source = current, destination = reference (inter mode) or none (intra only).
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  VpResult GetMethodResult(int32_t method, void* param) override;
  VpResult SetMethodParam(int32_t method, void* param) override;

 private:
  VpComplexityScreenParam sParam_{};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_COMPLEXITY_H_
