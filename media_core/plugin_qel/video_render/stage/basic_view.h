// avcore::BasicView: a textured quad drawn with "pSpirit"; the canvas's display, output,
// snapshot and conversion views and every group's background are basic views.
// Confined to the render thread with its GL context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_BASIC_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_BASIC_VIEW_H_

#include "media_core/plugin_qel/video_render/stage/view.h"

namespace avcore {

class BasicView : public View {
 public:
  BasicView(int32_t id, int32_t layer, int32_t divisions = 1);
  // Deletes the vertex buffers (the context must be current when they were made).
  ~BasicView() override;

  // kRenderNothingToDraw without a texture.
  int32_t Draw(int64_t draw_arg) override;
  // Only the generic codes apply.
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;

  const Matrix4& own_projection() const { return projection_; }

 private:
  GLuint position_buffer_ = 0;
  GLuint tex_coord_buffer_ = 0;
  Matrix4 projection_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_BASIC_VIEW_H_
