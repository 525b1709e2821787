// Fuzz target: the size of a PNG read from its header, as watermarks, push images and sticker
// pictures are checked before they are decoded.
#include <cstddef>
#include <cstdint>

#include "media_core/plugin_qel/video_render/png/png_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  avcore::PngSize png;
  if (avcore::ReadPngSize(data, size, &png)) {
    // A header that reads gives a size the bound can judge.
    (void)png.Drawable();
  }
  return 0;
}
