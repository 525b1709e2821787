// NEON forward transforms. The 4x4 transform has no shifts, so with 16-bit wrap-around its
// passes commute and the vertical pass can run first across row vectors; the 8x8 one keeps the
// plain order (rows first) because its shifts make the order matter.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/neon/neon_util.h"

namespace lumo {
namespace {

inline void Core4(int16x4_t& x0, int16x4_t& x1, int16x4_t& x2, int16x4_t& x3) {
  const int16x4_t s0 = vadd_s16(x0, x3), s1 = vadd_s16(x1, x2);
  const int16x4_t d0 = vsub_s16(x0, x3), d1 = vsub_s16(x1, x2);
  x0 = vadd_s16(s0, s1);
  x1 = vadd_s16(vshl_n_s16(d0, 1), d1);
  x2 = vsub_s16(s0, s1);
  x3 = vsub_s16(d0, vshl_n_s16(d1, 1));
}

inline int16x4_t Residual4(const uint8_t* s, const uint8_t* p) {
  uint32_t a, b;
  std::memcpy(&a, s, 4);
  std::memcpy(&b, p, 4);
  return vget_low_s16(vreinterpretq_s16_u16(
      vsubl_u8(vreinterpret_u8_u32(vdup_n_u32(a)), vreinterpret_u8_u32(vdup_n_u32(b)))));
}

// Returns the block with vectors indexed by horizontal frequency, lanes by vertical frequency
// (the transposed layout when stored in order).
inline void Dct4x4Lanes(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps,
                        int16x4_t r[4]) {
  for (int y = 0; y < 4; ++y) r[y] = Residual4(src + y * ss, pred + y * ps);
  Core4(r[0], r[1], r[2], r[3]);               // vertical: r[v] lanes by column
  neon::Transpose4x4(r[0], r[1], r[2], r[3]);  // r[x] lanes by v
  Core4(r[0], r[1], r[2], r[3]);               // horizontal: r[h] lanes by v
}

inline void Core4(int16x8_t x[4]) {
  const int16x8_t s0 = vaddq_s16(x[0], x[3]), s1 = vaddq_s16(x[1], x[2]);
  const int16x8_t d0 = vsubq_s16(x[0], x[3]), d1 = vsubq_s16(x[1], x[2]);
  x[0] = vaddq_s16(s0, s1);
  x[1] = vaddq_s16(vshlq_n_s16(d0, 1), d1);
  x[2] = vsubq_s16(s0, s1);
  x[3] = vsubq_s16(d0, vshlq_n_s16(d1, 1));
}

// Two 4x4 blocks side by side (8 columns) at once, into coef (left block) and coef + 16, each in
// the transposed layout.
inline void Dct4x4PairLanes(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                            int32_t ps) {
  int16x8_t r[4];
  for (int y = 0; y < 4; ++y)
    r[y] = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(src + y * ss), vld1_u8(pred + y * ps)));
  Core4(r);                   // vertical: r[v] lanes by column
  neon::Transpose4x4Pair(r);  // r[x] lanes by v, per block
  Core4(r);                   // horizontal: r[h] lanes by v
  for (int h = 0; h < 4; ++h) {
    vst1_s16(coef + 4 * h, vget_low_s16(r[h]));
    vst1_s16(coef + 16 + 4 * h, vget_high_s16(r[h]));
  }
}

inline void Dct8(int16x8_t x[8], int16x8_t y[8]) {
  const int16x8_t s07 = vaddq_s16(x[0], x[7]), s16 = vaddq_s16(x[1], x[6]);
  const int16x8_t s25 = vaddq_s16(x[2], x[5]), s34 = vaddq_s16(x[3], x[4]);
  const int16x8_t d07 = vsubq_s16(x[0], x[7]), d16 = vsubq_s16(x[1], x[6]);
  const int16x8_t d25 = vsubq_s16(x[2], x[5]), d34 = vsubq_s16(x[3], x[4]);
  const int16x8_t a0 = vaddq_s16(s07, s34), a1 = vaddq_s16(s16, s25);
  const int16x8_t a2 = vsubq_s16(s07, s34), a3 = vsubq_s16(s16, s25);
  const int16x8_t a4 = vaddq_s16(vaddq_s16(d16, d25), vaddq_s16(d07, vshrq_n_s16(d07, 1)));
  const int16x8_t a5 = vsubq_s16(vsubq_s16(d07, d34), vaddq_s16(d25, vshrq_n_s16(d25, 1)));
  const int16x8_t a6 = vsubq_s16(vaddq_s16(d07, d34), vaddq_s16(d16, vshrq_n_s16(d16, 1)));
  const int16x8_t a7 = vaddq_s16(vsubq_s16(d16, d25), vaddq_s16(d34, vshrq_n_s16(d34, 1)));
  y[0] = vaddq_s16(a0, a1);
  y[4] = vsubq_s16(a0, a1);
  y[2] = vaddq_s16(a2, vshrq_n_s16(a3, 1));
  y[6] = vsubq_s16(vshrq_n_s16(a2, 1), a3);
  y[1] = vaddq_s16(a4, vshrq_n_s16(a7, 2));
  y[3] = vaddq_s16(a5, vshrq_n_s16(a6, 2));
  y[5] = vsubq_s16(a6, vshrq_n_s16(a5, 2));
  y[7] = vsubq_s16(vshrq_n_s16(a4, 2), a7);
}

}  // namespace

