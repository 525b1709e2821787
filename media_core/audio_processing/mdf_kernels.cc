/*
 * Runs the scalar loops of the echo filter over half-complex spectra: block products summed into
 * one spectrum, a step-weighted conjugate product, and each block's share of the adaptation. Bin 0
 * is real and is handled apart; the tails then walk the complex pairs and close with the real
 * Nyquist term. Callers reach the loops through a mutable table that starts out holding them.
 */
#include "media_core/audio_processing/mdf_kernels.h"

#include <algorithm>
#include <cmath>

namespace tesmar_apm {
namespace {

void ProductAccumulate(const float* x, const float* w, float* out, int n, int blocks) {
  std::fill(out, out + n, 0.0f);
  for (int b = 0; b < blocks; ++b) {
    out[0] += x[b * n] * w[b * n];
    MdfKernels_ProductTail(x + b * n, w + b * n, out, 1, n);
  }
}

void WeightedConjugate(const float* steps, float p, const float* x, const float* e, float* out,
                       int n) {
  out[0] = p * steps[0] * x[0] * e[0];
  MdfKernels_WeightedTail(steps, p, x, e, out, 1, n);
}

int ProportionalStepsPlain(const float* w, int n, int blocks, int mics, int speakers, int stride,
                           float* steps) {
  for (int i = 0; i < blocks; ++i) {
    // Starting at 1 gives a block of zero weights a step of 1, so an all-zero filter gets equal
    // shares.
    float sum = 1.0f;
    for (int c = 0; c < mics; ++c) {
      for (int s = 0; s < speakers; ++s) {
        // Microphones lie stride blocks apart, not blocks, so fewer blocks can be scanned without
        // moving the weights.
        const float* wb = w + ((c * stride + i) * speakers + s) * n;
        for (int k = 0; k < n; ++k) sum += wb[k] * wb[k];
      }
    }
    steps[i] = std::sqrt(sum);
  }
  return MdfKernels_NormaliseSteps(steps, blocks);
}

MdfKernels g_kernels = MdfKernels_Plain();

}  // namespace

void MdfKernels_ProductTail(const float* x, const float* w, float* out, int first, int n) {
  for (int i = first; i < n - 1; i += 2) {
    out[i] += x[i] * w[i] - x[i + 1] * w[i + 1];
    out[i + 1] += x[i + 1] * w[i] + x[i] * w[i + 1];
  }
  out[n - 1] += x[n - 1] * w[n - 1];
}

void MdfKernels_WeightedTail(const float* steps, float p, const float* x, const float* e,
                             float* out, int first, int n) {
  for (int i = first; i < n - 1; i += 2) {
    // The pair at odd i is bin (i + 1) / 2: i = 3 reads steps[2]. Nyquist reads steps[n / 2], so
    // steps holds n / 2 + 1 entries.
    const float s = p * steps[(i + 1) / 2];
    out[i] = s * (x[i] * e[i] + x[i + 1] * e[i + 1]);
    out[i + 1] = s * (x[i] * e[i + 1] - x[i + 1] * e[i]);
  }
  out[n - 1] = p * steps[n / 2] * x[n - 1] * e[n - 1];
}

int MdfKernels_NormaliseSteps(float* steps, int blocks) {
  float largest = 1.0f;
  int index = 0;
  for (int i = 0; i < blocks; ++i) {
    if (steps[i] > largest) {
      largest = steps[i];
      index = i;
    }
  }
  // Steps {1, 2} become {1.2, 2.2}, the total is 4.4, and the results are {0.27, 0.495}.
  float total = 1.0f;
  for (int i = 0; i < blocks; ++i) {
    steps[i] += 0.1f * largest;
    total += steps[i];
  }
  for (int i = 0; i < blocks; ++i) steps[i] = 0.99f * steps[i] / total;
  return index;
}

MdfKernels* MdfKernels_Table() { return &g_kernels; }

MdfKernels MdfKernels_Plain() {
  return {ProductAccumulate, ProductAccumulate, ProportionalStepsPlain, WeightedConjugate};
}

}  // namespace tesmar_apm
