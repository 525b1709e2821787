// NEON intra predictors: whole rows at a time; the neighbour sums by widening pairwise adds.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/intra_pred.h"

namespace lumo {
namespace {

// The left neighbours lie one stride apart, so they are gathered byte by byte before the vector
// load. Row y comes from src[y * stride - 1].
inline uint8x16_t LoadLeft16(const uint8_t* src, int32_t stride) {
  uint8_t l[16];
  for (int y = 0; y < 16; ++y) l[y] = src[y * stride - 1];
  return vld1q_u8(l);
}
inline uint8x8_t LoadLeft8(const uint8_t* src, int32_t stride, int from = 0) {
  uint8_t l[8];
  for (int y = 0; y < 8; ++y) l[y] = src[(from + y) * stride - 1];
  return vld1_u8(l);
}
// Writes whole 16-byte vectors, so bytes must be a multiple of 16 or the last store runs past the
// end.
inline void Fill(uint8_t* dst, int bytes, uint8x16_t v) {
  for (int i = 0; i < bytes; i += 16) vst1q_u8(dst + i, v);
}
// Clearing the upper 32-bit lane first keeps the other four bytes out of the across-vector sum;
// Load4, for one, leaves a second copy of its samples there.
inline uint32_t Sum4(uint8x8_t v) {  // the low four bytes
  return vaddlv_u8(vreinterpret_u8_u32(vset_lane_u32(0, vreinterpret_u32_u8(v), 1)));
}
// Reads no more than four bytes and needs no alignment. The word lands in both halves of the
// result.
inline uint8x8_t Load4(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return vreinterpret_u8_u32(vdup_n_u32(w));
}
inline void Store16(uint8_t* dst, uint8x16_t v) { vst1q_u8(dst, v); }

// Plane prediction for N = 16 (luma) or 8 (chroma), a row of N lanes at a time.
template <int N>
void PlaneNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  // The gradients are centred on position half - 1, which is 7 for N = 16 and 3 for N = 8.
  const int half = N / 2;
  const uint8_t* top = src - stride;
  // H and V with the weights 1..half against the mirrored neighbours.
  int32_t h = 0, v = 0;
  {
    int16_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int16_t dt[8] = {}, dl[8] = {};
    // At i = half the mirrored index is -1, so both differences reach the corner sample above and
    // to the left. For N = 8 lanes 4 to 7 stay zero, which cancels the weights 5 to 8.
    for (int i = 1; i <= half; ++i) {
      dt[i - 1] = static_cast<int16_t>(top[half - 1 + i] - top[half - 1 - i]);
      dl[i - 1] =
          static_cast<int16_t>(src[(half - 1 + i) * stride - 1] - src[(half - 1 - i) * stride - 1]);
    }
    const int16x8_t wv = vld1q_s16(w);
    // A product is at most 8 * 255 = 2040 in magnitude, so 16-bit lanes hold it; the sum across
    // lanes is widened to 32 bits.
    h = vaddlvq_s16(vmulq_s16(vld1q_s16(dt), wv));
    v = vaddlvq_s16(vmulq_s16(vld1q_s16(dl), wv));
  }
  const int32_t b = N == 16 ? (5 * h + 32) >> 6 : (17 * h + 16) >> 5;
  const int32_t c = N == 16 ? (5 * v + 32) >> 6 : (17 * v + 16) >> 5;
  // The constant term comes from the bottom left and the rightmost top neighbour. With every
  // neighbour at 100, h and v are 0, a is 3200, and each sample becomes (3200 + 16) >> 5 = 100.
  const int32_t a = 16 * (src[(N - 1) * stride - 1] + top[N - 1]);
  int32_t xs[16];
  for (int x = 0; x < 16; ++x) xs[x] = x - (half - 1);
  const int32x4_t bv = vdupq_n_s32(b);
  int32x4_t row_base[4];
  // The part that depends on x, with the rounding 16 included, is the same for each row and is
  // computed once; the row loop adds just the vertical term.
  for (int k = 0; k < 4; ++k)
    row_base[k] = vmlaq_s32(vdupq_n_s32(a + 16), vld1q_s32(xs + 4 * k), bv);
  for (int y = 0; y < N; ++y) {
    const int32x4_t cy = vdupq_n_s32(c * (y - (half - 1)));
    // The narrowing saturates twice, to signed 16 bits here and to 0-255 at the store, which gives
    // the clipping that steep gradients need.
    int16x8_t lo = vcombine_s16(vqmovn_s32(vshrq_n_s32(vaddq_s32(row_base[0], cy), 5)),
                                vqmovn_s32(vshrq_n_s32(vaddq_s32(row_base[1], cy), 5)));
    if (N == 16) {
      int16x8_t hi = vcombine_s16(vqmovn_s32(vshrq_n_s32(vaddq_s32(row_base[2], cy), 5)),
                                  vqmovn_s32(vshrq_n_s32(vaddq_s32(row_base[3], cy), 5)));
      vst1q_u8(dst + y * N, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
    } else {
      vst1_u8(dst + y * N, vqmovun_s16(lo));
    }
  }
}

// The row above, T[0..7].
inline uint8x8_t LoadTop8(const uint8_t* src, int32_t stride, bool top_right) {
  // This path reads eight bytes above the block, so the four samples to the top right must already
  // be valid.
  if (top_right) return vld1_u8(src - stride);
  // Without the top-right block nothing beyond T[3] is read; T[4..7] repeat it.
  const uint8x8_t t = Load4(src - stride);
  // The mask selects lanes 0-3 from the loaded samples and lanes 4-7 from the repeated T[3].
  return vbsl_u8(vcreate_u8(0x00000000FFFFFFFFull), t, vdup_lane_u8(t, 3));
}

// F(a, b, c) = (a + 2b + c + 2) >> 2 and G(a, b) = (a + b + 1) >> 1 on bytes, exact:
// vrhadd(vhadd(a, c), b) equals F for all byte values.
inline uint8x8_t F3(uint8x8_t a, uint8x8_t b, uint8x8_t c) { return vrhadd_u8(vhadd_u8(a, c), b); }

// The sample at (x, y) depends on x + y alone, so row y is the four filtered values starting at
// f[y]. The highest index used is 6.
void DiagonalDownLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride, bool top_right) {
  const uint8x8_t t = LoadTop8(src, stride, top_right);
  const uint8x8_t t7 = vdup_lane_u8(t, 7);
  // Shifting in copies of T[7] supplies the samples past the end of the row.
  const uint8x8_t t1 = vext_u8(t, t7, 1), t2 = vext_u8(t, t7, 2);
  // f[i] = F(T[i], T[i+1], T[i+2]) with T[8] taken as T[7], which gives (T6 + 3 T7 + 2) >> 2.
  const uint8x8_t f = F3(t, t1, t2);
  uint8_t row[8];
  vst1_u8(row, f);
  for (int y = 0; y < 4; ++y) std::memcpy(dst + 4 * y, row + y, 4);
}

void VerticalLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride, bool top_right) {
  const uint8x8_t t = LoadTop8(src, stride, top_right);
  // These shifts wrap T[0] and T[1] into the top lanes. That does no harm, because the rows below
  // take g and f no further than index 4, and f[4] needs nothing beyond T[6].
  const uint8x8_t t1 = vext_u8(t, t, 1), t2 = vext_u8(t, t, 2);
  uint8_t g[8], f[8];
  vst1_u8(g, vrhadd_u8(t, t1));
  vst1_u8(f, F3(t, t1, t2));
  // Even rows hold two-sample averages and odd rows three-sample ones; the lower pair repeats the
  // upper pair one sample further along the edge.
  std::memcpy(dst, g, 4);
  std::memcpy(dst + 4, f, 4);
  std::memcpy(dst + 8, g + 1, 4);
  std::memcpy(dst + 12, f + 1, 4);
}

