// Plain half-pel planes and the predictions read from them.
#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo {

const uint8_t kPlaneSelectFirst[16] = {0, 1, 1, 1, 0, 1, 1, 1, 2, 3, 3, 3, 0, 1, 1, 1};
const uint8_t kPlaneSelectSecond[16] = {0, 0, 1, 0, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2, 3, 2};

namespace {
inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

// Each pass is a plain loop over one row with no overlap between what it reads and writes, so
// the compiler turns it into vector code.
void BuildHalfPelPlanesC(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                         int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  const int32_t s = stride;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src + y * s;
    // Vertical six-tap sums from 2 left of the row to 3 past its end (the centre pass reads them).
    const uint8_t* __restrict r0 = p - 2 * s - 2;
    const uint8_t* __restrict r1 = p - s - 2;
    const uint8_t* __restrict r2 = p - 2;
    const uint8_t* __restrict r3 = p + s - 2;
    const uint8_t* __restrict r4 = p + 2 * s - 2;
    const uint8_t* __restrict r5 = p + 3 * s - 2;
    int16_t* __restrict sums = row_buf;
    const int32_t n = w + 5;
    for (int32_t x = 0; x < n; ++x) {
      sums[x] =
          static_cast<int16_t>(r0[x] - 5 * r1[x] + 20 * r2[x] + 20 * r3[x] - 5 * r4[x] + r5[x]);
    }
    uint8_t* __restrict v_row = dst_v + y * s - 2;
    for (int32_t x = 0; x < n; ++x) v_row[x] = Clip255((sums[x] + 16) >> 5);
    const int16_t* __restrict c_src = row_buf;
    uint8_t* __restrict c_row = dst_c + y * s;
    for (int32_t x = 0; x < w; ++x) {
      c_row[x] = Clip255((c_src[x] - 5 * c_src[x + 1] + 20 * c_src[x + 2] + 20 * c_src[x + 3] -
                          5 * c_src[x + 4] + c_src[x + 5] + 512) >>
                         10);
    }
    const uint8_t* __restrict h_src = p - 2;
    uint8_t* __restrict h_row = dst_h + y * s;
    for (int32_t x = 0; x < w; ++x) {
      h_row[x] = Clip255((h_src[x] - 5 * h_src[x + 1] + 20 * h_src[x + 2] + 20 * h_src[x + 3] -
                          5 * h_src[x + 4] + h_src[x + 5] + 16) >>
                         5);
    }
  }
}

namespace {

// Rows of distinct buffers: the average vectorises (whole rows when the width is fixed).
template <int W>
inline void AverageRow(uint8_t* __restrict d, const uint8_t* __restrict a,
                       const uint8_t* __restrict b, int32_t w) {
  const int32_t width = W > 0 ? W : w;
  for (int x = 0; x < width; ++x) d[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}
template <int W>
void AverageRows(uint8_t* dst, int32_t ds, const HalfPelPlaneSource& src, int32_t ps, int32_t w,
                 int32_t h) {
  const uint8_t* a = src.first;
  const uint8_t* b = src.second;
  for (int y = 0; y < h; ++y, a += ps, b += ps, dst += ds) AverageRow<W>(dst, a, b, w);
}

void AveragePlanes(uint8_t* dst, int32_t ds, const HalfPelPlaneSource& src, int32_t ps, int32_t w,
                   int32_t h) {
  switch (w) {
    case 16:
      AverageRows<16>(dst, ds, src, ps, w, h);
      break;
    case 8:
      AverageRows<8>(dst, ds, src, ps, w, h);
      break;
    case 4:
      AverageRows<4>(dst, ds, src, ps, w, h);
      break;
    default:
      AverageRows<0>(dst, ds, src, ps, w, h);
      break;
  }
}

}  // namespace

void PlanePredictCopyC(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h) {
  PlanePredictCopyWith(AveragePlanes, dst, ds, planes, ps, mvx, mvy, w, h);
}

uint8_t* PlanePredictRefC(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h) {
  return PlanePredictRefWith(AveragePlanes, dst, ds_in_out, planes, ps, mvx, mvy, w, h);
}

}  // namespace lumo
