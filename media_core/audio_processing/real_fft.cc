#include "media_core/audio_processing/real_fft.h"

#include <cmath>
#include <utility>

#include "media_core/audio_processing/real_fft_passes.h"

namespace tesmar_apm {
namespace {

// One radix-2 stage over the n / 2 complex values held as (re, im) pairs in data.
// sign -1: forward (e^-j), +1: backward. Unscaled.
void Stage(const RealFft* fft, float* data, int len, int sign) {
  const int m = fft->n / 2;
  const float* cos_w = fft->stage_cos + len / 2;
  const float* sin_w = fft->stage_sin + len / 2;
  for (int start = 0; start < m; start += len) {
    for (int k = 0; k < len / 2; ++k) {
      const float wr = cos_w[k];
      const float wi = sign * sin_w[k];
      float* a = data + 2 * (start + k);
      float* b = data + 2 * (start + k + len / 2);
      const float tr = b[0] * wr - b[1] * wi;
      const float ti = b[0] * wi + b[1] * wr;
      b[0] = a[0] - tr;
      b[1] = a[1] - ti;
      a[0] += tr;
      a[1] += ti;
    }
  }
}

void FirstStagePlain(const RealFft* fft, float* data, int sign) {
  for (int len = 2; len <= 4 && len <= fft->n / 2; len *= 2) Stage(fft, data, len, sign);
}

void PostPassPlain(const RealFft* fft, float* a) { RealFft_PostPassRange(fft, a, 1); }
void PrePassPlain(const RealFft* fft, float* a) { RealFft_PrePassRange(fft, a, 1); }

void ComplexTransform(const RealFft* fft, const RealFftPasses& passes, float* data, int sign) {
  const int m = fft->n / 2;
  for (int i = 0; i < m; ++i) {
    const int j = fft->bit_reverse[i];
    if (j > i) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
  }
  passes.first_stage(fft, data, sign);
  for (int len = 8; len <= m; len *= 2) passes.middle_stage(fft, data, len, sign);
}

}  // namespace

RealFftPasses RealFftPasses_Plain() {
  return {FirstStagePlain, Stage, PostPassPlain, PrePassPlain};
}

int RealFft_Init(RealFft* fft, int n) {
  if (n > kMaxRealFft || n < 4 || (n & (n - 1)) != 0) return -1;
  fft->n = n;
  fft->scale = 1.0f / (n / 2);
  const int m = n / 2;
  int bits = 0;
  while ((1 << bits) < m) ++bits;
  fft->half_bits = bits;
  for (int i = 0; i < m; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    fft->bit_reverse[i] = static_cast<int16_t>(r);
    // The table is indexed over n so both the half-size passes and the split step share it.
    fft->cos_table[i] = static_cast<float>(std::cos(2.0 * M_PI * i / n));
    fft->sin_table[i] = static_cast<float>(std::sin(2.0 * M_PI * i / n));
  }
  for (int len = 2; len <= m; len *= 2) {
    for (int k = 0; k < len / 2; ++k) {
      fft->stage_cos[len / 2 + k] = fft->cos_table[k * (n / len)];
      fft->stage_sin[len / 2 + k] = fft->sin_table[k * (n / len)];
    }
  }
  return 0;
}

int RealFft_Forward(const RealFft* fft, float* a, int n) {
  return RealFft_ForwardWith(fft, RealFftPasses_InUse(), a, n);
}

int RealFft_Inverse(const RealFft* fft, float* a, int n) {
  return RealFft_InverseWith(fft, RealFftPasses_InUse(), a, n);
}

int RealFft_ForwardWith(const RealFft* fft, const RealFftPasses& passes, float* a, int n) {
  if (n != fft->n) return -1;
  // Even samples as real, odd as imaginary parts of one half-size complex transform.
  ComplexTransform(fft, passes, a, -1);
  const float z0r = a[0], z0i = a[1];
  passes.post_pass(fft, a);
  a[0] = z0r + z0i;
  a[1] = z0r - z0i;
  return 0;
}

int RealFft_InverseWith(const RealFft* fft, const RealFftPasses& passes, float* a, int n) {
  if (n != fft->n) return -1;
  const float x0 = a[0], xm = a[1];
  passes.pre_pass(fft, a);
  a[0] = 0.5f * (x0 + xm);
  a[1] = 0.5f * (x0 - xm);
  ComplexTransform(fft, passes, a, +1);
  return 0;
}

void RealFft_PostPassRange(const RealFft* fft, float* a, int first_k) {
  const int m = fft->n / 2;
  // Split: X[k] = E[k] + W^k O[k] with E, O recovered from Z[k] and conj(Z[m - k]).
  for (int k = first_k; k <= m / 2; ++k) {
    const int l = m - k;
    const float zkr = a[2 * k], zki = a[2 * k + 1];
    const float zlr = a[2 * l], zli = a[2 * l + 1];
    // E[k] = (Z[k] + conj Z[l]) / 2, O[k] = (Z[k] - conj Z[l]) / (2j).
    const float er = 0.5f * (zkr + zlr), ei = 0.5f * (zki - zli);
    const float or_ = 0.5f * (zki + zli), oi = -0.5f * (zkr - zlr);
    const float wr = fft->cos_table[k], wi = -fft->sin_table[k];  // e^(-j 2 pi k / n)
    const float tr = or_ * wr - oi * wi, ti = or_ * wi + oi * wr;
    // X[k] = E + W O; X[l] = conj(E) - conj(W O) mirrored: X[m - k] = conj(E[k] - W^k O[k]).
    const float xkr = er + tr, xki = ei + ti;
    const float xlr = er - tr, xli = -(ei - ti);
    // Packed imaginary parts carry +sin, the negated e^-j imaginary part.
    a[2 * k] = xkr;
    a[2 * k + 1] = -xki;
    a[2 * l] = xlr;
    a[2 * l + 1] = -xli;
  }
}

void RealFft_PrePassRange(const RealFft* fft, float* a, int first_k) {
  const int m = fft->n / 2;
  for (int k = first_k; k <= m / 2; ++k) {
    const int l = m - k;
    const float xkr = a[2 * k], xki = -a[2 * k + 1];
    const float xlr = a[2 * l], xli = -a[2 * l + 1];
    // E[k] = (X[k] + conj X[l]) / 2 ... here unnormalised: E = X[k] + conj X[m - k].
    const float er = xkr + xlr, ei = xki - xli;
    const float dr = xkr - xlr, di = xki + xli;                  // W^k O[k] * 2
    const float wr = fft->cos_table[k], wi = fft->sin_table[k];  // e^(+j 2 pi k / n)
    const float or_ = dr * wr - di * wi, oi = dr * wi + di * wr;
    // Z[k] = E + j O; Z[l] = conj(E) + j conj(O) (E[l] = conj E[k], O[l] = conj O[k]).
    a[2 * k] = 0.5f * (er - oi);
    a[2 * k + 1] = 0.5f * (ei + or_);
    a[2 * l] = 0.5f * (er + oi);
    a[2 * l + 1] = 0.5f * (or_ - ei);
  }
}

void RealFft_Unpack(float* re, float* im, const float* a, int n) {
  const int m = n / 2;
  re[0] = a[0];
  im[0] = 0.0f;
  re[m] = a[1];
  im[m] = 0.0f;
  for (int k = 1; k < m; ++k) {
    re[k] = a[2 * k];
    im[k] = -a[2 * k + 1];
    re[n - k] = re[k];
    im[n - k] = -im[k];
  }
}

}  // namespace tesmar_apm