// Along the edge e = L3 L2 L1 L0 X T0 T1 T2 T3: g[i] = G(e[i], e[i+1]) and
// f[i] = F(e[i], e[i+1], e[i+2]), from which the down-right style modes take every sample.
inline void EdgeFilters(const uint8_t* src, int32_t stride, uint8_t* g, uint8_t* f) {
  // Nine entries are real and the rest are zero padding, so the outputs are meaningful for g[0..7]
  // and f[0..6]; callers must stay inside those ranges.
  uint8_t e[16] = {};
  // The left column is stored bottom to top, so that the edge runs on without a break through the
  // corner into the top row.
  for (int i = 0; i < 4; ++i) e[i] = src[(3 - i) * stride - 1];
  e[4] = src[-stride - 1];
  std::memcpy(e + 5, src - stride, 4);
  const uint8x16_t v = vld1q_u8(e), v1 = vextq_u8(v, v, 1), v2 = vextq_u8(v, v, 2);
  vst1q_u8(g, vrhaddq_u8(v, v1));
  vst1q_u8(f, vrhaddq_u8(vhaddq_u8(v, v2), v1));
}

}  // namespace

void IntraPred16x16VerticalNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const uint8x16_t t = vld1q_u8(src - stride);
  Fill(dst, 256, t);
}
void IntraPred16x16HorizontalNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  for (int y = 0; y < 16; ++y) Store16(dst + 16 * y, vdupq_n_u8(src[y * stride - 1]));
}
void IntraPred16x16DcNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  // The 32 neighbours sum to at most 8160, and adding 16 before the shift by 5 rounds their mean
  // to nearest.
  const uint32_t sum = vaddlvq_u8(vld1q_u8(src - stride)) + vaddlvq_u8(LoadLeft16(src, stride));
  Fill(dst, 256, vdupq_n_u8(static_cast<uint8_t>((sum + 16) >> 5)));
}
// Averages the left column alone and never reads the row above; the DcTop form does the opposite.
void IntraPred16x16DcLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Fill(dst, 256, vdupq_n_u8(static_cast<uint8_t>((vaddlvq_u8(LoadLeft16(src, stride)) + 8) >> 4)));
}
void IntraPred16x16DcTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Fill(dst, 256, vdupq_n_u8(static_cast<uint8_t>((vaddlvq_u8(vld1q_u8(src - stride)) + 8) >> 4)));
}
void IntraPred16x16PlaneNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  PlaneNeon<16>(dst, src, stride);
}

