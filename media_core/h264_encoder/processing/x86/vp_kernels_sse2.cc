// SSE2 form of the analysis statistics: two 8-sample rows per register (the background
// statistics alone: one 16-sample row, two blocks), PSADBW for the SAD and the sums, byte maxima
// of the absolute differences, and the squares widened and paired into 32-bit lanes.
#include <emmintrin.h>

#include "media_core/h264_encoder/processing/vp_kernels.h"
#include "media_core/h264_encoder/processing/vp_stats_walk.h"

namespace lumo {
namespace {

inline __m128i Rows(const uint8_t* p, int32_t stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}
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

inline VpBlockStats Block8x8(const uint8_t* c, const uint8_t* r, int32_t stride) {
  const __m128i z = _mm_setzero_si128();
  __m128i sad = z, csum = z, rsum = z, ssd = z, sq = z, max = z;
  for (int32_t y = 0; y < 8; y += 2, c += 2 * stride, r += 2 * stride) {
    const __m128i vc = Rows(c, stride), vr = Rows(r, stride);
    const __m128i abd = _mm_or_si128(_mm_subs_epu8(vc, vr), _mm_subs_epu8(vr, vc));
    sad = _mm_add_epi64(sad, _mm_sad_epu8(vc, vr));
    csum = _mm_add_epi64(csum, _mm_sad_epu8(vc, z));
    rsum = _mm_add_epi64(rsum, _mm_sad_epu8(vr, z));
    max = _mm_max_epu8(max, abd);
    ssd = _mm_add_epi32(ssd, Squares(abd));
    sq = _mm_add_epi32(sq, Squares(vc));
  }
  max = _mm_max_epu8(max, _mm_srli_si128(max, 8));
  max = _mm_max_epu8(max, _mm_srli_si128(max, 4));
  max = _mm_max_epu8(max, _mm_srli_si128(max, 2));
  max = _mm_max_epu8(max, _mm_srli_si128(max, 1));
  const int32_t cs = Sum64(csum);
  return {Sum64(sad), cs - Sum64(rsum), _mm_cvtsi128_si32(max) & 0xFF, Sum32(ssd), cs, Sum32(sq)};
}

// A block against itself (the texture analysis): no differences, only the sums.
inline VpBlockStats Block8x8Self(const uint8_t* c, const uint8_t* /*same*/, int32_t stride) {
  const __m128i z = _mm_setzero_si128();
  __m128i csum = z, sq = z;
  for (int32_t y = 0; y < 8; y += 2, c += 2 * stride) {
    const __m128i vc = Rows(c, stride);
    csum = _mm_add_epi64(csum, _mm_sad_epu8(vc, z));
    sq = _mm_add_epi32(sq, Squares(vc));
  }
  return {0, 0, 0, 0, Sum64(csum), Sum32(sq)};
}

// The background statistics alone (SAD, difference sum, largest difference) of the two 8x8
// blocks of a 16x8 area: each 16-sample row is one register, and PSADBW's two halves are the
// two blocks.
inline void BackgroundPair(const uint8_t* c, const uint8_t* r, int32_t stride, VpBlockStats* out) {
  const __m128i z = _mm_setzero_si128();
  __m128i sad = z, csum = z, rsum = z, max = z;
  for (int32_t y = 0; y < 8; ++y, c += stride, r += stride) {
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    sad = _mm_add_epi64(sad, _mm_sad_epu8(vc, vr));
    csum = _mm_add_epi64(csum, _mm_sad_epu8(vc, z));
    rsum = _mm_add_epi64(rsum, _mm_sad_epu8(vr, z));
    max = _mm_max_epu8(max, _mm_or_si128(_mm_subs_epu8(vc, vr), _mm_subs_epu8(vr, vc)));
  }
  // Maxima within each 64-bit half: its low byte ends up holding the half's largest.
  max = _mm_max_epu8(max, _mm_srli_epi64(max, 32));
  max = _mm_max_epu8(max, _mm_srli_epi64(max, 16));
  max = _mm_max_epu8(max, _mm_srli_epi64(max, 8));
  const __m128i diff = _mm_sub_epi64(csum, rsum);
  out[0] = {
      _mm_cvtsi128_si32(sad), _mm_cvtsi128_si32(diff), _mm_extract_epi16(max, 0) & 0xFF, 0, 0, 0};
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
    VpWalkStatistics(
        [](const uint8_t* c, const uint8_t* r, int32_t s) { return Block8x8Self(c, r, s); }, cur,
        ref, width, height, stride, total_sad, block_sad, luma_sum, luma_sq_sum, mb_ssd, diff_sum,
        max_diff);
    return;
  }
  if (luma_sum == nullptr && luma_sq_sum == nullptr && mb_ssd == nullptr) {
    VpWalkStatisticsPairs([](const uint8_t* c, const uint8_t* r, int32_t s,
                             VpBlockStats* out) { BackgroundPair(c, r, s, out); },
                          cur, ref, width, height, stride, total_sad, block_sad, luma_sum,
                          luma_sq_sum, mb_ssd, diff_sum, max_diff);
    return;
  }
  VpWalkStatistics([](const uint8_t* c, const uint8_t* r, int32_t s) { return Block8x8(c, r, s); },
                   cur, ref, width, height, stride, total_sad, block_sad, luma_sum, luma_sq_sum,
                   mb_ssd, diff_sum, max_diff);
}

}  // namespace lumo
