// Background detection: marks each whole macroblock of the current picture as background from
// the analysis' 8x8 statistics (run with background statistics) and a neighbourhood pass with a
// chroma edge test. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_BACKGROUND_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_BACKGROUND_H_

#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

struct VpBackgroundParam {
  // One byte per macroblock, row pitch (width + 15) >> 4, caller-owned.
  uint8_t* pMbBackground;
  VpAnalysisResult* pStats;
};

class VpBackground : public VpStrategy {
 public:
  explicit VpBackground(int32_t cpu_flags) : VpStrategy(VpMethodBackground, cpu_flags) {}
  ~VpBackground() override;
  // Source = current, destination = reference (all three planes of both). VpInvalidParam when
  // the record is unset or the work array cannot be allocated.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  VpResult SetMethodParam(int32_t method, void* param) override;

  struct WorkEntry {
    int32_t iIsBackground;
    int32_t iSadSum;
    int32_t iAbsSumDiff;
    int32_t iMaxMaxDiff;
    int32_t iMinMaxDiff;
    int32_t iDiffSpread;
  };

 private:
  bool ChromaEdgesStill(const VpPicture& cur, const VpPicture& ref, int32_t i, int32_t j,
                        const bool bg[4]) const;

  WorkEntry* pWork_ = nullptr;
  int64_t iCapacity_ = 0;
  VpBackgroundParam sParam_{};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_BACKGROUND_H_
