// Scroll detection of screen content: finds a vertical scroll between the reference and the
// current picture from a textured line and a confirmed window of lines. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_SCROLL_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_SCROLL_H_

#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

struct VpScrollParam {
  int32_t iTop;
  int32_t iLeft;
  int32_t iWidth;
  int32_t iHeight;
  bool bRegionGiven;
  int32_t iScrollDx;
  int32_t iScrollDy;
  bool bScrollDetected;
};

class VpScroll : public VpStrategy {
 public:
  explicit VpScroll(int32_t cpu_flags) : VpStrategy(VpMethodScroll, cpu_flags) {}
  // Source = current, destination = reference; VpInvalidParam when a luma plane is missing or the
  // sizes differ.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  VpResult GetMethodResult(int32_t method, void* param) override;
  VpResult SetMethodParam(int32_t method, void* param) override;

 private:
  void Detect(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t x0, int32_t y0,
              int32_t n, int32_t h, int32_t pic_h);

  VpScrollParam sParam_{};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_SCROLL_H_
