// SSE2 transform, quantiser and reconstruction kernels: 16-bit lanes with the plain forms'
// wrap-around arithmetic, blocks turned with 4x4 transposes between the two 1-D passes.
#include <emmintrin.h>

#include <cstring>

#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

inline __m128i Load4Widened(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// Four registers whose low four lanes are the rows of a 4x4 block to two registers holding its
// columns: c01 = column 0 | column 1, c23 = column 2 | column 3.
inline void Transpose4(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i* c01, __m128i* c23) {
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpacklo_epi16(r2, r3);
  *c01 = _mm_unpacklo_epi32(t0, t1);
  *c23 = _mm_unpackhi_epi32(t0, t1);
}

inline __m128i High(__m128i v) { return _mm_unpackhi_epi64(v, v); }

// The forward core butterfly across four registers (lane-wise).
inline void Core4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
  const __m128i s0 = _mm_add_epi16(x0, x3), s1 = _mm_add_epi16(x1, x2);
  const __m128i d0 = _mm_sub_epi16(x0, x3), d1 = _mm_sub_epi16(x1, x2);
  x0 = _mm_add_epi16(s0, s1);
  x1 = _mm_add_epi16(_mm_add_epi16(d0, d0), d1);
  x2 = _mm_sub_epi16(s0, s1);
  x3 = _mm_sub_epi16(d0, _mm_add_epi16(d1, d1));
}

// The inverse core butterfly across four registers (lane-wise).
inline void Inverse4(__m128i& w0, __m128i& w1, __m128i& w2, __m128i& w3) {
  const __m128i e = _mm_add_epi16(w0, w2), f = _mm_sub_epi16(w0, w2);
  const __m128i g = _mm_sub_epi16(_mm_srai_epi16(w1, 1), w3);
  const __m128i h = _mm_add_epi16(w1, _mm_srai_epi16(w3, 1));
  w0 = _mm_add_epi16(e, h);
  w1 = _mm_add_epi16(f, g);
  w2 = _mm_sub_epi16(f, g);
  w3 = _mm_sub_epi16(e, h);
}

// The 2-D forward transform of one block, as the columns o0..o3 (lanes: vertical frequency) of
// the coefficient block. The transform has no rounding, so (with 16-bit wrap-around throughout)
// the order of the two passes does not change it.
inline void Dct4x4Columns(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps,
                          __m128i* o) {
  __m128i r[4];
  for (int y = 0; y < 4; ++y) {
    r[y] = _mm_sub_epi16(Load4Widened(src + y * ss), Load4Widened(pred + y * ps));
  }
  Core4(r[0], r[1], r[2], r[3]);  // vertical frequencies, lanes: x
  __m128i c01, c23;
  Transpose4(r[0], r[1], r[2], r[3], &c01, &c23);
  o[0] = c01;
  o[1] = High(c01);
  o[2] = c23;
  o[3] = High(c23);
  Core4(o[0], o[1], o[2], o[3]);  // horizontal frequencies, lanes: vertical frequency
}

// Four bytes of prediction plus the rounded residual row, clamped to 0..255.
inline void StoreRow(uint8_t* dst, const uint8_t* pred, __m128i residual) {
  // (x + 32) >> 6 without leaving 16 bits: ((x >> 1) + 16) >> 5 is the same floor.
  const __m128i r =
      _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(residual, 1), _mm_set1_epi16(16)), 5);
  const __m128i v = _mm_packus_epi16(_mm_add_epi16(Load4Widened(pred), r), _mm_setzero_si128());
  const int32_t bytes = _mm_cvtsi128_si32(v);
  std::memcpy(dst, &bytes, 4);
}

// w0..w3: the coefficients with lanes along the vertical frequency, one register per horizontal
// frequency. Rows are inverted first, then columns, as in the plain form.
inline void IdctAddFromColumns(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                               __m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  Inverse4(w0, w1, w2, w3);  // t[4 v + x] for x = 0..3, lanes: v
  __m128i r01, r23;
  Transpose4(w0, w1, w2, w3, &r01, &r23);
  __m128i y0 = r01, y1 = High(r01), y2 = r23, y3 = High(r23);
  Inverse4(y0, y1, y2, y3);  // rows of the residual, lanes: x
  StoreRow(dst, pred, y0);
  StoreRow(dst + ds, pred + ps, y1);
  StoreRow(dst + 2 * ds, pred + 2 * ps, y2);
  StoreRow(dst + 3 * ds, pred + 3 * ps, y3);
}

