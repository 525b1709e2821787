// SSE2 deblocking: sixteen sample positions of an edge at once (luma, or the eight of Cb beside
// the eight of Cr), in 16-bit lanes (two registers of eight), with the plain form's decisions
// made per lane as masks. Vertical edges are turned into rows with a byte transpose; only the
// samples the filter may change are written back, as in the plain form.
#include <emmintrin.h>

#include <cstring>

#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

// Eight positions of an edge: the samples on each side in 16-bit lanes.
struct Side8 {
  // p0 and q0 touch the edge and the index grows away from it. Lanes hold zero-extended bytes, so
  // the widest sum below, eight samples plus 4 (at most 2044), stays positive in signed 16 bits.
  __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

// max(d, -d) is exact because the inputs are samples, which keeps d within -255..255; only d =
// -32768 could not be negated.
inline __m128i AbsDiff(__m128i a, __m128i b) {
  const __m128i d = _mm_sub_epi16(a, b);
  return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
// The upper bound is applied last, so crossed bounds give hi. Lanes with tc0 = -1 do reach this
// with lo = 1 and hi = -1; the callers mask those results away.
inline __m128i Clamp(__m128i v, __m128i lo, __m128i hi) {
  return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}
// Bitwise choice: each mask lane must be all ones or all zeros, as the compares produce, or bits
// of a and b would mix.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The edge test of every position: |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
inline __m128i EdgeMask(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alpha,
                        __m128i beta) {
  // The compares are strict, so a difference equal to its threshold leaves the position alone, and
  // an alpha or beta of 0 switches the whole edge off.
  return _mm_and_si128(_mm_cmplt_epi16(AbsDiff(p0, q0), alpha),
                       _mm_and_si128(_mm_cmplt_epi16(AbsDiff(p1, p0), beta),
                                     _mm_cmplt_epi16(AbsDiff(q1, q0), beta)));
}
inline __m128i EdgeMask(const Side8& s, __m128i alpha, __m128i beta) {
  return EdgeMask(s.p1, s.p0, s.q0, s.q1, alpha, beta);
}

// The normal filter's change of p0 (and, negated, of q0), clamped to +-tc.
inline __m128i Lt4Delta(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc) {
  // For p1 = p0 = 60 and q0 = q1 = 70 this is 40 - 10 + 4 = 34, and 34 >> 3 = 4; a tc of 2 then
  // limits the step to 2.
  const __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2),
                                      _mm_add_epi16(_mm_sub_epi16(p1, q1), _mm_set1_epi16(4)));
  // The shift must be arithmetic: delta is negative whenever the step across the edge goes down
  // far enough.
  return Clamp(_mm_srai_epi16(delta, 3), _mm_sub_epi16(_mm_setzero_si128(), tc), tc);
}

