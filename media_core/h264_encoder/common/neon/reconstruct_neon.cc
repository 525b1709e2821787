// NEON dequantisation and reconstruction. The inverse transforms keep the plain order of passes
// (horizontal first): their shifts make the order matter.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/neon/neon_util.h"

namespace lumo {
namespace {

// One 4-point inverse pass over four independent lanes, in place: w0 and w2 give the even part, w1
// and w3 the odd part, and sums and differences of the two give the outputs. The halvings are
// arithmetic and round down, so -3 becomes -2.
inline void Inverse4(int16x4_t& w0, int16x4_t& w1, int16x4_t& w2, int16x4_t& w3) {
  const int16x4_t e = vadd_s16(w0, w2), f = vsub_s16(w0, w2);
  const int16x4_t g = vsub_s16(vshr_n_s16(w1, 1), w3), h = vadd_s16(w1, vshr_n_s16(w3, 1));
  w0 = vadd_s16(e, h);
  w1 = vadd_s16(f, g);
  w2 = vsub_s16(f, g);
  w3 = vsub_s16(e, h);
}

// r[h] lanes by v (horizontal frequencies per vector): horizontal pass, transpose, vertical pass,
// then add (x + 32) >> 6 to the prediction with clipping.
inline void IdctAddFromColumns(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                               int16x4_t r[4]) {
  Inverse4(r[0], r[1], r[2], r[3]);            // r[x] lanes by v
  neon::Transpose4x4(r[0], r[1], r[2], r[3]);  // r[v] lanes by x
  Inverse4(r[0], r[1], r[2], r[3]);            // r[y] lanes by x
  // The rounding shift supplies the + 32 itself, without overflowing the 16-bit lane: 95 gives 1
  // and 96 gives 2.
  const int16x8_t top = vrshrq_n_s16(vcombine_s16(r[0], r[1]), 6);
  const int16x8_t bottom = vrshrq_n_s16(vcombine_s16(r[2], r[3]), 6);
  // Both halves of the prediction are loaded before the first store, so dst may be the same block
  // as pred when the strides match.
  const int16x8_t p01 = vreinterpretq_s16_u16(vmovl_u8(neon::Load4x2(pred, ps)));
  const int16x8_t p23 = vreinterpretq_s16_u16(vmovl_u8(neon::Load4x2(pred + 2 * ps, ps)));
  neon::Store4x2(dst, ds, vqmovun_s16(vaddq_s16(p01, top)));
  neon::Store4x2(dst + 2 * ds, ds, vqmovun_s16(vaddq_s16(p23, bottom)));
}

// One 8-point inverse pass per lane, from d into g. Even inputs end up in f0, f2, f4 and f6, odd
// ones in f1, f3, f5 and f7; g[i] and g[7 - i] are the sum and difference of one such pair. No
// rounding happens here, so the caller has to provide it.
inline void Inverse8(int16x8_t d[8], int16x8_t g[8]) {
  const int16x8_t e0 = vaddq_s16(d[0], d[4]);
  const int16x8_t e1 = vsubq_s16(vsubq_s16(vsubq_s16(d[5], d[3]), d[7]), vshrq_n_s16(d[7], 1));
  const int16x8_t e2 = vsubq_s16(d[0], d[4]);
  const int16x8_t e3 = vsubq_s16(vsubq_s16(vaddq_s16(d[1], d[7]), d[3]), vshrq_n_s16(d[3], 1));
  const int16x8_t e4 = vsubq_s16(vshrq_n_s16(d[2], 1), d[6]);
  const int16x8_t e5 = vaddq_s16(vaddq_s16(vsubq_s16(d[7], d[1]), d[5]), vshrq_n_s16(d[5], 1));
  const int16x8_t e6 = vaddq_s16(d[2], vshrq_n_s16(d[6], 1));
  const int16x8_t e7 = vaddq_s16(vaddq_s16(vaddq_s16(d[3], d[5]), d[1]), vshrq_n_s16(d[1], 1));
  const int16x8_t f0 = vaddq_s16(e0, e6), f1 = vaddq_s16(e1, vshrq_n_s16(e7, 2));
  const int16x8_t f2 = vaddq_s16(e2, e4), f3 = vaddq_s16(e3, vshrq_n_s16(e5, 2));
  const int16x8_t f4 = vsubq_s16(e2, e4), f5 = vsubq_s16(vshrq_n_s16(e3, 2), e5);
  const int16x8_t f6 = vsubq_s16(e0, e6), f7 = vsubq_s16(e7, vshrq_n_s16(e1, 2));
  g[0] = vaddq_s16(f0, f7);
  g[1] = vaddq_s16(f2, f5);
  g[2] = vaddq_s16(f4, f3);
  g[3] = vaddq_s16(f6, f1);
  g[4] = vsubq_s16(f6, f1);
  g[5] = vsubq_s16(f4, f3);
  g[6] = vsubq_s16(f2, f5);
  g[7] = vsubq_s16(f0, f7);
}

}  // namespace

// Eight factors serve sixteen coefficients: entries i and i + 8 share s8[i], so coef[9] is
// multiplied by s8[1]. Products keep their low 16 bits, without saturation.
void DequantizeBlock4x4Neon(int16_t* coef, const int16_t* s8) {
  const int16x8_t s = vld1q_s16(s8);
  vst1q_s16(coef, vmulq_s16(vld1q_s16(coef), s));
  vst1q_s16(coef + 8, vmulq_s16(vld1q_s16(coef + 8), s));
}

void DequantizeFourBlocks4x4Neon(int16_t* coef, const int16_t* s8) {
  const int16x8_t s = vld1q_s16(s8);
  for (int i = 0; i < 64; i += 8) vst1q_s16(coef + i, vmulq_s16(vld1q_s16(coef + i), s));
}

// qp must not be negative, since qp % 6 picks one of six 64-entry rows. For qp = 28 that is row 4
// with k = -2, so each result is (c * t + 2) >> 2; for qp = 42 it is row 0 with a left shift by 1.
void DequantizeBlock8x8Neon(int16_t* coef, const int32_t* table6x64, int32_t qp) {
  const int32_t k = qp / 6 - 6;
  const int32_t* t = table6x64 + 64 * (qp % 6);
  const int32x4_t shift = vdupq_n_s32(k);  // a negative count shifts right (arithmetic)
  // Half of the divisor when shifting right. The test also keeps the shift count here from going
  // negative when k >= 0.
  const int32x4_t round = vdupq_n_s32(k < 0 ? 1 << (-k - 1) : 0);
  for (int i = 0; i < 64; i += 8) {
    const int16x8_t c = vld1q_s16(coef + i);
    // Products are formed in 32 bits because the rounding and right shift need the bits above the
    // low 16; the final narrowing truncates rather than saturates.
    int32x4_t lo = vmulq_s32(vmovl_s16(vget_low_s16(c)), vld1q_s32(t + i));
    int32x4_t hi = vmulq_s32(vmovl_high_s16(c), vld1q_s32(t + i + 4));
    lo = vshlq_s32(vaddq_s32(lo, round), shift);
    hi = vshlq_s32(vaddq_s32(hi, round), shift);
    vst1q_s16(coef + i, vcombine_s16(vmovn_s32(lo), vmovn_s32(hi)));
  }
}

void LumaDcInverseTransformDequantNeon(int16_t* dc16, int32_t scale) {
  int16x4_t r[4] = {vld1_s16(dc16), vld1_s16(dc16 + 4), vld1_s16(dc16 + 8), vld1_s16(dc16 + 12)};
  // The 4x4 Hadamard has no shifts: its passes commute under 16-bit wrap-around.
  auto butterfly = [](int16x4_t& x0, int16x4_t& x1, int16x4_t& x2, int16x4_t& x3) {
    const int16x4_t s01 = vadd_s16(x0, x1), s23 = vadd_s16(x2, x3);
    const int16x4_t d01 = vsub_s16(x0, x1), d23 = vsub_s16(x2, x3);
    // Inputs 1, 2, 3, 4 give 10, -4, 0, -2.
    x0 = vadd_s16(s01, s23);
    x1 = vsub_s16(s01, s23);
    x2 = vsub_s16(d01, d23);
    x3 = vadd_s16(d01, d23);
  };
  butterfly(r[0], r[1], r[2], r[3]);
  neon::Transpose4x4(r[0], r[1], r[2], r[3]);
  butterfly(r[0], r[1], r[2], r[3]);
  // The second transpose undoes the first, so the results return to the layout in which dc16 was
  // read.
  neon::Transpose4x4(r[0], r[1], r[2], r[3]);
  // The product's low 16 bits depend only on the scale's low 16 bits.
  const int16x4_t s = vdup_n_s16(static_cast<int16_t>(scale));
  for (int i = 0; i < 4; ++i) vst1_s16(dc16 + 4 * i, vmul_s16(r[i], s));
}

void IdctAdd4x4Neon(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                    const int16_t* coef) {
  int16x4_t r[4] = {vld1_s16(coef), vld1_s16(coef + 4), vld1_s16(coef + 8), vld1_s16(coef + 12)};
  neon::Transpose4x4(r[0], r[1], r[2], r[3]);  // raster rows to r[h] lanes by v
  IdctAddFromColumns(dst, ds, pred, ps, r);
}

// Each block's coefficients are already stored with four vertical frequencies per horizontal one,
// so the transpose of IdctAdd4x4Neon is left out; raster input would give a transposed residual.
void IdctAddFour4x4ColNeon(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                           const int16_t* coef) {
  for (int b = 0; b < 4; ++b) {
    // Block 3 lands at column 4, row 4 and reads its coefficients from coef + 48.
    const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
    const int16_t* c = coef + 16 * b;
    int16x4_t r[4] = {vld1_s16(c), vld1_s16(c + 4), vld1_s16(c + 8), vld1_s16(c + 12)};
    IdctAddFromColumns(dst + oy * ds + ox, ds, pred + oy * ps + ox, ps, r);
  }
}

// dst32 holds the prediction on entry and the reconstruction on return, with a fixed stride of 32.
void IdctAdd8x8Neon(uint8_t* dst32, const int16_t* coef) {
  int16x8_t r[8], g[8];
  for (int h = 0; h < 8; ++h) r[h] = vld1q_s16(coef + 8 * h);  // r[h] lanes by v
  // The DC term passes through both passes unshifted into all 64 outputs, so adding 32 once here
  // rounds every sample, and the last shift can be a plain one. Only the local copy changes, not
  // coef.
  r[0] = vsetq_lane_s16(static_cast<int16_t>(vgetq_lane_s16(r[0], 0) + 32), r[0], 0);
  Inverse8(r, g);         // g[x] lanes by v
  neon::Transpose8x8(g);  // g[v] lanes by x
  Inverse8(g, r);         // r[y] lanes by x
  for (int y = 0; y < 8; ++y) {
    uint8_t* row = dst32 + 32 * y;
    const int16x8_t p = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(row)));
    vst1_u8(row, vqmovun_s16(vaddq_s16(p, vshrq_n_s16(r[y], 6))));
  }
}

