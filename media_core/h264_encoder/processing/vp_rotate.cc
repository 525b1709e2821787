/*
 * Turns pictures by computing, for each source sample, its index in a packed destination. One
 * template walks the source in raster order, and the three public functions differ only in the
 * index formula they hand it. The strategy method picks one by angle and runs it once per plane.
 * Line strides are not consulted, so rows must follow each other without padding.
 */
#include "media_core/h264_encoder/processing/vp_rotate.h"

#include <cstring>

namespace lumo {

namespace {

typedef void (*RotateFunc)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*);

// Moves every source sample to the destination index `place` gives.
template <typename Place>
void Rotate(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst, Place place) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(dst + static_cast<size_t>(place(x, y)) * bytes,
                  src + (static_cast<size_t>(y) * w + x) * bytes, bytes);
    }
  }
}

}  // namespace

void VpRotate90(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst) {
  // The result is h samples wide, and source row y becomes column h - 1 - y. With w = 4 and h = 2,
  // sample (0, 0) goes to index 1 and (3, 1) to index 6.
  Rotate(src, bytes, w, h, dst, [&](int32_t x, int32_t y) { return x * h + (h - 1 - y); });
}

void VpRotate180(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst) {
  Rotate(src, bytes, w, h, dst,
         [&](int32_t x, int32_t y) { return (h - 1 - y) * w + (w - 1 - x); });
}

void VpRotate270(const uint8_t* src, int32_t bytes, int32_t w, int32_t h, uint8_t* dst) {
  Rotate(src, bytes, w, h, dst, [&](int32_t x, int32_t y) { return (w - 1 - x) * h + y; });
}

VpResult VpRotate::ProcessMethod(int32_t angle, VpPicture* src, VpPicture* dst) {
  RotateFunc rotate;
  switch (angle) {
    case 90:
      rotate = VpRotate90;
      break;
    case 180:
      rotate = VpRotate180;
      break;
    case 270:
      rotate = VpRotate270;
      break;
    default:
      return VpNotSupported;
  }
  // Bytes per sample from the bits per sample.
  const int32_t bytes = src->iSampleBits / 8;
  // Fewer than 8 bits per sample divide down to 0 bytes.
  if (bytes <= 0) return VpInvalidParam;
  const int32_t w = src->iWidth;
  const int32_t h = src->iHeight;
  switch (src->iFormat) {
    case 2:
    case 6:
    case 7:
    case 8:
      if (src->pPlane[0] == nullptr || dst->pPlane[0] == nullptr) return VpInvalidParam;
      rotate(src->pPlane[0], bytes, w, h, dst->pPlane[0]);
      return VpOk;
    case kVpFormatI420:
      // All planes are checked before the first is rotated, so a refusal leaves the destination
      // unwritten.
      for (int32_t p = 0; p < 3; ++p) {
        if (src->pPlane[p] == nullptr || dst->pPlane[p] == nullptr) return VpInvalidParam;
      }
      rotate(src->pPlane[0], bytes, w, h, dst->pPlane[0]);
      rotate(src->pPlane[1], bytes, w >> 1, h >> 1, dst->pPlane[1]);
      rotate(src->pPlane[2], bytes, w >> 1, h >> 1, dst->pPlane[2]);
      return VpOk;
    default:
      return VpNotSupported;
  }
}

}  // namespace lumo