// Boundary strength below 4; tc0 per lane (-1: the position is left alone).
inline void FilterLt4(Side8& s, __m128i alpha, __m128i beta, __m128i tc0) {
  const __m128i zero = _mm_setzero_si128();
  // tc0 = 0 still passes, since ap and aq below can raise the limit to 1 or 2 and so let p0 and q0
  // move.
  const __m128i mask =
      _mm_and_si128(EdgeMask(s, alpha, beta), _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
  // ap and aq already include the edge mask, so each can both widen tc and gate the write of p1 or
  // q1 without a second test.
  const __m128i ap = _mm_and_si128(mask, _mm_cmplt_epi16(AbsDiff(s.p2, s.p0), beta));
  const __m128i aq = _mm_and_si128(mask, _mm_cmplt_epi16(AbsDiff(s.q2, s.q0), beta));
  // Each flat side widens the limit for p0 and q0 by one: tc0 = 2 with ap set and aq clear gives 2
  // + 1 - 0 = 3.
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);  // masks are -1
  const __m128i neg_tc0 = _mm_sub_epi16(zero, tc0);
  const __m128i avg =
      _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(s.p0, s.q0), _mm_set1_epi16(1)), 1);
  // p1 and q1 are limited by tc0 itself, not by the widened tc. With p2 = p1 = 60, p0 = 66 and q0
  // = 71, avg is 69 and (129 - 120) >> 1 = 4, which tc0 = 2 cuts to 2.
  const __m128i dp1 =
      Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(s.p2, avg), _mm_add_epi16(s.p1, s.p1)), 1),
            neg_tc0, tc0);
  const __m128i dq1 =
      Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(s.q2, avg), _mm_add_epi16(s.q1, s.q1)), 1),
            neg_tc0, tc0);
  // The mask is needed even after the clamp: where tc0 is -1 the crossed bounds return -1, not 0.
  const __m128i delta = _mm_and_si128(mask, Lt4Delta(s.p1, s.p0, s.q0, s.q1, tc));
  const __m128i top = _mm_set1_epi16(255);
  // The samples are overwritten only from here on, after every term has been computed from the
  // unfiltered values. p1 needs no clip: it moves at most to the floor of (p2 + avg) / 2, itself a
  // valid sample.
  s.p1 = _mm_add_epi16(s.p1, _mm_and_si128(ap, dp1));
  s.q1 = _mm_add_epi16(s.q1, _mm_and_si128(aq, dq1));
  // p0 and q0 can leave the byte range: p1 = 255, p0 = 254, q0 = 255, q1 = 245 gives delta (4 + 10
  // + 4) >> 3 = 2, and 256 must become 255 if tc allows that step.
  s.p0 = Clamp(_mm_add_epi16(s.p0, delta), zero, top);
  s.q0 = Clamp(_mm_sub_epi16(s.q0, delta), zero, top);
}

// Boundary strength 4: the strong filter where the side is flat enough, else the weak one.
inline void FilterEq4(Side8& s, __m128i alpha, __m128i beta) {
  const __m128i mask = EdgeMask(s, alpha, beta);
  // The strong filter also needs a small step at the edge itself: alpha = 40 gives a limit of 12,
  // so a gap of 11 qualifies and a gap of 12 gets the weak filter.
  const __m128i small_gap = _mm_cmplt_epi16(
      AbsDiff(s.p0, s.q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), _mm_set1_epi16(2)));
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  // Each side is judged on its own flatness, so one position can take the strong filter on p and
  // the weak one on q.
  const __m128i strong_p =
      _mm_and_si128(_mm_and_si128(mask, small_gap), _mm_cmplt_epi16(AbsDiff(s.p2, s.p0), beta));
  const __m128i strong_q =
      _mm_and_si128(_mm_and_si128(mask, small_gap), _mm_cmplt_epi16(AbsDiff(s.q2, s.q0), beta));
  // Positions that pass the edge test but are not strong. Those that fail it are in neither mask
  // and fall through both Selects unchanged.
  const __m128i weak_p = _mm_andnot_si128(strong_p, mask);
  const __m128i weak_q = _mm_andnot_si128(strong_q, mask);
  // Every strong formula of both sides contains this sum, so it is formed once, from the
  // unfiltered samples.
  const __m128i p0q0 = _mm_add_epi16(s.p0, s.q0);
  auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
  // p side.
  const __m128i sp0 =
      _mm_srli_epi16(add(add(add(s.p2, _mm_slli_epi16(add(s.p1, p0q0), 1)), s.q1), four), 3);
  // Worked step, all p = 60 and all q = 68: sp0 = 508 >> 3 = 63, sp1 = 250 >> 2 = 62, sp2 = 492 >>
  // 3 = 61, and on the other side 65, 66, 67. The jump of 8 becomes a ramp.
  const __m128i sp1 = _mm_srli_epi16(add(add(add(s.p2, s.p1), p0q0), two), 2);
  // 2 p3 + 3 p2 + p1 + p0 + q0. The weights add up to 8, as they add up to the divisor in the
  // other formulas, so results stay within 0..255 without a clip.
  const __m128i sp2 = _mm_srli_epi16(
      add(add(add(_mm_slli_epi16(s.p3, 1), add(s.p2, _mm_slli_epi16(s.p2, 1))), add(s.p1, p0q0)),
          four),
      3);
  // The weak filter takes q1, not q0, from across the edge and changes p0 alone: in the step of 60
  // to 68 it gives (120 + 60 + 68 + 2) >> 2 = 62.
  const __m128i wp0 = _mm_srli_epi16(add(add(_mm_slli_epi16(s.p1, 1), s.p0), add(s.q1, two)), 2);
  // q side.
  const __m128i sq0 =
      _mm_srli_epi16(add(add(add(s.q2, _mm_slli_epi16(add(s.q1, p0q0), 1)), s.p1), four), 3);
  const __m128i sq1 = _mm_srli_epi16(add(add(add(s.q2, s.q1), p0q0), two), 2);
  const __m128i sq2 = _mm_srli_epi16(
      add(add(add(_mm_slli_epi16(s.q3, 1), add(s.q2, _mm_slli_epi16(s.q2, 1))), add(s.q1, p0q0)),
          four),
      3);
  const __m128i wq0 = _mm_srli_epi16(add(add(_mm_slli_epi16(s.q1, 1), s.q0), add(s.p1, two)), 2);
  // Assign only after both sides are computed: the q formulas read p0 and p1, and the p formulas
  // read q0 and q1.
  s.p0 = Select(strong_p, sp0, Select(weak_p, wp0, s.p0));
  s.p1 = Select(strong_p, sp1, s.p1);
  s.p2 = Select(strong_p, sp2, s.p2);
  s.q0 = Select(strong_q, sq0, Select(weak_q, wq0, s.q0));
  s.q1 = Select(strong_q, sq1, s.q1);
  s.q2 = Select(strong_q, sq2, s.q2);
}