void IntraPred4x4HorizontalNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  uint8_t l[16];
  for (int y = 0; y < 4; ++y) std::memset(l + 4 * y, src[y * stride - 1], 4);
  vst1q_u8(dst, vld1q_u8(l));
}
void IntraPred4x4DcNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  uint8_t l[8] = {src[-1], src[stride - 1], src[2 * stride - 1], src[3 * stride - 1]};
  // Sum4 takes the low four bytes of each vector, four top and four left samples, so the mean
  // below divides by 8.
  const uint32_t sum = Sum4(Load4(src - stride)) + Sum4(vld1_u8(l));
  vst1q_u8(dst, vdupq_n_u8(static_cast<uint8_t>((sum + 4) >> 3)));
}
void IntraPred4x4DcTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  vst1q_u8(dst, vdupq_n_u8(static_cast<uint8_t>((Sum4(Load4(src - stride)) + 2) >> 2)));
}
void IntraPred4x4DiagonalDownLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  DiagonalDownLeftNeon(dst, src, stride, true);
}
void IntraPred4x4DiagonalDownLeftTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  DiagonalDownLeftNeon(dst, src, stride, false);
}
void IntraPred4x4VerticalLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  VerticalLeftNeon(dst, src, stride, true);
}
void IntraPred4x4VerticalLeftTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  VerticalLeftNeon(dst, src, stride, false);
}

void IntraPred4x4VerticalRightNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  uint8_t g[16], f[16];
  EdgeFilters(src, stride, g, f);
  // Rows 2 and 3 are rows 0 and 1 moved right by one sample, with a new first sample from the left
  // edge: f[2] is F(L1, L0, X) and f[1] is F(L2, L1, L0).
  const uint8_t rows[16] = {g[4], g[5], g[6], g[7], f[3], f[4], f[5], f[6],
                            f[2], g[4], g[5], g[6], f[1], f[3], f[4], f[5]};
  std::memcpy(dst, rows, 16);
}

void IntraPred4x4HorizontalDownNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  uint8_t g[16], f[16];
  EdgeFilters(src, stride, g, f);
  // Each row is the one above moved right by two samples, with a new g and f pair from further
  // down the left edge in front.
  const uint8_t rows[16] = {g[3], f[3], f[4], f[5], g[2], f[2], g[3], f[3],
                            g[1], f[1], g[2], f[2], g[0], f[0], g[1], f[1]};
  std::memcpy(dst, rows, 16);
}

