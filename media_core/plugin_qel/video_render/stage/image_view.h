// avcore::ImageView: one RGBA bitmap (from a PNG file or raw pixels) blended over what is below
// with premultiplied alpha, cropped to keep its aspect ratio, placed, sized, rotated and
// mirrored. Watermarks, push images and sticker frames are image views.
// Confined to the render thread with its GL context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_IMAGE_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_IMAGE_VIEW_H_

#include <string>

#include "media_core/plugin_qel/video_render/stage/view.h"

namespace avcore {

class ImageView : public View {
 public:
  ImageView(int32_t id, int32_t layer);
  // Deletes the view's texture (the context must be current when one was made).
  ~ImageView() override;

  void OnSizeChanged() override;
  // The aspect crop: fills the view's height (wide pictures) or width (tall pictures), cut on
  // the other axis from cropOffset (or evenly at both ends with a centre-cut placement); false
  // while neither a bitmap size nor an aspect is known.
  bool UpdateLayout() override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;
  int32_t Draw(int64_t draw_arg) override;

  const std::string& path() const { return path_; }
  float image_aspect() const { return image_aspect_; }
  float crop_offset() const { return crop_offset_; }

 private:
  void ApplyPlacement(const ImagePlacement& placement);

  float image_aspect_ = 0.0f;
  float crop_offset_ = 0.0f;
  bool centre_cut_ = false;
  std::string path_;
  GLuint own_texture_ = 0;  // made from a bitmap, deleted with the view
  int32_t own_width_ = 0;   // the size own_texture_'s storage was made for
  int32_t own_height_ = 0;
};

// avcore::ParticleView: a blended, colour-tinted quad drawn in pixel coordinates (its position,
// size and rotation have no effect).
class ParticleView : public View {
 public:
  ParticleView(int32_t id, int32_t layer);
  ~ParticleView() override;

  void OnSizeChanged() override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;
  int32_t Draw(int64_t draw_arg) override;

 private:
  GLuint own_texture_ = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_IMAGE_VIEW_H_
