// NEON deblocking: the samples on both sides of an edge as lanes (16 luma positions, or 8 Cb and
// 8 Cr positions in one vector), filtered in 16-bit lanes with per-lane masks. Horizontal edges
// load rows directly; vertical edges transpose the columns across the edge into such rows.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/deblock_kernels.h"

namespace lumo {
namespace {

// Eight rows of 16 lanes: p3 p2 p1 p0 q0 q1 q2 q3 (index 0..7).
struct Edge {
  uint8x16_t s[8];
};

inline int16x8_t Lo(uint8x16_t v) { return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v))); }
inline int16x8_t Hi(uint8x16_t v) { return vreinterpretq_s16_u16(vmovl_high_u8(v)); }
inline uint8x16_t Narrow(int16x8_t lo, int16x8_t hi) {
  return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi));
}

// d < limit per lane, for any integer limit (none pass below 1, all pass above 255).
inline uint8x16_t LessThan(uint8x16_t d, int32_t limit) {
  if (limit <= 0) return vdupq_n_u8(0);
  if (limit > 255) return vdupq_n_u8(0xFF);
  return vcltq_u8(d, vdupq_n_u8(static_cast<uint8_t>(limit)));
}

// |p0 - q0| < alpha, |p1 - p0| < beta and |q1 - q0| < beta.
inline uint8x16_t FilterMask(const Edge& e, int32_t alpha, int32_t beta) {
  uint8x16_t m = LessThan(vabdq_u8(e.s[3], e.s[4]), alpha);
  m = vandq_u8(m, LessThan(vabdq_u8(e.s[2], e.s[3]), beta));
  return vandq_u8(m, LessThan(vabdq_u8(e.s[5], e.s[4]), beta));
}

inline int16x8_t Clamp(int16x8_t v, int16x8_t lo, int16x8_t hi) {
  return vminq_s16(vmaxq_s16(v, lo), hi);
}

// Normal luma filter; tc0 per lane (negative lanes are skipped).
void LumaLt4(Edge& e, int32_t alpha, int32_t beta, int8x16_t tc0) {
  const uint8x16_t mask = vandq_u8(FilterMask(e, alpha, beta), vcgezq_s8(tc0));
  const uint8x16_t ap = LessThan(vabdq_u8(e.s[1], e.s[3]), beta);
  const uint8x16_t aq = LessThan(vabdq_u8(e.s[6], e.s[4]), beta);
  uint8x16_t out_p1 = e.s[2], out_p0 = e.s[3], out_q0 = e.s[4], out_q1 = e.s[5];
  for (int half = 0; half < 2; ++half) {
    auto W = [&](uint8x16_t v) { return half == 0 ? Lo(v) : Hi(v); };
    const int16x8_t p2 = W(e.s[1]), p1 = W(e.s[2]), p0 = W(e.s[3]);
    const int16x8_t q0 = W(e.s[4]), q1 = W(e.s[5]), q2 = W(e.s[6]);
    const int16x8_t t0 = half == 0 ? vmovl_s8(vget_low_s8(tc0)) : vmovl_high_s8(tc0);
    const int16x8_t apw =
        vreinterpretq_s16_u16(vmovl_u8(half == 0 ? vget_low_u8(ap) : vget_high_u8(ap)));
    const int16x8_t aqw =
        vreinterpretq_s16_u16(vmovl_u8(half == 0 ? vget_low_u8(aq) : vget_high_u8(aq)));
    // tc = tc0 + (ap ? 1 : 0) + (aq ? 1 : 0); the masks are 0 or 255 before the shift.
    const int16x8_t tc = vaddq_s16(t0, vaddq_s16(vshrq_n_s16(apw, 7), vshrq_n_s16(aqw, 7)));
    const int16x8_t avg = vrhaddq_s16(p0, q0);
    const int16x8_t np1 =
        vaddq_s16(p1, Clamp(vshrq_n_s16(vsubq_s16(vaddq_s16(p2, avg), vshlq_n_s16(p1, 1)), 1),
                            vnegq_s16(t0), t0));
    const int16x8_t nq1 =
        vaddq_s16(q1, Clamp(vshrq_n_s16(vsubq_s16(vaddq_s16(q2, avg), vshlq_n_s16(q1, 1)), 1),
                            vnegq_s16(t0), t0));
    const int16x8_t raw = vshrq_n_s16(
        vaddq_s16(vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1)), vdupq_n_s16(4)),
        3);
    const int16x8_t delta = Clamp(raw, vnegq_s16(tc), tc);
    const uint8x8_t p1b = vqmovun_s16(np1), q1b = vqmovun_s16(nq1);
    const uint8x8_t p0b = vqmovun_s16(vaddq_s16(p0, delta)),
                    q0b = vqmovun_s16(vsubq_s16(q0, delta));
    if (half == 0) {
      out_p1 = vcombine_u8(p1b, vget_high_u8(out_p1));
      out_q1 = vcombine_u8(q1b, vget_high_u8(out_q1));
      out_p0 = vcombine_u8(p0b, vget_high_u8(out_p0));
      out_q0 = vcombine_u8(q0b, vget_high_u8(out_q0));
    } else {
      out_p1 = vcombine_u8(vget_low_u8(out_p1), p1b);
      out_q1 = vcombine_u8(vget_low_u8(out_q1), q1b);
      out_p0 = vcombine_u8(vget_low_u8(out_p0), p0b);
      out_q0 = vcombine_u8(vget_low_u8(out_q0), q0b);
    }
  }
  e.s[2] = vbslq_u8(vandq_u8(mask, ap), out_p1, e.s[2]);
  e.s[5] = vbslq_u8(vandq_u8(mask, aq), out_q1, e.s[5]);
  e.s[3] = vbslq_u8(mask, out_p0, e.s[3]);
  e.s[4] = vbslq_u8(mask, out_q0, e.s[4]);
}

