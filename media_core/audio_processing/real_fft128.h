// The 128-point real DFT of the echo filter's adaptation, in place, in the packed layout
// a[0] = sum x[j], a[1] = sum x[j] (-1)^j, a[2k] = sum x[j] cos(2 pi j k / 128) and
// a[2k + 1] = sum x[j] sin(2 pi j k / 128) for k = 1 .. 63. The inverse takes the same layout
// and returns 64 times the signal, so callers scale by 2 / 128.
//
// Thread contract: reentrant; the tables and the pass choice are made once, before the first
// transform returns.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT128_H_
#define MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT128_H_

#include "media_core/audio_processing/real_fft_passes.h"

namespace tesmar_apm {

constexpr int kRealFft128Size = 128;

void real_fft128_forward(float* a);
void real_fft128_inverse(float* a);

// The pass set the transforms run: the four-lane one where the CPU-feature query reports the
// vector unit and vector kernels are allowed, the plain one otherwise. Chosen on first use.
const RealFftPasses& real_fft128_passes();

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT128_H_
