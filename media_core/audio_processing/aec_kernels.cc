/*
 * Runs the echo canceller's per-block steps as plain scalar loops: windowing, the partitioned
 * filter and its update, coherence and suppression. The kernels are reached through pointers in
 * one shared table, which are null until an init function fills them; the vector init overwrites
 * the same table. FilterFar and FilterAdaptation map filter partitions to slots of the far-end
 * ring in the same way, so each weight is applied to the block it was adapted on. The curves and
 * the transform are built once, on the first accessor call.
 */
#include "media_core/audio_processing/aec_kernels.h"

#include <cmath>
#include <cstring>

namespace tesmar_apm {
namespace aec {
namespace {

struct Tables {
  float sqrt_hanning[kBins];
  float overdrive[kBins];
  float weight[kBins];
  RealFft fft;
  Tables() {
    for (int i = 0; i < kBins; ++i) {
      sqrt_hanning[i] = static_cast<float>(std::sin(M_PI * i / 256.0));
      overdrive[i] = static_cast<float>(std::round((1.0 + std::sqrt(i / 128.0)) * 1e4) / 1e4);
      // Bin 0 is set apart because (i - 1) / 127 would be negative under the root. Bin 128 gives
      // 0.1 + 0.3 = 0.4.
      weight[i] = i == 0 ? 0.0f
                         : static_cast<float>(
                               std::round((0.1 + 0.3 * std::sqrt((i - 1) / 127.0)) * 1e4) / 1e4);
    }
    RealFft_Init(&fft, kFftLength);
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// The window rises over the first block and falls from w[128] = 1 to w[1] over the second. As
// w[i]^2 + w[128 - i]^2 = 1, windowing twice and overlapping by half restores the level.
void WindowData(float* out, const float* in) {
  const float* w = SqrtHanning();
  for (int i = 0; i < kBlock; ++i) {
    out[i] = in[i] * w[i];
    out[kBlock + i] = in[kBlock + i] * w[kBlock - i];
  }
}

int PartitionDelay(int num_partitions, const PartitionPlanes& w) {
  float best = 0.0f;
  int index = 0;
  for (int p = 0; p < num_partitions; ++p) {
    float energy = 0.0f;
    for (int k = 0; k < kBins; ++k) {
      const int j = p * kBins + k;
      energy += w[0][j] * w[0][j] + w[1][j] * w[1][j];
    }
    // The strict comparison keeps the lowest index on a tie, and an all-zero filter returns 0.
    if (energy > best) {
      best = energy;
      index = p;
    }
  }
  return index;
}

void StoreAsComplex(const float* a, Spectrum& out) {
  for (int i = 1; i < kBlock; ++i) {
    out[0][i] = a[2 * i];
    out[1][i] = a[2 * i + 1];
  }
  // The packed form keeps the real part of bin 128 in a[1], where bin 0's imaginary part would
  // sit; both edge bins are purely real.
  out[0][0] = a[0];
  out[1][0] = 0.0f;
  out[0][kBlock] = a[1];
  out[1][kBlock] = 0.0f;
}

void UpdateCoherenceSpectra(int mult, bool extended, const Spectrum& e, const Spectrum& d,
                            const Spectrum& x, CoherenceState* s, int* diverge_state,
                            int* extreme_divergence) {
  float g0, g1;
  CoherenceSmoothing(mult, extended, &g0, &g1);
  float sd_sum = 0.0f, se_sum = 0.0f;
  for (int i = 0; i < kBins; ++i) {
    s->sd[i] = g0 * s->sd[i] + g1 * (d[0][i] * d[0][i] + d[1][i] * d[1][i]);
    s->se[i] = g0 * s->se[i] + g1 * (e[0][i] * e[0][i] + e[1][i] * e[1][i]);
    const float xp = x[0][i] * x[0][i] + x[1][i] * x[1][i];
    s->sx[i] = g0 * s->sx[i] + g1 * (xp > 15.0f ? xp : 15.0f);
    s->sde[i][0] = g0 * s->sde[i][0] + g1 * (d[0][i] * e[0][i] + d[1][i] * e[1][i]);
    s->sde[i][1] = g0 * s->sde[i][1] + g1 * (d[0][i] * e[1][i] - d[1][i] * e[0][i]);
    s->sxd[i][0] = g0 * s->sxd[i][0] + g1 * (d[0][i] * x[0][i] + d[1][i] * x[1][i]);
    s->sxd[i][1] = g0 * s->sxd[i][1] + g1 * (d[0][i] * x[1][i] - d[1][i] * x[0][i]);
    // The sums decide divergence with hysteresis: with se_sum 98 and sd_sum 100, a clear state
    // stays clear, but a set one stays set since 1.05 * 98 = 102.9 exceeds 100.
    sd_sum += s->sd[i];
    se_sum += s->se[i];
  }
  *diverge_state = ((*diverge_state ? 1.05f : 1.0f) * se_sum > sd_sum) ? 1 : 0;
  *extreme_divergence = se_sum > 19.95f * sd_sum ? 1 : 0;
}

void ComputeCoherence(const CoherenceState* s, float* cohde, float* cohxd) {
  for (int i = 0; i < kBins; ++i) {
    cohde[i] = (s->sde[i][0] * s->sde[i][0] + s->sde[i][1] * s->sde[i][1]) /
               (s->sd[i] * s->se[i] + 1e-10f);
    cohxd[i] = (s->sxd[i][0] * s->sxd[i][0] + s->sxd[i][1] * s->sxd[i][1]) /
               (s->sx[i] * s->sd[i] + 1e-10f);
  }
}

void Suppress(const float* gain, Spectrum& e) {
  for (int i = 0; i < kBins; ++i) {
    e[0][i] *= gain[i];
    e[1][i] *= gain[i];
  }
}

void Overdrive(float overdrive_scaling, float fb_gain, float* gain) {
  const float* w = WeightCurve();
  const float* curve = OverdriveCurve();
  for (int i = 0; i < kBins; ++i) {
    // Only gains above fb_gain are pulled towards it. At bin 128, gain 1 and fb_gain 0.5 give 0.4
    // * 0.5 + 0.6 * 1 = 0.8.
    if (gain[i] > fb_gain) gain[i] = w[i] * fb_gain + (1 - w[i]) * gain[i];
    gain[i] = std::pow(gain[i], overdrive_scaling * curve[i]);
  }
}

void FilterAdaptation(int num_partitions, int x_pos, const PartitionPlanes& x, const Spectrum& e,
                      PartitionPlanes& w) {
  float fft[kFftLength];
  const RealFft* core_fft = CoreFft();
  for (int i = 0; i < num_partitions; ++i) {
    int pos = i + x_pos;
    // One subtraction wraps the ring as long as x_pos is below num_partitions: with 12 partitions
    // and x_pos 10, i = 3 reads slot 1.
    if (pos >= num_partitions) pos -= num_partitions;
    const int xo = pos * kBins;
    const int wo = i * kBins;
    for (int k = 0; k < kBlock; ++k) {
      fft[2 * k] = x[0][xo + k] * e[0][k] + x[1][xo + k] * e[1][k];
      fft[2 * k + 1] = x[0][xo + k] * e[1][k] - x[1][xo + k] * e[0][k];
    }
    // Must follow the loop, which left bin 0's imaginary term in this slot.
    fft[1] = x[0][xo + kBlock] * e[0][kBlock] + x[1][xo + kBlock] * e[1][kBlock];
    RealFft_Inverse(core_fft, fft, kFftLength);
    // Clearing the second half limits each partition to 128 taps, so that its circular convolution
    // does not wrap into the output.
    std::memset(fft + kBlock, 0, sizeof(float) * kBlock);
    const float scale = 2.0f / kFftLength;
    for (int k = 0; k < kBlock; ++k) fft[k] *= scale;
    RealFft_Forward(core_fft, fft, kFftLength);
    w[0][wo] += fft[0];
    w[0][wo + kBlock] += fft[1];
    for (int k = 1; k < kBlock; ++k) {
      w[0][wo + k] += fft[2 * k];
      w[1][wo + k] += fft[2 * k + 1];
    }
  }
}

void ScaleErrorSignal(float mu, float threshold, const float* x_pow, Spectrum& e) {
  for (int i = 0; i < kBins; ++i) {
    e[0][i] /= x_pow[i] + 1e-10f;
    e[1][i] /= x_pow[i] + 1e-10f;
    float magnitude = std::sqrt(e[0][i] * e[0][i] + e[1][i] * e[1][i]);
    // The cap comes before mu, so the step size also scales the largest possible update.
    if (magnitude > threshold) {
      const float scale = threshold / (magnitude + 1e-10f);
      e[0][i] *= scale;
      e[1][i] *= scale;
    }
    e[0][i] *= mu;
    e[1][i] *= mu;
  }
}

void FilterFar(int num_partitions, int x_pos, const PartitionPlanes& x, const PartitionPlanes& w,
               Spectrum& y) {
  for (int i = 0; i < num_partitions; ++i) {
    int pos = i + x_pos;
    if (pos >= num_partitions) pos -= num_partitions;
    const int xo = pos * kBins;
    const int wo = i * kBins;
    for (int k = 0; k < kBins; ++k) {
      // Adds to y, so the caller must clear it before the first partition.
      y[0][k] += x[0][xo + k] * w[0][wo + k] - x[1][xo + k] * w[1][wo + k];
      y[1][k] += x[0][xo + k] * w[1][wo + k] + x[1][xo + k] * w[0][wo + k];
    }
  }
}

AecKernels g_table;

}  // namespace

const float* SqrtHanning() { return GetTables().sqrt_hanning; }
const float* OverdriveCurve() { return GetTables().overdrive; }
const float* WeightCurve() { return GetTables().weight; }
const RealFft* CoreFft() { return &GetTables().fft; }

void CoherenceSmoothing(int mult, bool extended, float* old_weight, float* new_weight) {
  if (!extended && mult == 2) {
    *old_weight = 0.93f;
    *new_weight = 0.07f;
  } else {
    *old_weight = 0.9f;
    *new_weight = 0.1f;
  }
}

AecKernels* AecKernels_Table() { return &g_table; }

// The order must match the fields of AecKernels. StoreAsComplex and Suppress share a signature, so
// swapping them would still compile.
void aec_kernels_scalar_init() {
  g_table = {WindowData, PartitionDelay, StoreAsComplex,   UpdateCoherenceSpectra, ComputeCoherence,
             Suppress,   Overdrive,      FilterAdaptation, ScaleErrorSignal,       FilterFar};
}

}  // namespace aec
}  // namespace tesmar_apm
