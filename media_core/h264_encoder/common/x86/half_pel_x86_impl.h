// The half-pel planes of the x86 forms: per row, the six-tap sums of the vertical pass in 16-bit
// lanes (kept for the centre pass), the centre pass (sums of sums) in 32-bit lanes through
// multiply-adds of paired terms, and the horizontal pass; Wide::kStep samples per step where
// a wider instruction set gives them (none: 0), then eight per SSE2 step, and the samples at
// the row ends that do not fill a step through the plain rule. Included by the SSE2 and the
// AVX2 file only.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_X86_HALF_PEL_X86_IMPL_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_X86_HALF_PEL_X86_IMPL_H_

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace lumo {
namespace half_pel_x86 {
// Internal to each including file: the files are built for different instruction sets, and one
// shared copy of a helper would run with the instructions of whichever file the linker took.
namespace {

inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline __m128i Load8Widened(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
inline __m128i LoadWords(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x0 - 5 x1 + 20 x2 + 20 x3 - 5 x4 + x5 of 16-bit lanes (no lane leaves 16 bits for samples).
inline __m128i SixTap(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i x4, __m128i x5) {
  const __m128i outer = _mm_add_epi16(x0, x5), mid = _mm_add_epi16(x1, x4);
  const __m128i inner = _mm_add_epi16(x2, x3);
  const __m128i inner20 = _mm_add_epi16(_mm_slli_epi16(inner, 4), _mm_slli_epi16(inner, 2));
  const __m128i mid5 = _mm_add_epi16(_mm_slli_epi16(mid, 2), mid);
  return _mm_add_epi16(_mm_sub_epi16(outer, mid5), inner20);
}

inline __m128i RoundShift5(__m128i v) {
  return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
}

inline void Store8(uint8_t* p, __m128i words) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}

// Eight vertical sums of the rows r[0..5] from column x.
inline __m128i VerticalSums8(const uint8_t* const r[6], int32_t x) {
  return SixTap(Load8Widened(r[0] + x), Load8Widened(r[1] + x), Load8Widened(r[2] + x),
                Load8Widened(r[3] + x), Load8Widened(r[4] + x), Load8Widened(r[5] + x));
}

// Eight centre samples from the vertical sums c[x..x+12].
inline __m128i Centre8(const int16_t* c) {
  const __m128i outer = _mm_add_epi16(LoadWords(c), LoadWords(c + 5));
  const __m128i mid = _mm_add_epi16(LoadWords(c + 1), LoadWords(c + 4));
  const __m128i inner = _mm_add_epi16(LoadWords(c + 2), LoadWords(c + 3));
  const __m128i w_om = _mm_set1_epi32(static_cast<int32_t>(0xFFFB0001u));  // (1, -5)
  const __m128i w_ir = _mm_set1_epi32((512 << 16) | 20);                   // (20, 512)
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(outer, mid), w_om),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(inner, one), w_ir));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(outer, mid), w_om),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(inner, one), w_ir));
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

// Eight horizontal half samples from the samples h[x..x+12].
inline __m128i Horizontal8(const uint8_t* h) {
  return RoundShift5(SixTap(Load8Widened(h), Load8Widened(h + 1), Load8Widened(h + 2),
                            Load8Widened(h + 3), Load8Widened(h + 4), Load8Widened(h + 5)));
}

// No steps wider than eight samples.
struct NoWideHalfPelSteps {
  static constexpr int32_t kStep = 0;
  static void Vertical(const uint8_t* const*, int32_t, int16_t*, uint8_t*) {}
  static void CentreAndHorizontal(const int16_t*, const uint8_t*, uint8_t*, uint8_t*) {}
};

template <typename Wide>
inline void HalfPelRows(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                        int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  const int32_t s = stride;
  const int32_t n = w + 5;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src + y * s;
    // Vertical six-tap sums from 2 left of the row to 3 past its end (the centre pass reads them).
    const uint8_t* const r[6] = {p - 2 * s - 2, p - s - 2,     p - 2,
                                 p + s - 2,     p + 2 * s - 2, p + 3 * s - 2};
    uint8_t* v_row = dst_v + y * s - 2;
    int32_t x = 0;
    for (; Wide::kStep > 0 && x + Wide::kStep <= n; x += Wide::kStep) {
      Wide::Vertical(r, x, row_buf + x, v_row + x);
    }
    for (; x + 8 <= n; x += 8) {
      const __m128i sums = VerticalSums8(r, x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row_buf + x), sums);
      Store8(v_row + x, RoundShift5(sums));
    }
    for (; x < n; ++x) {
      row_buf[x] = static_cast<int16_t>(r[0][x] - 5 * r[1][x] + 20 * r[2][x] + 20 * r[3][x] -
                                        5 * r[4][x] + r[5][x]);
      v_row[x] = Clip255((row_buf[x] + 16) >> 5);
    }
    uint8_t* c_row = dst_c + y * s;
    const uint8_t* h_src = p - 2;
    uint8_t* h_row = dst_h + y * s;
    for (x = 0; Wide::kStep > 0 && x + Wide::kStep <= w; x += Wide::kStep) {
      Wide::CentreAndHorizontal(row_buf + x, h_src + x, c_row + x, h_row + x);
    }
    for (; x + 8 <= w; x += 8) {
      Store8(c_row + x, Centre8(row_buf + x));
      Store8(h_row + x, Horizontal8(h_src + x));
    }
    for (; x < w; ++x) {
      const int16_t* c = row_buf + x;
      c_row[x] = Clip255((c[0] - 5 * c[1] + 20 * c[2] + 20 * c[3] - 5 * c[4] + c[5] + 512) >> 10);
      const uint8_t* q = h_src + x;
      h_row[x] = Clip255((q[0] - 5 * q[1] + 20 * q[2] + 20 * q[3] - 5 * q[4] + q[5] + 16) >> 5);
    }
  }
}

}  // namespace
}  // namespace half_pel_x86
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_X86_HALF_PEL_X86_IMPL_H_
