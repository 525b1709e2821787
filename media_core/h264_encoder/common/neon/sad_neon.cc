// NEON SAD kernels: whole rows of absolute differences accumulated in 16-bit lanes (a 16x16 block
// adds at most 32 values of 255 per lane), widened once at the end.
#include <arm_neon.h>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/neon/neon_util.h"

namespace lumo {
namespace {

template <int W, int H>
inline uint16x8_t SadLanes(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  uint16x8_t acc = vdupq_n_u16(0);
  if (W == 16) {
    for (int y = 0; y < H; ++y, a += sa, b += sb) {
      const uint8x16_t va = vld1q_u8(a), vb = vld1q_u8(b);
      acc = vabal_u8(acc, vget_low_u8(va), vget_low_u8(vb));
      acc = vabal_high_u8(acc, va, vb);
    }
  } else if (W == 8) {
    for (int y = 0; y < H; ++y, a += sa, b += sb) acc = vabal_u8(acc, vld1_u8(a), vld1_u8(b));
  } else {
    for (int y = 0; y < H; y += 2, a += 2 * sa, b += 2 * sb) {
      acc = vabal_u8(acc, neon::Load4x2(a, sa), neon::Load4x2(b, sb));
    }
  }
  return acc;
}

template <int W, int H>
inline int32_t Sad(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return static_cast<int32_t>(vaddlvq_u16(SadLanes<W, H>(a, sa, b, sb)));
}

// The N sums of N accumulators (each at most 65280, a 16x16 block of 255s) in one vector:
// pairwise adds keep every partial sum within 16 bits.
template <int N>
inline void StoreSums(const uint16x8_t* acc, int32_t* out) {
  const uint16x8_t a01 = vpaddq_u16(acc[0], acc[1]);
  const uint16x8_t a23 = vpaddq_u16(acc[2], N == 4 ? acc[3] : vdupq_n_u16(0));
  const uint16x8_t a = vpaddq_u16(a01, a23);
  const uint32x4_t sums = vmovl_u16(vget_low_u16(vpaddq_u16(a, a)));
  if (N == 4) {
    vst1q_s32(out, vreinterpretq_s32_u32(sums));
  } else {
    vst1_s32(out, vreinterpret_s32_u32(vget_low_u32(sums)));
    out[2] = static_cast<int32_t>(vgetq_lane_u32(sums, 2));
  }
}

// Several references against one source: the source rows are loaded once per row, and every
// reference pointer steps by its stride.
template <int W, int H, int N>
inline void SadMulti(const uint8_t* src, int32_t ss, const uint8_t* const* refs, int32_t rs,
                     int32_t* out) {
  static_assert(N == 3 || N == 4, "three or four references");
  uint16x8_t acc[4];
  const uint8_t* r[4];
  for (int k = 0; k < N; ++k) {
    acc[k] = vdupq_n_u16(0);
    r[k] = refs[k];
  }
  if (W == 16) {
    for (int y = 0; y < H; ++y, src += ss) {
      const uint8x16_t s = vld1q_u8(src);
      for (int k = 0; k < N; ++k) {
        acc[k] = vpadalq_u8(acc[k], vabdq_u8(s, vld1q_u8(r[k])));
        r[k] += rs;
      }
    }
  } else if (W == 8) {
    for (int y = 0; y < H; ++y, src += ss) {
      const uint8x8_t s = vld1_u8(src);
      for (int k = 0; k < N; ++k) {
        acc[k] = vabal_u8(acc[k], s, vld1_u8(r[k]));
        r[k] += rs;
      }
    }
  } else {
    for (int y = 0; y < H; y += 2, src += 2 * ss) {
      const uint8x8_t s = neon::Load4x2(src, ss);
      for (int k = 0; k < N; ++k) {
        acc[k] = vabal_u8(acc[k], s, neon::Load4x2(r[k], rs));
        r[k] += 2 * rs;
      }
    }
  }
  StoreSums<N>(acc, out);
}

}  // namespace

#define LUMO_NEON_SAD(size, W, H)                                                             \
  int32_t SampleSad##size##Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { \
    return Sad<W, H>(a, sa, b, sb);                                                           \
  }                                                                                           \
  void SampleNeighbourSad##size##Neon(const uint8_t* src, int32_t ss, const uint8_t* ref,     \
                                      int32_t rs, int32_t* out4) {                            \
    const uint8_t* refs[4] = {ref - rs, ref + rs, ref - 1, ref + 1};                          \
    SadMulti<W, H, 4>(src, ss, refs, rs, out4);                                               \
  }
LUMO_NEON_SAD(16x16, 16, 16)
LUMO_NEON_SAD(16x8, 16, 8)
LUMO_NEON_SAD(8x16, 8, 16)
LUMO_NEON_SAD(8x8, 8, 8)
LUMO_NEON_SAD(4x4, 4, 4)
#undef LUMO_NEON_SAD

#define LUMO_NEON_SAD_REFS(size, W, H)                                                       \
  void SampleSad3Ref##size##Neon(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                 const uint8_t* r2, intptr_t rs, int32_t* out3) {            \
    const uint8_t* refs[3] = {r0, r1, r2};                                                   \
    SadMulti<W, H, 3>(src16, 16, refs, static_cast<int32_t>(rs), out3);                      \
  }                                                                                          \
  void SampleSad4Ref##size##Neon(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                 const uint8_t* r2, const uint8_t* r3, intptr_t rs,          \
                                 int32_t* out4) {                                            \
    const uint8_t* refs[4] = {r0, r1, r2, r3};                                               \
    SadMulti<W, H, 4>(src16, 16, refs, static_cast<int32_t>(rs), out4);                      \
  }
LUMO_NEON_SAD_REFS(16x16, 16, 16)
LUMO_NEON_SAD_REFS(16x8, 16, 8)
LUMO_NEON_SAD_REFS(8x16, 8, 16)
LUMO_NEON_SAD_REFS(8x8, 8, 8)
LUMO_NEON_SAD_REFS(4x4, 4, 4)
LUMO_NEON_SAD_REFS(8x4, 8, 4)
LUMO_NEON_SAD_REFS(4x8, 4, 8)
#undef LUMO_NEON_SAD_REFS

void SampleQuadSad16x16Neon(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t* out4) {
  for (int half = 0; half < 2; ++half) {
    uint16x8_t left = vdupq_n_u16(0), right = vdupq_n_u16(0);
    const uint8_t* s = src + 8 * half * ss;
    const uint8_t* r = ref + 8 * half * rs;
    for (int y = 0; y < 8; ++y, s += ss, r += rs) {
      const uint8x16_t vs = vld1q_u8(s), vr = vld1q_u8(r);
      left = vabal_u8(left, vget_low_u8(vs), vget_low_u8(vr));
      right = vabal_high_u8(right, vs, vr);
    }
    out4[2 * half] = static_cast<int32_t>(vaddlvq_u16(left));
    out4[2 * half + 1] = static_cast<int32_t>(vaddlvq_u16(right));
  }
}

}  // namespace lumo
