// SSE2 motion compensation: the bilinear chroma prediction in 16-bit lanes, the half-pel
// planes (half_pel_x86_impl.h) eight samples per step, and the quarter-sample predictions from
// those planes (PAVGB over whole rows).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/common/mc_kernels.h"
#include "media_core/h264_encoder/common/x86/half_pel_x86_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

using half_pel_x86::HalfPelRows;
using half_pel_x86::Load8Widened;
using half_pel_x86::NoWideHalfPelSteps;

// Eight (or, from 4-byte loads, four) bilinear chroma samples of the rows s and t at x.
template <int N>
inline void ChromaRun(uint8_t* dst, const uint8_t* s, const uint8_t* t, __m128i w0, __m128i w1,
                      __m128i w2, __m128i w3) {
  // The four-sample load goes through memcpy because p has no alignment guarantee and only four
  // bytes may be read. As both s and s + 1 are loaded, a run of N samples touches N + 1 samples of
  // each row.
  auto load = [](const uint8_t* p) {
    if (N == 8) return Load8Widened(p);
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
  };
  // The weights sum to 64, so no lane leaves 16 bits.
  __m128i v = _mm_add_epi16(_mm_mullo_epi16(load(s), w0), _mm_mullo_epi16(load(s + 1), w1));
  v = _mm_add_epi16(v,
                    _mm_add_epi16(_mm_mullo_epi16(load(t), w2), _mm_mullo_epi16(load(t + 1), w3)));
  // Adding 32 before the shift rounds to nearest. With weights summing to 64 the largest lane is
  // 64 x 255 + 32 = 16352, which shifts down to 255, so the pack that follows never has to clip.
  v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
  const __m128i bytes = _mm_packus_epi16(v, v);
  if (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
  } else {
    // Exactly four bytes are written, so the samples to the right of a four-wide run keep their
    // values.
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst, &word, 4);
  }
}

// Rounded averages of the rows of two planes, a whole row per load for the partition widths.
template <int W>
inline void AverageRows(uint8_t* dst, int32_t ds, const uint8_t* a, const uint8_t* b, int32_t ps,
                        int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y, a += ps, b += ps, dst += ds) {
    // W is a compile-time choice of register form; w is read only by the sample loop at the end,
    // so the fixed forms rely on the caller passing w == W.
    if (W == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    } else if (W == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                       _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    } else if (W == 4) {
      int32_t va, vb;
      std::memcpy(&va, a, 4);
      std::memcpy(&vb, b, 4);
      const int32_t avg =
          _mm_cvtsi128_si32(_mm_avg_epu8(_mm_cvtsi32_si128(va), _mm_cvtsi32_si128(vb)));
      std::memcpy(dst, &avg, 4);
    } else {
      // Same rounding as PAVGB, halves going up: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
      for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
    }
  }
}

// Turns the run-time width into the template argument of AverageRows. Both source planes share the
// stride ps, and a width other than 16, 8 or 4 is still handled, one sample at a time.
void AveragePlanes(uint8_t* dst, int32_t ds, const HalfPelPlaneSource& src, int32_t ps, int32_t w,
                   int32_t h) {
  switch (w) {
    case 16:
      AverageRows<16>(dst, ds, src.first, src.second, ps, w, h);
      break;
    case 8:
      AverageRows<8>(dst, ds, src.first, src.second, ps, w, h);
      break;
    case 4:
      AverageRows<4>(dst, ds, src.first, src.second, ps, w, h);
      break;
    default:
      AverageRows<0>(dst, ds, src.first, src.second, ps, w, h);
      break;
  }
}

}  // namespace

void PlanePredictCopySse2(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h) {
  PlanePredictCopyWith(AveragePlanes, dst, ds, planes, ps, mvx, mvy, w, h);
}

uint8_t* PlanePredictRefSse2(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                             int16_t mvx, int16_t mvy, int32_t w, int32_t h) {
  return PlanePredictRefWith(AveragePlanes, dst, ds_in_out, planes, ps, mvx, mvy, w, h);
}

void ChromaPredictSse2(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h) {
  // The low three bits are the eighth-sample fraction, also for negative vectors: -3 & 7 is 5. The
  // whole-sample part is not applied here, so src must already point at the displaced block.
  const int dx = mvx & 7, dy = mvy & 7;
  // A vector without a fraction is a plain copy, which also avoids reading the extra column and
  // row that the interpolation needs.
  if (dx == 0 && dy == 0) {
    CopyBlockRows(dst, ds, src, ss, w, h);
    return;
  }
  // Four weights per fraction pair, eight pairs per dy: dx = 3, dy = 2 takes entry 19. They apply
  // to s[x], s[x + 1], t[x] and t[x + 1] in that order.
  const uint8_t* wt = kChromaWeightTable[dy * 8 + dx];
  const __m128i w0 = _mm_set1_epi16(wt[0]), w1 = _mm_set1_epi16(wt[1]);
  const __m128i w2 = _mm_set1_epi16(wt[2]), w3 = _mm_set1_epi16(wt[3]);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    const uint8_t* t = s + ss;
    uint8_t* d = dst + y * ds;
    int32_t x = 0;
    // The widest run that still fits goes first: w = 14 is one run of 8, one of 4 and two single
    // samples. The last sample read in a row is s[w], whichever loop reaches it.
    for (; x + 8 <= w; x += 8) ChromaRun<8>(d + x, s + x, t + x, w0, w1, w2, w3);
    for (; x + 4 <= w; x += 4) ChromaRun<4>(d + x, s + x, t + x, w0, w1, w2, w3);
    for (; x < w; ++x) {
      d[x] = static_cast<uint8_t>(
          (wt[0] * s[x] + wt[1] * s[x + 1] + wt[2] * t[x] + wt[3] * t[x + 1] + 32) >> 6);
    }
  }
}

void BuildHalfPelPlanesSse2(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  // A step of 0 disables the wide loops, leaving eight-sample steps and the plain rule. row_buf
  // must hold w + 5 sums, and dst_v is written from column -2 to column w + 2, so it needs that
  // margin on both sides.
  HalfPelRows<NoWideHalfPelSteps>(dst_h, dst_v, dst_c, src, stride, w, h, row_buf);
}

}  // namespace lumo
