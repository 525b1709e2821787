// AVX2 SATD kernels (built with -mavx2; installed only when the CPU reports AVX2): a whole
// 16-sample row of differences per register for the 16-wide blocks, rows y and y + 4 in the two
// lanes for the 8-wide ones; the butterflies and the horizontal stage of the SSE2 form.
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

// Four rows of differences (16 lanes each) to 32-bit lane sums of the row maxima: the vertical
// butterflies across the registers, the horizontal stage inside each group of four lanes.
inline __m256i Strip(__m256i d0, __m256i d1, __m256i d2, __m256i d3) {
  const __m256i s01 = _mm256_add_epi16(d0, d1), s23 = _mm256_add_epi16(d2, d3);
  const __m256i m01 = _mm256_sub_epi16(d0, d1), m23 = _mm256_sub_epi16(d2, d3);
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(HorizontalMax(_mm256_add_epi16(s01, s23)),
                                                        HorizontalMax(_mm256_sub_epi16(s01, s23))),
                                       _mm256_add_epi16(HorizontalMax(_mm256_sub_epi16(m01, m23)),
                                                        HorizontalMax(_mm256_add_epi16(m01, m23))));
  return _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
}

// Sixteen columns by four rows as 32-bit lane sums (twice the plain form's sum).
inline __m256i Piece16x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Strip(Diff16(a, b), Diff16(a + sa, b + sb), Diff16(a + 2 * sa, b + 2 * sb),
               Diff16(a + 3 * sa, b + 3 * sb));
}

// Eight columns of row y (low lane) and of row y + 4 (high lane).
inline __m256i DiffRows8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  auto rows = [](const uint8_t* p, int32_t s) {
    return _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * s))));
  };
  return _mm256_sub_epi16(rows(a, sa), rows(b, sb));
}

// An 8x8 block, its upper and lower 8x4 halves in the two lanes, as 32-bit lane sums.
inline __m256i Piece8x8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Strip(DiffRows8(a, sa, b, sb), DiffRows8(a + sa, sa, b + sb, sb),
               DiffRows8(a + 2 * sa, sa, b + 2 * sb, sb),
               DiffRows8(a + 3 * sa, sa, b + 3 * sb, sb));
}

inline int32_t Total(__m256i acc) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s) >> 1;
}

template <int H>
inline int32_t Satd16xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 4)
    acc = _mm256_add_epi32(acc, Piece16x4(a + y * sa, sa, b + y * sb, sb));
  return Total(acc);
}

}  // namespace

int32_t SampleSatd16x16Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd16xH<16>(a, sa, b, sb);
}
int32_t SampleSatd16x8Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Satd16xH<8>(a, sa, b, sb);
}
int32_t SampleSatd8x8Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Total(Piece8x8(a, sa, b, sb));
}
int32_t SampleSatd8x16Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Total(_mm256_add_epi32(Piece8x8(a, sa, b, sb), Piece8x8(a + 8 * sa, sa, b + 8 * sb, sb)));
}

}  // namespace lumo
