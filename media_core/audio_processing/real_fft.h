// Real FFT of a power-of-two size up to 512 for the analysis modules, in the packed layout
// a[0] = sum x[j], a[1] = sum x[j] (-1)^j, a[2k] = sum x[j] cos(2 pi j k / n),
// a[2k + 1] = sum x[j] sin(2 pi j k / n) for 0 < k < n / 2 (unscaled). The inverse takes the
// same layout and returns n / 2 times the signal, so inverse(forward(x)) * 2 / n = x.
//
// Thread contract: immutable after RealFft_Init; transforms work in place on the caller's data.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT_H_
#define MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kMaxRealFft = 512;

struct RealFft {
  int32_t n;
  float scale;  // 1 / (n / 2), kept for callers
  int32_t half_bits;
  int16_t bit_reverse[kMaxRealFft / 2];
  float cos_table[kMaxRealFft / 2];  // cos(2 pi k / n), k < n / 2
  float sin_table[kMaxRealFft / 2];
  // The butterfly twiddles laid out stage by stage: entry len / 2 + k holds those of
  // butterfly k of the stage of length len, so a stage reads them contiguously.
  float stage_cos[kMaxRealFft / 2];
  float stage_sin[kMaxRealFft / 2];
};

// -1 when n > 512 or n is not a power of two of at least 4; otherwise 0.
int RealFft_Init(RealFft* fft, int n);
// -1 (data untouched) when n differs from the initialised size; otherwise 0. They run the pass
// set in use (real_fft_passes.h).
int RealFft_Forward(const RealFft* fft, float* data, int n);
int RealFft_Inverse(const RealFft* fft, float* data, int n);
// Spreads the packed result to n complex bins (e^-j convention, conjugate upper half).
void RealFft_Unpack(float* re, float* im, const float* data, int n);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT_H_
