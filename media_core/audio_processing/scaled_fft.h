// Forward complex FFT of a length whose prime factors are 2, 3 and 5, scaled by 1 / length:
// X[k] = (1 / n) sum x[t] e^(-2 pi i k t / n). The music detector transforms one 480-point
// block per 20 ms with it.
//
// Thread contract: immutable after creation; transforms may run concurrently on one state.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_SCALED_FFT_H_
#define MEDIA_CORE_AUDIO_PROCESSING_SCALED_FFT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesmar_apm {

struct FftComplex {
  float r;
  float i;
};

struct ScaledFft {
  int32_t point_count;
  float scale;
  int32_t shift;  // -1: owns its twiddles
  // (radix, remaining length), last stage first; unused pairs are 0.
  int16_t stage_factors[16];
  int32_t stage_count;
  std::vector<int16_t> output_order;
  std::vector<FftComplex> twiddle_table;
};

// Null for a length below 2, above 32767, or with a prime factor above 5.
ScaledFft* scaled_fft_create(int point_count);
// Null is accepted.
void scaled_fft_free(ScaledFft* state);
// in and out must differ.
void scaled_fft(const ScaledFft* state, const FftComplex* in, FftComplex* out);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_SCALED_FFT_H_
