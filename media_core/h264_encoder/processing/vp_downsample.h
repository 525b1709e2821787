// Downsampling of planar 4:2:0 pictures to the destination's size: 2x2 averaging for the exact
// ratios 1/2, 1/3 and 1/4, repeated halving through two buffer sets and bilinear interpolation
// for the others. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DOWNSAMPLE_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DOWNSAMPLE_H_

#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

// The bilinear kernels: (destination, its stride, its size, source, its stride, its size). The
// averaging kernels are in vp_kernels.h.
void VpDownsampleBilinearFastC(uint8_t* dst, int32_t ds, int32_t dw, int32_t dh, const uint8_t* src,
                               int32_t ss, int32_t sw, int32_t sh);
void VpDownsampleBilinearAccurateC(uint8_t* dst, int32_t ds, int32_t dw, int32_t dh,
                                   const uint8_t* src, int32_t ss, int32_t sw, int32_t sh);

class VpDownsample : public VpStrategy {
 public:
  explicit VpDownsample(int32_t cpu_flags) : VpStrategy(VpMethodDownsample, cpu_flags) {}
  ~VpDownsample() override;
  // Scales the source into the destination's size; VpInvalidParam when a plane is missing or
  // the destination is larger than the source.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;

  static constexpr int32_t kBufferWidth = 1920;
  static constexpr int32_t kBufferHeight = 1088;

 private:
  struct Plane {
    const uint8_t* data;
    int32_t stride;
  };
  bool AllocateBuffers();
  void FreeBuffers();

  uint8_t* pBuffer_[2][3] = {};
  bool bNoBuffer_ = false;
  bool bAllocated_ = false;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DOWNSAMPLE_H_
