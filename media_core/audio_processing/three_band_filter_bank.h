// Splits a 10 ms full-band frame at 48 kHz (480 floats) into three critically sampled bands of
// 160 (0-8, 8-16 and 16-24 kHz) and merges three bands back. A polyphase bank: three phases,
// four sparse FIR filters per phase and a cosine modulation across the bands; synthesis
// mirrors it with filter state of its own.
//
// Thread contract: thread-compatible; one bank serves one channel's stream.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_THREE_BAND_FILTER_BANK_H_
#define MEDIA_CORE_AUDIO_PROCESSING_THREE_BAND_FILTER_BANK_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "media_core/audio_processing/sparse_fir_filter.h"

namespace tesmar_apm {

class ThreeBandFilterBank {
 public:
  static constexpr size_t kNumBands = 3;

  // Fatal unless length divides by 3.
  explicit ThreeBandFilterBank(size_t length);

  // in: `length` floats; out: three arrays of length / 3 floats.
  void Analysis(const float* in, size_t length, float* const* out);
  // in: three arrays of split_length floats; out: 3 * split_length floats.
  void Synthesis(const float* const* in, size_t split_length, float* out);

 private:
  static constexpr size_t kSparsity = 4;
  static constexpr size_t kNumCoeffs = 4;
  static constexpr size_t kNumFilters = kNumBands * kSparsity;

  std::vector<float> in_buffer_;
  std::vector<float> out_buffer_;
  std::vector<std::unique_ptr<SparseFirFilter>> analysis_filters_;
  std::vector<std::unique_ptr<SparseFirFilter>> synthesis_filters_;
  float modulation_[kNumFilters][kNumBands];
};

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_THREE_BAND_FILTER_BANK_H_
