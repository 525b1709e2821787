// The SATD walk shared by the SSE2 and SSSE3 files, each of which includes it with its own
// instruction set and its own three lane operations (Ops). Everything here has internal linkage,
// so the two instruction sets never meet in one symbol.
//
// The vertical 4-point butterflies run across row registers; the horizontal stage works inside
// each group of four lanes with |u + v| + |u - v| = 2 max(|u|, |v|), as the plain form does. The
// maxima land twice in each group, so the lane total is twice the plain form's sum.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_X86_SATD_X86_IMPL_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_X86_SATD_X86_IMPL_H_

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace lumo {
namespace {

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

inline __m128i Diff8(__m128i a, __m128i b) {
  const __m128i z = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
}

// One row of vertically transformed values (two groups of four lanes): the pair sums and
// differences, their magnitudes, and the larger of each group's two pairs.
template <class Ops>
inline __m128i HorizontalMax(__m128i v) {
  const __m128i t = _mm_add_epi16(Ops::SwapPairs(v), Ops::NegateOdd(v));  // x0+x1, x0-x1, ...
  const __m128i m = Ops::Abs(t);
  return _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xB1));
}

// Four rows of differences (lanes: columns) to the per-lane sums of the row maxima (at most
// 4 x 2040 per lane).
template <class Ops>
inline __m128i Strip(__m128i d0, __m128i d1, __m128i d2, __m128i d3) {
  const __m128i s01 = _mm_add_epi16(d0, d1), s23 = _mm_add_epi16(d2, d3);
  const __m128i m01 = _mm_sub_epi16(d0, d1), m23 = _mm_sub_epi16(d2, d3);
  const __m128i r0 = HorizontalMax<Ops>(_mm_add_epi16(s01, s23));
  const __m128i r1 = HorizontalMax<Ops>(_mm_sub_epi16(s01, s23));
  const __m128i r2 = HorizontalMax<Ops>(_mm_sub_epi16(m01, m23));
  const __m128i r3 = HorizontalMax<Ops>(_mm_add_epi16(m01, m23));
  return _mm_add_epi16(_mm_add_epi16(r0, r1), _mm_add_epi16(r2, r3));
}

inline __m128i Widen(__m128i sums16) { return _mm_madd_epi16(sums16, _mm_set1_epi16(1)); }

inline int32_t Total(__m128i acc32) {
  acc32 = _mm_add_epi32(acc32, _mm_shuffle_epi32(acc32, 0x4E));
  acc32 = _mm_add_epi32(acc32, _mm_shuffle_epi32(acc32, 0xB1));
  return _mm_cvtsi128_si32(acc32) >> 1;
}

// An 8 x 4 piece (two 4x4 blocks side by side) as 32-bit lane sums.
template <class Ops>
inline __m128i Piece8x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  auto row = [&](int y) {
    return Diff8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * sa)),
                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + y * sb)));
  };
  return Widen(Strip<Ops>(row(0), row(1), row(2), row(3)));
}

// A 16 x 4 piece: the two halves of each row in two registers.
template <class Ops>
inline __m128i Piece16x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo[4], hi[4];
  for (int y = 0; y < 4; ++y) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * sa));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * sb));
    lo[y] = _mm_sub_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(r, z));
    hi[y] = _mm_sub_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(r, z));
  }
  return _mm_add_epi32(Widen(Strip<Ops>(lo[0], lo[1], lo[2], lo[3])),
                       Widen(Strip<Ops>(hi[0], hi[1], hi[2], hi[3])));
}

// 4x8: rows y and y + 4 share a register.
template <class Ops>
inline int32_t Satd4x8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i d[4];
  for (int y = 0; y < 4; ++y) {
    const __m128i x = _mm_unpacklo_epi32(Load4(a + y * sa), Load4(a + (y + 4) * sa));
    const __m128i r = _mm_unpacklo_epi32(Load4(b + y * sb), Load4(b + (y + 4) * sb));
    d[y] = Diff8(x, r);
  }
  return Total(Widen(Strip<Ops>(d[0], d[1], d[2], d[3])));
}

// 4x4 in two registers, rows 0 | 1 and 2 | 3: the first vertical stage pairs the registers, the
// second pairs their halves, which leaves the four transformed rows as (0 | 1) and (3 | 2). The
// sum of the horizontal maxima does not depend on the row order.
template <class Ops>
inline int32_t Satd4x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const __m128i d01 = Diff8(_mm_unpacklo_epi32(Load4(a), Load4(a + sa)),
                            _mm_unpacklo_epi32(Load4(b), Load4(b + sb)));
  const __m128i d23 = Diff8(_mm_unpacklo_epi32(Load4(a + 2 * sa), Load4(a + 3 * sa)),
                            _mm_unpacklo_epi32(Load4(b + 2 * sb), Load4(b + 3 * sb)));
  const __m128i s = _mm_add_epi16(d01, d23), m = _mm_sub_epi16(d01, d23);  // rows 0+2 | 1+3, ...
  const __m128i u = _mm_unpacklo_epi64(s, m), v = _mm_unpackhi_epi64(s, m);
  const __m128i sum = _mm_add_epi16(HorizontalMax<Ops>(_mm_add_epi16(u, v)),
                                    HorizontalMax<Ops>(_mm_sub_epi16(u, v)));
  return Total(Widen(sum));
}

template <class Ops, int H>
inline int32_t Satd8xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4)
    acc = _mm_add_epi32(acc, Piece8x4<Ops>(a + y * sa, sa, b + y * sb, sb));
  return Total(acc);
}

template <class Ops, int H>
inline int32_t Satd16xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4)
    acc = _mm_add_epi32(acc, Piece16x4<Ops>(a + y * sa, sa, b + y * sb, sb));
  return Total(acc);
}

}  // namespace
}  // namespace lumo

// The seven block sizes for one instruction set: SampleSatd<size><suffix>.
#define LUMO_DEFINE_X86_SATD(OPS, SUFFIX)                                                       \
  int32_t SampleSatd4x4##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {   \
    return Satd4x4<OPS>(a, sa, b, sb);                                                          \
  }                                                                                             \
  int32_t SampleSatd4x8##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {   \
    return Satd4x8<OPS>(a, sa, b, sb);                                                          \
  }                                                                                             \
  int32_t SampleSatd8x4##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {   \
    return Satd8xH<OPS, 4>(a, sa, b, sb);                                                       \
  }                                                                                             \
  int32_t SampleSatd8x8##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {   \
    return Satd8xH<OPS, 8>(a, sa, b, sb);                                                       \
  }                                                                                             \
  int32_t SampleSatd8x16##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {  \
    return Satd8xH<OPS, 16>(a, sa, b, sb);                                                      \
  }                                                                                             \
  int32_t SampleSatd16x8##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {  \
    return Satd16xH<OPS, 8>(a, sa, b, sb);                                                      \
  }                                                                                             \
  int32_t SampleSatd16x16##SUFFIX(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { \
    return Satd16xH<OPS, 16>(a, sa, b, sb);                                                     \
  }

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_X86_SATD_X86_IMPL_H_