// Sixteen positions as two halves of eight: bytes to 16-bit lanes and back.
struct Side16 {
  // Byte i of every register belongs to position i along the edge.
  __m128i p3, p2, p1, p0, q0, q1, q2, q3;  // 16 bytes each
};

// Reads all eight fields, so each must be set even when the filter that follows ignores it.
inline void Split(const Side16& b, Side8* lo, Side8* hi) {
  const __m128i z = _mm_setzero_si128();
#define LUMO_SPLIT(f)                \
  lo->f = _mm_unpacklo_epi8(b.f, z); \
  hi->f = _mm_unpackhi_epi8(b.f, z);
  LUMO_SPLIT(p3)
  LUMO_SPLIT(p2)
  LUMO_SPLIT(p1) LUMO_SPLIT(p0) LUMO_SPLIT(q0) LUMO_SPLIT(q1) LUMO_SPLIT(q2) LUMO_SPLIT(q3)
#undef LUMO_SPLIT
}

// Undoes Split: lo goes back to bytes 0-7 and hi to 8-15. The filters leave lanes within 0..255,
// so the saturating pack alters nothing.
inline void Join(const Side8& lo, const Side8& hi, Side16* b) {
#define LUMO_JOIN(f) b->f = _mm_packus_epi16(lo.f, hi.f);
  LUMO_JOIN(p3)
  LUMO_JOIN(p2) LUMO_JOIN(p1) LUMO_JOIN(p0) LUMO_JOIN(q0) LUMO_JOIN(q1) LUMO_JOIN(q2) LUMO_JOIN(q3)
#undef LUMO_JOIN
}

// tc0 of the four 4-position groups, each widened to its four lanes.
inline void Tc0Lanes(const int8_t* tc0, __m128i* lo, __m128i* hi) {
  int16_t t[16];
  // Sign extension keeps -1 as -1 for the test in FilterLt4. For tc0 = {1, -1, 0, 2}, lo becomes 1
  // four times then -1 four times, and hi 0 four times then 2 four times.
  for (int i = 0; i < 16; ++i) t[i] = tc0[i >> 2];
  *lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  *hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8));
}

inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen rows of the eight samples pix[-4..3] each, as the eight columns p3..q3.
inline Side16 LoadAcrossVertical(const uint8_t* pix, int32_t stride) {
  // A 16x8 byte transpose by interleaving: a[i] pairs rows 2i and 2i + 1, and each later stage
  // doubles the run of rows held together for a column.
  __m128i a[8];
  for (int i = 0; i < 8; ++i) {
    // pix addresses q0, the first sample after the edge, so p3 is four bytes before it.
    const uint8_t* r = pix - 4 + 2 * i * stride;
    a[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + stride)));
  }
  __m128i b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);      // rows 4i..4i+3, columns 0-3
    b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);  // columns 4-7
  }
  __m128i c[8];
  for (int h = 0; h < 2; ++h) {                                     // rows 0-7, rows 8-15
    c[4 * h + 0] = _mm_unpacklo_epi32(b[4 * h], b[4 * h + 2]);      // columns 0, 1
    c[4 * h + 1] = _mm_unpackhi_epi32(b[4 * h], b[4 * h + 2]);      // columns 2, 3
    c[4 * h + 2] = _mm_unpacklo_epi32(b[4 * h + 1], b[4 * h + 3]);  // columns 4, 5
    c[4 * h + 3] = _mm_unpackhi_epi32(b[4 * h + 1], b[4 * h + 3]);  // columns 6, 7
  }
  Side16 s;
  // c[0..3] hold eight-byte column halves from rows 0-7 and c[4..7] those from rows 8-15; joining
  // equal halves completes a column.
  s.p3 = _mm_unpacklo_epi64(c[0], c[4]);
  s.p2 = _mm_unpackhi_epi64(c[0], c[4]);
  s.p1 = _mm_unpacklo_epi64(c[1], c[5]);
  s.p0 = _mm_unpackhi_epi64(c[1], c[5]);
  s.q0 = _mm_unpacklo_epi64(c[2], c[6]);
  s.q1 = _mm_unpackhi_epi64(c[2], c[6]);
  s.q2 = _mm_unpacklo_epi64(c[3], c[7]);
  s.q3 = _mm_unpackhi_epi64(c[3], c[7]);
  return s;
}

// Four consecutive columns back into the sixteen rows at pix + first (4 bytes per row).
inline void StoreFourColumns(uint8_t* pix, int32_t stride, int32_t first, __m128i c0, __m128i c1,
                             __m128i c2, __m128i c3) {
  const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), hi01 = _mm_unpackhi_epi8(c0, c1);
  const __m128i lo23 = _mm_unpacklo_epi8(c2, c3), hi23 = _mm_unpackhi_epi8(c2, c3);
  // rows[g] holds picture rows 4g to 4g + 3, four bytes each, in order.
  const __m128i rows[4] = {_mm_unpacklo_epi16(lo01, lo23), _mm_unpackhi_epi16(lo01, lo23),
                           _mm_unpacklo_epi16(hi01, hi23), _mm_unpackhi_epi16(hi01, hi23)};
  for (int g = 0; g < 4; ++g) {
    __m128i v = rows[g];
    for (int i = 0; i < 4; ++i) {
      const int32_t word = _mm_cvtsi128_si32(v);
      // Writes exactly four bytes and puts no alignment demand on the picture address.
      std::memcpy(pix + (4 * g + i) * stride + first, &word, 4);
      v = _mm_srli_si128(v, 4);
    }
  }
}

// Two consecutive columns back into the sixteen rows at pix + first (2 bytes per row).
inline void StoreTwoColumns(uint8_t* pix, int32_t stride, int32_t first, __m128i c0, __m128i c1) {
  const __m128i lo = _mm_unpacklo_epi8(c0, c1), hi = _mm_unpackhi_epi8(c0, c1);
  // _mm_store_si128 requires the 16-byte alignment.
  alignas(16) uint16_t pairs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), hi);
  for (int i = 0; i < 16; ++i) std::memcpy(pix + i * stride + first, &pairs[i], 2);
}

