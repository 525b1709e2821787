// SSE2 form of the analysis statistics: one 16-sample row (two 8x8 blocks) per register, PSADBW
// for the SAD and the sums, byte maxima of the absolute differences, and the squares widened and
// paired into 32-bit lanes.
#include <emmintrin.h>

#include "media_core/h264_encoder/processing/vp_kernels.h"
#include "media_core/h264_encoder/processing/vp_stats_walk.h"

namespace lumo {
namespace {

inline int32_t Sum64(__m128i v) {
  return _mm_cvtsi128_si32(_mm_add_epi64(v, _mm_unpackhi_epi64(v, v)));
}
inline int32_t Sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  return _mm_cvtsi128_si32(_mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1)));
}
inline __m128i Squares(__m128i bytes) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(bytes, z), hi = _mm_unpackhi_epi8(bytes, z);
  return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

// The two 8x8 blocks of a 16x8 area against themselves (the texture analysis): no differences,
// and the walk only sums the macroblock's sums, so one 16-sample row per register and both
// blocks' sums go to the first.
inline void SelfPair(const uint8_t* c, const uint8_t* /*same*/, int32_t stride, VpBlockStats* out) {
  const __m128i z = _mm_setzero_si128();
  __m128i csum = z, sq = z;
  for (int32_t y = 0; y < 8; ++y, c += stride) {
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    csum = _mm_add_epi64(csum, _mm_sad_epu8(vc, z));
    sq = _mm_add_epi32(sq, Squares(vc));
  }
  out[0] = {0, 0, 0, 0, Sum64(csum), Sum32(sq)};
  out[1] = {0, 0, 0, 0, 0, 0};
}

// The statistics of the two 8x8 blocks of a 16x8 area: each 16-sample row is one register, and
// PSADBW's two halves are the two blocks. The walk only sums the squares and the sums per
// macroblock, so both blocks' go to the first; kSums = false leaves them out (the background
// statistics alone).
template <bool kSums>
inline void BlockPair(const uint8_t* c, const uint8_t* r, int32_t stride, VpBlockStats* out) {
  const __m128i z = _mm_setzero_si128();
  __m128i sad = z, csum = z, rsum = z, max = z, ssd = z, sq = z;
  for (int32_t y = 0; y < 8; ++y, c += stride, r += stride) {
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i abd = _mm_or_si128(_mm_subs_epu8(vc, vr), _mm_subs_epu8(vr, vc));
    sad = _mm_add_epi64(sad, _mm_sad_epu8(vc, vr));
    csum = _mm_add_epi64(csum, _mm_sad_epu8(vc, z));
    rsum = _mm_add_epi64(rsum, _mm_sad_epu8(vr, z));
    max = _mm_max_epu8(max, abd);
    if (kSums) {
      ssd = _mm_add_epi32(ssd, Squares(abd));
      sq = _mm_add_epi32(sq, Squares(vc));
    }
  }
  // Maxima within each 64-bit half: its low byte ends up holding the half's largest.
  max = _mm_max_epu8(max, _mm_srli_epi64(max, 32));
  max = _mm_max_epu8(max, _mm_srli_epi64(max, 16));
  max = _mm_max_epu8(max, _mm_srli_epi64(max, 8));
  const __m128i diff = _mm_sub_epi64(csum, rsum);
  out[0] = {_mm_cvtsi128_si32(sad), _mm_cvtsi128_si32(diff), _mm_extract_epi16(max, 0) & 0xFF,
            kSums ? Sum32(ssd) : 0, kSums ? Sum64(csum) : 0, kSums ? Sum32(sq) : 0};
  out[1] = {_mm_cvtsi128_si32(_mm_srli_si128(sad, 8)),
            _mm_cvtsi128_si32(_mm_srli_si128(diff, 8)),
            _mm_extract_epi16(max, 4) & 0xFF,
            0,
            0,
            0};
}

}  // namespace

void VpAnalysisStatsSse2(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                         int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                         int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum,
                         uint8_t* max_diff) {
  // Through lambdas, so that the walk takes the block statistics inline.
  if (cur == ref) {
    VpWalkStatisticsPairs([](const uint8_t* c, const uint8_t* r, int32_t s,
                             VpBlockStats* out) { SelfPair(c, r, s, out); },
                          cur, ref, width, height, stride, total_sad, block_sad, luma_sum,
                          luma_sq_sum, mb_ssd, diff_sum, max_diff);
    return;
  }
  if (luma_sum == nullptr && luma_sq_sum == nullptr && mb_ssd == nullptr) {
    VpWalkStatisticsPairs([](const uint8_t* c, const uint8_t* r, int32_t s,
                             VpBlockStats* out) { BlockPair<false>(c, r, s, out); },
                          cur, ref, width, height, stride, total_sad, block_sad, luma_sum,
                          luma_sq_sum, mb_ssd, diff_sum, max_diff);
    return;
  }
  VpWalkStatisticsPairs([](const uint8_t* c, const uint8_t* r, int32_t s,
                           VpBlockStats* out) { BlockPair<true>(c, r, s, out); },
                        cur, ref, width, height, stride, total_sad, block_sad, luma_sum,
                        luma_sq_sum, mb_ssd, diff_sum, max_diff);
}

}  // namespace lumo
