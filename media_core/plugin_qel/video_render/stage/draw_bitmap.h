// avcore::DrawBitmap: RGBA 8888 pixels (top row first) handed to image views, animations and
// effect views through shared pointers. Immutable once made; its pixels are released with
// release_ when the last reference goes.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_DRAW_BITMAP_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_DRAW_BITMAP_H_

#include <stdint.h>

#include <cstdlib>
#include <memory>

namespace avcore {

struct DrawBitmap {
  using Release = void (*)(void*);

  DrawBitmap(uint8_t* pixels, int32_t format, int32_t row_length, int32_t width, int32_t height,
             Release release)
      : pixels_(pixels),
        format_(format),
        row_length_(row_length),
        width_(width),
        height_(height),
        release_(release) {}
  ~DrawBitmap() {
    if (release_ != nullptr && pixels_ != nullptr) release_(pixels_);
  }
  DrawBitmap(const DrawBitmap&) = delete;
  DrawBitmap& operator=(const DrawBitmap&) = delete;

  // A bitmap that frees pixels (from malloc) with free.
  static std::shared_ptr<DrawBitmap> Adopt(uint8_t* pixels, int32_t width, int32_t height) {
    return std::make_shared<DrawBitmap>(pixels, 0, width, width, height, &std::free);
  }

  uint8_t* pixels_;
  int32_t format_;      // 0: RGBA
  int32_t row_length_;  // pixels per row
  int32_t width_;
  int32_t height_;
  Release release_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_DRAW_BITMAP_H_
