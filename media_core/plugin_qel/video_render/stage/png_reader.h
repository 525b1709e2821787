// PngReader: decodes a PNG file into a premultiplied RGBA DrawBitmap. Thread-safe (no state).
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_PNG_READER_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_PNG_READER_H_

#include <memory>
#include <string>

#include "media_core/plugin_qel/video_render/stage/draw_bitmap.h"

namespace avcore {

class PngReader {
 public:
  // The picture with colour premultiplied by alpha (c = c x a / 255), or empty with a log line
  // when the file cannot be read or decoded, or when its header gives a side above kPngMaxSide.
  static std::shared_ptr<DrawBitmap> Read(const std::string& path);
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_PNG_READER_H_
