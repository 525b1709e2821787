// avcore::RGB2NV12View: converts the composed RGBA picture to NV12 bytes on the GPU: the Y rows
// and then the interleaved UV rows are drawn into a target W/4 pixels wide and 3H/2 rows high,
// four bytes per output pixel. Confined to the render thread with its GL context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_RGB2NV12_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_RGB2NV12_VIEW_H_

#include "media_core/plugin_qel/video_render/stage/view.h"

namespace avcore {

class RGB2NV12View : public View {
 public:
  RGB2NV12View(int32_t id, int32_t layer);
  ~RGB2NV12View() override;

  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;

 private:
  ShaderProgram* uv_program_ = nullptr;
  GLuint buffers_[4] = {0, 0, 0, 0};
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_RGB2NV12_VIEW_H_