void ForwardDct4x4Neon(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                       int32_t ps) {
  int16x4_t r[4];
  Dct4x4Lanes(src, ss, pred, ps, r);
  neon::Transpose4x4(r[0], r[1], r[2], r[3]);  // r[v] lanes by h: raster
  for (int v = 0; v < 4; ++v) vst1_s16(coef + 4 * v, r[v]);
}

void ForwardDct4x4QuadNeon(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                           int32_t ps) {
  Dct4x4PairLanes(coef, src, ss, pred, ps);
  Dct4x4PairLanes(coef + 32, src + 4 * ss, ss, pred + 4 * ps, ps);
}

void ForwardDct8x8Neon(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                       int32_t ps) {
  int16x8_t r[8], t[8];
  for (int y = 0; y < 8; ++y) {
    r[y] = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(src + y * ss), vld1_u8(pred + y * ps)));
  }
  neon::Transpose8x8(r);  // r[x] lanes by row
  Dct8(r, t);             // t[h] lanes by row: each row transformed
  neon::Transpose8x8(t);  // t[y] lanes by h
  Dct8(t, r);             // r[v] lanes by h
  neon::Transpose8x8(r);  // r[h] lanes by v: the transposed layout
  // Four-register stores: a loop of single stores is turned into a copy through the stack.
  vst1q_s16_x4(coef, (int16x8x4_t{{r[0], r[1], r[2], r[3]}}));
  vst1q_s16_x4(coef + 32, (int16x8x4_t{{r[4], r[5], r[6], r[7]}}));
}

void ForwardDct8x8QuadNeon(int16_t* coef, const uint8_t* src16, const uint8_t* pred32) {
  for (int q = 0; q < 4; ++q) {
    const int ox = (q & 1) * 8, oy = (q >> 1) * 8;
    ForwardDct8x8Neon(coef + 64 * q, src16 + oy * 16 + ox, 16, pred32 + oy * 32 + ox, 32);
  }
}

namespace {

// Row y of the 4x4 array of block DCs, widened: block b sits at (bx, by), so the row holds the
// blocks base, base + 1, base + 4 and base + 5 with base = 8 (y / 2) + 2 (y % 2).
inline int32x4_t DcRow(const int16_t* area, int base) {
  int16x4_t v = vld1_dup_s16(area + 16 * base);
  v = vld1_lane_s16(area + 16 * (base + 1), v, 1);
  v = vld1_lane_s16(area + 16 * (base + 4), v, 2);
  v = vld1_lane_s16(area + 16 * (base + 5), v, 3);
  return vmovl_s16(v);
}

}  // namespace

void LumaDcHadamardNeon(int16_t* out16, const int16_t* coef_area) {
  int32x4_t r0 = DcRow(coef_area, 0), r1 = DcRow(coef_area, 2), r2 = DcRow(coef_area, 8),
            r3 = DcRow(coef_area, 10);
  auto butterfly = [](int32x4_t& x0, int32x4_t& x1, int32x4_t& x2, int32x4_t& x3) {
    const int32x4_t s01 = vaddq_s32(x0, x1), s23 = vaddq_s32(x2, x3);
    const int32x4_t d01 = vsubq_s32(x0, x1), d23 = vsubq_s32(x2, x3);
    x0 = vaddq_s32(s01, s23);
    x1 = vsubq_s32(s01, s23);
    x2 = vsubq_s32(d01, d23);
    x3 = vaddq_s32(d01, d23);
  };
  butterfly(r0, r1, r2, r3);  // columns
  // Transpose the 4x4 of 32-bit values.
  const int32x4x2_t a = vtrnq_s32(r0, r1), b = vtrnq_s32(r2, r3);
  r0 = vcombine_s32(vget_low_s32(a.val[0]), vget_low_s32(b.val[0]));
  r1 = vcombine_s32(vget_low_s32(a.val[1]), vget_low_s32(b.val[1]));
  r2 = vcombine_s32(vget_high_s32(a.val[0]), vget_high_s32(b.val[0]));
  r3 = vcombine_s32(vget_high_s32(a.val[1]), vget_high_s32(b.val[1]));
  butterfly(r0, r1, r2, r3);  // rows: r[x] lanes by y
  const int32x4x2_t c = vtrnq_s32(r0, r1), e = vtrnq_s32(r2, r3);
  r0 = vcombine_s32(vget_low_s32(c.val[0]), vget_low_s32(e.val[0]));
  r1 = vcombine_s32(vget_low_s32(c.val[1]), vget_low_s32(e.val[1]));
  r2 = vcombine_s32(vget_high_s32(c.val[0]), vget_high_s32(e.val[0]));
  r3 = vcombine_s32(vget_high_s32(c.val[1]), vget_high_s32(e.val[1]));
  // (x + 1) >> 1, saturated to 16 bits.
  vst1_s16(out16, vqmovn_s32(vrshrq_n_s32(r0, 1)));
  vst1_s16(out16 + 4, vqmovn_s32(vrshrq_n_s32(r1, 1)));
  vst1_s16(out16 + 8, vqmovn_s32(vrshrq_n_s32(r2, 1)));
  vst1_s16(out16 + 12, vqmovn_s32(vrshrq_n_s32(r3, 1)));
}

}  // namespace lumo