inline void Lt4(Side16& b, int32_t alpha, int32_t beta, const int8_t* tc0) {
  Side8 lo, hi;
  Split(b, &lo, &hi);
  __m128i tlo, thi;
  Tc0Lanes(tc0, &tlo, &thi);
  // alpha and beta must fit in a signed 16-bit lane; the cast would wrap larger values.
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i be = _mm_set1_epi16(static_cast<int16_t>(beta));
  FilterLt4(lo, a, be, tlo);
  FilterLt4(hi, a, be, thi);
  Join(lo, hi, &b);
}

inline void Eq4(Side16& b, int32_t alpha, int32_t beta) {
  Side8 lo, hi;
  Split(b, &lo, &hi);
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i be = _mm_set1_epi16(static_cast<int16_t>(beta));
  FilterEq4(lo, a, be);
  FilterEq4(hi, a, be);
  Join(lo, hi, &b);
}

// Zero counts as active here, unlike in AnyTc, because FilterLt4 can still change samples at tc0 =
// 0.
inline bool AnyTc0(const int8_t* tc0) {
  return tc0[0] >= 0 || tc0[1] >= 0 || tc0[2] >= 0 || tc0[3] >= 0;
}

// The four samples of each side a chroma filter reads: Cb's eight positions in bytes 0-7, Cr's
// in bytes 8-15.
struct ChromaSides {
  __m128i p1, p0, q0, q1;
};

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Eight rows of pix[-2..1]: column -2 in the low and column -1 in the high half of *c01, columns
// 0 and 1 likewise in *c23.
inline void ChromaColumns(const uint8_t* pix, int32_t stride, __m128i* c01, __m128i* c23) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = Load4(pix - 2 + i * stride);
  // After two interleaves each 32-bit lane is one column of four rows: x covers rows 0-3 and y
  // rows 4-7, and the final 32-bit unpack joins them into eight-row columns.
  const __m128i x =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[0], r[1]), _mm_unpacklo_epi8(r[2], r[3]));
  const __m128i y =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[4], r[5]), _mm_unpacklo_epi8(r[6], r[7]));
  *c01 = _mm_unpacklo_epi32(x, y);
  *c23 = _mm_unpackhi_epi32(x, y);
}

inline ChromaSides LoadChromaHorizontal(const uint8_t* cb, const uint8_t* cr, int32_t stride) {
  auto both = [&](int32_t row) {
    // Both planes are addressed with the same stride.
    return _mm_unpacklo_epi64(Load8(cb + row * stride), Load8(cr + row * stride));
  };
  return ChromaSides{both(-2), both(-1), both(0), both(1)};
}

inline ChromaSides LoadChromaVertical(const uint8_t* cb, const uint8_t* cr, int32_t stride) {
  __m128i b01, b23, r01, r23;
  ChromaColumns(cb, stride, &b01, &b23);
  ChromaColumns(cr, stride, &r01, &r23);
  return ChromaSides{_mm_unpacklo_epi64(b01, r01), _mm_unpackhi_epi64(b01, r01),
                     _mm_unpacklo_epi64(b23, r23), _mm_unpackhi_epi64(b23, r23)};
}

inline void StoreChromaHorizontal(uint8_t* cb, uint8_t* cr, int32_t stride, __m128i p0,
                                  __m128i q0) {
  // p1 and q1 only feed the chroma filters and never change, so just the two rows next to the edge
  // are stored.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cb - stride), p0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cr - stride), _mm_unpackhi_epi64(p0, p0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), q0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_unpackhi_epi64(q0, q0));
}

