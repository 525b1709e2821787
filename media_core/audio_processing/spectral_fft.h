// The real FFT of the adaptive echo filter in half-complex order: DC, then the real and
// imaginary parts of bins 1 .. n/2 - 1 (e^-j convention), then the Nyquist term. The forward
// transform is scaled by 1/n, so the inverse returns the frame itself.
//
// Thread contract: immutable after SpectralFft_Init apart from the work buffer, which every
// transform writes: one instance serves one thread at a time.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_SPECTRAL_FFT_H_
#define MEDIA_CORE_AUDIO_PROCESSING_SPECTRAL_FFT_H_

#include <cstdint>

#include "media_core/audio_processing/real_fft.h"
#include "media_core/audio_processing/real_fft_passes.h"

namespace tesmar_apm {

struct SpectralFft {
  RealFft fft;
  float work[kMaxRealFft];
  int n;
};

// -1 unless n is a power of two from 4 to 512. Sets the process-wide pass table: the four-lane
// passes where vector kernels are allowed and the CPU-feature query reports the vector unit.
int SpectralFft_Init(SpectralFft* fft, int n);
// input and output may be the same array.
void SpectralFft_Forward(SpectralFft* fft, const float* input, float* output);
void SpectralFft_Inverse(SpectralFft* fft, const float* input, float* output);

// The platform's CPU-feature bits as the kernel choice reads them: bit 2 (value 4) when the
// build runs on NEON. Vector kernels are allowed for the process (always true).
uint32_t SpectralFft_CpuFeatures();
bool SpectralFft_VectorKernelsAllowed();

// The passes every instance's transforms run: the plain ones at load. Every initialisation
// writes the same value, so concurrent initialisations agree.
const RealFftPasses& SpectralFft_Passes();

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_SPECTRAL_FFT_H_
