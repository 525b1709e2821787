// SSE2 motion compensation: the bilinear chroma prediction in 16-bit lanes, and the half-pel
// planes (half_pel_x86_impl.h) eight samples per step.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "media_core/h264_encoder/common/mc_kernels.h"
#include "media_core/h264_encoder/common/x86/half_pel_x86_impl.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

using half_pel_x86::HalfPelRows;
using half_pel_x86::Load8Widened;
using half_pel_x86::NoWideHalfPelSteps;

// Eight (or, from 4-byte loads, four) bilinear chroma samples of the rows s and t at x.
template <int N>
inline void ChromaRun(uint8_t* dst, const uint8_t* s, const uint8_t* t, __m128i w0, __m128i w1,
                      __m128i w2, __m128i w3) {
  auto load = [](const uint8_t* p) {
    if (N == 8) return Load8Widened(p);
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
  };
  // The weights sum to 64, so no lane leaves 16 bits.
  __m128i v = _mm_add_epi16(_mm_mullo_epi16(load(s), w0), _mm_mullo_epi16(load(s + 1), w1));
  v = _mm_add_epi16(v,
                    _mm_add_epi16(_mm_mullo_epi16(load(t), w2), _mm_mullo_epi16(load(t + 1), w3)));
  v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
  const __m128i bytes = _mm_packus_epi16(v, v);
  if (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
  } else {
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst, &word, 4);
  }
}

}  // namespace

void ChromaPredictSse2(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h) {
  const int dx = mvx & 7, dy = mvy & 7;
  if (dx == 0 && dy == 0) {
    CopyBlockRows(dst, ds, src, ss, w, h);
    return;
  }
  const uint8_t* wt = kChromaWeightTable[dy * 8 + dx];
  const __m128i w0 = _mm_set1_epi16(wt[0]), w1 = _mm_set1_epi16(wt[1]);
  const __m128i w2 = _mm_set1_epi16(wt[2]), w3 = _mm_set1_epi16(wt[3]);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    const uint8_t* t = s + ss;
    uint8_t* d = dst + y * ds;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) ChromaRun<8>(d + x, s + x, t + x, w0, w1, w2, w3);
    for (; x + 4 <= w; x += 4) ChromaRun<4>(d + x, s + x, t + x, w0, w1, w2, w3);
    for (; x < w; ++x) {
      d[x] = static_cast<uint8_t>(
          (wt[0] * s[x] + wt[1] * s[x + 1] + wt[2] * t[x] + wt[3] * t[x + 1] + 32) >> 6);
    }
  }
}

void BuildHalfPelPlanesSse2(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf) {
  HalfPelRows<NoWideHalfPelSteps>(dst_h, dst_v, dst_c, src, stride, w, h, row_buf);
}

}  // namespace lumo
