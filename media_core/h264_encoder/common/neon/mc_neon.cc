// NEON motion compensation: six-tap rows eight (then four) samples at a time in 16-bit lanes,
// the centre from unclipped 16-bit vertical sums filtered in 32-bit lanes, rounded averages with
// vrhadd, and bilinear chroma with widening multiply-adds. The few columns left over after the
// vector steps of an odd width (17, 9, 5 from the sub-pel search) take the same formula per
// sample.
#include <arm_neon.h>

#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/common/mc_kernels.h"
#include "media_core/h264_encoder/common/neon/neon_util.h"

namespace lumo {
namespace {

inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// The weights add up to 32 and the result is neither rounded nor clipped, so callers finish with
// (sum + 16) >> 5: six samples of 100 give 3200, then 100. Samples from p - 2 * step to p + 3 *
// step must be readable.
inline int32_t Tap6(const uint8_t* p, int32_t step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

inline uint8x8_t Load4(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  // The word fills both halves of the vector, so lanes 4-7 repeat lanes 0-3 and a filter result
  // holds its four valid samples in the low half. The memcpy keeps the read to four bytes at any
  // alignment.
  return vreinterpret_u8_u32(vdup_n_u32(w));
}
inline void Store4(uint8_t* p, uint8x8_t v) {
  const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
  std::memcpy(p, &w, 4);
}

// e - 5f + 20g + 20h - 5i + j on eight lanes; the range (-2550 .. 10710) fits 16 bits.
inline int16x8_t Taps(uint8x8_t e, uint8x8_t f, uint8x8_t g, uint8x8_t h, uint8x8_t i,
                      uint8x8_t j) {
  const int16x8_t ej = vreinterpretq_s16_u16(vaddl_u8(e, j));
  const int16x8_t fi = vreinterpretq_s16_u16(vaddl_u8(f, i));
  const int16x8_t gh = vreinterpretq_s16_u16(vaddl_u8(g, h));
  // Adding 20 * gh before subtracting 5 * fi keeps the intermediate within 0 .. 10710, so no step
  // wraps a signed 16-bit lane.
  return vmlsq_n_s16(vmlaq_n_s16(ej, gh, 20), fi, 5);
}

// The loader is a template argument so that one gather serves both widths; with Load4 the upper
// four result lanes repeat the lower four.
template <uint8x8_t (*Load)(const uint8_t*)>
inline int16x8_t TapsAt(const uint8_t* p, int32_t step) {
  return Taps(Load(p - 2 * step), Load(p - step), Load(p), Load(p + step), Load(p + 2 * step),
              Load(p + 3 * step));
}

inline uint8x8_t Load8(const uint8_t* p) { return vld1_u8(p); }

// One row of horizontal (step 1) or vertical (step = stride) half samples.
void HalfRow(const uint8_t* src, int32_t step, uint8_t* dst, int32_t w) {
  int32_t x = 0;
  // vqrshrun adds 16, shifts by 5 and saturates to 0..255, which equals the scalar tail: a sum of
  // -2550 becomes 0 and 10710 becomes 255. With step 1 the last load ends at column w + 2, the
  // same reach as the scalar taps.
  for (; x + 8 <= w; x += 8) vst1_u8(dst + x, vqrshrun_n_s16(TapsAt<Load8>(src + x, step), 5));
  // Fewer than eight samples remain here, so one step of four is enough; width 17 runs as 8 + 8 +
  // 1 and width 5 as 4 + 1.
  if (x + 4 <= w) {
    Store4(dst + x, vqrshrun_n_s16(TapsAt<Load4>(src + x, step), 5));
    x += 4;
  }
  for (; x < w; ++x) dst[x] = Clip255((Tap6(src + x, step) + 16) >> 5);
}

// Unclipped vertical sums of n columns.
void VerticalSums(const uint8_t* src, int32_t ss, int16_t* out, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) vst1q_s16(out + x, TapsAt<Load8>(src + x, ss));
  if (x + 4 <= n) {
    // Storing the low half alone writes exactly four sums; a full store would put repeated lanes
    // past column n.
    vst1_s16(out + x, vget_low_s16(TapsAt<Load4>(src + x, ss)));
    x += 4;
  }
  for (; x < n; ++x) out[x] = static_cast<int16_t>(Tap6(src + x, ss));
}

// Centre samples from vertical sums v (v[0] is column x - 2 of output 0).
inline int32x4_t CentreTaps4(const int16_t* v) {
  // Four neighbouring outputs come from sliding the load by one sum per tap, so v[0] to v[8] are
  // read. 32 bits are needed because 20 * cd can reach 428400.
  const int32x4_t af = vaddl_s16(vld1_s16(v), vld1_s16(v + 5));
  const int32x4_t be = vaddl_s16(vld1_s16(v + 1), vld1_s16(v + 4));
  const int32x4_t cd = vaddl_s16(vld1_s16(v + 2), vld1_s16(v + 3));
  return vmlsq_n_s32(vmlaq_n_s32(af, cd, 20), be, 5);
}
void CentreFromSums(const int16_t* v, uint8_t* dst, int32_t w) {
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    // Both passes have a gain of 32, so a single rounding shift by 10 removes 1024: samples of 100
    // give sums of 3200, then 102400, then 100. Rounding the vertical sums first would change the
    // result. Negative values saturate to 0 here, and the next narrowing caps the rest at 255.
    const uint16x4_t c = vqrshrun_n_s32(CentreTaps4(v + x), 10);
    const uint8x8_t b = vqmovn_u16(vcombine_u16(c, c));
    Store4(dst + x, b);
  }
  for (; x < w; ++x) {
    const int16_t* r = v + x;
    dst[x] = Clip255((r[0] - 5 * r[1] + 20 * r[2] + 20 * r[3] - 5 * r[4] + r[5] + 512) >> 10);
  }
}

void AverageRowsAnyWidth(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                         int32_t sb, int32_t w, int32_t h) {
  for (int y = 0; y < h; ++y, dst += ds, a += sa, b += sb) {
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) vst1q_u8(dst + x, vrhaddq_u8(vld1q_u8(a + x), vld1q_u8(b + x)));
    for (; x + 8 <= w; x += 8) vst1_u8(dst + x, vrhadd_u8(vld1_u8(a + x), vld1_u8(b + x)));
    if (x + 4 <= w) {
      Store4(dst + x, vrhadd_u8(Load4(a + x), Load4(b + x)));
      x += 4;
    }
    // vrhadd computes this same (a + b + 1) >> 1, so ties round up in vector and scalar columns
    // alike: 10 and 11 give 11.
    for (; x < w; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
  }
}

// The block widths motion compensation uses, without the per-row width tests.
template <int W>
void AverageRowsOf(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                   int32_t sb, int32_t h) {
  for (int y = 0; y < h; ++y, dst += ds, a += sa, b += sb) {
    // W is a constant, so the choice costs nothing per row. The last branch writes four samples
    // whatever W is, so a new width needs its own branch as well as a case in AverageRows.
    if (W == 16) {
      vst1q_u8(dst, vrhaddq_u8(vld1q_u8(a), vld1q_u8(b)));
    } else if (W == 8) {
      vst1_u8(dst, vrhadd_u8(vld1_u8(a), vld1_u8(b)));
    } else {
      Store4(dst, vrhadd_u8(Load4(a), Load4(b)));
    }
  }
}

void AverageRows(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                 int32_t sb, int32_t w, int32_t h) {
  switch (w) {
    case 16:
      return AverageRowsOf<16>(dst, ds, a, sa, b, sb, h);
    case 8:
      return AverageRowsOf<8>(dst, ds, a, sa, b, sb, h);
    case 4:
      return AverageRowsOf<4>(dst, ds, a, sa, b, sb, h);
    default:
      return AverageRowsAnyWidth(dst, ds, a, sa, b, sb, w, h);
  }
}

// The width-specialised copies the plain kernels use: one load and one store a row, where a
// loop over vector widths spends more on its own control than on the copy.
void CopyRows(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t w, int32_t h) {
  CopyBlockRows(dst, ds, src, ss, w, h);
}

// Stride and row count of the scratch blocks, so w and h must not exceed 16 in TwoHalves and
// HalfAndSource, and hence in the quarter-sample entries of the position table.
constexpr int kTmp = 16;

using HalfFunc = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);

