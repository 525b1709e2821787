/*
 * Both overloads pass their source to libpng's simplified read API through one template, which
 * stops after the begin step, so the pixels are not decoded.
 */
#include "media_core/plugin_qel/video_render/png/png_header.h"

#include <png.h>

#include <cstring>

namespace avcore {
namespace {

// Runs begin (a png_image_begin_read_* call) on a fresh image and takes the size it read.
template <typename Begin>
bool SizeOf(Begin begin, PngSize* size) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  const bool ok = begin(&image) != 0;
  // A failed read leaves the caller's size as it was.
  if (ok && size != nullptr) {
    size->width = image.width;
    size->height = image.height;
  }
  // Begin leaves libpng's read state open on success, and since no finish call follows, it must be
  // released here.
  png_image_free(&image);
  return ok;
}

}  // namespace

bool ReadPngSize(const std::string& path, PngSize* size) {
  return SizeOf(
      [&path](png_imagep image) { return png_image_begin_read_from_file(image, path.c_str()); },
      size);
}

bool ReadPngSize(const uint8_t* data, size_t size, PngSize* out) {
  if (data == nullptr || size == 0) return false;
  return SizeOf(
      [data, size](png_imagep image) {
        return png_image_begin_read_from_memory(image, data, size);
      },
      out);
}

}  // namespace avcore
