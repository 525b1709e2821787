// NEON SATD kernels: differences in 16-bit lanes, Hadamard butterflies across row vectors, a
// transpose, the butterflies again, then absolute values widened into 32-bit sums.
#include <arm_neon.h>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/neon/neon_util.h"

namespace lumo {
namespace {

// The unhalved sum S4 of one 4x4 block: rows 0 | 1 and 2 | 3 in two vectors, the vertical
// transform by adding and subtracting them and their halves, then per row the first horizontal
// stage by a pair swap; the last stage is taken as 2 max(|a|, |b|) = |a + b| + |a - b|, counted
// once in each lane of the pair.
inline uint32_t Hadamard4x4Sum(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const int16x8_t d01 = vreinterpretq_s16_u16(vsubl_u8(neon::Load4x2(a, sa), neon::Load4x2(b, sb)));
  const int16x8_t d23 =
      vreinterpretq_s16_u16(vsubl_u8(neon::Load4x2(a + 2 * sa, sa), neon::Load4x2(b + 2 * sb, sb)));
  const int64x2_t s = vreinterpretq_s64_s16(vaddq_s16(d01, d23));  // r0 + r2 | r1 + r3
  const int64x2_t d = vreinterpretq_s64_s16(vsubq_s16(d01, d23));  // r0 - r2 | r1 - r3
  const int16x8_t lo = vreinterpretq_s16_s64(vzip1q_s64(s, d));    // r0 + r2 | r0 - r2
  const int16x8_t hi = vreinterpretq_s16_s64(vzip2q_s64(s, d));    // r1 + r3 | r1 - r3
  auto rows = [](int16x8_t x) {
    const int16x8_t swapped = vrev32q_s16(x);
    const int16x8_t y = vtrn1q_s16(vaddq_s16(x, swapped), vsubq_s16(x, swapped));
    const int16x8_t z = vreinterpretq_s16_s32(vrev64q_s32(vreinterpretq_s32_s16(y)));
    return vmaxq_s16(vabsq_s16(y), vabsq_s16(z));
  };
  const int16x8_t m = vaddq_s16(rows(vaddq_s16(lo, hi)), rows(vsubq_s16(lo, hi)));
  return vaddlvq_u16(vreinterpretq_u16_s16(m));
}

// Two 4x4 blocks side by side (8 columns, 4 rows) of differences: per lane half the sum of the
// absolute transform coefficients of the lane's column pair. The last butterfly is left out:
// |a + b| + |a - b| = 2 max(|a|, |b|), so the halved sum takes the maxima instead. Each lane
// holds at most 2 x 4080.
inline uint16x8_t HalfSatdRows(const int16x8_t* r) {
  const int16x8_t s01 = vaddq_s16(r[0], r[1]), d01 = vsubq_s16(r[0], r[1]);
  const int16x8_t s23 = vaddq_s16(r[2], r[3]), d23 = vsubq_s16(r[2], r[3]);
  int16x8_t c[4] = {vaddq_s16(s01, s23), vsubq_s16(s01, s23), vsubq_s16(d01, d23),
                    vaddq_s16(d01, d23)};
  neon::Transpose4x4Pair(c);
  const int16x8_t c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  const int16x8_t e01 = vabsq_s16(vaddq_s16(c0, c1)), f01 = vabsq_s16(vsubq_s16(c0, c1));
  const int16x8_t e23 = vabsq_s16(vaddq_s16(c2, c3)), f23 = vabsq_s16(vsubq_s16(c2, c3));
  return vreinterpretq_u16_s16(vaddq_s16(vmaxq_s16(e01, e23), vmaxq_s16(f01, f23)));
}

inline uint16x8_t HalfSatd8x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int16x8_t r[4];
  for (int y = 0; y < 4; ++y)
    r[y] = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(a + y * sa), vld1_u8(b + y * sb)));
  return HalfSatdRows(r);
}

