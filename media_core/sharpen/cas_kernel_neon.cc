// The NEON kernel: 16 pixels per step, byte-wide minimum and maximum over the neighbourhood,
// widening additions for the sums, then four lanes of float at a time.
//
// It uses the exact vector divide and square root of AArch64 rather than reciprocal estimates
// with Newton-Raphson steps: the estimates leave the last bit open, which moves a truncated
// output by one now and then, and the output must not depend on which kernel the CPU picked.
#include <arm_neon.h>

#include "media_core/sharpen/cas_kernel.h"

namespace tulvo {
namespace internal {
namespace {

// CasPixel on four lanes, in the same order of operations.
inline int32x4_t CasLanes(uint32x4_t lo_u, uint32x4_t hi_u, uint32x4_t e_u, int32x4_t diff_i,
                          float32x4_t peak) {
  const float32x4_t lo = vcvtq_f32_u32(lo_u);
  const float32x4_t hi = vcvtq_f32_u32(vmaxq_u32(hi_u, vdupq_n_u32(1)));
  float32x4_t ratio = vdivq_f32(vminq_f32(lo, vsubq_f32(vdupq_n_f32(511.0f), hi)), hi);
  ratio = vminq_f32(vmaxq_f32(ratio, vdupq_n_f32(0.0f)), vdupq_n_f32(1.0f));
  const float32x4_t amp = vsqrtq_f32(ratio);
  const float32x4_t weight = vdivq_f32(vnegq_f32(amp), peak);
  const float32x4_t num = vmulq_f32(vcvtq_f32_s32(diff_i), weight);
  const float32x4_t den = vaddq_f32(vdupq_n_f32(1.0f), vmulq_f32(vdupq_n_f32(4.0f), weight));
  float32x4_t out = vaddq_f32(vcvtq_f32_u32(e_u), vdivq_f32(num, den));
  out = vminnmq_f32(vmaxnmq_f32(out, vdupq_n_f32(0.0f)), vdupq_n_f32(255.0f));
  return vcvtq_s32_f32(out);  // truncates toward zero
}

// Eight lanes (one half of the 16) from widened 16-bit values.
inline uint8x8_t CasHalf(uint16x8_t lo, uint16x8_t hi, uint16x8_t e, int16x8_t diff,
                         float32x4_t peak) {
  const int32x4_t low = CasLanes(vmovl_u16(vget_low_u16(lo)), vmovl_u16(vget_low_u16(hi)),
                                 vmovl_u16(vget_low_u16(e)), vmovl_s16(vget_low_s16(diff)), peak);
  const int32x4_t high = CasLanes(vmovl_high_u16(lo), vmovl_high_u16(hi), vmovl_high_u16(e),
                                  vmovl_high_s16(diff), peak);
  return vqmovn_u16(vcombine_u16(vqmovun_s32(low), vqmovun_s32(high)));
}

void CasRowNeon(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint8_t* out, int32_t x,
                float32x4_t peak) {
  const uint8x16_t a = vld1q_u8(up + x - 1);
  const uint8x16_t b = vld1q_u8(up + x);
  const uint8x16_t c = vld1q_u8(up + x + 1);
  const uint8x16_t d = vld1q_u8(mid + x - 1);
  const uint8x16_t e = vld1q_u8(mid + x);
  const uint8x16_t f = vld1q_u8(mid + x + 1);
  const uint8x16_t g = vld1q_u8(dn + x - 1);
  const uint8x16_t h = vld1q_u8(dn + x);
  const uint8x16_t i = vld1q_u8(dn + x + 1);

  const uint8x16_t mn = vminq_u8(vminq_u8(vminq_u8(b, d), vminq_u8(e, f)), h);
  const uint8x16_t mn2 = vminq_u8(vminq_u8(vminq_u8(mn, a), vminq_u8(c, g)), i);
  const uint8x16_t mx = vmaxq_u8(vmaxq_u8(vmaxq_u8(b, d), vmaxq_u8(e, f)), h);
  const uint8x16_t mx2 = vmaxq_u8(vmaxq_u8(vmaxq_u8(mx, a), vmaxq_u8(c, g)), i);

  const uint16x8_t lo_l = vaddl_u8(vget_low_u8(mn), vget_low_u8(mn2));
  const uint16x8_t lo_h = vaddl_high_u8(mn, mn2);
  const uint16x8_t hi_l = vaddl_u8(vget_low_u8(mx), vget_low_u8(mx2));
  const uint16x8_t hi_h = vaddl_high_u8(mx, mx2);
  const uint16x8_t sum_l =
      vaddq_u16(vaddl_u8(vget_low_u8(b), vget_low_u8(d)), vaddl_u8(vget_low_u8(f), vget_low_u8(h)));
  const uint16x8_t sum_h = vaddq_u16(vaddl_high_u8(b, d), vaddl_high_u8(f, h));
  const uint16x8_t e_l = vmovl_u8(vget_low_u8(e));
  const uint16x8_t e_h = vmovl_high_u8(e);
  // sum - 4e lies in [-1020, 1020]: exact in 16-bit two's complement.
  const int16x8_t diff_l = vreinterpretq_s16_u16(vsubq_u16(sum_l, vshlq_n_u16(e_l, 2)));
  const int16x8_t diff_h = vreinterpretq_s16_u16(vsubq_u16(sum_h, vshlq_n_u16(e_h, 2)));

  const uint8x8_t out_l = CasHalf(lo_l, hi_l, e_l, diff_l, peak);
  const uint8x8_t out_h = CasHalf(lo_h, hi_h, e_h, diff_h, peak);
  vst1q_u8(out + x, vcombine_u8(out_l, out_h));
}

}  // namespace

void CasKernelNeon(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride,
                   int32_t width, int32_t height, float peak) {
  CopyBorders(src, src_stride, dst, dst_stride, width, height);
  if (width < 4 || height < 5) return;
  const float32x4_t peak_v = vdupq_n_f32(peak);
  const int32_t x_end = width - 2;
  for (int32_t y = 2; y < height - 2; ++y) {
    const uint8_t* up = src + (y - 1) * src_stride;
    const uint8_t* mid = src + y * src_stride;
    const uint8_t* dn = src + (y + 1) * src_stride;
    uint8_t* out = dst + y * dst_stride;
    int32_t x = 2;
    // A step reads up to x + 16, which stays inside the row while x + 16 <= width - 2.
    for (; x + 16 <= x_end; x += 16) CasRowNeon(up, mid, dn, out, x, peak_v);
    CasRowPlain(src, src_stride, dst, dst_stride, y, x, x_end, peak);
  }
}

}  // namespace internal
}  // namespace tulvo
