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

namespace {

// The eight SADs of eight accumulators (each at most 16320, an 8x8 block of 255s) in position
// order; pairwise adds keep every partial sum within 16 bits.
inline uint16x8_t Sums8(const uint16x8_t* acc) {
  const uint16x8_t a01 = vpaddq_u16(acc[0], acc[1]), a23 = vpaddq_u16(acc[2], acc[3]);
  const uint16x8_t a45 = vpaddq_u16(acc[4], acc[5]), a67 = vpaddq_u16(acc[6], acc[7]);
  return vpaddq_u16(vpaddq_u16(a01, a23), vpaddq_u16(a45, a67));
}

// The cost search of a line in batches of eight positions: the SADs come from the caller, the
// vector costs are formed in lanes. A component difference d costs lambda * (63 - 2 * clz(c + 1))
// with c + 1 = 2|d| + 1, less 1 where d > 0 (c the signed Exp-Golomb code number).
class LineCosts {
 public:
  LineCosts(const SLineCost* line, uint32_t best)
      : line_(line),
        two_lambda_(vdupq_n_s32(2 * line->iLambda)),
        base_(vdupq_n_s32(63 * line->iLambda + line->iFixed)),
        best_(best) {
    static const int32_t kSteps[4] = {0, 4, 8, 12};
    d0_ = vaddq_s32(vdupq_n_s32(4 * line->iFirst - line->iPredicted), vld1q_s32(kSteps));
    d1_ = vaddq_s32(d0_, vdupq_n_s32(16));
  }
  // Positions k .. k + 7 with their SADs; k advances by 8 from 0 between calls.
  void Take8(int32_t k, uint16x8_t sads) {
    const uint32x4_t c0 = vaddw_u16(VectorCost(d0_), vget_low_u16(sads));
    const uint32x4_t c1 = vaddw_high_u16(VectorCost(d1_), sads);
    d0_ = vaddq_s32(d0_, vdupq_n_s32(32));
    d1_ = vaddq_s32(d1_, vdupq_n_s32(32));
    const uint32_t least = vminvq_u32(vminq_u32(c0, c1));
    if (least >= best_) return;
    uint32_t costs[8];
    vst1q_u32(costs, c0);
    vst1q_u32(costs + 4, c1);
    int32_t j = 0;
    while (costs[j] != least) ++j;
    best_ = least;
    found_ = k + j;
  }
  // One position the plain way (the positions after the last batch).
  void Take1(int32_t k, uint32_t sad) {
    if (sad >= best_) return;
    const uint32_t cost =
        sad + static_cast<uint32_t>(
                  MvComponentCost(line_->iLambda, 4 * (line_->iFirst + k) - line_->iPredicted) +
                  line_->iFixed);
    if (cost < best_) {
      best_ = cost;
      found_ = k;
    }
  }
  int32_t Finish(uint32_t* best) const {
    *best = best_;
    return found_;
  }

 private:
  uint32x4_t VectorCost(int32x4_t d) const {
    int32x4_t t = vaddq_s32(vshlq_n_s32(vabsq_s32(d), 1), vdupq_n_s32(1));
    t = vaddq_s32(t, vreinterpretq_s32_u32(vcgtzq_s32(d)));
    const int32x4_t clz = vreinterpretq_s32_u32(vclzq_u32(vreinterpretq_u32_s32(t)));
    return vreinterpretq_u32_s32(vmlsq_s32(base_, clz, two_lambda_));
  }

  const SLineCost* line_;
  const int32x4_t two_lambda_, base_;
  int32x4_t d0_, d1_;
  uint32_t best_;
  int32_t found_ = -1;
};

inline void LoadRows8(const uint8_t* src, int32_t ss, uint8x8_t* s) {
  for (int y = 0; y < 8; ++y) s[y] = vld1_u8(src + y * ss);
}

}  // namespace

// A column: eight positions read 15 rows, each loaded once and measured against every source
// row it meets.
int32_t SampleSadColumn8x8Neon(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                               int32_t count, const SLineCost* line, uint32_t* best) {
  uint8x8_t s[8];
  LoadRows8(src, ss, s);
  LineCosts costs(line, *best);
  int32_t k = 0;
  for (; k + 8 <= count; k += 8, ref += 8 * rs) {
    uint8x8_t r[15];
    for (int j = 0; j < 15; ++j) r[j] = vld1_u8(ref + j * rs);
    uint16x8_t acc[8];
    for (int p = 0; p < 8; ++p) {
      acc[p] = vabdl_u8(s[0], r[p]);
      for (int y = 1; y < 8; ++y) acc[p] = vabal_u8(acc[p], s[y], r[p + y]);
    }
    costs.Take8(k, Sums8(acc));
  }
  for (; k < count; ++k, ref += rs) {
    costs.Take1(k, static_cast<uint32_t>(Sad<8, 8>(src, ss, ref, rs)));
  }
  return costs.Finish(best);
}

