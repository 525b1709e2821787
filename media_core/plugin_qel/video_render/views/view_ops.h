// The render operations with payloads that the camera, frame, effect and converter views take.
// Thread-compatible records, owned as the render operation record says.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_VIEW_OPS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_VIEW_OPS_H_

#include <stdint.h>

#include <functional>
#include <string>

#include "media_core/plugin_qel/video_render/stage/render_operation.h"

namespace qel {
class VideoFrame;
}

namespace avcore {

// Texture id, width, height and an auxiliary pointer (may be null) in; the texture to draw out.
using TextureHook = std::function<int32_t(int32_t, int32_t, int32_t, void*)>;
// Asked at each draw: false while the hook would hand back the texture it is given, so the view
// need not draw off screen for it. An empty one means the hook always processes.
using TextureHookActive = std::function<bool()>;

// RENDER_OP_SET_TEXTURE_HOOK.
struct RenderOpTextureHook : RenderOperation {
  RenderOpTextureHook(int32_t target_id, TextureHook hook, TextureHookActive active = nullptr)
      : RenderOperation(RENDER_OP_SET_TEXTURE_HOOK, target_id),
        hook_(std::move(hook)),
        active_(std::move(active)) {}
  TextureHook hook_;
  TextureHookActive active_;
};

// RENDER_OP_SET_FRAME: a frame the caller holds while the operation is executed (at once).
struct RenderOpSetFrame : RenderOperation {
  RenderOpSetFrame(int32_t target_id, const qel::VideoFrame* frame)
      : RenderOperation(RENDER_OP_SET_FRAME, target_id), frame_(frame) {}
  const qel::VideoFrame* frame_;
};

// RENDER_OP_SET_TEXTURE_MATRIX: 16 floats, column-major.
struct RenderOpMatrix : RenderOperation {
  RenderOpMatrix(int32_t target_id, const float* values)
      : RenderOperation(RENDER_OP_SET_TEXTURE_MATRIX, target_id) {
    for (int i = 0; i < 16; ++i) values_[i] = values[i];
  }
  float values_[16];
};

// RENDER_OP_SET_YUV_TEXTURES.
struct RenderOpInt2 : RenderOperation {
  RenderOpInt2(int32_t code, int32_t target_id, int32_t first, int32_t second)
      : RenderOperation(code, target_id), first_(first), second_(second) {}
  int32_t first_, second_;
};

// RENDER_OP_SET_EFFECT: the effect record itself. Empty sources select the view's defaults.
struct RenderOpEffect : RenderOperation {
  explicit RenderOpEffect(int32_t target_id, int32_t code = RENDER_OP_SET_EFFECT)
      : RenderOperation(code, target_id) {}
  int32_t count_ = 0;  // extra textures, at most 4
  std::string vertex_source_;
  std::string fragment_source_;
  std::string image_paths_[4];
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_VIEW_OPS_H_
