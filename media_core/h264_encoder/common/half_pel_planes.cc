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

void BuildHalfPelPlanesC(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                         int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  const int32_t s = stride;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src + y * s;
    uint8_t* v_row = dst_v + y * s;
    for (int x = -2; x < w + 3; ++x) {
      const int32_t v =
          p[x - 2 * s] - 5 * p[x - s] + 20 * p[x] + 20 * p[x + s] - 5 * p[x + 2 * s] + p[x + 3 * s];
      v_row[x] = Clip255((v + 16) >> 5);
      row_buf[x + 2] = static_cast<int16_t>(v);
    }
    uint8_t* c_row = dst_c + y * s;
    uint8_t* h_row = dst_h + y * s;
    for (int x = 0; x < w; ++x) {
      const int16_t* r = row_buf + x;
      c_row[x] = Clip255((r[0] - 5 * r[1] + 20 * r[2] + 20 * r[3] - 5 * r[4] + r[5] + 512) >> 10);
      h_row[x] = Clip255(
          (p[x - 2] - 5 * p[x - 1] + 20 * p[x] + 20 * p[x + 1] - 5 * p[x + 2] + p[x + 3] + 16) >>
          5);
    }
  }
}

HalfPelPlaneSource SelectHalfPelPlanes(uint8_t* const planes[4], int32_t ps, int16_t mvx,
                                       int16_t mvy) {
  const int pos = (mvy & 3) * 4 + (mvx & 3);
  const intptr_t offset = static_cast<intptr_t>(mvy >> 2) * ps + (mvx >> 2);
  HalfPelPlaneSource out;
  out.first = planes[kPlaneSelectFirst[pos]] + offset + ((mvy & 3) == 3 ? ps : 0);
  out.second = nullptr;
  if ((mvx & 1) != 0 || (mvy & 1) != 0) {
    out.second = planes[kPlaneSelectSecond[pos]] + offset + ((mvx & 3) == 3 ? 1 : 0);
  }
  return out;
}

namespace {

void AveragePlanes(uint8_t* dst, int32_t ds, const HalfPelPlaneSource& src, int32_t ps, int32_t w,
                   int32_t h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      dst[y * ds + x] =
          static_cast<uint8_t>((src.first[y * ps + x] + src.second[y * ps + x] + 1) >> 1);
    }
  }
}

}  // namespace

void PlanePredictCopyC(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h) {
  const HalfPelPlaneSource src = SelectHalfPelPlanes(planes, ps, mvx, mvy);
  if (src.second == nullptr) {
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + y * ds, src.first + y * ps, static_cast<size_t>(w));
    return;
  }
  AveragePlanes(dst, ds, src, ps, w, h);
}

uint8_t* PlanePredictRefC(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h) {
  const HalfPelPlaneSource src = SelectHalfPelPlanes(planes, ps, mvx, mvy);
  if (src.second == nullptr) {
    *ds_in_out = ps;
    // The caller reads the plane in place; it does not write through the result.
    return const_cast<uint8_t*>(src.first);
  }
  AveragePlanes(dst, *ds_in_out, src, ps, w, h);
  return dst;
}

}  // namespace lumo
