/*
 * Turns a PNG file into a bitmap in three stages: a size check on the header, decoding by libpng's
 * simplified API, then an in-place multiplication of colour by alpha. A failure at any stage logs,
 * releases what was acquired up to that point and returns null, so the caller has one result to
 * test.
 */
#include "media_core/plugin_qel/video_render/stage/png_reader.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/png/png_header.h"

namespace avcore {
namespace {

constexpr char kTag[] = "PngReader";

}  // namespace

std::shared_ptr<DrawBitmap> PngReader::Read(const std::string& path) {
  // The size comes from the header first: a picture larger than a texture can hold is refused
  // before anything is decoded or allocated for it.
  PngSize header;
  // A header that ReadPngSize cannot read is not refused here: it goes on to libpng, whose own
  // verdict decides.
  if (ReadPngSize(path, &header) && !header.Drawable()) {
    SDK_LOGW(kTag, "png %s is %u x %u, more than %u a side", path.c_str(), header.width,
             header.height, kPngMaxSide);
    return nullptr;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    SDK_LOGD(kTag, "read png head failed!! %s", path.c_str());
    SDK_LOGD(kTag, "%x, %s", image.warning_or_error, image.message);
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  const size_t size = PNG_IMAGE_SIZE(image);
  uint8_t* pixels = static_cast<uint8_t*>(std::malloc(size));
  if (pixels == nullptr) {
    SDK_LOGD(kTag, "read png failed!! %s", path.c_str());
    png_image_free(&image);
    return nullptr;
  }
  png_color black = {0, 0, 0};
  if (png_image_finish_read(&image, &black, pixels, 0, nullptr) == 0) {
    SDK_LOGD(kTag, "read png failed!!");
    SDK_LOGD(kTag, "%x, %s", image.warning_or_error, image.message);
    std::free(pixels);
    png_image_free(&image);
    return nullptr;
  }
  // Alpha itself stays unchanged and the division truncates: 200 at alpha 128 gives 25600 / 255 =
  // 100.
  for (size_t i = 0; i + 3 < size; i += 4) {
    const uint32_t a = pixels[i + 3];
    pixels[i] = static_cast<uint8_t>(pixels[i] * a / 255);
    pixels[i + 1] = static_cast<uint8_t>(pixels[i + 1] * a / 255);
    pixels[i + 2] = static_cast<uint8_t>(pixels[i + 2] * a / 255);
  }
  const int32_t width = static_cast<int32_t>(image.width);
  const int32_t height = static_cast<int32_t>(image.height);
  png_image_free(&image);
  // The malloc buffer passes to the bitmap here, which is why this path has no free.
  return DrawBitmap::Adopt(pixels, width, height);
}

}  // namespace avcore
