/*
 * Wraps the packed real FFT so that callers see the half-complex order and matching scales. Both
 * transforms copy into the instance's work array, run the passes there with the process-wide
 * table, and write the result out reordered. SpectralFft_Init must succeed first, since it
 * prepares the tables and records n.
 */
#include "media_core/audio_processing/spectral_fft.h"

#include <atomic>
#include <cstring>

namespace tesmar_apm {
namespace {

// Atomic so that initialisations on several threads may write it while others transform.
std::atomic<bool> g_vector_passes{false};

}  // namespace

// Both tables are built once, on the first call, and live until the program ends, so the reference
// stays valid. Relaxed order is enough because the flag publishes no other data.
const RealFftPasses& SpectralFft_Passes() {
  static const RealFftPasses plain = RealFftPasses_Plain();
  static const RealFftPasses vector = RealFftPasses_Vector();
  return g_vector_passes.load(std::memory_order_relaxed) ? vector : plain;
}

int SpectralFft_Init(SpectralFft* fft, int n) {
  g_vector_passes.store(RealFftPasses_VectorInUse(), std::memory_order_relaxed);
  if (RealFft_Init(&fft->fft, n) != 0) return -1;
  std::memset(fft->work, 0, sizeof(fft->work));
  fft->n = n;
  return 0;
}

void SpectralFft_Forward(SpectralFft* fft, const float* input, float* output) {
  const int n = fft->n;
  float* a = fft->work;
  std::memcpy(a, input, sizeof(float) * n);
  RealFft_ForwardWith(&fft->fft, SpectralFft_Passes(), a, n);
  const float scale = 1.0f / n;
  output[0] = a[0] * scale;
  // The packed form keeps the Nyquist term in a[1], beside DC. Bin 1 then moves from a[2], a[3] to
  // output[1], output[2], with a[3] negated.
  output[n - 1] = a[1] * scale;
  // The packed imaginary parts carry +sin; the half-complex order wants the e^-j sign.
  for (int i = 2; i < n; ++i) output[i - 1] = ((i & 1) ? -a[i] : a[i]) * scale;
}

void SpectralFft_Inverse(SpectralFft* fft, const float* input, float* output) {
  const int n = fft->n;
  float* a = fft->work;
  const float fn = static_cast<float>(n);
  a[0] = fn * input[0];
  a[1] = fn * input[n - 1];
  for (int i = 2; i < n; ++i) a[i] = ((i & 1) ? -input[i - 1] : input[i - 1]) * fn;
  RealFft_InverseWith(&fft->fft, SpectralFft_Passes(), a, n);
  // The inputs were already multiplied by n, so the net factor is 2 / n on the raw passes times n,
  // which undoes the forward 1 / n.
  const float scale = 2.0f / fn;
  for (int i = 0; i < n; ++i) output[i] = a[i] * scale;
}

}  // namespace tesmar_apm

namespace tesmar_apm {

// Decided when the code is built, with no query at run time.
uint32_t SpectralFft_CpuFeatures() {
#if defined(__ARM_NEON)
  return 4u;
#else
  return 0u;
#endif
}

bool SpectralFft_VectorKernelsAllowed() { return true; }

}  // namespace tesmar_apm
