// Reading the size of a PNG from its header alone, so that pictures too large to draw are
// refused before anything is decoded or allocated for them. Thread-safe (no state).
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PNG_PNG_HEADER_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PNG_PNG_HEADER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace avcore {

// The largest side of a picture the render draws: what a GL texture on a phone holds.
constexpr uint32_t kPngMaxSide = 4096;

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
  // Both sides in 1..kPngMaxSide.
  bool Drawable() const {
    return width >= 1 && height >= 1 && width <= kPngMaxSide && height <= kPngMaxSide;
  }
};

// The size in the header of the PNG file at path; false when the file is missing or its header
// is not a PNG's.
bool ReadPngSize(const std::string& path, PngSize* size);
// The same for size bytes of a PNG held in memory.
bool ReadPngSize(const uint8_t* data, size_t size, PngSize* out);

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PNG_PNG_HEADER_H_
