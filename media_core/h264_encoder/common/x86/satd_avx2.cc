// AVX2 SATD kernels for the 16-wide blocks: a whole 16-sample row of differences per register,
// otherwise the walk of the SSE2 form (built with -mavx2; installed only when the CPU reports
// AVX2).
#include <immintrin.h>

#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

inline __m256i Diff16(const uint8_t* a, const uint8_t* b) {
  return _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
}

// Pair sums and differences in each group of four lanes, their magnitudes, the larger pair.
inline __m256i HorizontalMax(__m256i v) {
  const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                        0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m256i sign = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0001u));
  const __m256i m =
      _mm256_abs_epi16(_mm256_add_epi16(_mm256_shuffle_epi8(v, swap), _mm256_sign_epi16(v, sign)));
  return _mm256_max_epi16(m, _mm256_shuffle_epi32(m, 0xB1));
}

// Sixteen columns by four rows as 32-bit lane sums (twice the plain form's sum).
inline __m256i Piece16x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const __m256i d0 = Diff16(a, b), d1 = Diff16(a + sa, b + sb);
  const __m256i d2 = Diff16(a + 2 * sa, b + 2 * sb), d3 = Diff16(a + 3 * sa, b + 3 * sb);
  const __m256i s01 = _mm256_add_epi16(d0, d1), s23 = _mm256_add_epi16(d2, d3);
  const __m256i m01 = _mm256_sub_epi16(d0, d1), m23 = _mm256_sub_epi16(d2, d3);
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(HorizontalMax(_mm256_add_epi16(s01, s23)),
                                                        HorizontalMax(_mm256_sub_epi16(s01, s23))),
                                       _mm256_add_epi16(HorizontalMax(_mm256_sub_epi16(m01, m23)),
                                                        HorizontalMax(_mm256_add_epi16(m01, m23))));
  return _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
}

template <int H>
inline int32_t Satd16xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 4)
    acc = _mm256_add_epi32(acc, Piece16x4(a + y * sa, sa, b + y * sb, sb));
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s) >> 1;
}

}  // namespace

int32_t SampleSatd16x16Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd16xH<16>(a, sa, b, sb);
}
int32_t SampleSatd16x8Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd16xH<8>(a, sa, b, sb);
}

}  // namespace lumo
