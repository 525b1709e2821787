// Four-lane forms of the core's kernels: bins 0..127 four at a time with reciprocal and power
// estimates refined as the vector units do them, bin 128 exactly. With NEON the lanes are
// vector registers; elsewhere the same arithmetic runs lane by lane, so both builds give the
// same results.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "media_core/audio_processing/aec_kernels.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace tesmar_apm {
namespace aec {
namespace {

// Copying the bytes reinterprets the value without breaking the aliasing rules, as a pointer cast
// would.
float Bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}
uint32_t Word(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

// 1/x: an estimate from the exponent bits, then two Newton steps.
float Reciprocal(float x) {
#if defined(__ARM_NEON)
  float32x2_t v = vdup_n_f32(x);
  float32x2_t r = vrecpe_f32(v);
  // vrecps_f32 returns 2 - v * r, so the product is one Newton step.
  r = vmul_f32(vrecps_f32(v, r), r);
  r = vmul_f32(vrecps_f32(v, r), r);
  return vget_lane_f32(r, 0);
#else
  float r = Bits(0x7EF311C3u - Word(x));
  // Each step squares the relative error: if x * r = 1 - d, the new product is (1 - d)(1 + d) = 1
  // - d^2. An error of 0.1 thus becomes 0.01, then 0.0001.
  r = r * (2.0f - x * r);
  r = r * (2.0f - x * r);
  r = r * (2.0f - x * r);
  return r;
#endif
}

// 1/sqrt(x) estimate with two refinement steps; an infinite estimate (x = 0) gives 0.
float ReciprocalSqrt(float x) {
  // ScaleErrorSignalVec multiplies the result by x to get a square root, so 0 here makes a silent
  // bin's magnitude 0 rather than NaN.
  if (x == 0.0f) return 0.0f;
#if defined(__ARM_NEON)
  float32x2_t v = vdup_n_f32(x);
  float32x2_t r = vrsqrte_f32(v);
  r = vmul_f32(vrsqrts_f32(vmul_f32(v, r), r), r);
  r = vmul_f32(vrsqrts_f32(vmul_f32(v, r), r), r);
  return vget_lane_f32(r, 0);
#else
  // The shift halves the exponent and the subtraction negates it, which gives a first guess at
  // x^-0.5 for the steps below to refine.
  float r = Bits(0x5F3759DFu - (Word(x) >> 1));
  r = r * (1.5f - 0.5f * x * r * r);
  r = r * (1.5f - 0.5f * x * r * r);
  r = r * (1.5f - 0.5f * x * r * r);
  return r;
#endif
}

// log2 by the exponent bits and a fifth-order polynomial of the mantissa.
float Log2Estimate(float g) {
  // Expects g > 0, since the sign bit is masked away. For g = 0.5 the biased exponent is 126, so n
  // = 256 + 126 - 383 = -1.
  const uint32_t w = Word(g);
  // The exponent bits moved to the top of the mantissa of 2^8 read 256 + biased exponent.
  const float n = Bits(0x43800000u | ((w & 0x7F800000u) >> 8)) - 383.0f;
  // Puts the mantissa in [1, 2). The factor (y - 1) below makes exact powers of two come out
  // exactly: g = 0.5 has y = 1 and returns -1.
  const float y = Bits((w & 0x007FFFFFu) | 0x3F800000u);
  const float p = ((((-3.4436006e-2f * y + 3.1821337e-1f) * y - 1.2315303f) * y + 2.5988452f) * y -
                   3.3241990f) *
                      y +
                  3.1157899f;
  return n + (y - 1.0f) * p;
}

float Exp2Estimate(float x) {
  // The lower clamp keeps n + 127 from going negative. Below -126.5, n is -127, the exponent field
  // is 0 and the result is 0.
  if (x < -126.99999f) x = -126.99999f;
  if (x > 129.0f) x = 129.0f;
  // n is the nearest integer, so 2^t = e^(t ln 2) needs |t| <= 0.5 only, where its Taylor series
  // to the sixth power is within 2e-7. (A quadratic in t is 0.2 % off, which the overdrive's
  // exponent multiplies; the powers would not match the plain kernel's.)
  const int n = static_cast<int>(std::floor(x + 0.5f));
  const float u = (x - n) * 0.69314718f;
  const float frac =
      1.0f +
      u * (1.0f + u * (0.5f + u * (1.0f / 6 + u * (1.0f / 24 + u * (1.0f / 120 + u / 720)))));
  // Writing n + 127 into the exponent field builds 2^n. For x = 1.3, n = 1 and the remainder 0.3
  // gives a fraction of about 1.231, so the result is about 2.462.
  return frac * Bits(static_cast<uint32_t>(n + 127) << 23);
}

void WindowDataVec(float* out, const float* in) {
  const float* w = SqrtHanning();
  for (int i = 0; i < kBlock; i += 4) {
    for (int l = 0; l < 4; ++l) {
      out[i + l] = in[i + l] * w[i + l];
      // The falling half reads the same table backwards, from w[128] down to w[1], so the table
      // needs its 129th entry.
      out[kBlock + i + l] = in[kBlock + i + l] * w[kBlock - i - l];
    }
  }
}

int PartitionDelayVec(int num_partitions, const PartitionPlanes& w) {
  float best = 0.0f;
  int index = 0;
  for (int p = 0; p < num_partitions; ++p) {
    const int o = p * kBins;
    // Four running sums are joined only after the loop. The additions happen in another order than
    // in the plain kernel, so the last bits of the energy may differ.
    float lanes[4] = {0, 0, 0, 0};
    for (int k = 0; k < kBlock; k += 4)
      for (int l = 0; l < 4; ++l)
        lanes[l] += w[0][o + k + l] * w[0][o + k + l] + w[1][o + k + l] * w[1][o + k + l];
    float energy = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    // 129 bins are 32 groups of four and one left over, so bin 128 is added on its own.
    energy += w[0][o + kBlock] * w[0][o + kBlock] + w[1][o + kBlock] * w[1][o + kBlock];
    if (energy > best) {
      best = energy;
      index = p;
    }
  }
  return index;
}

void StoreAsComplexVec(const float* a, Spectrum& out) {
  for (int i = 0; i < kBlock; ++i) {
    out[0][i] = a[2 * i];
    out[1][i] = a[2 * i + 1];
  }
  // These four writes must come after the loop, which put a[1], the real part of bin 128, into bin
  // 0's imaginary part.
  out[0][0] = a[0];
  out[1][0] = 0.0f;
  out[0][kBlock] = a[1];
  out[1][kBlock] = 0.0f;
}

void UpdateCoherenceSpectraVec(int mult, bool extended, const Spectrum& e, const Spectrum& d,
                               const Spectrum& x, CoherenceState* s, int* diverge_state,
                               int* extreme_divergence) {
  float g0, g1;
  // The weights come from the same function as in the plain kernel, so switching tables does not
  // change the smoothing. The state in s and the old *diverge_state are both inputs, and must be
  // initialised before the first block.
  CoherenceSmoothing(mult, extended, &g0, &g1);
  float sd_sum = 0.0f, se_sum = 0.0f;
  for (int i = 0; i < kBins; ++i) {
    const float dre = d[0][i], dim = d[1][i], ere = e[0][i], eim = e[1][i];
    const float xre = x[0][i], xim = x[1][i];
    s->sd[i] = g0 * s->sd[i] + g1 * (dre * dre + dim * dim);
    s->se[i] = g0 * s->se[i] + g1 * (ere * ere + eim * eim);
    const float xp = xre * xre + xim * xim;
    // The floor of 15 applies to the new power before smoothing. A quiet far end therefore cannot
    // shrink the denominator of cohxd towards zero and make noise look coherent.
    s->sx[i] = g0 * s->sx[i] + g1 * (xp > 15.0f ? xp : 15.0f);
    s->sde[i][0] = g0 * s->sde[i][0] + g1 * (dre * ere + dim * eim);
    s->sde[i][1] = g0 * s->sde[i][1] + g1 * (dre * eim - dim * ere);
    s->sxd[i][0] = g0 * s->sxd[i][0] + g1 * (dre * xre + dim * xim);
    s->sxd[i][1] = g0 * s->sxd[i][1] + g1 * (dre * xim - dim * xre);
    sd_sum += s->sd[i];
    se_sum += s->se[i];
  }
  *diverge_state = ((*diverge_state ? 1.05f : 1.0f) * se_sum > sd_sum) ? 1 : 0;
  *extreme_divergence = se_sum > 19.95f * sd_sum ? 1 : 0;
}

void ComputeCoherenceVec(const CoherenceState* s, float* cohde, float* cohxd) {
  for (int i = 0; i < kBins; ++i) {
    const float de = s->sde[i][0] * s->sde[i][0] + s->sde[i][1] * s->sde[i][1];
    const float xd = s->sxd[i][0] * s->sxd[i][0] + s->sxd[i][1] * s->sxd[i][1];
    if (i < kBlock) {
      // The 1e-10 keeps the argument above zero when a power is 0, as the bit-level estimate has
      // no useful answer there.
      cohde[i] = de * Reciprocal(s->sd[i] * s->se[i] + 1e-10f);
      cohxd[i] = xd * Reciprocal(s->sx[i] * s->sd[i] + 1e-10f);
    } else {
      cohde[i] = de / (s->sd[i] * s->se[i] + 1e-10f);
      cohxd[i] = xd / (s->sx[i] * s->sd[i] + 1e-10f);
    }
  }
}

void SuppressVec(const float* gain, Spectrum& e) {
  for (int i = 0; i < kBins; ++i) {
    e[0][i] *= gain[i];
    e[1][i] *= gain[i];
  }
}

void OverdriveVec(float overdrive_scaling, float fb_gain, float* gain) {
  const float* w = WeightCurve();
  const float* curve = OverdriveCurve();
  for (int i = 0; i < kBlock; ++i) {
    if (gain[i] > fb_gain) gain[i] = w[i] * fb_gain + (1 - w[i]) * gain[i];
    // The power is computed as 2^(exponent * log2(gain)): gain 0.5 with exponent 2 gives 2^-2 =
    // 0.25. Zero needs its own branch, because Log2Estimate(0) returns -127 and not minus
    // infinity.
    gain[i] =
        gain[i] > 0.0f ? Exp2Estimate(overdrive_scaling * curve[i] * Log2Estimate(gain[i])) : 0.0f;
  }
  float& g = gain[kBlock];
  // 0.4, 0.6 and 2.0 are the values of WeightCurve, its complement and OverdriveCurve at bin 128;
  // a change to those tables must be repeated here.
  if (g > fb_gain) g = 0.4f * fb_gain + 0.6f * g;
  g = std::pow(g, overdrive_scaling * 2.0f);
}

void FilterAdaptationVec(int num_partitions, int x_pos, const PartitionPlanes& x, const Spectrum& e,
                         PartitionPlanes& w) {
  float fft[kFftLength];
  const RealFft* core_fft = CoreFft();
  for (int i = 0; i < num_partitions; ++i) {
    int pos = i + x_pos;
    if (pos >= num_partitions) pos -= num_partitions;
    const int xo = pos * kBins;
    const int wo = i * kBins;
    for (int k = 0; k < kBlock; k += 4) {
      for (int l = 0; l < 4; ++l) {
        const int j = k + l;
        // The product is the conjugate of the far spectrum times the error, which correlates the
        // two; without the conjugate it would be a convolution.
        fft[2 * j] = x[0][xo + j] * e[0][j] + x[1][xo + j] * e[1][j];
        fft[2 * j + 1] = x[0][xo + j] * e[1][j] - x[1][xo + j] * e[0][j];
      }
    }
    fft[1] = x[0][xo + kBlock] * e[0][kBlock] + x[1][xo + kBlock] * e[1][kBlock];
    RealFft_Inverse(core_fft, fft, kFftLength);
    std::memset(fft + kBlock, 0, sizeof(float) * kBlock);
    // The factor is 2 / 256, which undoes the gain of the unscaled transform pair. It is tied to
    // kFftLength and must change with it.
    for (int k = 0; k < kBlock; ++k) fft[k] *= 0.0078125f;
    RealFft_Forward(core_fft, fft, kFftLength);
    w[0][wo] += fft[0];
    w[0][wo + kBlock] += fft[1];
    // Starts at 1 because slots 0 and 1 hold the real parts of bins 0 and 128. Their imaginary
    // weights are never written here.
    for (int k = 1; k < kBlock; ++k) {
      w[0][wo + k] += fft[2 * k];
      w[1][wo + k] += fft[2 * k + 1];
    }
  }
}

void ScaleErrorSignalVec(float mu, float threshold, const float* x_pow, Spectrum& e) {
  for (int i = 0; i < kBins; ++i) {
    float re, im, magnitude;
    if (i < kBlock) {
      const float inv = Reciprocal(x_pow[i] + 1e-10f);
      re = e[0][i] * inv;
      im = e[1][i] * inv;
      const float p = re * re + im * im;
      // p / sqrt(p) is sqrt(p), so the magnitude needs no square root call.
      magnitude = p * ReciprocalSqrt(p);
      if (magnitude > threshold) {
        // With threshold 2 and magnitude 4 the scale is 0.5: the length is cut to the threshold
        // and the phase is kept.
        const float scale = threshold * Reciprocal(magnitude + 1e-10f);
        re *= scale;
        im *= scale;
      }
    } else {
      re = e[0][i] / (x_pow[i] + 1e-10f);
      im = e[1][i] / (x_pow[i] + 1e-10f);
      magnitude = std::sqrt(re * re + im * im);
      if (magnitude > threshold) {
        const float scale = threshold / (magnitude + 1e-10f);
        re *= scale;
        im *= scale;
      }
    }
    e[0][i] = re * mu;
    e[1][i] = im * mu;
  }
}

void FilterFarVec(int num_partitions, int x_pos, const PartitionPlanes& x, const PartitionPlanes& w,
                  Spectrum& y) {
  for (int i = 0; i < num_partitions; ++i) {
    int pos = i + x_pos;
    if (pos >= num_partitions) pos -= num_partitions;
    const int xo = pos * kBins;
    const int wo = i * kBins;
    // No estimate is involved, so bin 128 shares the loop with the others. Like the plain form,
    // this accumulates into y.
    for (int k = 0; k < kBins; ++k) {
      y[0][k] += x[0][xo + k] * w[0][wo + k] - x[1][xo + k] * w[1][wo + k];
      y[1][k] += x[0][xo + k] * w[1][wo + k] + x[1][xo + k] * w[0][wo + k];
    }
  }
}

}  // namespace

// Replaces all ten entries at once, so whichever init ran last decides the forms in use. The order
// must follow the fields of AecKernels.
void aec_kernels_vector_init() {
  *AecKernels_Table() = {
      WindowDataVec,       PartitionDelayVec, StoreAsComplexVec, UpdateCoherenceSpectraVec,
      ComputeCoherenceVec, SuppressVec,       OverdriveVec,      FilterAdaptationVec,
      ScaleErrorSignalVec, FilterFarVec};
}

}  // namespace aec
}  // namespace tesmar_apm
