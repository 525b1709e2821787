// avcore::VideoView: draws the raw frames pushed through the pipeline (uploaded to per-plane
// textures) cropped to fill the view. Confined to the render thread with its context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_VIDEO_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_VIDEO_VIEW_H_

#include <memory>

#include "media_core/plugin_qel/video_render/stage/texture/yuv_texture.h"
#include "media_core/plugin_qel/video_render/stage/view.h"

namespace avcore {

class VideoView : public View {
 public:
  VideoView(int32_t id, int32_t layer);
  ~VideoView() override;

  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;
  bool UpdateLayout() override;
  // A frame with a program, laid out (cropped to fill) and placed over the whole target.
  bool FillsTarget() const override;

  const YuvTexture& yuv_texture() const { return *yuv_; }
  int32_t last_format() const { return last_format_; }

 private:
  void DropTexCoordBuffer();

  std::unique_ptr<YuvTexture> yuv_;
  int32_t last_rotation_ = -1;
  int32_t last_width_ = -1;
  int32_t last_height_ = -1;
  GLuint position_buffer_ = 0;
  GLuint tex_coord_buffer_ = 0;
  int32_t last_format_ = 8;
  bool flipped_once_ = false;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_VIDEO_VIEW_H_