// A row: sixteen positions at a time read 23 samples of each row, a vector of 16 and one of 8
// (the one sample past the last block is the reference's border). Shifted by p, the pair
// holds the blocks of positions p and p + 8 side by side: one difference and one pairwise
// widening add serve both. Eight positions left over go the same way with one vector.
int32_t SampleSadRow8x8Neon(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t count, const SLineCost* line, uint32_t* best) {
  uint8x8_t s[8];
  LoadRows8(src, ss, s);
  LineCosts costs(line, *best);
  int32_t k = 0;
  for (; k + 16 <= count; k += 16, ref += 16) {
    uint16x8_t acc[8];
    for (int p = 0; p < 8; ++p) acc[p] = vdupq_n_u16(0);
    const uint8_t* r = ref;
    for (int y = 0; y < 8; ++y, r += rs) {
      const uint8x16_t sy = vcombine_u8(s[y], s[y]);
      const uint8x16_t lo = vld1q_u8(r), hi = vcombine_u8(vld1_u8(r + 16), vdup_n_u8(0));
      acc[0] = vpadalq_u8(acc[0], vabdq_u8(sy, lo));
      acc[1] = vpadalq_u8(acc[1], vabdq_u8(sy, vextq_u8(lo, hi, 1)));
      acc[2] = vpadalq_u8(acc[2], vabdq_u8(sy, vextq_u8(lo, hi, 2)));
      acc[3] = vpadalq_u8(acc[3], vabdq_u8(sy, vextq_u8(lo, hi, 3)));
      acc[4] = vpadalq_u8(acc[4], vabdq_u8(sy, vextq_u8(lo, hi, 4)));
      acc[5] = vpadalq_u8(acc[5], vabdq_u8(sy, vextq_u8(lo, hi, 5)));
      acc[6] = vpadalq_u8(acc[6], vabdq_u8(sy, vextq_u8(lo, hi, 6)));
      acc[7] = vpadalq_u8(acc[7], vabdq_u8(sy, vextq_u8(lo, hi, 7)));
    }
    // acc[p]: lanes 0-3 position p, 4-7 position p + 8. Pairwise adds give positions
    // 0 8 1 9 2 10 3 11 and 4 12 5 13 6 14 7 15; the even and the odd lanes are the two halves.
    const uint16x8_t a = vpaddq_u16(vpaddq_u16(acc[0], acc[1]), vpaddq_u16(acc[2], acc[3]));
    const uint16x8_t b = vpaddq_u16(vpaddq_u16(acc[4], acc[5]), vpaddq_u16(acc[6], acc[7]));
    costs.Take8(k, vuzp1q_u16(a, b));
    costs.Take8(k + 8, vuzp2q_u16(a, b));
  }
  if (k + 8 <= count) {
    uint16x8_t acc[8];
    for (int p = 0; p < 8; ++p) acc[p] = vdupq_n_u16(0);
    const uint8_t* r = ref;
    for (int y = 0; y < 8; ++y, r += rs) {
      const uint8x16_t row = vld1q_u8(r);
      const uint8x8_t lo = vget_low_u8(row), hi = vget_high_u8(row);
      acc[0] = vabal_u8(acc[0], s[y], lo);
      acc[1] = vabal_u8(acc[1], s[y], vext_u8(lo, hi, 1));
      acc[2] = vabal_u8(acc[2], s[y], vext_u8(lo, hi, 2));
      acc[3] = vabal_u8(acc[3], s[y], vext_u8(lo, hi, 3));
      acc[4] = vabal_u8(acc[4], s[y], vext_u8(lo, hi, 4));
      acc[5] = vabal_u8(acc[5], s[y], vext_u8(lo, hi, 5));
      acc[6] = vabal_u8(acc[6], s[y], vext_u8(lo, hi, 6));
      acc[7] = vabal_u8(acc[7], s[y], vext_u8(lo, hi, 7));
    }
    costs.Take8(k, Sums8(acc));
    k += 8;
    ref += 8;
  }
  for (; k < count; ++k, ref += 1) {
    costs.Take1(k, static_cast<uint32_t>(Sad<8, 8>(src, ss, ref, rs)));
  }
  return costs.Finish(best);
}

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
