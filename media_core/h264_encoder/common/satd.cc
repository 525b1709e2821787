// Plain SATD kernels: the 4x4 family (sums of halved 4x4 Hadamard sums) and the 8x8 form for
// 16x16 blocks.
#include <cstdlib>

#include "media_core/h264_encoder/common/distortion_kernels.h"

namespace lumo {

int32_t SampleSatd4x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t t[16];
  for (int y = 0; y < 4; ++y, a += sa, b += sb) {
    const int32_t d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2], d3 = a[3] - b[3];
    const int32_t s01 = d0 + d1, s23 = d2 + d3, m01 = d0 - d1, m23 = d2 - d3;
    t[y * 4 + 0] = s01 + s23;
    t[y * 4 + 1] = s01 - s23;
    t[y * 4 + 2] = m01 - m23;
    t[y * 4 + 3] = m01 + m23;
  }
  int32_t sum = 0;
  for (int x = 0; x < 4; ++x) {
    const int32_t s01 = t[x] + t[4 + x], s23 = t[8 + x] + t[12 + x];
    const int32_t m01 = t[x] - t[4 + x], m23 = t[8 + x] - t[12 + x];
    sum += std::abs(s01 + s23) + std::abs(s01 - s23) + std::abs(m01 - m23) + std::abs(m01 + m23);
  }
  return (sum + 1) >> 1;
}

int32_t SampleSatd8x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSatd4x4C(a, sa, b, sb) + SampleSatd4x4C(a + 4, sa, b + 4, sb);
}
int32_t SampleSatd4x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSatd4x4C(a, sa, b, sb) + SampleSatd4x4C(a + 4 * sa, sa, b + 4 * sb, sb);
}
int32_t SampleSatd8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSatd8x4C(a, sa, b, sb) + SampleSatd8x4C(a + 4 * sa, sa, b + 4 * sb, sb);
}
int32_t SampleSatd16x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSatd8x8C(a, sa, b, sb) + SampleSatd8x8C(a + 8, sa, b + 8, sb);
}
int32_t SampleSatd8x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSatd8x8C(a, sa, b, sb) + SampleSatd8x8C(a + 8 * sa, sa, b + 8 * sb, sb);
}
int32_t SampleSatd16x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSatd16x8C(a, sa, b, sb) + SampleSatd16x8C(a + 8 * sa, sa, b + 8 * sb, sb);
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
