// NEON quantisation: eight coefficients per step, the magnitude and the (|x| + f) * m product in
// 32-bit lanes, the level truncated to 16 bits and given the sign of x, as in the plain forms.
#include <arm_neon.h>

#include "media_core/h264_encoder/common/coding_kernels.h"

namespace lumo {
namespace {

// The unsigned level q of eight coefficients, truncated to 16 bits. With f and m in 0..32767,
// |x| + f stays within 16 unsigned bits (|-32768| included) and its product with m within 32, so
// a widening multiply and a narrowing shift give the plain form's 32-bit result.
inline uint16x8_t UnsignedLevels(int16x8_t x, int16x8_t f, int16x8_t m) {
  const uint16x8_t a = vaddq_u16(vreinterpretq_u16_s16(vabsq_s16(x)), vreinterpretq_u16_s16(f));
  const uint16x8_t mu = vreinterpretq_u16_s16(m);
  const uint32x4_t lo = vmull_u16(vget_low_u16(a), vget_low_u16(mu));
  const uint32x4_t hi = vmull_high_u16(a, mu);
  return vshrn_high_n_u32(vshrn_n_u32(lo, 16), hi, 16);
}

inline int16x8_t Magnitude8(int16x8_t x, int16x8_t f, int16x8_t m) {
  return vreinterpretq_s16_u16(UnsignedLevels(x, f, m));
}

inline int16x8_t WithSign(int16x8_t q, int16x8_t x) {
  return vbslq_s16(vcltzq_s16(x), vnegq_s16(q), q);
}

inline void Quant8(int16_t* c, int16x8_t f, int16x8_t m) {
  const int16x8_t x = vld1q_s16(c);
  vst1q_s16(c, WithSign(Magnitude8(x, f, m), x));
}

}  // namespace

void QuantizeBlock4x4Neon(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  const int16x8_t f = vld1q_s16(f8), m = vld1q_s16(m8);
  Quant8(coef, f, m);
  Quant8(coef + 8, f, m);
}

void QuantizeFourBlocks4x4Neon(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  const int16x8_t f = vld1q_s16(f8), m = vld1q_s16(m8);
  for (int i = 0; i < 64; i += 8) Quant8(coef + i, f, m);
}

void QuantizeFourBlocks4x4MaxNeon(int16_t* coef, const int16_t* f8, const int16_t* m8,
                                  int16_t* max4) {
  const int16x8_t f = vld1q_s16(f8), m = vld1q_s16(m8);
  for (int b = 0; b < 4; ++b) {
    int16_t* c = coef + 16 * b;
    const int16x8_t x0 = vld1q_s16(c), x1 = vld1q_s16(c + 8);
    const int16x8_t q0 = Magnitude8(x0, f, m), q1 = Magnitude8(x1, f, m);
    vst1q_s16(c, WithSign(q0, x0));
    vst1q_s16(c + 8, WithSign(q1, x1));
    max4[b] = vmaxvq_s16(vmaxq_s16(vmaxq_s16(q0, q1), vdupq_n_s16(0)));
  }
}

void QuantizeLumaDcNeon(int16_t* coef, int16_t f, int16_t m) {
  const int16x8_t fv = vdupq_n_s16(f), mv = vdupq_n_s16(m);
  Quant8(coef, fv, mv);
  Quant8(coef + 8, fv, mv);
}

int32_t QuantizeBlock8x8Neon(int16_t* coef, const int16_t* m64, const int16_t* f64) {
  int16x8_t any = vdupq_n_s16(0);
  for (int i = 0; i < 64; i += 8) {
    const int16x8_t x = vld1q_s16(coef + i);
    // Positive: ((x + f) * m) >> 16; otherwise -(((f - x) * m) >> 16), zero included: the same
    // magnitude, the sign from x > 0.
    const int16x8_t q = Magnitude8(x, vld1q_s16(f64 + i), vld1q_s16(m64 + i));
    const int16x8_t r = vbslq_s16(vcgtzq_s16(x), q, vnegq_s16(q));
    vst1q_s16(coef + i, r);
    any = vorrq_s16(any, r);
  }
  // The OR of all levels, as the plain form returns it.
  const int16x4_t a = vorr_s16(vget_low_s16(any), vget_high_s16(any));
  const int16_t r = static_cast<int16_t>(vget_lane_s16(a, 0) | vget_lane_s16(a, 1) |
                                         vget_lane_s16(a, 2) | vget_lane_s16(a, 3));
  return r;
}

namespace {

// t0..t3 of the 2x2 chroma DC transform: with d = (d0, d1, d2, d3) the DC values of the four
// blocks, s and m the pair sums and differences, (s01 + s23, m01 + m23, s01 - s23, m01 - m23),
// in 16-bit arithmetic as the plain form.
inline int16x4_t ChromaDcSums(const int16_t* area) {
  int16x4_t v = vld1_dup_s16(area);
  v = vld1_lane_s16(area + 16, v, 1);
  v = vld1_lane_s16(area + 32, v, 2);
  v = vld1_lane_s16(area + 48, v, 3);
  const int16x4_t sw = vrev32_s16(v);                                             // d1 d0 d3 d2
  const int16x4_t x = vtrn1_s16(vadd_s16(v, sw), vsub_s16(v, sw));                // s01 m01 s23 m23
  const int16x4_t y = vreinterpret_s16_s32(vrev64_s32(vreinterpret_s32_s16(x)));  // s23 m23 s01 m01
  return vreinterpret_s16_s32(
      vtrn1_s32(vreinterpret_s32_s16(vadd_s16(x, y)), vreinterpret_s32_s16(vsub_s16(x, y))));
}

}  // namespace

int32_t ChromaDcTransformQuantNeon(int16_t* coef_area, int16_t f, int16_t m, int16_t* levels4,
                                   int16_t* levels_copy4) {
  const int16x4_t t = ChromaDcSums(coef_area);
  for (int b = 0; b < 4; ++b) coef_area[16 * b] = 0;
  const int16x8_t x = vcombine_s16(t, t);
  const int16x4_t q = vget_low_s16(WithSign(Magnitude8(x, vdupq_n_s16(f), vdupq_n_s16(m)), x));
  vst1_s16(levels4, q);
  vst1_s16(levels_copy4, q);
  return static_cast<int32_t>(vaddv_u16(vand_u16(vtst_s16(q, q), vdup_n_u16(1))));
}

namespace {
// |t| > h for any of the four sums.
inline int32_t ChromaDcThresholdNeon(int16x4_t t, int16_t h) {
  const uint32x4_t above = vcgtq_s32(vabsq_s32(vmovl_s16(t)), vdupq_n_s32(h));
  return vmaxvq_u32(above) != 0 ? 1 : 0;
}
}  // namespace

int32_t ChromaDcNonZeroCheckNeon(const int16_t* coef_area, int16_t f, int16_t m) {
  const int16_t h = static_cast<int16_t>((m != 0 ? 65535 / m : 0) - f);
  return ChromaDcThresholdNeon(ChromaDcSums(coef_area), h);
}

}  // namespace lumo
