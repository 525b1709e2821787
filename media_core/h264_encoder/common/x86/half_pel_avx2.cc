// AVX2 half-pel planes: sixteen samples per step in 16-bit (and, for the centre pass, 32-bit)
// lanes, the same arithmetic as the SSE2 form's eight (built with -mavx2; installed only when
// the CPU reports AVX2).
#include <immintrin.h>

#include "media_core/h264_encoder/common/x86/half_pel_x86_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

inline __m256i Load16Widened(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i LoadWords16(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// x0 - 5 x1 + 20 x2 + 20 x3 - 5 x4 + x5 of 16-bit lanes.
inline __m256i SixTap16(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i x4, __m256i x5) {
  const __m256i outer = _mm256_add_epi16(x0, x5), mid = _mm256_add_epi16(x1, x4);
  const __m256i inner = _mm256_add_epi16(x2, x3);
  const __m256i inner20 =
      _mm256_add_epi16(_mm256_slli_epi16(inner, 4), _mm256_slli_epi16(inner, 2));
  const __m256i mid5 = _mm256_add_epi16(_mm256_slli_epi16(mid, 2), mid);
  return _mm256_add_epi16(_mm256_sub_epi16(outer, mid5), inner20);
}

inline __m256i RoundShift5x16(__m256i v) {
  return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5);
}

// Sixteen words saturated to bytes, in order.
inline void Store16(uint8_t* p, __m256i words) {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(p),
      _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

struct Avx2HalfPelSteps {
  static constexpr int32_t kStep = 16;

  static void Vertical(const uint8_t* const* r, int32_t x, int16_t* sums_out, uint8_t* v_out) {
    const __m256i sums =
        SixTap16(Load16Widened(r[0] + x), Load16Widened(r[1] + x), Load16Widened(r[2] + x),
                 Load16Widened(r[3] + x), Load16Widened(r[4] + x), Load16Widened(r[5] + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums_out), sums);
    Store16(v_out, RoundShift5x16(sums));
  }

  static void CentreAndHorizontal(const int16_t* c, const uint8_t* h, uint8_t* c_out,
                                  uint8_t* h_out) {
    const __m256i outer = _mm256_add_epi16(LoadWords16(c), LoadWords16(c + 5));
    const __m256i mid = _mm256_add_epi16(LoadWords16(c + 1), LoadWords16(c + 4));
    const __m256i inner = _mm256_add_epi16(LoadWords16(c + 2), LoadWords16(c + 3));
    const __m256i w_om = _mm256_set1_epi32(static_cast<int32_t>(0xFFFB0001u));  // (1, -5)
    const __m256i w_ir = _mm256_set1_epi32((512 << 16) | 20);                   // (20, 512)
    const __m256i one = _mm256_set1_epi16(1);
    // The unpacks and the pack work within each 128-bit half, so the order comes back.
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(outer, mid), w_om),
                                        _mm256_madd_epi16(_mm256_unpacklo_epi16(inner, one), w_ir));
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(outer, mid), w_om),
                                        _mm256_madd_epi16(_mm256_unpackhi_epi16(inner, one), w_ir));
    Store16(c_out, _mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10)));
    Store16(h_out, RoundShift5x16(SixTap16(Load16Widened(h), Load16Widened(h + 1),
                                           Load16Widened(h + 2), Load16Widened(h + 3),
                                           Load16Widened(h + 4), Load16Widened(h + 5))));
  }
};

}  // namespace

void BuildHalfPelPlanesAvx2(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  half_pel_x86::HalfPelRows<Avx2HalfPelSteps>(dst_h, dst_v, dst_c, src, stride, w, h, row_buf);
}

}  // namespace lumo
