// Motion-compensation kernels: quarter-sample luma interpolation, eighth-sample chroma
// interpolation, half-sample blocks and averages, and the half-pel planes with their plane-based
// prediction. Bit-exact with the H.264 sample interpolation. Pure functions; the caller provides
// the border the filters read (2 samples left/above, 3 right/below for luma; 1 right/below for
// chroma).
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_MC_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_MC_KERNELS_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media_core/h264_encoder/common/func_types.h"

namespace lumo {

// Copies a w x h block; the widths of partitions (16, 8, 4, 2) copy each row with one fixed-size
// move instead of a library call.
inline void CopyBlockRows(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t w,
                          int32_t h) {
  auto rows = [&](auto width) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, width);
  };
  switch (w) {
    case 16:
      rows(std::integral_constant<size_t, 16>());
      break;
    case 8:
      rows(std::integral_constant<size_t, 8>());
      break;
    case 4:
      rows(std::integral_constant<size_t, 4>());
      break;
    case 2:
      rows(std::integral_constant<size_t, 2>());
      break;
    default:
      rows(static_cast<size_t>(w));
      break;
  }
}

using PLumaPositionFunc = void (*)(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds,
                                   int32_t width, int32_t height);

void HalfPelHC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h);
void HalfPelVC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h);
void HalfPelCentreC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h);
// Quarter positions; blocks at most 16 x 16.
#define LUMO_LUMA_POSITIONS(X) \
  X(X0Y0)                      \
  X(X0Y1) X(X0Y3) X(X1Y0) X(X1Y1) X(X1Y2) X(X1Y3) X(X2Y1) X(X2Y3) X(X3Y0) X(X3Y1) X(X3Y2) X(X3Y3)
#define LUMO_DECLARE_POSITION(pos)                                                             \
  void LumaSubPel##pos##C(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, \
                          int32_t h);
LUMO_LUMA_POSITIONS(LUMO_DECLARE_POSITION)
#undef LUMO_DECLARE_POSITION

// Position kernels by (mvx & 3) * 4 + (mvy & 3).
extern const PLumaPositionFunc kLumaPositionTableC[16];

void LumaPredictC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                  int16_t mvy, int32_t w, int32_t h);
void AverageBlocksC(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                    int32_t sb, int32_t w, int32_t h);

// {wA, wB, wC, wD} by dy * 8 + dx.
extern const uint8_t kChromaWeightTable[64][4];
void ChromaPredictC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                    int16_t mvy, int32_t w, int32_t h);

// Plane indices by (mvy & 3) * 4 + (mvx & 3).
extern const uint8_t kPlaneSelectFirst[16];
extern const uint8_t kPlaneSelectSecond[16];
// The one or two plane rows a plane prediction reads: second is null when both vector
// components are even (the prediction is first itself).
struct HalfPelPlaneSource {
  const uint8_t* first;
  const uint8_t* second;
};
inline HalfPelPlaneSource SelectHalfPelPlanes(uint8_t* const planes[4], int32_t ps, int16_t mvx,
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
// The plane predictions of every form around its average of two plane rows,
// average(dst, ds, source, ps, w, h): a copy (or, for the reference form, the plane itself) at
// whole and half positions, the average at quarter positions.
template <typename Average>
inline void PlanePredictCopyWith(Average average, uint8_t* dst, int32_t ds,
                                 uint8_t* const planes[4], int32_t ps, int16_t mvx, int16_t mvy,
                                 int32_t w, int32_t h) {
  const HalfPelPlaneSource src = SelectHalfPelPlanes(planes, ps, mvx, mvy);
  if (src.second == nullptr) {
    CopyBlockRows(dst, ds, src.first, ps, w, h);
    return;
  }
  average(dst, ds, src, ps, w, h);
}
template <typename Average>
inline uint8_t* PlanePredictRefWith(Average average, uint8_t* dst, int32_t* ds_in_out,
                                    uint8_t* const planes[4], int32_t ps, int16_t mvx, int16_t mvy,
                                    int32_t w, int32_t h) {
  const HalfPelPlaneSource src = SelectHalfPelPlanes(planes, ps, mvx, mvy);
  if (src.second == nullptr) {
    *ds_in_out = ps;
    // The caller reads the plane in place; it does not write through the result.
    return const_cast<uint8_t*>(src.first);
  }
  average(dst, *ds_in_out, src, ps, w, h);
  return dst;
}
void BuildHalfPelPlanesC(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                         int32_t stride, int32_t w, int32_t h, int16_t* row_buf);
void PlanePredictCopyC(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h);
uint8_t* PlanePredictRefC(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h);

#if defined(__aarch64__)
void HalfPelHNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h);
void HalfPelVNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h);
void HalfPelCentreNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                       int32_t h);
extern const PLumaPositionFunc kLumaPositionTableNeon[16];
void LumaPredictNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                     int16_t mvy, int32_t w, int32_t h);
void AverageBlocksNeon(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                       int32_t sb, int32_t w, int32_t h);
void ChromaPredictNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h);
void BuildHalfPelPlanesNeon(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf);
void PlanePredictCopyNeon(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h);
uint8_t* PlanePredictRefNeon(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                             int16_t mvx, int16_t mvy, int32_t w, int32_t h);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_MC_KERNELS_H_