// Strong luma filter.
void LumaEq4(Edge& e, int32_t alpha, int32_t beta) {
  const uint8x16_t mask = FilterMask(e, alpha, beta);
  const uint8x16_t small_gap = LessThan(vabdq_u8(e.s[3], e.s[4]), (alpha >> 2) + 2);
  const uint8x16_t strong_p = vandq_u8(small_gap, LessThan(vabdq_u8(e.s[1], e.s[3]), beta));
  const uint8x16_t strong_q = vandq_u8(small_gap, LessThan(vabdq_u8(e.s[6], e.s[4]), beta));
  uint8x16_t r[6];  // p2' p1' p0' (strong), p0' (weak), then the q side in the same order
  int16x8_t lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    lo[i] = Lo(e.s[i]);
    hi[i] = Hi(e.s[i]);
  }
  auto side = [](const int16x8_t* v, int16x8_t* out3, int16x8_t* weak, bool q_side) {
    // With P = (p3 p2 p1 p0) and Q = (q0 q1 ...) seen from the filtered side.
    const int16x8_t x3 = q_side ? v[7] : v[0], x2 = q_side ? v[6] : v[1];
    const int16x8_t x1 = q_side ? v[5] : v[2], x0 = q_side ? v[4] : v[3];
    const int16x8_t y0 = q_side ? v[3] : v[4], y1 = q_side ? v[2] : v[5];
    const int16x8_t two = vdupq_n_s16(2), four = vdupq_n_s16(4);
    out3[2] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(x2, vshlq_n_s16(x1, 1)),
                                              vaddq_s16(vshlq_n_s16(x0, 1), vshlq_n_s16(y0, 1))),
                                    vaddq_s16(y1, four)),
                          3);
    out3[1] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(x2, x1), vaddq_s16(x0, y0)), two), 2);
    out3[0] = vshrq_n_s16(
        vaddq_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(x3, 1), vmulq_n_s16(x2, 3)), vaddq_s16(x1, x0)),
                  vaddq_s16(y0, four)),
        3);
    *weak = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(x1, 1), x0), vaddq_s16(y1, two)), 2);
  };
  int16x8_t pl[3], ph[3], ql[3], qh[3], pwl, pwh, qwl, qwh;
  side(lo, pl, &pwl, false);
  side(hi, ph, &pwh, false);
  side(lo, ql, &qwl, true);
  side(hi, qh, &qwh, true);
  for (int i = 0; i < 3; ++i) {
    r[i] = Narrow(pl[i], ph[i]);
    r[3 + i] = Narrow(ql[i], qh[i]);
  }
  const uint8x16_t pweak = Narrow(pwl, pwh), qweak = Narrow(qwl, qwh);
  const uint8x16_t mp = vandq_u8(mask, strong_p), mq = vandq_u8(mask, strong_q);
  const uint8x16_t wp = vbicq_u8(mask, strong_p), wq = vbicq_u8(mask, strong_q);
  e.s[1] = vbslq_u8(mp, r[0], e.s[1]);
  e.s[2] = vbslq_u8(mp, r[1], e.s[2]);
  e.s[3] = vbslq_u8(mp, r[2], vbslq_u8(wp, pweak, e.s[3]));
  e.s[6] = vbslq_u8(mq, r[3], e.s[6]);
  e.s[5] = vbslq_u8(mq, r[4], e.s[5]);
  e.s[4] = vbslq_u8(mq, r[5], vbslq_u8(wq, qweak, e.s[4]));
}