void IdctAdd8x8QuadNeon(uint8_t* dst32, const int16_t* coef) {
  for (int q = 0; q < 4; ++q)
    IdctAdd8x8Neon(dst32 + (q >> 1) * 8 * 32 + (q & 1) * 8, coef + 64 * q);
}

// With only a DC, both inverse passes would just copy it to all sixteen samples, so one rounded
// value per block replaces the transform. dc16 is in raster order of blocks: dc16[5] covers rows 4
// to 7, columns 4 to 7.
void IdctAddDcOnly16x16Neon(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                            const int16_t* dc16) {
  for (int by = 0; by < 4; ++by) {
    // (dc + 32) >> 6 of the row's four blocks, each spread over its four columns.
    const int16x4_t d = vrshr_n_s16(vld1_s16(dc16 + 4 * by), 6);
    const int16x8_t lo = vcombine_s16(vdup_lane_s16(d, 0), vdup_lane_s16(d, 1));
    const int16x8_t hi = vcombine_s16(vdup_lane_s16(d, 2), vdup_lane_s16(d, 3));
    for (int y = 4 * by; y < 4 * by + 4; ++y) {
      const uint8x16_t p = vld1q_u8(pred + y * ps);
      const int16x8_t pl = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(p)));
      const int16x8_t ph = vreinterpretq_s16_u16(vmovl_high_u8(p));
      vst1q_u8(dst + y * ds,
               vcombine_u8(vqmovun_s16(vaddq_s16(pl, lo)), vqmovun_s16(vaddq_s16(ph, hi))));
    }
  }
}

}  // namespace lumo
