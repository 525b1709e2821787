// CPU per forward plus inverse transform of the packed real FFT with its plain and its
// four-lane passes, at the echo filter's sizes (128 and 256 points), in one run.
#include <cstdio>
#include <random>
#include <vector>

#include "bench/audio_processing/cpu_clock.h"
#include "media_core/audio_processing/real_fft_passes.h"

namespace {

using tesmar_apm::RealFft;
using tesmar_apm::RealFftPasses;

// Nanoseconds per forward + inverse pair; the data is rescaled so it stays bounded.
double PairNanoseconds(const RealFft& fft, const RealFftPasses& passes, std::vector<float> a) {
  const int n = fft.n;
  const int rounds = 200000;
  const float scale = 2.0f / n;
  const double start = bench_audio::ThreadCpuSeconds();
  for (int r = 0; r < rounds; ++r) {
    tesmar_apm::RealFft_ForwardWith(&fft, passes, a.data(), n);
    tesmar_apm::RealFft_InverseWith(&fft, passes, a.data(), n);
    for (float& v : a) v *= scale;
  }
  const double seconds = bench_audio::ThreadCpuSeconds() - start;
  if (a[0] != a[0]) std::printf("diverged\n");
  return seconds * 1e9 / rounds;
}

}  // namespace

int main() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (int n : {128, 256}) {
    RealFft fft{};
    tesmar_apm::RealFft_Init(&fft, n);
    std::vector<float> a(static_cast<size_t>(n));
    for (float& v : a) v = dist(rng);
    const double plain = PairNanoseconds(fft, tesmar_apm::RealFftPasses_Plain(), a);
    const double vec = PairNanoseconds(fft, tesmar_apm::RealFftPasses_Vector(), a);
    std::printf(
        "n=%d plain %.0f ns, four-lane %.0f ns per forward+inverse (plain/four-lane %.2f)\n", n,
        plain, vec, plain / vec);
  }
  return 0;
}
