/*
 * Builds the three interpolated half-pel planes of a reference picture in row bands, then extends
 * them over the luma border. Callers split the region, build each band, pad each plane once all
 * its bands are done, and finish last, because finishing marks the planes valid. The built region
 * reaches 8 samples past the size rounded up to 16 on each side.
 */
#include "media_core/h264_encoder/core/half_pel_bands.h"

#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/common/expand_border.h"

namespace lumo {

namespace {

constexpr int32_t kLumaBorder = 32;
constexpr int32_t kBuiltMargin = 8;  // the region starts 8 samples before the origin

}  // namespace

int32_t HalfPelRegionWidth(const SEncPicture& pic) {
  return ((pic.iWidthInPixel + 15) & ~15) + 2 * kBuiltMargin;
}

int32_t HalfPelRegionRows(const SEncPicture& pic) {
  return ((pic.iHeightInPixel + 15) & ~15) + 2 * kBuiltMargin;
}

// Leftover units go to the first bands. Height 1080 gives 1104 rows, or 69 units; four bands take
// 18, 17, 17 and 17 units and start at rows 0, 288, 560 and 832. A count below 1 still yields one
// band, so both arrays need room for at least one entry.
int32_t SplitHalfPelBands(const SEncPicture& pic, int32_t count, int32_t* first, int32_t* rows) {
  const int32_t units = HalfPelRegionRows(pic) / 16;
  const int32_t n = std::clamp(count, 1, units);
  int32_t unit = 0;
  for (int32_t b = 0; b < n; ++b) {
    const int32_t take = units / n + (b < units % n ? 1 : 0);
    first[b] = unit * 16;
    rows[b] = take * 16;
    unit += take;
  }
  return n;
}

// first_row counts from the top of the region, not of the picture: 0 addresses picture row -8.
// Bands built at the same time each need their own row_buf.
void BuildHalfPelBand(const SLumoFuncPtrList& funcs, SEncPicture* pic, int32_t first_row,
                      int32_t rows, int16_t* row_buf) {
  const int32_t stride = pic->iLineSize[0];
  const ptrdiff_t origin = static_cast<ptrdiff_t>(first_row - kBuiltMargin) * stride - kBuiltMargin;
  funcs.sMcFuncs.pfBuildHalfPelPlanes(pic->pHalfPelPlanes[1] + origin,
                                      pic->pHalfPelPlanes[2] + origin,
                                      pic->pHalfPelPlanes[3] + origin, pic->pData[0] + origin,
                                      stride, HalfPelRegionWidth(*pic), rows, row_buf);
}

void PadHalfPelPlaneBorders(SEncPicture* pic, int32_t plane) {
  uint8_t* p = pic->pHalfPelPlanes[plane];
  const int32_t stride = pic->iLineSize[0];
  const int32_t w = HalfPelRegionWidth(*pic), h = HalfPelRegionRows(*pic);
  ExpandChromaBorderC(p - kBuiltMargin * stride - kBuiltMargin, stride, w, h);
  // The search may reach the whole luma border, beyond the region's own 16 samples.
  const int32_t width = pic->iWidthInPixel, height = pic->iHeightInPixel;
  const int32_t pad = kLumaBorder - kBuiltMargin;
  const int32_t w16 = (width + 15) & ~15, h16 = (height + 15) & ~15;
  const int32_t right_last = w16 + kBuiltMargin - 1;  // last built column
  for (int32_t y = -kBuiltMargin; y < h16 + kBuiltMargin; ++y) {
    uint8_t* row = p + y * stride;
    memset(row - kLumaBorder, row[-kBuiltMargin], static_cast<size_t>(pad));
    // Rounding the width up uses part of the border: width 80 leaves 24 samples to fill, width 72
    // only 16, since both have column 87 as the last built one.
    const int32_t right_fill = width + kLumaBorder - right_last - 1;
    if (right_fill > 0) {
      memset(row + right_last + 1, row[right_last], static_cast<size_t>(right_fill));
    }
  }
  // These rows are copied at full border width, so the side fill above must come first; it
  // supplies the corners.
  const uint8_t* top = p - kBuiltMargin * stride - kLumaBorder;
  const uint8_t* bottom = p + (h16 + kBuiltMargin - 1) * stride - kLumaBorder;
  const size_t row_bytes = static_cast<size_t>(width + 2 * kLumaBorder);
  for (int32_t y = -kLumaBorder; y < -kBuiltMargin; ++y) {
    memcpy(p + y * stride - kLumaBorder, top, row_bytes);
  }
  for (int32_t y = h16 + kBuiltMargin; y < height + kLumaBorder; ++y) {
    memcpy(p + y * stride - kLumaBorder, bottom, row_bytes);
  }
}

void FinishHalfPelPlanes(SEncPicture* pic) {
  // Plane 0 is an alias, not a copy, so it follows later changes to the luma samples.
  pic->pHalfPelPlanes[0] = pic->pData[0];
  pic->bHalfPelPlanesValid = true;
}

}  // namespace lumo