// Two 8x4 strips side by side from 16-sample rows, each row loaded once.
inline uint16x8_t HalfSatd16x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int16x8_t l[4], r[4];
  for (int y = 0; y < 4; ++y) {
    const uint8x16_t va = vld1q_u8(a + y * sa), vb = vld1q_u8(b + y * sb);
    l[y] = vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(va), vget_low_u8(vb)));
    r[y] = vreinterpretq_s16_u16(vsubl_high_u8(va, vb));
  }
  return vaddq_u16(HalfSatdRows(l), HalfSatdRows(r));
}

// Every 4x4 sum is even, so halving the total equals halving each block. Blocks 8 wide and more
// go two 4x4 blocks at a time (16 wide: four, from whole rows); 16-bit lanes hold up to 8 of
// them (8 x 8160 < 65536).
template <int W, int H>
inline int32_t Satd(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  if (W == 4) {
    uint32_t sum = 0;
    for (int y = 0; y < H; y += 4) sum += Hadamard4x4Sum(a + y * sa, sa, b + y * sb, sb);
    return static_cast<int32_t>((sum + 1) >> 1);
  }
  static_assert(W * H <= 8 * 64, "at most eight 8x4 strips per 16-bit lane");
  uint16x8_t acc = vdupq_n_u16(0);
  for (int y = 0; y < H; y += 4) {
    if (W == 16) {
      acc = vaddq_u16(acc, HalfSatd16x4(a + y * sa, sa, b + y * sb, sb));
    } else {
      acc = vaddq_u16(acc, HalfSatd8x4(a + y * sa, sa, b + y * sb, sb));
    }
  }
  return static_cast<int32_t>(vaddlvq_u16(acc));
}

inline void Butterfly8(int16x8_t v[8]) {
  int16x8_t t[8];
  for (int i = 0; i < 4; ++i) {
    t[i] = vaddq_s16(v[i], v[i + 4]);
    t[i + 4] = vsubq_s16(v[i], v[i + 4]);
  }
  int16x8_t u[8];
  for (int h = 0; h < 8; h += 4) {
    u[h + 0] = vaddq_s16(t[h + 0], t[h + 2]);
    u[h + 1] = vaddq_s16(t[h + 1], t[h + 3]);
    u[h + 2] = vsubq_s16(t[h + 0], t[h + 2]);
    u[h + 3] = vsubq_s16(t[h + 1], t[h + 3]);
  }
  for (int i = 0; i < 8; i += 2) {
    v[i] = vaddq_s16(u[i], u[i + 1]);
    v[i + 1] = vsubq_s16(u[i], u[i + 1]);
  }
}

// S8 of one 8x8 quarter.
inline uint32_t Hadamard8x8Sum(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int16x8_t r[8];
  for (int y = 0; y < 8; ++y) {
    r[y] = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(a + y * sa), vld1_u8(b + y * sb)));
  }
  Butterfly8(r);
  neon::Transpose8x8(r);
  Butterfly8(r);
  uint32x4_t acc = vdupq_n_u32(0);
  for (int i = 0; i < 8; ++i) acc = vpadalq_u16(acc, vreinterpretq_u16_s16(vabsq_s16(r[i])));
  return vaddvq_u32(acc);
}

}  // namespace

int32_t SampleSatd16x16Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd<16, 16>(a, sa, b, sb);
}
int32_t SampleSatd16x8Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd<16, 8>(a, sa, b, sb);
}
int32_t SampleSatd8x16Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd<8, 16>(a, sa, b, sb);
}
int32_t SampleSatd8x8Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd<8, 8>(a, sa, b, sb);
}
int32_t SampleSatd4x4Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd<4, 4>(a, sa, b, sb);
}

int32_t SampleSatd16x16By8x8Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const uint32_t sum = Hadamard8x8Sum(a, sa, b, sb) + Hadamard8x8Sum(a + 8, sa, b + 8, sb) +
                       Hadamard8x8Sum(a + 8 * sa, sa, b + 8 * sb, sb) +
                       Hadamard8x8Sum(a + 8 * sa + 8, sa, b + 8 * sb + 8, sb);
  return static_cast<int32_t>((sum + 2) >> 2);
}

}  // namespace lumo