void ChromaLt4(Edge& e, int32_t alpha, int32_t beta, int8x16_t tc) {
  const uint8x16_t mask = vandq_u8(FilterMask(e, alpha, beta), vcgtzq_s8(tc));
  uint8x8_t p0n[2], q0n[2];
  for (int half = 0; half < 2; ++half) {
    auto W = [&](uint8x16_t v) { return half == 0 ? Lo(v) : Hi(v); };
    const int16x8_t p1 = W(e.s[2]), p0 = W(e.s[3]), q0 = W(e.s[4]), q1 = W(e.s[5]);
    const int16x8_t t = half == 0 ? vmovl_s8(vget_low_s8(tc)) : vmovl_high_s8(tc);
    const int16x8_t raw = vshrq_n_s16(
        vaddq_s16(vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1)), vdupq_n_s16(4)),
        3);
    const int16x8_t delta = Clamp(raw, vnegq_s16(t), t);
    p0n[half] = vqmovun_s16(vaddq_s16(p0, delta));
    q0n[half] = vqmovun_s16(vsubq_s16(q0, delta));
  }
  e.s[3] = vbslq_u8(mask, vcombine_u8(p0n[0], p0n[1]), e.s[3]);
  e.s[4] = vbslq_u8(mask, vcombine_u8(q0n[0], q0n[1]), e.s[4]);
}

void ChromaEq4(Edge& e, int32_t alpha, int32_t beta) {
  const uint8x16_t mask = FilterMask(e, alpha, beta);
  uint8x8_t p0n[2], q0n[2];
  for (int half = 0; half < 2; ++half) {
    auto W = [&](uint8x16_t v) { return half == 0 ? Lo(v) : Hi(v); };
    const int16x8_t p1 = W(e.s[2]), p0 = W(e.s[3]), q0 = W(e.s[4]), q1 = W(e.s[5]);
    const int16x8_t two = vdupq_n_s16(2);
    p0n[half] = vqmovun_s16(
        vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p1, 1), p0), vaddq_s16(q1, two)), 2));
    q0n[half] = vqmovun_s16(
        vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q1, 1), q0), vaddq_s16(p1, two)), 2));
  }
  e.s[3] = vbslq_u8(mask, vcombine_u8(p0n[0], p0n[1]), e.s[3]);
  e.s[4] = vbslq_u8(mask, vcombine_u8(q0n[0], q0n[1]), e.s[4]);
}

inline bool Any(uint8x16_t mask) { return vmaxvq_u8(mask) != 0; }

// Transposes eight vectors of 16 bytes as two 8x8 byte blocks (lanes 0-7 and lanes 8-15 apart):
// eight rows of 8 samples (row k in the low half, row k + 8 in the high half) become the eight
// columns, and back.
inline void Transpose8x8Pair(uint8x16_t v[8]) {
  const uint8x16x2_t t0 = vtrnq_u8(v[0], v[1]), t1 = vtrnq_u8(v[2], v[3]);
  const uint8x16x2_t t2 = vtrnq_u8(v[4], v[5]), t3 = vtrnq_u8(v[6], v[7]);
  auto u16 = [](uint8x16_t a) { return vreinterpretq_u16_u8(a); };
  const uint16x8x2_t u0 = vtrnq_u16(u16(t0.val[0]), u16(t1.val[0]));  // columns 0 and 4, 2 and 6
  const uint16x8x2_t u1 = vtrnq_u16(u16(t0.val[1]), u16(t1.val[1]));  // columns 1 and 5, 3 and 7
  const uint16x8x2_t u2 = vtrnq_u16(u16(t2.val[0]), u16(t3.val[0]));
  const uint16x8x2_t u3 = vtrnq_u16(u16(t2.val[1]), u16(t3.val[1]));
  auto u32 = [](uint16x8_t a) { return vreinterpretq_u32_u16(a); };
  const uint32x4x2_t w0 = vtrnq_u32(u32(u0.val[0]), u32(u2.val[0]));
  const uint32x4x2_t w1 = vtrnq_u32(u32(u1.val[0]), u32(u3.val[0]));
  const uint32x4x2_t w2 = vtrnq_u32(u32(u0.val[1]), u32(u2.val[1]));
  const uint32x4x2_t w3 = vtrnq_u32(u32(u1.val[1]), u32(u3.val[1]));
  v[0] = vreinterpretq_u8_u32(w0.val[0]);
  v[4] = vreinterpretq_u8_u32(w0.val[1]);
  v[1] = vreinterpretq_u8_u32(w1.val[0]);
  v[5] = vreinterpretq_u8_u32(w1.val[1]);
  v[2] = vreinterpretq_u8_u32(w2.val[0]);
  v[6] = vreinterpretq_u8_u32(w2.val[1]);
  v[3] = vreinterpretq_u8_u32(w3.val[0]);
  v[7] = vreinterpretq_u8_u32(w3.val[1]);
}

