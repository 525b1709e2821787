// Plain SATD kernels: the 4x4 family (sums of halved 4x4 Hadamard sums) and the 8x8 form for
// 16x16 blocks.
#include <algorithm>
#include <cstdlib>

#include "media_core/h264_encoder/common/distortion_kernels.h"

namespace lumo {

namespace {

// Sum of the 4x4 SATDs of a strip of four rows and W columns. The vertical butterflies run
// along whole rows (the compiler vectorises them); the transform is separable, so the order of
// the two directions leaves the coefficients as they are. The last horizontal stage is replaced
// by |u + v| + |u - v| = 2 max(|u|, |v|): every 4x4 sum is then even and its halving exact.
template <int W>
inline int32_t SatdStrip(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int16_t v[4][W];
  for (int x = 0; x < W; ++x) {
    const int16_t d0 = static_cast<int16_t>(a[x] - b[x]);
    const int16_t d1 = static_cast<int16_t>(a[sa + x] - b[sb + x]);
    const int16_t d2 = static_cast<int16_t>(a[2 * sa + x] - b[2 * sb + x]);
    const int16_t d3 = static_cast<int16_t>(a[3 * sa + x] - b[3 * sb + x]);
    const int16_t s01 = static_cast<int16_t>(d0 + d1), s23 = static_cast<int16_t>(d2 + d3);
    const int16_t m01 = static_cast<int16_t>(d0 - d1), m23 = static_cast<int16_t>(d2 - d3);
    v[0][x] = static_cast<int16_t>(s01 + s23);
    v[1][x] = static_cast<int16_t>(s01 - s23);
    v[2][x] = static_cast<int16_t>(m01 - m23);
    v[3][x] = static_cast<int16_t>(m01 + m23);
  }
  int32_t sum = 0;
  for (int r = 0; r < 4; ++r) {
    for (int g = 0; g < W; g += 4) {
      const int32_t x0 = v[r][g], x1 = v[r][g + 1], x2 = v[r][g + 2], x3 = v[r][g + 3];
      sum += std::max(std::abs(x0 + x1), std::abs(x2 + x3)) +
             std::max(std::abs(x0 - x1), std::abs(x2 - x3));
    }
  }
  return sum;
}

// The SATD of a W x H block (H a multiple of 4).
template <int W, int H>
inline int32_t SatdWxH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  for (int y = 0; y < H; y += 4) sum += SatdStrip<W>(a + y * sa, sa, b + y * sb, sb);
  return sum;
}

}  // namespace

int32_t SampleSatd4x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<4, 4>(a, sa, b, sb);
}
int32_t SampleSatd8x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<8, 4>(a, sa, b, sb);
}
int32_t SampleSatd4x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<4, 8>(a, sa, b, sb);
}
int32_t SampleSatd8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<8, 8>(a, sa, b, sb);
}
int32_t SampleSatd16x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<16, 8>(a, sa, b, sb);
}
int32_t SampleSatd8x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<8, 16>(a, sa, b, sb);
}
int32_t SampleSatd16x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdWxH<16, 16>(a, sa, b, sb);
}

namespace {

// Eight-point unnormalised Hadamard butterfly in place.
inline void Hadamard8(int32_t* v, int step) {
  int32_t t[8];
  for (int i = 0; i < 4; ++i) {
    t[i] = v[i * step] + v[(i + 4) * step];
    t[i + 4] = v[i * step] - v[(i + 4) * step];
  }
  int32_t u[8];
  for (int h = 0; h < 8; h += 4) {
    u[h + 0] = t[h + 0] + t[h + 2];
    u[h + 1] = t[h + 1] + t[h + 3];
    u[h + 2] = t[h + 0] - t[h + 2];
    u[h + 3] = t[h + 1] - t[h + 3];
  }
  for (int i = 0; i < 8; i += 2) {
    v[i * step] = u[i] + u[i + 1];
    v[(i + 1) * step] = u[i] - u[i + 1];
  }
}

}  // namespace

int32_t Hadamard8x8AbsSumC(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t d[64];
  for (int y = 0; y < 8; ++y, a += sa, b += sb) {
    for (int x = 0; x < 8; ++x) d[y * 8 + x] = a[x] - b[x];
  }
  for (int y = 0; y < 8; ++y) Hadamard8(d + y * 8, 1);
  int32_t sum = 0;
  for (int x = 0; x < 8; ++x) {
    Hadamard8(d + x, 8);
    for (int y = 0; y < 8; ++y) sum += std::abs(d[y * 8 + x]);
  }
  return sum;
}

int32_t SampleSatd16x16By8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const int32_t sum = Hadamard8x8AbsSumC(a, sa, b, sb) + Hadamard8x8AbsSumC(a + 8, sa, b + 8, sb) +
                      Hadamard8x8AbsSumC(a + 8 * sa, sa, b + 8 * sb, sb) +
                      Hadamard8x8AbsSumC(a + 8 * sa + 8, sa, b + 8 * sb + 8, sb);
  return (sum + 2) >> 2;
}

}  // namespace lumo
