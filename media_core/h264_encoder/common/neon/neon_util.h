// Small NEON helpers shared by the vector kernels of the encoder library.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_NEON_NEON_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_NEON_NEON_UTIL_H_

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

namespace lumo {
namespace neon {

// Two rows of four samples in one vector (row 0 in the low half).
inline uint8x8_t Load4x2(const uint8_t* p, int32_t stride) {
  uint32_t lo, hi;
  std::memcpy(&lo, p, 4);
  std::memcpy(&hi, p + stride, 4);
  return vreinterpret_u8_u32(vset_lane_u32(hi, vdup_n_u32(lo), 1));
}

inline void Store4x2(uint8_t* p, int32_t stride, uint8x8_t v) {
  const uint32_t lo = vget_lane_u32(vreinterpret_u32_u8(v), 0);
  const uint32_t hi = vget_lane_u32(vreinterpret_u32_u8(v), 1);
  std::memcpy(p, &lo, 4);
  std::memcpy(p + stride, &hi, 4);
}

// Transposes four rows of four 16-bit values (the low halves of four vectors).
inline void Transpose4x4(int16x4_t& r0, int16x4_t& r1, int16x4_t& r2, int16x4_t& r3) {
  const int16x4x2_t a = vtrn_s16(r0, r1);
  const int16x4x2_t b = vtrn_s16(r2, r3);
  const int32x2x2_t c = vtrn_s32(vreinterpret_s32_s16(a.val[0]), vreinterpret_s32_s16(b.val[0]));
  const int32x2x2_t d = vtrn_s32(vreinterpret_s32_s16(a.val[1]), vreinterpret_s32_s16(b.val[1]));
  r0 = vreinterpret_s16_s32(c.val[0]);
  r1 = vreinterpret_s16_s32(d.val[0]);
  r2 = vreinterpret_s16_s32(c.val[1]);
  r3 = vreinterpret_s16_s32(d.val[1]);
}

// Transposes two 4x4 blocks of 16-bit values side by side: row i of the left block in lanes 0-3
// of r[i], of the right block in lanes 4-7.
inline void Transpose4x4Pair(int16x8_t r[4]) {
  const int16x8x2_t a = vtrnq_s16(r[0], r[1]);
  const int16x8x2_t b = vtrnq_s16(r[2], r[3]);
  const int32x4x2_t c = vtrnq_s32(vreinterpretq_s32_s16(a.val[0]), vreinterpretq_s32_s16(b.val[0]));
  const int32x4x2_t d = vtrnq_s32(vreinterpretq_s32_s16(a.val[1]), vreinterpretq_s32_s16(b.val[1]));
  r[0] = vreinterpretq_s16_s32(c.val[0]);
  r[1] = vreinterpretq_s16_s32(d.val[0]);
  r[2] = vreinterpretq_s16_s32(c.val[1]);
  r[3] = vreinterpretq_s16_s32(d.val[1]);
}

// Transposes an 8x8 block of 16-bit values held as eight row vectors.
inline void Transpose8x8(int16x8_t r[8]) {
  const int16x8x2_t a0 = vtrnq_s16(r[0], r[1]);
  const int16x8x2_t a1 = vtrnq_s16(r[2], r[3]);
  const int16x8x2_t a2 = vtrnq_s16(r[4], r[5]);
  const int16x8x2_t a3 = vtrnq_s16(r[6], r[7]);
  const int32x4x2_t b0 =
      vtrnq_s32(vreinterpretq_s32_s16(a0.val[0]), vreinterpretq_s32_s16(a1.val[0]));
  const int32x4x2_t b1 =
      vtrnq_s32(vreinterpretq_s32_s16(a0.val[1]), vreinterpretq_s32_s16(a1.val[1]));
  const int32x4x2_t b2 =
      vtrnq_s32(vreinterpretq_s32_s16(a2.val[0]), vreinterpretq_s32_s16(a3.val[0]));
  const int32x4x2_t b3 =
      vtrnq_s32(vreinterpretq_s32_s16(a2.val[1]), vreinterpretq_s32_s16(a3.val[1]));
  // The 64-bit halves paired by one transpose instruction each (a combine of halves costs moves).
  auto lo = [](int32x4_t x, int32x4_t y) {
    return vreinterpretq_s16_s64(vtrn1q_s64(vreinterpretq_s64_s32(x), vreinterpretq_s64_s32(y)));
  };
  auto hi = [](int32x4_t x, int32x4_t y) {
    return vreinterpretq_s16_s64(vtrn2q_s64(vreinterpretq_s64_s32(x), vreinterpretq_s64_s32(y)));
  };
  r[0] = lo(b0.val[0], b2.val[0]);
  r[1] = lo(b1.val[0], b3.val[0]);
  r[2] = lo(b0.val[1], b2.val[1]);
  r[3] = lo(b1.val[1], b3.val[1]);
  r[4] = hi(b0.val[0], b2.val[0]);
  r[5] = hi(b1.val[0], b3.val[0]);
  r[6] = hi(b0.val[1], b2.val[1]);
  r[7] = hi(b1.val[1], b3.val[1]);
}

}  // namespace neon
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_NEON_NEON_UTIL_H_