// Luma across a horizontal edge: the rows p3..q3 as they lie in memory.
inline void LoadLumaRows(Edge& e, const uint8_t* pix, int32_t stride) {
  for (int i = 0; i < 8; ++i) e.s[i] = vld1q_u8(pix + (i - 4) * stride);
}
inline void StoreLumaRows(const Edge& e, uint8_t* pix, int32_t stride) {
  for (int i = 1; i < 7; ++i) vst1q_u8(pix + (i - 4) * stride, e.s[i]);
}
// Luma across a vertical edge: 16 rows of p3..q3, transposed in registers. The store writes p3
// and q3 back unchanged with the rest (the filter has read them too).
inline void LoadLumaColumns(Edge& e, const uint8_t* pix, int32_t stride) {
  const uint8_t* row = pix - 4;
  for (int k = 0; k < 8; ++k)
    e.s[k] = vcombine_u8(vld1_u8(row + k * stride), vld1_u8(row + (k + 8) * stride));
  Transpose8x8Pair(e.s);
}
inline void StoreLumaColumns(Edge& e, uint8_t* pix, int32_t stride) {
  Transpose8x8Pair(e.s);
  uint8_t* row = pix - 4;
  for (int k = 0; k < 8; ++k) {
    vst1_u8(row + k * stride, vget_low_u8(e.s[k]));
    vst1_u8(row + (k + 8) * stride, vget_high_u8(e.s[k]));
  }
}

// Chroma: 8 Cb positions in lanes 0-7 and 8 Cr positions in lanes 8-15; only p1..q1 matter.
inline void LoadChromaRows(Edge& e, const uint8_t* cb, const uint8_t* cr, int32_t stride) {
  for (int i = 2; i < 6; ++i)
    e.s[i] = vcombine_u8(vld1_u8(cb + (i - 4) * stride), vld1_u8(cr + (i - 4) * stride));
}
inline void StoreChromaRows(const Edge& e, uint8_t* cb, uint8_t* cr, int32_t stride) {
  for (int i = 3; i < 5; ++i) {
    vst1_u8(cb + (i - 4) * stride, vget_low_u8(e.s[i]));
    vst1_u8(cr + (i - 4) * stride, vget_high_u8(e.s[i]));
  }
}
// Across a vertical edge: the four samples p1 p0 q0 q1 of 8 Cb and 8 Cr rows, gathered in one
// block of 16 rows and de-interleaved into p1..q1 by a four-way structure load.
inline void LoadChromaColumns(Edge& e, uint8_t rows[64], const uint8_t* cb, const uint8_t* cr,
                              int32_t stride) {
  for (int k = 0; k < 8; ++k) {
    std::memcpy(rows + 4 * k, cb + k * stride - 2, 4);
    std::memcpy(rows + 32 + 4 * k, cr + k * stride - 2, 4);
  }
  const uint8x16x4_t v = vld4q_u8(rows);
  for (int i = 0; i < 4; ++i) e.s[2 + i] = v.val[i];
}
inline void StoreChromaColumns(const Edge& e, uint8_t rows[64], uint8_t* cb, uint8_t* cr,
                               int32_t stride) {
  vst4q_u8(rows, (uint8x16x4_t{{e.s[2], e.s[3], e.s[4], e.s[5]}}));
  for (int k = 0; k < 8; ++k) {
    std::memcpy(cb + k * stride - 2, rows + 4 * k, 4);
    std::memcpy(cr + k * stride - 2, rows + 32 + 4 * k, 4);
  }
}

