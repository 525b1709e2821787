// Four-lane forms of the real FFT's inner passes. Each lane does the plain pass's operations
// in the plain order on one butterfly (or one bin pair), so the results match the plain
// passes; sizes too short for a whole group of four fall back to the plain loops.
#include "media_core/audio_processing/four_lanes.h"
#include "media_core/audio_processing/real_fft_passes.h"
#include "media_core/audio_processing/spectral_fft.h"

namespace tesmar_apm {
namespace {

using lanes::Add;
using lanes::Dup;
using lanes::Load;
using lanes::LoadPairs;
using lanes::Mul;
using lanes::Pair;
using lanes::Reverse;
using lanes::StorePairs;
using lanes::Sub;
using lanes::V4;

// b <- a - w b, a <- a + w b, as the plain stage computes it.
inline void Butterfly(Pair* a, Pair* b, V4 wr, V4 wi) {
  const V4 tr = Sub(Mul(b->re, wr), Mul(b->im, wi));
  const V4 ti = Add(Mul(b->re, wi), Mul(b->im, wr));
  b->re = Sub(a->re, tr);
  b->im = Sub(a->im, ti);
  a->re = Add(a->re, tr);
  a->im = Add(a->im, ti);
}

// Four consecutive groups of four complex values (32 floats), value q of every group in c[q]
// with the groups in the lanes.
void LoadGroups(const float* p, Pair c[4]) {
#if defined(__ARM_NEON)
  // Each four-way split holds values 0 and 2 (or 1 and 3) of two groups in alternate lanes.
  const float32x4x4_t lo = vld4q_f32(p);
  const float32x4x4_t hi = vld4q_f32(p + 16);
  for (int part = 0; part < 2; ++part) {
    const float32x4x2_t re = vuzpq_f32(lo.val[2 * part], hi.val[2 * part]);
    const float32x4x2_t im = vuzpq_f32(lo.val[2 * part + 1], hi.val[2 * part + 1]);
    c[part] = {re.val[0], im.val[0]};
    c[part + 2] = {re.val[1], im.val[1]};
  }
#else
  for (int q = 0; q < 4; ++q) {
    for (int g = 0; g < 4; ++g) {
      c[q].re.v[g] = p[8 * g + 2 * q];
      c[q].im.v[g] = p[8 * g + 2 * q + 1];
    }
  }
#endif
}

void StoreGroups(float* p, const Pair c[4]) {
#if defined(__ARM_NEON)
  float32x4x4_t lo, hi;
  for (int part = 0; part < 2; ++part) {
    const float32x4x2_t re = vzipq_f32(c[part].re, c[part + 2].re);
    const float32x4x2_t im = vzipq_f32(c[part].im, c[part + 2].im);
    lo.val[2 * part] = re.val[0];
    hi.val[2 * part] = re.val[1];
    lo.val[2 * part + 1] = im.val[0];
    hi.val[2 * part + 1] = im.val[1];
  }
  vst4q_f32(p, lo);
  vst4q_f32(p + 16, hi);
#else
  for (int q = 0; q < 4; ++q) {
    for (int g = 0; g < 4; ++g) {
      p[8 * g + 2 * q] = c[q].re.v[g];
      p[8 * g + 2 * q + 1] = c[q].im.v[g];
    }
  }
#endif
}

void FirstStageVector(const RealFft* fft, float* data, int sign) {
  const int m = fft->n / 2;
  if (m < 16) {
    RealFftPasses_Plain().first_stage(fft, data, sign);
    return;
  }
  const float s = static_cast<float>(sign);
  // Stage tables: entry 1 is the length-2 twiddle, entries 2 and 3 the length-4 ones.
  const V4 w2r = Dup(fft->stage_cos[1]), w2i = Dup(s * fft->stage_sin[1]);
  const V4 w40r = Dup(fft->stage_cos[2]), w40i = Dup(s * fft->stage_sin[2]);
  const V4 w41r = Dup(fft->stage_cos[3]), w41i = Dup(s * fft->stage_sin[3]);
  for (int i = 0; i < 2 * m; i += 32) {
    Pair c[4];
    LoadGroups(data + i, c);
    Butterfly(&c[0], &c[1], w2r, w2i);
    Butterfly(&c[2], &c[3], w2r, w2i);
    Butterfly(&c[0], &c[2], w40r, w40i);
    Butterfly(&c[1], &c[3], w41r, w41i);
    StoreGroups(data + i, c);
  }
}

void MiddleStageVector(const RealFft* fft, float* data, int len, int sign) {
  const int m = fft->n / 2;
  const int half = len / 2;
  const V4 s = Dup(static_cast<float>(sign));
  for (int start = 0; start < m; start += len) {
    for (int k = 0; k < half; k += 4) {
      const V4 wr = Load(fft->stage_cos + half + k);
      const V4 wi = Mul(s, Load(fft->stage_sin + half + k));
      float* pa = data + 2 * (start + k);
      float* pb = pa + 2 * half;
      Pair a = LoadPairs(pa);
      Pair b = LoadPairs(pb);
      Butterfly(&a, &b, wr, wi);
      StorePairs(pa, a);
      StorePairs(pb, b);
    }
  }
}

// Bins m - k - 3 .. m - k, highest first, so lane j pairs with bin k + j.
inline Pair LoadMirrored(const float* a, int l) {
  const Pair p = LoadPairs(a + 2 * (l - 3));
  return {Reverse(p.re), Reverse(p.im)};
}
inline void StoreMirrored(float* a, int l, const Pair& v) {
  StorePairs(a + 2 * (l - 3), {Reverse(v.re), Reverse(v.im)});
}

void PostPassVector(const RealFft* fft, float* a) {
  const int m = fft->n / 2;
  const V4 half = Dup(0.5f), minus_half = Dup(-0.5f), minus = Dup(-1.0f);
  int k = 1;
  for (; k + 3 <= m / 2; k += 4) {
    const Pair zk = LoadPairs(a + 2 * k);
    const Pair zl = LoadMirrored(a, m - k);
    const V4 er = Mul(half, Add(zk.re, zl.re)), ei = Mul(half, Sub(zk.im, zl.im));
    const V4 or_ = Mul(half, Add(zk.im, zl.im)), oi = Mul(minus_half, Sub(zk.re, zl.re));
    const V4 wr = Load(fft->cos_table + k), wi = Mul(minus, Load(fft->sin_table + k));
    const V4 tr = Sub(Mul(or_, wr), Mul(oi, wi)), ti = Add(Mul(or_, wi), Mul(oi, wr));
    const V4 xki = Add(ei, ti);
    const V4 xli = Mul(minus, Sub(ei, ti));
    StorePairs(a + 2 * k, {Add(er, tr), Mul(minus, xki)});
    StoreMirrored(a, m - k, {Sub(er, tr), Mul(minus, xli)});
  }
  RealFft_PostPassRange(fft, a, k);
}

void PrePassVector(const RealFft* fft, float* a) {
  const int m = fft->n / 2;
  const V4 half = Dup(0.5f), minus = Dup(-1.0f);
  int k = 1;
  for (; k + 3 <= m / 2; k += 4) {
    const Pair xk = LoadPairs(a + 2 * k);
    const Pair xl = LoadMirrored(a, m - k);
    const V4 xki = Mul(minus, xk.im), xli = Mul(minus, xl.im);
    const V4 er = Add(xk.re, xl.re), ei = Sub(xki, xli);
    const V4 dr = Sub(xk.re, xl.re), di = Add(xki, xli);
    const V4 wr = Load(fft->cos_table + k), wi = Load(fft->sin_table + k);
    const V4 or_ = Sub(Mul(dr, wr), Mul(di, wi)), oi = Add(Mul(dr, wi), Mul(di, wr));
    StorePairs(a + 2 * k, {Mul(half, Sub(er, oi)), Mul(half, Add(ei, or_))});
    StoreMirrored(a, m - k, {Mul(half, Add(er, oi)), Mul(half, Sub(or_, ei))});
  }
  RealFft_PrePassRange(fft, a, k);
}

}  // namespace

RealFftPasses RealFftPasses_Vector() {
  return {FirstStageVector, MiddleStageVector, PostPassVector, PrePassVector};
}

bool RealFftPasses_VectorInUse() {
#if defined(__SSE2__)
  constexpr bool kX86Lanes = true;
#else
  constexpr bool kX86Lanes = false;
#endif
  return SpectralFft_VectorKernelsAllowed() && ((SpectralFft_CpuFeatures() & 4u) || kX86Lanes);
}

const RealFftPasses& RealFftPasses_InUse() {
  static const RealFftPasses passes =
      RealFftPasses_VectorInUse() ? RealFftPasses_Vector() : RealFftPasses_Plain();
  return passes;
}

}  // namespace tesmar_apm
