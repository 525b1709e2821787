/*
 * Surrounds a picture plane with copies of its nearest edge samples. ExpandPlane does a whole
 * plane in one call for the C luma and chroma routines, while ExpandLumaRowSides, ExpandLumaTop
 * and ExpandLumaBottom do luma in steps. The top and bottom steps copy side borders, so those of
 * the first and last rows must be written before them. ExpandPictureBorders runs the given luma
 * routine, then one chroma routine is picked for both chroma planes.
 */
#include "media_core/h264_encoder/common/expand_border.h"

#include <cstddef>
#include <cstring>

namespace lumo {
namespace {

// plane points at the first picture sample, not at the start of the buffer, which must reach
// border rows and border bytes beyond the picture on every side. With width 64 and border 32 a row
// spans 128 bytes; a smaller stride would let borders overwrite neighbouring rows.
void ExpandPlane(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t border) {
  const uint8_t* first = plane;
  const uint8_t* last = plane + (height - 1) * stride;
  for (int32_t i = 1; i <= border; ++i) {
    uint8_t* above = plane - i * stride;
    uint8_t* below = plane + (height - 1 + i) * stride;
    std::memcpy(above, first, static_cast<size_t>(width));
    // The corners are filled from the picture's own corner samples, not from side borders, so this
    // loop does not depend on the one below.
    std::memset(above - border, first[0], static_cast<size_t>(border));
    std::memset(above + width, first[width - 1], static_cast<size_t>(border));
    std::memcpy(below, last, static_cast<size_t>(width));
    std::memset(below - border, last[0], static_cast<size_t>(border));
    std::memset(below + width, last[width - 1], static_cast<size_t>(border));
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + y * stride;
    std::memset(row - border, row[0], static_cast<size_t>(border));
    std::memset(row + width, row[width - 1], static_cast<size_t>(border));
  }
}

constexpr int32_t kLumaBorder = 32;

}  // namespace

void ExpandLumaRowSides(uint8_t* plane, int32_t stride, int32_t width, int32_t first,
                        int32_t count) {
  for (int32_t y = first; y < first + count; ++y) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
    std::memset(row - kLumaBorder, row[0], kLumaBorder);
    std::memset(row + width, row[width - 1], kLumaBorder);
  }
}

// Each row above (below) is the first (last) row with its side borders.
void ExpandLumaTop(uint8_t* plane, int32_t stride, int32_t width) {
  // Starting at the left border lets one copy of width + 64 bytes fill both corners too.
  const uint8_t* first = plane - kLumaBorder;
  for (int32_t i = 1; i <= kLumaBorder; ++i) {
    std::memcpy(plane - static_cast<ptrdiff_t>(i) * stride - kLumaBorder, first,
                static_cast<size_t>(width + 2 * kLumaBorder));
  }
}

void ExpandLumaBottom(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  const uint8_t* last = plane + static_cast<ptrdiff_t>(height - 1) * stride - kLumaBorder;
  for (int32_t i = 1; i <= kLumaBorder; ++i) {
    std::memcpy(plane + static_cast<ptrdiff_t>(height - 1 + i) * stride - kLumaBorder, last,
                static_cast<size_t>(width + 2 * kLumaBorder));
  }
}

void ExpandLumaBorderC(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  ExpandPlane(plane, stride, width, height, 32);
}

void ExpandChromaBorderC(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  ExpandPlane(plane, stride, width, height, 16);
}

void ExpandPictureBorders(uint8_t* const planes[3], int32_t luma_width, int32_t luma_height,
                          const int32_t strides[3], PExpandBorderFunc luma_routine,
                          const PExpandBorderFunc chroma_entries[2]) {
  luma_routine(planes[0], strides[0], luma_width, luma_height);
  ExpandChromaPictureBorders(planes, luma_width, luma_height, strides, chroma_entries);
}

void ExpandChromaPictureBorders(uint8_t* const planes[3], int32_t luma_width, int32_t luma_height,
                                const int32_t strides[3],
                                const PExpandBorderFunc chroma_entries[2]) {
  const int32_t cw = luma_width / 2, ch = luma_height / 2;
  PExpandBorderFunc chroma = ExpandChromaBorderC;
  // A luma width of 64 takes entry 1, 48 takes entry 0, and 16 stays with the C routine.
  if (luma_width >= 32) chroma = (luma_width % 32 == 0) ? chroma_entries[1] : chroma_entries[0];
  chroma(planes[1], strides[1], cw, ch);
  chroma(planes[2], strides[2], cw, ch);
}

}  // namespace lumo