void TwoHalves(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h,
               HalfFunc fa, int32_t offset_a, HalfFunc fb, int32_t offset_b) {
  alignas(16) uint8_t a[kTmp * kTmp], b[kTmp * kTmp];
  // Each half-sample block is fully rounded and clipped before the average, so rounding happens
  // twice by design of the quarter positions. An offset of 1 takes the block one column to the
  // right, an offset of ss the one a row below.
  fa(src + offset_a, ss, a, kTmp, w, h);
  fb(src + offset_b, ss, b, kTmp, w, h);
  AverageRows(dst, ds, a, kTmp, b, kTmp, w, h);
}

void HalfAndSource(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h,
                   HalfFunc half, int32_t source_offset) {
  alignas(16) uint8_t t[kTmp * kTmp];
  half(src, ss, t, kTmp, w, h);
  // The whole samples are read in place with stride ss, while the filtered block has stride kTmp.
  // source_offset picks which of the two whole samples around the half position is averaged in.
  AverageRows(dst, ds, src + source_offset, ss, t, kTmp, w, h);
}

}  // namespace

void HalfPelHNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h) {
  for (int y = 0; y < h; ++y) HalfRow(src + y * ss, 1, dst + y * ds, w);
}

void HalfPelVNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w, int32_t h) {
  for (int y = 0; y < h; ++y) HalfRow(src + y * ss, ss, dst + y * ds, w);
}

void HalfPelCentreNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t w,
                       int32_t h) {
  // Holds the w + 5 sums of one row, which limits w to 67.
  alignas(16) int16_t sums[64 + 8];
  for (int y = 0; y < h; ++y) {
    // Output x needs the sums of columns x - 2 to x + 3, so the row starts two columns early and
    // has five extra: w = 16 takes 21 sums, columns -2 to 18. Source rows -2 to h + 2 are read
    // over the whole block.
    VerticalSums(src + y * ss - 2, ss, sums, w + 5);
    CentreFromSums(sums, dst + y * ds, w);
  }
}

void AverageBlocksNeon(uint8_t* dst, int32_t ds, const uint8_t* a, int32_t sa, const uint8_t* b,
                       int32_t sb, int32_t w, int32_t h) {
  AverageRows(dst, ds, a, sa, b, sb, w, h);
}

namespace {

// In these names the digit after X is the horizontal quarter fraction and the digit after Y the
// vertical one, matching the table index below.
void X0Y0(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  CopyRows(d, ds, s, ss, w, h);
}
void X0Y1(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  HalfAndSource(s, ss, d, ds, w, h, HalfPelVNeon, 0);
}
// Three quarters down lies between the vertical half sample and the whole sample of the next row,
// hence the offset ss.
void X0Y3(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  HalfAndSource(s, ss, d, ds, w, h, HalfPelVNeon, ss);
}
void X1Y0(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  HalfAndSource(s, ss, d, ds, w, h, HalfPelHNeon, 0);
}
void X3Y0(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  HalfAndSource(s, ss, d, ds, w, h, HalfPelHNeon, 1);
}
// A diagonal quarter position averages the nearest horizontal and vertical half samples; where a
// fraction is 3, the half sample comes from the next column or row, as in X3Y3.
void X1Y1(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHNeon, 0, HalfPelVNeon, 0);
}
void X1Y2(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelVNeon, 0, HalfPelCentreNeon, 0);
}
void X1Y3(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelVNeon, 0, HalfPelHNeon, ss);
}
void X2Y1(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHNeon, 0, HalfPelCentreNeon, 0);
}
void X2Y3(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelCentreNeon, 0, HalfPelHNeon, ss);
}
void X3Y1(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHNeon, 0, HalfPelVNeon, 1);
}
void X3Y2(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelCentreNeon, 0, HalfPelVNeon, 1);
}
void X3Y3(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
  TwoHalves(s, ss, d, ds, w, h, HalfPelHNeon, ss, HalfPelVNeon, 1);
}

}  // namespace

// Indexed by horizontal fraction * 4 + vertical fraction, so entries 2, 8 and 10 are the pure half
// positions and go straight to their kernels without a scratch block.
const PLumaPositionFunc kLumaPositionTableNeon[16] = {
    X0Y0,         X0Y1, HalfPelVNeon,      X0Y3, X1Y0, X1Y1, X1Y2, X1Y3,
    HalfPelHNeon, X2Y1, HalfPelCentreNeon, X2Y3, X3Y0, X3Y1, X3Y2, X3Y3};

void LumaPredictNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                     int16_t mvy, int32_t w, int32_t h) {
  // Just the fraction is used, so src must already point at the whole-sample position. The mask
  // also suits negative vectors: mvx = -3 is whole sample -1 plus fraction 1, and with mvy = 2 the
  // index is 6, X1Y2.
  kLumaPositionTableNeon[(mvx & 3) * 4 + (mvy & 3)](src, ss, dst, ds, w, h);
}

