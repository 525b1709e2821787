// Scene-change detection in 8x8 luma blocks against a reference picture, for camera content
// (method 3) and screen content (method 4, which also marks unchanged and scrolled blocks and
// sums the changed blocks' cost). Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_SCENE_CHANGE_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_SCENE_CHANGE_H_

#include "media_core/h264_encoder/processing/vp_interface.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"

namespace lumo {

enum VpSceneChangeKind : int32_t {
  kVpNoSceneChange = 0,
  kVpMediumSceneChange = 1,
  kVpLargeSceneChange = 2
};

// Block static kinds written by the screen variant.
constexpr uint8_t kVpBlockChanged = 0;
constexpr uint8_t kVpBlockCollocatedStatic = 1;
constexpr uint8_t kVpBlockScrolledStatic = 2;

struct VpSceneChangeResult {
  int32_t eSceneChangeKind;
  int32_t iChangedBlockCount;
  int64_t iPictureComplexity;
  // Screen variant: one byte per whole 8x8 block, (width >> 3) x (height >> 3), caller-owned.
  uint8_t* pBlockStaticKind;
  VpScrollParam sScrollInfo;
};

class VpSceneChange : public VpStrategy {
 public:
  VpSceneChange(int32_t method, int32_t cpu_flags);
  // Source = current, destination = reference. Always VpOk.
  VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) override;
  VpResult GetMethodResult(int32_t method, void* param) override;
  VpResult SetMethodParam(int32_t method, void* param) override;

 private:
  float fLargeRatio_;
  float fMediumRatio_;
  VpSceneChangeResult sParam_{};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_SCENE_CHANGE_H_
