// NEON scan, count, cost, copy and zero-fill kernels.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/coding_kernels.h"

namespace lumo {

namespace {

// A bit per level that is not zero: bit i for level i, over 8 levels.
inline uint32_t NonZeroBits8(int16x8_t v) {
  static const uint8_t kWeights[8] = {1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x8_t mask = vmovn_u16(vtstq_s16(v, v));
  return vaddv_u8(vand_u8(mask, vld1_u8(kWeights)));
}

inline uint64_t NonZeroBits64(const int16_t* levels) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits |= static_cast<uint64_t>(NonZeroBits8(vld1q_s16(levels + 8 * i))) << (8 * i);
  return bits;
}

// Four bits per level that is not zero, over 16 levels: bits 4i..4i+3 for level i (the low
// bytes of the compare masks, each pair of them narrowed to one byte by a shift).
inline uint64_t NonZeroNibbles16(const int16_t* levels) {
  const int16x8_t a = vld1q_s16(levels), b = vld1q_s16(levels + 8);
  const uint8x16_t m =
      vuzp1q_u8(vreinterpretq_u8_u16(vtstq_s16(a, a)), vreinterpretq_u8_u16(vtstq_s16(b, b)));
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

inline int32_t LastNibble(uint64_t nibbles) { return (63 - __builtin_clzll(nibbles)) >> 2; }

}  // namespace

void ZigzagScan8x8Neon(int16_t* out, const int16_t* in) {
  // Split the 64 levels into their low and high bytes, look both up with the scan order as the
  // index vector, and interleave them back.
  uint8x16x4_t lo, hi;
  for (int i = 0; i < 4; ++i) {
    const uint8x16x2_t bytes = vld2q_u8(reinterpret_cast<const uint8_t*>(in + 16 * i));
    lo.val[i] = bytes.val[0];
    hi.val[i] = bytes.val[1];
  }
  for (int k = 0; k < 64; k += 16) {
    const uint8x16_t idx = vld1q_u8(kZigzag8x8Col + k);
    uint8x16x2_t outb;
    outb.val[0] = vqtbl4q_u8(lo, idx);
    outb.val[1] = vqtbl4q_u8(hi, idx);
    vst2q_u8(reinterpret_cast<uint8_t*>(out + k), outb);
  }
}

int32_t LastNonZero4x4Neon(const int16_t* levels) {
  const uint64_t nibbles = NonZeroNibbles16(levels);
  return nibbles == 0 ? -1 : LastNibble(nibbles);
}

// Sixteen levels at a time from the end, as the plain form stops at the first non-zero one.
int32_t LastNonZero8x8Neon(const int16_t* levels) {
  for (int k = 48; k >= 0; k -= 16) {
    const uint64_t nibbles = NonZeroNibbles16(levels + k);
    if (nibbles != 0) return k + LastNibble(nibbles);
  }
  return -1;
}

int32_t CountNonZero4x4Neon(const int16_t* levels) {
  const int16x8_t a = vld1q_s16(levels), b = vld1q_s16(levels + 8);
  const uint16x8_t n =
      vaddq_u16(vshrq_n_u16(vtstq_s16(a, a), 15), vshrq_n_u16(vtstq_s16(b, b), 15));
  return static_cast<int32_t>(vaddvq_u16(n));
}

int32_t CoefficientCost8x8Neon(const int16_t* levels) {
  // Any level outside -1..1 makes the block expensive, whichever position it holds.
  uint16x8_t big = vdupq_n_u16(0);
  for (int i = 0; i < 64; i += 8)
    big = vorrq_u16(big, vcgtq_s16(vqabsq_s16(vld1q_s16(levels + i)), vdupq_n_s16(1)));
  if (vmaxvq_u16(big) != 0) return 9;
  // Then the runs of zeros in front of each level, from the non-zero bitmap.
  uint64_t bits = NonZeroBits64(levels);
  int32_t cost = 0, prev = -1;
  while (bits != 0) {
    const int32_t i = __builtin_ctzll(bits);
    cost += kCostTable8[i - prev - 1];
    prev = i;
    bits &= bits - 1;
  }
  return cost;
}

namespace {

// Fixed-width row copies: the compiler makes each row one vector load and store, with no loop
// control left for a hand-written loop to save.
template <int W, int H>
inline void CopyFixed(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  for (int y = 0; y < H; ++y) std::memcpy(dst + y * ds, src + y * ss, W);
}

}  // namespace

void CopyBlock16x16Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  CopyFixed<16, 16>(dst, ds, src, ss);
}
// The same copy, the entry the second reference's prediction takes.
void CopyBlock16x16SecondNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  CopyFixed<16, 16>(dst, ds, src, ss);
}
void CopyBlock16x8Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  CopyFixed<16, 8>(dst, ds, src, ss);
}
void CopyBlock8x16Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  CopyFixed<8, 16>(dst, ds, src, ss);
}
void CopyBlock8x8Neon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss) {
  CopyFixed<8, 8>(dst, ds, src, ss);
}

void ZeroFillNeon(void* dst, int32_t n) {
  // 64 bytes a step, then 16, then the bytes left: exactly n bytes for every n, so no length
  // (24 included) clears past the caller's buffer.
  uint8_t* p = static_cast<uint8_t*>(dst);
  const uint8x16_t zero = vdupq_n_u8(0);
  for (; n >= 64; n -= 64, p += 64) {
    vst1q_u8(p, zero);
    vst1q_u8(p + 16, zero);
    vst1q_u8(p + 32, zero);
    vst1q_u8(p + 48, zero);
  }
  for (; n >= 16; n -= 16, p += 16) vst1q_u8(p, zero);
  if (n > 0) std::memset(p, 0, static_cast<size_t>(n));
}

}  // namespace lumo
