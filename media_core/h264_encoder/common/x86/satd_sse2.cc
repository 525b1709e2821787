// SSE2 SATD kernels.
#include <emmintrin.h>

#include "media_core/h264_encoder/common/x86/satd_x86_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

struct Sse2Ops {
  static __m128i SwapPairs(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
  }
  // (v ^ m) - m negates the lanes where m is all ones: the odd ones.
  static __m128i NegateOdd(__m128i v) {
    const __m128i odd = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    return _mm_sub_epi16(_mm_xor_si128(v, odd), odd);
  }
  static __m128i Abs(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
};

}  // namespace

LUMO_DEFINE_X86_SATD(Sse2Ops, Sse2)

}  // namespace lumo
