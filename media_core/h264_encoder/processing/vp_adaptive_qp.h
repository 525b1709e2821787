// Adaptive quantisation: per-macroblock texture weights and offsets from the analysis' luma sums,
// and, when intra costs were computed, per-macroblock QP offsets from the intra cost against the
// inter SAD. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ADAPTIVE_QP_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ADAPTIVE_QP_H_

#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

struct VpMbTextureUnit {
  int32_t iReserved;
  int32_t iTextureVariance;
};

struct VpAdaptiveQpParam {
  int64_t iReserved0;
  VpAnalysisResult* pResult;
  VpMbTextureUnit* pMbTextureUnit;
  int64_t iReserved1;
  float fTextureOffsetAverage;
};

class VpAdaptiveQp : public VpStrategy {
 public:
  explicit VpAdaptiveQp(int32_t cpu_flags) : VpStrategy(VpMethodAdaptiveQp, cpu_flags) {}
  // Uses the source's size only; the record's result and texture arrays cover its macroblocks.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  // Writes fTextureOffsetAverage into the caller's record.
  VpResult GetMethodResult(int32_t method, void* param) override;
  VpResult SetMethodParam(int32_t method, void* param) override;

 private:
  VpAdaptiveQpParam sParam_{};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ADAPTIVE_QP_H_
