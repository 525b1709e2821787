/*
 * Filters a stream block by block, reading taps that reach back before the current block from a
 * history of past input. Filter computes the whole output first and then refreshes that history,
 * so block boundaries do not show in the result. in and out need separate arrays, because inputs
 * are read again after outputs have been written.
 */
#include "media_core/audio_processing/sparse_fir_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {

SparseFirFilter::SparseFirFilter(const float* nonzero_coeffs, size_t num_nonzero_coeffs,
                                 size_t sparsity, size_t offset)
    : sparsity_(sparsity),
      offset_(offset),
      nonzero_coeffs_(nonzero_coeffs, nonzero_coeffs + num_nonzero_coeffs),
      state_(num_nonzero_coeffs >= 1 && sparsity >= 1 ? offset + sparsity * (num_nonzero_coeffs - 1)
                                                      : 0,
             0.0f) {
  APM_CHECK_GE(num_nonzero_coeffs, 1);
  APM_CHECK_GE(sparsity, 1);
}

void SparseFirFilter::Filter(const float* in, size_t length, float* out) {
  const size_t n = nonzero_coeffs_.size();
  for (size_t i = 0; i < length; ++i) {
    float sum = 0.0f;
    size_t j = 0;
    for (; j < n && i >= offset_ + sparsity_ * j; ++j) {
      sum += in[i - offset_ - sparsity_ * j] * nonzero_coeffs_[j];
    }
    // The end of state_ is the sample just before in[0]. With offset 1, sparsity 4 and 3 taps it
    // holds 9 values; i = 2, j = 1 needs in[-3], which is state_[6].
    for (; j < n; ++j) sum += state_[i + sparsity_ * (n - j - 1)] * nonzero_coeffs_[j];
    out[i] = sum;
  }
  const size_t state_size = state_.size();
  if (state_size == 0) return;
  if (length >= state_size) {
    memcpy(state_.data(), in + length - state_size, state_size * sizeof(float));
  } else {
    // A block shorter than the history pushes out only its oldest length samples.
    memmove(state_.data(), state_.data() + length, (state_size - length) * sizeof(float));
    memcpy(state_.data() + state_size - length, in, length * sizeof(float));
  }
}

int16_t MaxAbsInt16(const int16_t* samples, size_t count) {
  int peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return static_cast<int16_t>(std::min(peak, 32767));
}

}  // namespace tesmar_apm
