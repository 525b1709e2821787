// SSE4.1 four-reference SADs of 8-wide blocks for the line search's rows: when the four
// references are consecutive positions of one row, MPSADBW gives the sums of all four at once
// from one eleven-sample window per row. Any other set of references takes the SSE2 form.
#include <smmintrin.h>

#include "media_core/h264_encoder/common/x86/sad4_row_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

template <int H>
inline void Sad4Consecutive8(const uint8_t* src16, const uint8_t* r0, intptr_t rs, int32_t* out4) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; ++y) {
    const uint8_t* r = r0 + y * rs;
    // Samples 0..10 of the row, and no further: bytes 3..7 of the two loads are the same.
    const __m128i ref =
        _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)),
                     _mm_slli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 3)), 3));
    const __m128i src = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src16 + 16 * y));
    // Word i: |ref[i..i+3] - src[0..3]| plus |ref[i+4..i+7] - src[4..7]|.
    acc = _mm_add_epi16(
        acc, _mm_add_epi16(_mm_mpsadbw_epu8(ref, src, 0), _mm_mpsadbw_epu8(ref, src, 5)));
  }
  // Words 0..3 are the four positions' SADs; 16 bits hold 16 rows of 8 x 255.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out4), _mm_cvtepu16_epi32(acc));
}

}  // namespace

LUMO_DEFINE_SAD4_ROW_FORMS(Sse41, Sad4Consecutive8)

}  // namespace lumo