inline int8x16_t Spread4(const int8_t* tc) {  // tc[k] for lanes 4k..4k+3
  const int8_t v[16] = {tc[0], tc[0], tc[0], tc[0], tc[1], tc[1], tc[1], tc[1],
                        tc[2], tc[2], tc[2], tc[2], tc[3], tc[3], tc[3], tc[3]};
  return vld1q_s8(v);
}
inline int8x16_t Spread2Twice(const int8_t* tc) {  // tc[k] for lanes 2k, 2k+1 of each plane
  const int8_t v[16] = {tc[0], tc[0], tc[1], tc[1], tc[2], tc[2], tc[3], tc[3],
                        tc[0], tc[0], tc[1], tc[1], tc[2], tc[2], tc[3], tc[3]};
  return vld1q_s8(v);
}

}  // namespace

// Every filter returns before its arithmetic and its stores when no position of the edge passes
// the thresholds (on detailed content most edges).
void DeblockLumaLt4HorNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0) {
  Edge e;
  LoadLumaRows(e, pix, stride);
  const int8x16_t tc = Spread4(tc0);
  if (!Any(vandq_u8(FilterMask(e, alpha, beta), vcgezq_s8(tc)))) return;
  LumaLt4(e, alpha, beta, tc);
  StoreLumaRows(e, pix, stride);
}
void DeblockLumaEq4HorNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  Edge e;
  LoadLumaRows(e, pix, stride);
  if (!Any(FilterMask(e, alpha, beta))) return;
  LumaEq4(e, alpha, beta);
  StoreLumaRows(e, pix, stride);
}
void DeblockLumaLt4VerNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0) {
  Edge e;
  LoadLumaColumns(e, pix, stride);
  const int8x16_t tc = Spread4(tc0);
  if (!Any(vandq_u8(FilterMask(e, alpha, beta), vcgezq_s8(tc)))) return;
  LumaLt4(e, alpha, beta, tc);
  StoreLumaColumns(e, pix, stride);
}
void DeblockLumaEq4VerNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta) {
  Edge e;
  LoadLumaColumns(e, pix, stride);
  if (!Any(FilterMask(e, alpha, beta))) return;
  LumaEq4(e, alpha, beta);
  StoreLumaColumns(e, pix, stride);
}
void DeblockChromaLt4HorNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc) {
  Edge e;
  LoadChromaRows(e, cb, cr, stride);
  const int8x16_t t = Spread2Twice(tc);
  if (!Any(vandq_u8(FilterMask(e, alpha, beta), vcgtzq_s8(t)))) return;
  ChromaLt4(e, alpha, beta, t);
  StoreChromaRows(e, cb, cr, stride);
}
void DeblockChromaEq4HorNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha,
                             int32_t beta) {
  Edge e;
  LoadChromaRows(e, cb, cr, stride);
  if (!Any(FilterMask(e, alpha, beta))) return;
  ChromaEq4(e, alpha, beta);
  StoreChromaRows(e, cb, cr, stride);
}
void DeblockChromaLt4VerNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc) {
  Edge e;
  uint8_t rows[64];
  LoadChromaColumns(e, rows, cb, cr, stride);
  const int8x16_t t = Spread2Twice(tc);
  if (!Any(vandq_u8(FilterMask(e, alpha, beta), vcgtzq_s8(t)))) return;
  ChromaLt4(e, alpha, beta, t);
  StoreChromaColumns(e, rows, cb, cr, stride);
}
void DeblockChromaEq4VerNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha,
                             int32_t beta) {
  Edge e;
  uint8_t rows[64];
  LoadChromaColumns(e, rows, cb, cr, stride);
  if (!Any(FilterMask(e, alpha, beta))) return;
  ChromaEq4(e, alpha, beta);
  StoreChromaColumns(e, rows, cb, cr, stride);
}

void NonZeroCountsToFlagsNeon(int8_t* counts24) {
  const int8x16_t a = vld1q_s8(counts24);
  const int8x8_t b = vld1_s8(counts24 + 16);
  vst1q_s8(counts24, vreinterpretq_s8_u8(vandq_u8(vtstq_s8(a, a), vdupq_n_u8(1))));
  vst1_s8(counts24 + 16, vreinterpret_s8_u8(vand_u8(vtst_s8(b, b), vdup_n_u8(1))));
}

}  // namespace lumo