inline void StoreChromaVertical(uint8_t* cb, uint8_t* cr, int32_t stride, __m128i p0, __m128i q0) {
  alignas(16) uint16_t pairs[16];  // (p0, q0) of Cb's rows, then of Cr's
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(p0, q0));
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), _mm_unpackhi_epi8(p0, q0));
  for (int i = 0; i < 8; ++i) {
    // Each pair starts at column -1, so it covers p0 and q0 of that row.
    std::memcpy(cb + i * stride - 1, &pairs[i], 2);
    std::memcpy(cr + i * stride - 1, &pairs[8 + i], 2);
  }
}

// Boundary strength below 4: p0 and q0 move by the clamped delta where tc > 0 and the edge test
// holds. The same tc lanes serve Cb and Cr.
inline void ChromaLt4(ChromaSides* c, int32_t alpha, int32_t beta, const int8_t* tc) {
  const __m128i z = _mm_setzero_si128();
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i be = _mm_set1_epi16(static_cast<int16_t>(beta));
  // Each tc entry covers two chroma positions: tc[1] drives positions 2 and 3 of both planes.
  const __m128i t = _mm_setr_epi16(tc[0], tc[0], tc[1], tc[1], tc[2], tc[2], tc[3], tc[3]);
  const __m128i on = _mm_cmpgt_epi16(t, z);
  __m128i p0[2], q0[2];
  for (int h = 0; h < 2; ++h) {
    // h = 0 widens the Cb half and h = 1 the Cr half.
    auto lanes = [&](__m128i v) {
      return h == 0 ? _mm_unpacklo_epi8(v, z) : _mm_unpackhi_epi8(v, z);
    };
    const __m128i p1 = lanes(c->p1), q1 = lanes(c->q1);
    p0[h] = lanes(c->p0);
    q0[h] = lanes(c->q0);
    const __m128i mask = _mm_and_si128(on, EdgeMask(p1, p0[h], q0[h], q1, a, be));
    // tc is used as the limit directly; chroma has no p2 or q2 test to widen it, so 0 means no
    // change.
    const __m128i delta = _mm_and_si128(mask, Lt4Delta(p1, p0[h], q0[h], q1, t));
    p0[h] = _mm_add_epi16(p0[h], delta);
    q0[h] = _mm_sub_epi16(q0[h], delta);
  }
  c->p0 = _mm_packus_epi16(p0[0], p0[1]);  // the saturation is the clip to 0..255
  c->q0 = _mm_packus_epi16(q0[0], q0[1]);
}

// Boundary strength 4: p0 = (2 p1 + p0 + q1 + 2) >> 2 (and mirrored) where the edge test holds.
inline void ChromaEq4(ChromaSides* c, int32_t alpha, int32_t beta) {
  const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i be = _mm_set1_epi16(static_cast<int16_t>(beta));
  __m128i p0[2], q0[2];
  for (int h = 0; h < 2; ++h) {
    auto lanes = [&](__m128i v) {
      return h == 0 ? _mm_unpacklo_epi8(v, z) : _mm_unpackhi_epi8(v, z);
    };
    const __m128i p1 = lanes(c->p1), q1 = lanes(c->q1);
    p0[h] = lanes(c->p0);
    q0[h] = lanes(c->q0);
    const __m128i mask = EdgeMask(p1, p0[h], q0[h], q1, a, be);
    // With p1 = p0 = 60 and q0 = q1 = 70 this gives 252 >> 2 = 63, and the mirrored form 272 >> 2
    // = 68. The weights add up to 4, so no clip is needed.
    const __m128i np0 = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0[h]), _mm_add_epi16(q1, two)), 2);
    const __m128i nq0 = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0[h]), _mm_add_epi16(p1, two)), 2);
    p0[h] = Select(mask, np0, p0[h]);
    q0[h] = Select(mask, nq0, q0[h]);
  }
  c->p0 = _mm_packus_epi16(p0[0], p0[1]);
  c->q0 = _mm_packus_epi16(q0[0], q0[1]);
}

inline bool AnyTc(const int8_t* tc) { return tc[0] > 0 || tc[1] > 0 || tc[2] > 0 || tc[3] > 0; }

}  // namespace