// The level of eight coefficients: ((|x| + f) * m) >> 16 truncated to 16 bits with the sign of
// x, exactly as the plain 32-bit form. The product is split as |x| m + f m, each 32 bits wide from
// the 16-bit multiply halves; the wanted bits are the high halves of their sum with the carry of
// the low halves. |x| = 32768 (x = -32768) reads as -32768 in the signed multiply: that is
// corrected by adding m << 16.
inline __m128i Magnitude8(__m128i x, __m128i f, __m128i m) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  const __m128i ax = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i lo1 = _mm_mullo_epi16(ax, m);
  const __m128i hi1 =
      _mm_add_epi16(_mm_mulhi_epi16(ax, m), _mm_and_si128(m, _mm_cmpeq_epi16(ax, bias)));
  const __m128i lo2 = _mm_mullo_epi16(f, m), hi2 = _mm_mulhi_epi16(f, m);
  const __m128i lo = _mm_add_epi16(lo1, lo2);
  // Unsigned lo < lo1 is the carry out of the low halves (all ones when set).
  const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(lo, bias), _mm_xor_si128(lo1, bias));
  return _mm_sub_epi16(_mm_add_epi16(hi1, hi2), carry);
}

// The same for tables without negative entries (the encoder's own): |x| + f then fits 16
// unsigned bits and the product 32, so the unsigned high half is the level.
inline __m128i Magnitude8NonNegative(__m128i x, __m128i f, __m128i m) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  const __m128i ax = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
  return _mm_mulhi_epu16(_mm_add_epi16(ax, f), m);
}

// No lane of either table has its sign bit set.
inline bool NonNegative(__m128i f, __m128i m) {
  return (_mm_movemask_epi8(_mm_or_si128(f, m)) & 0xAAAA) == 0;
}

template <bool kNonNegative>
inline __m128i Level8(__m128i x, __m128i f, __m128i m) {
  return kNonNegative ? Magnitude8NonNegative(x, f, m) : Magnitude8(x, f, m);
}

inline __m128i WithSign(__m128i q, __m128i x) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  return _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
}

// n coefficients (a multiple of 8) against the tables.
template <bool kNonNegative>
inline void QuantN(int16_t* c, int n, __m128i f, __m128i m) {
  for (int i = 0; i < n; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(c + i);
    const __m128i x = _mm_loadu_si128(p);
    _mm_storeu_si128(p, WithSign(Level8<kNonNegative>(x, f, m), x));
  }
}

inline void Quant(int16_t* c, int n, __m128i f, __m128i m) {
  if (NonNegative(f, m)) {
    QuantN<true>(c, n, f, m);
  } else {
    QuantN<false>(c, n, f, m);
  }
}

// Four blocks, with the largest magnitude of each.
template <bool kNonNegative>
inline void QuantFourMax(int16_t* coef, __m128i f, __m128i m, int16_t* max4) {
  for (int b = 0; b < 4; ++b) {
    __m128i* p = reinterpret_cast<__m128i*>(coef + 16 * b);
    const __m128i x0 = _mm_loadu_si128(p), x1 = _mm_loadu_si128(p + 1);
    const __m128i q0 = Level8<kNonNegative>(x0, f, m), q1 = Level8<kNonNegative>(x1, f, m);
    _mm_storeu_si128(p, WithSign(q0, x0));
    _mm_storeu_si128(p + 1, WithSign(q1, x1));
    __m128i top = _mm_max_epi16(_mm_max_epi16(q0, q1), _mm_setzero_si128());
    top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0x4E));
    top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0xB1));
    top = _mm_max_epi16(top, _mm_shufflelo_epi16(top, 0xB1));
    max4[b] = static_cast<int16_t>(_mm_extract_epi16(top, 0));
  }
}

inline __m128i LoadTable(const int16_t* t) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

}  // namespace

void ForwardDct4x4Sse2(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                       int32_t ps) {
  __m128i o[4];
  Dct4x4Columns(src, ss, pred, ps, o);
  __m128i rows01, rows23;  // coef[4 v + h]
  Transpose4(o[0], o[1], o[2], o[3], &rows01, &rows23);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef), rows01);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8), rows23);
}

void ForwardDct4x4QuadSse2(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                           int32_t ps) {
  // Two blocks side by side per pass: eight-sample rows, the left block in the low lanes.
  const __m128i z = _mm_setzero_si128();
  for (int half = 0; half < 2; ++half) {
    const uint8_t* s = src + 4 * half * ss;
    const uint8_t* p = pred + 4 * half * ps;
    __m128i r[4];
    for (int y = 0; y < 4; ++y) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + y * ss));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + y * ps));
      r[y] = _mm_sub_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    }
    Core4(r[0], r[1], r[2], r[3]);  // vertical frequencies, lanes: x of both blocks
    // Each block turned: its columns 0 | 1 and 2 | 3 (lanes: vertical frequency).
    const __m128i l01 = _mm_unpacklo_epi16(r[0], r[1]), l23 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i h01 = _mm_unpackhi_epi16(r[0], r[1]), h23 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i lc01 = _mm_unpacklo_epi32(l01, l23), lc23 = _mm_unpackhi_epi32(l01, l23);
    const __m128i hc01 = _mm_unpacklo_epi32(h01, h23), hc23 = _mm_unpackhi_epi32(h01, h23);
    // Column x of the left block | column x of the right one.
    __m128i o0 = _mm_unpacklo_epi64(lc01, hc01), o1 = _mm_unpackhi_epi64(lc01, hc01);
    __m128i o2 = _mm_unpacklo_epi64(lc23, hc23), o3 = _mm_unpackhi_epi64(lc23, hc23);
    Core4(o0, o1, o2, o3);             // horizontal frequencies, lanes: vertical frequency
    int16_t* left = coef + 32 * half;  // coef[16 b + 4 h + v]
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left), _mm_unpacklo_epi64(o0, o1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + 8), _mm_unpacklo_epi64(o2, o3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + 16), _mm_unpackhi_epi64(o0, o1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + 24), _mm_unpackhi_epi64(o2, o3));
  }
}

