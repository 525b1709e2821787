// avcore::AdaptView: draws a camera or screen texture (external OES, or 2D) cropped to the
// view's aspect around an anchor, through the texture's own transform.
// Confined to the render thread with its GL context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_ADAPT_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_ADAPT_VIEW_H_

#include "media_core/plugin_qel/video_render/stage/texture/yuv_texture.h"
#include "media_core/plugin_qel/video_render/stage/view.h"

namespace avcore {

class AdaptView : public View {
 public:
  AdaptView(int32_t id, int32_t layer);

  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;
  bool UpdateLayout() override;

  bool is_2d() const { return is_2d_; }
  const TextureSet& textures() const { return textures_; }

 private:
  bool is_2d_ = false;
  TextureSet textures_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_ADAPT_VIEW_H_