void DeblockLumaLt4HorSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0) {
  // With every group at -1 no lane could pass the mask, so the loads and stores are skipped.
  if (!AnyTc0(tc0)) return;
  Side16 b;
  b.p2 = Load16(pix - 3 * stride);
  b.p1 = Load16(pix - 2 * stride);
  b.p0 = Load16(pix - stride);
  b.q0 = Load16(pix);
  b.q1 = Load16(pix + stride);
  b.q2 = Load16(pix + 2 * stride);
  // FilterLt4 does not use p3 or q3, but Split and Join handle every field; zeroing avoids reading
  // unset registers and the rows beyond p2 and q2.
  b.p3 = b.q3 = _mm_setzero_si128();
  Lt4(b, alpha, beta, tc0);
  Store16(pix - 2 * stride, b.p1);
  Store16(pix - stride, b.p0);
  Store16(pix, b.q0);
  Store16(pix + stride, b.q1);
}

void DeblockLumaLt4VerSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0) {
  if (!AnyTc0(tc0)) return;
  // Reads the eight bytes pix[-4..3] of each of sixteen rows, although p3 and q3 go unused by this
  // filter.
  Side16 b = LoadAcrossVertical(pix, stride);
  Lt4(b, alpha, beta, tc0);
  StoreFourColumns(pix, stride, -2, b.p1, b.p0, b.q0, b.q1);
}

void DeblockLumaEq4HorSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  Side16 b;
  // Rows -4 to 3 must be readable; rows -3 to 2 are written back.
  b.p3 = Load16(pix - 4 * stride);
  b.p2 = Load16(pix - 3 * stride);
  b.p1 = Load16(pix - 2 * stride);
  b.p0 = Load16(pix - stride);
  b.q0 = Load16(pix);
  b.q1 = Load16(pix + stride);
  b.q2 = Load16(pix + 2 * stride);
  b.q3 = Load16(pix + 3 * stride);
  Eq4(b, alpha, beta);
  Store16(pix - 3 * stride, b.p2);
  Store16(pix - 2 * stride, b.p1);
  Store16(pix - stride, b.p0);
  Store16(pix, b.q0);
  Store16(pix + stride, b.q1);
  Store16(pix + 2 * stride, b.q2);
}

void DeblockLumaEq4VerSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  Side16 b = LoadAcrossVertical(pix, stride);
  Eq4(b, alpha, beta);
  // Six columns change, so they go back as four (-3 to 0) and two (1 to 2), leaving p3 and q3
  // unwritten.
  StoreFourColumns(pix, stride, -3, b.p2, b.p1, b.p0, b.q0);
  StoreTwoColumns(pix, stride, 1, b.q1, b.q2);
}

void DeblockChromaLt4HorSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc) {
  if (!AnyTc(tc)) return;
  ChromaSides c = LoadChromaHorizontal(cb, cr, stride);
  ChromaLt4(&c, alpha, beta, tc);
  StoreChromaHorizontal(cb, cr, stride, c.p0, c.q0);
}

void DeblockChromaEq4HorSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha,
                             int32_t beta) {
  ChromaSides c = LoadChromaHorizontal(cb, cr, stride);
  ChromaEq4(&c, alpha, beta);
  StoreChromaHorizontal(cb, cr, stride, c.p0, c.q0);
}

void DeblockChromaLt4VerSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc) {
  if (!AnyTc(tc)) return;
  ChromaSides c = LoadChromaVertical(cb, cr, stride);
  ChromaLt4(&c, alpha, beta, tc);
  // Writes back two bytes per row, though four were read.
  StoreChromaVertical(cb, cr, stride, c.p0, c.q0);
}

void DeblockChromaEq4VerSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha,
                             int32_t beta) {
  ChromaSides c = LoadChromaVertical(cb, cr, stride);
  ChromaEq4(&c, alpha, beta);
  StoreChromaVertical(cb, cr, stride, c.p0, c.q0);
}

}  // namespace lumo