void IdctAdd4x4Sse2(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                    const int16_t* coef) {
  // coef[4 v + h]: the rows turned into columns first.
  const __m128i rows01 = LoadTable(coef), rows23 = LoadTable(coef + 8);
  __m128i c01, c23;
  Transpose4(rows01, High(rows01), rows23, High(rows23), &c01, &c23);
  IdctAddFromColumns(dst, ds, pred, ps, c01, High(c01), c23, High(c23));
}

void IdctAddFour4x4ColSse2(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                           const int16_t* coef) {
  // Two blocks side by side per pass (the left one in the low lanes), so each row of the
  // residual is eight samples wide.
  const __m128i z = _mm_setzero_si128();
  for (int half = 0; half < 2; ++half) {
    const int16_t* left = coef + 32 * half;  // coef[16 b + 4 h + v]
    const __m128i l01 = LoadTable(left), l23 = LoadTable(left + 8);
    const __m128i r01 = LoadTable(left + 16), r23 = LoadTable(left + 24);
    __m128i w0 = _mm_unpacklo_epi64(l01, r01), w1 = _mm_unpackhi_epi64(l01, r01);
    __m128i w2 = _mm_unpacklo_epi64(l23, r23), w3 = _mm_unpackhi_epi64(l23, r23);
    Inverse4(w0, w1, w2, w3);  // t[4 v + x] for x = 0..3, lanes: v of both blocks
    const __m128i a01 = _mm_unpacklo_epi16(w0, w1), a23 = _mm_unpacklo_epi16(w2, w3);
    const __m128i b01 = _mm_unpackhi_epi16(w0, w1), b23 = _mm_unpackhi_epi16(w2, w3);
    const __m128i ar01 = _mm_unpacklo_epi32(a01, a23), ar23 = _mm_unpackhi_epi32(a01, a23);
    const __m128i br01 = _mm_unpacklo_epi32(b01, b23), br23 = _mm_unpackhi_epi32(b01, b23);
    __m128i y0 = _mm_unpacklo_epi64(ar01, br01), y1 = _mm_unpackhi_epi64(ar01, br01);
    __m128i y2 = _mm_unpacklo_epi64(ar23, br23), y3 = _mm_unpackhi_epi64(ar23, br23);
    Inverse4(y0, y1, y2, y3);  // rows of the residual, lanes: x of both blocks
    const __m128i rows[4] = {y0, y1, y2, y3};
    for (int y = 0; y < 4; ++y) {
      const uint8_t* p = pred + (4 * half + y) * ps;
      // (x + 32) >> 6 as in StoreRow.
      const __m128i r =
          _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(rows[y], 1), _mm_set1_epi16(16)), 5);
      const __m128i v = _mm_add_epi16(
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z), r);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (4 * half + y) * ds),
                       _mm_packus_epi16(v, z));
    }
  }
}

void DequantizeBlock4x4Sse2(int16_t* coef, const int16_t* s8) {
  // The low half of each 16 x 16 product is the plain form's wrapped 32-bit product.
  const __m128i m = LoadTable(s8);
  __m128i* p = reinterpret_cast<__m128i*>(coef);
  _mm_storeu_si128(p, _mm_mullo_epi16(_mm_loadu_si128(p), m));
  _mm_storeu_si128(p + 1, _mm_mullo_epi16(_mm_loadu_si128(p + 1), m));
}

void DequantizeFourBlocks4x4Sse2(int16_t* coef, const int16_t* s8) {
  const __m128i m = LoadTable(s8);
  __m128i* p = reinterpret_cast<__m128i*>(coef);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(p + i, _mm_mullo_epi16(_mm_loadu_si128(p + i), m));
}

void QuantizeBlock4x4Sse2(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  Quant(coef, 16, LoadTable(f8), LoadTable(m8));
}

void QuantizeFourBlocks4x4Sse2(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  Quant(coef, 64, LoadTable(f8), LoadTable(m8));
}

void QuantizeFourBlocks4x4MaxSse2(int16_t* coef, const int16_t* f8, const int16_t* m8,
                                  int16_t* max4) {
  const __m128i f = LoadTable(f8), m = LoadTable(m8);
  if (NonNegative(f, m)) {
    QuantFourMax<true>(coef, f, m, max4);
  } else {
    QuantFourMax<false>(coef, f, m, max4);
  }
}

void QuantizeLumaDcSse2(int16_t* coef, int16_t f, int16_t m) {
  Quant(coef, 16, _mm_set1_epi16(f), _mm_set1_epi16(m));
}

}  // namespace lumo
