// avcore::EffectView: draws its texture through a custom shader pair with up to four extra
// textures from PNG files (the default pair copies). avcore::CameraView and avcore::PlayerView2
// draw an inner camera or frame view off screen, let the application's hook process the result
// and draw that through the effect shader.
// Confined to the render thread with its GL context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_EFFECT_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_EFFECT_VIEW_H_

#include <memory>

#include "media_core/plugin_qel/video_render/glxx/shader/shader_program.h"
#include "media_core/plugin_qel/video_render/stage/view.h"
#include "media_core/plugin_qel/video_render/views/adapt_view.h"
#include "media_core/plugin_qel/video_render/views/gpu_filter.h"
#include "media_core/plugin_qel/video_render/views/video_view.h"
#include "media_core/plugin_qel/video_render/views/view_ops.h"

namespace avcore {

class EffectView : public View {
 public:
  EffectView(int32_t id, int32_t layer);
  ~EffectView() override;

  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;

  virtual bool FlipsTextureY() const { return false; }
  virtual bool FlipsTextureX() const { return false; }
  virtual bool FlipsTextureXY() const { return false; }

  int32_t extra_texture_count() const { return extra_texture_count_; }
  bool has_program() const { return effect_program_ != nullptr; }

 protected:
  void ReleaseEffect();
  // True when this view's pass would only copy `inner`'s picture pixel for pixel: `inner` covers
  // its target, the effect is the default copy, and the view's pixel size is the bound
  // viewport's. The inner view may then draw straight into the bound target instead.
  bool PassIsPlainCopy(const View& inner) const;
  // True when a texture hook is set and would process this frame.
  bool HookApplies() const { return texture_hook_ && (!hook_active_ || hook_active_()); }
  void SetTextureHook(const RenderOpTextureHook& op) {
    texture_hook_ = op.hook_;
    hook_active_ = op.active_;
  }

  TextureHook texture_hook_;
  TextureHookActive hook_active_;

  int32_t extra_texture_count_ = 0;
  GLuint extra_textures_[4] = {0, 0, 0, 0};
  std::unique_ptr<RenderOpEffect> pending_effect_;
  std::unique_ptr<ShaderProgram> effect_program_;
  // The program was made from an effect of the application's (own sources or textures).
  bool custom_effect_ = false;
};

class CameraView : public EffectView {
 public:
  CameraView(int32_t id, int32_t layer);

  void SetShaderLibrary(ShaderLibrary* library) override;
  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;

  AdaptView& inner() { return filter_.view(); }

 private:
  GPUFilter<AdaptView, false> filter_;
};

class PlayerView2 : public EffectView {
 public:
  PlayerView2(int32_t id, int32_t layer);

  void SetShaderLibrary(ShaderLibrary* library) override;
  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;
  bool UpdateLayout() override { return true; }
  // The inner frame view already turns the frame upright (its crop flips the rows), so the
  // wrapper copies without mirroring; mirroring here turned pushed frames by 180 degrees.

  VideoView& inner() { return filter_.view(); }

  // What the hook gets with each texture: the auxiliary block of the last frame.
  struct Auxiliary {
    uint8_t present = 0;
    uint8_t part16[16] = {};
    uint8_t part544[544] = {};
  };

 private:
  GPUFilter<VideoView, false> filter_;
  Auxiliary auxiliary_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_EFFECT_VIEW_H_
