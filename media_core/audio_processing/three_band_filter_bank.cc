/*
 * Splits a frame into three bands at a third of the rate and merges such bands back. The
 * constructor builds one set of sparse filters for each direction and a cosine table that both
 * use. Analysis filters each phase of the input and spreads the result over the bands; Synthesis
 * weights the bands together first and then filters. Both work in the same two scratch buffers, so
 * calls on one bank must not overlap, and frames must arrive in stream order because the filters
 * carry state.
 */
#include "media_core/audio_processing/three_band_filter_bank.h"

#include <cmath>
#include <cstring>

#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {
namespace {

// The prototype's non-zero taps, one row per polyphase filter.
constexpr float kPrototype[12][4] = {
    {-0.00047749f, -0.00496888f, 0.16547118f, 0.00425496f},
    {-0.00173287f, -0.01585778f, 0.14989004f, 0.00994113f},
    {-0.00304815f, -0.02536082f, 0.12154542f, 0.01157993f},
    {-0.00383509f, -0.02982767f, 0.08543175f, 0.00983212f},
    {-0.00346946f, -0.02587886f, 0.04760441f, 0.00607594f},
    {-0.00154717f, -0.01136076f, 0.01387458f, 0.00186353f},
    {0.00186353f, 0.01387458f, -0.01136076f, -0.00154717f},
    {0.00607594f, 0.04760441f, -0.02587886f, -0.00346946f},
    {0.00983212f, 0.08543175f, -0.02982767f, -0.00383509f},
    {0.01157993f, 0.12154542f, -0.02536082f, -0.00304815f},
    {0.00994113f, 0.14989004f, -0.01585778f, -0.00173287f},
    {0.00425496f, 0.16547118f, -0.00496888f, -0.00047749f},
};

}  // namespace

ThreeBandFilterBank::ThreeBandFilterBank(size_t length)
    : in_buffer_(static_cast<size_t>(CheckedDivExact(static_cast<int64_t>(length), kNumBands))),
      out_buffer_(in_buffer_.size()) {
  analysis_filters_.resize(kNumFilters);
  synthesis_filters_.resize(kNumFilters);
  for (size_t phase = 0; phase < kNumBands; ++phase) {
    for (size_t j = 0; j < kSparsity; ++j) {
      // Row offset of the prototype belongs to phase offset % 3 and shift offset / 3, so row 7 is
      // phase 1 with j = 2. Both directions index filters and modulation this way.
      const size_t offset = phase + kNumBands * j;
      analysis_filters_[offset] =
          std::make_unique<SparseFirFilter>(kPrototype[offset], kNumCoeffs, kSparsity, j);
      synthesis_filters_[offset] =
          std::make_unique<SparseFirFilter>(kPrototype[offset], kNumCoeffs, kSparsity, j);
    }
  }
  for (size_t k = 0; k < kNumFilters; ++k) {
    for (size_t b = 0; b < kNumBands; ++b) {
      modulation_[k][b] =
          static_cast<float>(2.0 * std::cos(2.0 * M_PI * static_cast<double>(k) *
                                            static_cast<double>(2 * b + 1) / kNumFilters));
    }
  }
}

void ThreeBandFilterBank::Analysis(const float* in, size_t length, float* const* out) {
  APM_CHECK(in_buffer_.size() ==
            static_cast<size_t>(CheckedDivExact(static_cast<int64_t>(length), kNumBands)));
  const size_t split = in_buffer_.size();
  // The bands are accumulated below, so they start at zero. They are cleared before the input is
  // read, so they must not overlap it.
  for (size_t b = 0; b < kNumBands; ++b) memset(out[b], 0, split * sizeof(float));
  for (size_t i = 0; i < kNumBands; ++i) {
    // Phases run backwards through each group of three: phase 0 takes samples 2, 5, 8 and phase 2
    // takes 0, 3, 6.
    for (size_t k = 0; k < split; ++k) in_buffer_[k] = in[kNumBands * k + kNumBands - 1 - i];
    for (size_t j = 0; j < kSparsity; ++j) {
      const size_t offset = i + kNumBands * j;
      analysis_filters_[offset]->Filter(in_buffer_.data(), split, out_buffer_.data());
      for (size_t b = 0; b < kNumBands; ++b) {
        const float weight = modulation_[offset][b];
        for (size_t k = 0; k < split; ++k) out[b][k] += weight * out_buffer_[k];
      }
    }
  }
}

void ThreeBandFilterBank::Synthesis(const float* const* in, size_t split_length, float* out) {
  APM_CHECK(in_buffer_.size() == split_length);
  memset(out, 0, kNumBands * split_length * sizeof(float));
  for (size_t i = 0; i < kNumBands; ++i) {
    for (size_t j = 0; j < kSparsity; ++j) {
      const size_t offset = i + kNumBands * j;
      for (size_t k = 0; k < split_length; ++k) {
        float sum = 0.0f;
        for (size_t b = 0; b < kNumBands; ++b) sum += modulation_[offset][b] * in[b][k];
        in_buffer_[k] = sum;
      }
      synthesis_filters_[offset]->Filter(in_buffer_.data(), split_length, out_buffer_.data());
      for (size_t k = 0; k < split_length; ++k) {
        // Phase i fills only every third output sample, and the factor of 3 makes up for the level
        // lost to that interleaving.
        out[kNumBands * k + i] += kNumBands * out_buffer_[k];
      }
    }
  }
}

}  // namespace tesmar_apm
