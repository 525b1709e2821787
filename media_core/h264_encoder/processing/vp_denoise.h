// In-place smoothing of a planar 4:2:0 picture: an edge-preserving 3x3 filter on luma and a 5x5
// weighted average on chroma. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DENOISE_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DENOISE_H_

#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

// Filter 8 consecutive samples of one row in place (the plane's rows above and the samples left
// are already filtered; the 8 are read before any is written).
void VpDenoiseLuma8(uint8_t* p, int32_t stride);
void VpDenoiseChroma8(uint8_t* p, int32_t stride);

class VpDenoise : public VpStrategy {
 public:
  explicit VpDenoise(int32_t cpu_flags) : VpStrategy(VpMethodDenoise, cpu_flags) {}
  // Filters the source in place; VpInvalidParam when a plane is missing.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;

 private:
  int16_t iBorder_ = 1;
  int16_t iPlaneMask_ = 7;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DENOISE_H_
