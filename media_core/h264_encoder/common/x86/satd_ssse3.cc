// SSSE3 SATD kernels: one byte shuffle, sign and absolute-value instructions in the horizontal
// stage (built with -mssse3; installed only when the CPU reports SSSE3).
#include <tmmintrin.h>

#include "media_core/h264_encoder/common/x86/satd_x86_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

struct Ssse3Ops {
  static __m128i SwapPairs(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  static __m128i NegateOdd(__m128i v) {
    return _mm_sign_epi16(v, _mm_set1_epi32(static_cast<int32_t>(0xFFFF0001u)));
  }
  static __m128i Abs(__m128i v) { return _mm_abs_epi16(v); }
};

}  // namespace

LUMO_DEFINE_X86_SATD(Ssse3Ops, Ssse3)

}  // namespace lumo
