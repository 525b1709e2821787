// AVX2 four-reference SADs of 8-wide blocks for the line search's rows (built with -mavx2;
// installed only when the CPU reports AVX2): when the four references are consecutive positions
// of one row, VMPSADBW gives the sums of all four for two rows at once, one row per lane, from
// an eleven-sample window per row. Any other set of references takes the SSE2 form. No byte is
// read past what the plain form reads.
#include <immintrin.h>

#include "media_core/h264_encoder/common/x86/sad4_row_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

// Eight bytes at a (low lane) and at b (high lane).
inline __m256i Lanes8(const uint8_t* a, const uint8_t* b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), 1);
}

template <int H>
inline void Sad4Row8(const uint8_t* src16, const uint8_t* r0, intptr_t rs, int32_t* out4) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 2) {
    const uint8_t* r = r0 + y * rs;
    // Samples 0..10 of rows y and y + 1: bytes 3..7 of a row's two loads are the same.
    const __m256i ref =
        _mm256_or_si256(Lanes8(r, r + rs), _mm256_slli_si256(Lanes8(r + 3, r + rs + 3), 3));
    // Source rows y and y + 1 (pitch 16), one per lane; only their first 8 samples are read.
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src16 + 16 * y));
    // Word i: |ref[i..i+3] - src[0..3]| plus |ref[i+4..i+7] - src[4..7]|, in each lane.
    acc = _mm256_add_epi16(acc, _mm256_add_epi16(_mm256_mpsadbw_epu8(ref, src, 0x00),
                                                 _mm256_mpsadbw_epu8(ref, src, 0x2D)));
  }
  // Words 0..3 of the two lanes together are the four SADs; 16 bits hold 16 rows of 8 x 255.
  const __m128i sum = _mm_add_epi16(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out4), _mm_cvtepu16_epi32(sum));
}

}  // namespace

LUMO_DEFINE_SAD4_ROW_FORMS(Avx2, Sad4Row8)

}  // namespace lumo