void IntraPred4x4HorizontalUpNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  uint8_t l[8] = {src[-1], src[stride - 1], src[2 * stride - 1], src[3 * stride - 1]};
  // Repeating L3 lets the filters run past the bottom neighbour without reading the rows below it.
  l[4] = l[5] = l[6] = l[7] = l[3];
  const uint8x8_t v = vld1_u8(l);
  const uint8x8_t v1 = vext_u8(v, v, 1), v2 = vext_u8(v, v, 2);
  uint8_t g[8], f[8];
  vst1_u8(g, vrhadd_u8(v, v1));
  vst1_u8(f, F3(v, v1, v2));
  // z = x + 2y: even z takes G(L[z/2], L[z/2+1]), odd z F; z = 5 and above follow from L3 repeats.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // At x = 3, y = 0, z is 3 and i is 1, giving F(L1, L2, L3). At z = 5, i is 2 and f[2] is (L2
      // + 3 L3 + 2) >> 2.
      const int z = x + 2 * y, i = y + (x >> 1);
      dst[4 * y + x] = z > 5 ? l[3] : ((z & 1) ? f[i] : g[i]);
    }
}

void IntraPredChromaVerticalNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const uint8x8_t t = vld1_u8(src - stride);
  // Two copies of the row make each 16-byte store cover two rows of eight.
  const uint8x16_t tt = vcombine_u8(t, t);
  Fill(dst, 64, tt);
}
void IntraPredChromaHorizontalNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  for (int y = 0; y < 8; ++y) vst1_u8(dst + 8 * y, vdup_n_u8(src[y * stride - 1]));
}
// Each 4x4 quadrant gets its own mean. The top left and bottom right average their top and left
// neighbours, while the top right uses the top alone and the bottom left the left alone. With 100
// above and 50 to the left, the quadrants are 75 and 100 over 50 and 75.
void IntraPredChromaDcNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const uint16x4_t t = vpaddl_u8(vld1_u8(src - stride));
  const uint16x4_t l = vpaddl_u8(LoadLeft8(src, stride));
  const uint16_t t0 = vget_lane_u16(t, 0) + vget_lane_u16(t, 1);
  const uint16_t t1 = vget_lane_u16(t, 2) + vget_lane_u16(t, 3);
  const uint16_t l0 = vget_lane_u16(l, 0) + vget_lane_u16(l, 1);
  const uint16_t l1 = vget_lane_u16(l, 2) + vget_lane_u16(l, 3);
  // The extract at 4 joins two constant vectors: the first fills columns 0-3 and the second
  // columns 4-7.
  const uint8x8_t upper = vext_u8(vdup_n_u8(static_cast<uint8_t>((t0 + l0 + 4) >> 3)),
                                  vdup_n_u8(static_cast<uint8_t>((t1 + 2) >> 2)), 4);
  const uint8x8_t lower = vext_u8(vdup_n_u8(static_cast<uint8_t>((l1 + 2) >> 2)),
                                  vdup_n_u8(static_cast<uint8_t>((t1 + l1 + 4) >> 3)), 4);
  for (int y = 0; y < 8; ++y) vst1_u8(dst + 8 * y, y < 4 ? upper : lower);
}
// Without the left column both vertical halves use the same top means, so one row is stored eight
// times.
void IntraPredChromaDcTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const uint16x4_t t = vpaddl_u8(vld1_u8(src - stride));
  const uint16_t t0 = vget_lane_u16(t, 0) + vget_lane_u16(t, 1);
  const uint16_t t1 = vget_lane_u16(t, 2) + vget_lane_u16(t, 3);
  const uint8x8_t row = vext_u8(vdup_n_u8(static_cast<uint8_t>((t0 + 2) >> 2)),
                                vdup_n_u8(static_cast<uint8_t>((t1 + 2) >> 2)), 4);
  for (int y = 0; y < 8; ++y) vst1_u8(dst + 8 * y, row);
}
void IntraPredChromaPlaneNeon(uint8_t* dst, const uint8_t* src, int32_t stride) {
  PlaneNeon<8>(dst, src, stride);
}

}  // namespace lumo
