// Rotation by 90, 180 or 270 degrees into a tightly packed destination. The angle is the method
// argument reaching the strategy; through the processor (which passes 0) it is VpNotSupported.
// Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ROTATE_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ROTATE_H_

#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

// Source and destination tightly packed, `bytes` per sample, w x h source samples.
void VpRotate90(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst);
void VpRotate180(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst);
void VpRotate270(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst);

class VpRotate : public VpStrategy {
 public:
  explicit VpRotate(int32_t cpu_flags) : VpStrategy(VpMethodRotate, cpu_flags) {}
  // `angle` 90, 180 or 270; formats 2, 6, 7, 8 (one plane) and 23 (three planes).
  VpResult ProcessMethod(int32_t angle, VpPicture* src, VpPicture* dst) override;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_ROTATE_H_