void ChromaPredictNeon(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h) {
  // A whole-sample vector (any, not only zero) is a copy, as in the plain form.
  if ((mvx & 7) == 0 && (mvy & 7) == 0) {
    CopyRows(dst, ds, src, ss, w, h);
    return;
  }
  // The four weights belong, in order, to the sample itself, its right neighbour, the one below
  // and the one below right.
  const uint8_t* wt = kChromaWeightTable[(mvy & 7) * 8 + (mvx & 7)];
  // Odd heights and other widths one sample at a time, before any lane set-up.
  if (h % 2 != 0 || (w != 8 && w != 4 && w != 2)) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src + y * ss;
      const uint8_t* t = s + ss;
      for (int x = 0; x < w; ++x) {
        dst[y * ds + x] = static_cast<uint8_t>(
            (wt[0] * s[x] + wt[1] * s[x + 1] + wt[2] * t[x] + wt[3] * t[x + 1] + 32) >> 6);
      }
    }
    return;
  }
  const uint8x8_t wa = vdup_n_u8(wt[0]), wb = vdup_n_u8(wt[1]), wc = vdup_n_u8(wt[2]),
                  wd = vdup_n_u8(wt[3]);
  auto filter = [&](uint8x8_t s0, uint8x8_t s1, uint8x8_t t0, uint8x8_t t1) {
    uint16x8_t acc = vmull_u8(s0, wa);
    acc = vmlal_u8(acc, s1, wb);
    acc = vmlal_u8(acc, t0, wc);
    acc = vmlal_u8(acc, t1, wd);
    // The rounding narrow adds 32 before the shift, as the scalar form does. It does not saturate;
    // it relies on the weights summing to 64, which keeps the result within 255.
    return vrshrn_n_u16(acc, 6);
  };
  if (w == 8) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = src + y * ss;
      vst1_u8(dst + y * ds,
              filter(vld1_u8(s), vld1_u8(s + 1), vld1_u8(s + ss), vld1_u8(s + ss + 1)));
    }
  } else if (w == 4) {
    // The second pair of loads starts one row lower, so source rows y to y + 2 yield output rows y
    // and y + 1.
    for (int y = 0; y < h; y += 2) {
      const uint8_t* s = src + y * ss;
      neon::Store4x2(dst + y * ds, ds,
                     filter(neon::Load4x2(s, ss), neon::Load4x2(s + 1, ss),
                            neon::Load4x2(s + ss, ss), neon::Load4x2(s + ss + 1, ss)));
    }
  } else {
    // Two rows of two: the sample pairs at x and x + 1 of three source rows, two bytes a lane.
    auto pairs = [](const uint8_t* a, const uint8_t* b) {
      uint16_t lo, hi;
      std::memcpy(&lo, a, 2);
      std::memcpy(&hi, b, 2);
      // 16-bit lane 0 holds the pair from a and lane 1 the pair from b. Lanes 2 and 3 repeat a;
      // they are filtered too but not stored.
      return vreinterpret_u8_u16(vset_lane_u16(hi, vdup_n_u16(lo), 1));
    };
    for (int y = 0; y < h; y += 2) {
      const uint8_t* s = src + y * ss;
      const uint8_t* t = s + ss;
      const uint8_t* u = t + ss;
      const uint8x8_t r =
          filter(pairs(s, t), pairs(s + 1, t + 1), pairs(t, u), pairs(t + 1, u + 1));
      const uint16_t top = vget_lane_u16(vreinterpret_u16_u8(r), 0);
      const uint16_t bottom = vget_lane_u16(vreinterpret_u16_u8(r), 1);
      std::memcpy(dst + y * ds, &top, 2);
      std::memcpy(dst + (y + 1) * ds, &bottom, 2);
    }
  }
}

void BuildHalfPelPlanesNeon(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src + y * stride;
    // The vertical plane over columns -2 .. w + 2, from the same sums the centre uses.
    VerticalSums(p - 2, stride, row_buf, w + 5);
    // row_buf[0] belongs to column -2, so the row pointer starts there too. dst_v therefore needs
    // writable samples from column -2 to w + 2, and row_buf needs room for w + 5 sums.
    uint8_t* v_row = dst_v + y * stride - 2;
    int32_t x = 0;
    for (; x + 8 <= w + 5; x += 8) vst1_u8(v_row + x, vqrshrun_n_s16(vld1q_s16(row_buf + x), 5));
    for (; x < w + 5; ++x) v_row[x] = Clip255((row_buf[x] + 16) >> 5);
    // Works from the unrounded sums still in row_buf; the clipped vertical row cannot replace
    // them.
    CentreFromSums(row_buf, dst_c + y * stride, w);
    HalfRow(p, 1, dst_h + y * stride, w);
  }
}

void PlanePredictCopyNeon(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h) {
  const HalfPelPlaneSource src = SelectHalfPelPlanes(planes, ps, mvx, mvy);
  // No second plane means the position lies on one plane and a copy is enough; otherwise two
  // planes are averaged, with no filtering at this point.
  if (src.second == nullptr) {
    CopyRows(dst, ds, src.first, ps, w, h);
  } else {
    AverageRows(dst, ds, src.first, ps, src.second, ps, w, h);
  }
}

uint8_t* PlanePredictRefNeon(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                             int16_t mvx, int16_t mvy, int32_t w, int32_t h) {
  const HalfPelPlaneSource src = SelectHalfPelPlanes(planes, ps, mvx, mvy);
  if (src.second == nullptr) {
    *ds_in_out = ps;
    // The result points into the plane itself and dst stays untouched, so the caller must use the
    // returned pointer together with the updated stride, and writing through it would alter the
    // plane.
    return const_cast<uint8_t*>(src.first);
  }
  // Here *ds_in_out is read as the stride of dst and keeps its value.
  AverageRows(dst, *ds_in_out, src.first, ps, src.second, ps, w, h);
  return dst;
}

}  // namespace lumo
