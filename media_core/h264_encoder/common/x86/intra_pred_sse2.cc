// SSE2 plane prediction: the plain form's parameters, then each row of the block as one step of
// 16-bit lanes (every value of a row and its rounding fit in 16 bits for 8-bit samples), packed
// with unsigned saturation, which is the plain form's clip.
#include <emmintrin.h>

#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

// Row 0 of the unshifted values for columns first..first + 7.
inline __m128i FirstRow(const SPlaneParams& g, int32_t centre, int32_t first) {
  const __m128i x = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                  _mm_set1_epi16(static_cast<int16_t>(first - centre)));
  const int32_t base = g.a + 16 - centre * g.c;
  return _mm_add_epi16(_mm_mullo_epi16(x, _mm_set1_epi16(static_cast<int16_t>(g.b))),
                       _mm_set1_epi16(static_cast<int16_t>(base)));
}

}  // namespace

void IntraPred16x16PlaneSse2(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const SPlaneParams g = PlanePredictionParams<16>(src, stride);
  __m128i lo = FirstRow(g, 7, 0), hi = FirstRow(g, 7, 8);
  const __m128i c = _mm_set1_epi16(static_cast<int16_t>(g.c));
  for (int y = 0; y < 16; ++y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * y),
                     _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5)));
    lo = _mm_add_epi16(lo, c);
    hi = _mm_add_epi16(hi, c);
  }
}

void IntraPredChromaPlaneSse2(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const SPlaneParams g = PlanePredictionParams<8>(src, stride);
  __m128i row = FirstRow(g, 3, 0);
  const __m128i c = _mm_set1_epi16(static_cast<int16_t>(g.c));
  for (int y = 0; y < 8; ++y) {
    const __m128i v = _mm_srai_epi16(row, 5);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * y), _mm_packus_epi16(v, v));
    row = _mm_add_epi16(row, c);
  }
}

}  // namespace lumo
