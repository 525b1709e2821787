#include "media_core/audio_processing/real_fft128.h"

#include "media_core/audio_processing/real_fft.h"
#include "media_core/audio_processing/spectral_fft.h"

namespace tesmar_apm {
namespace {

// The packed real transform of the analysis modules has exactly this layout and scaling at
// n = 128; one immutable instance serves every caller.
const RealFft& Fft128() {
  static const RealFft fft = [] {
    RealFft f{};
    RealFft_Init(&f, kRealFft128Size);
    return f;
  }();
  return fft;
}

}  // namespace

const RealFftPasses& real_fft128_passes() { return RealFftPasses_InUse(); }

void real_fft128_forward(float* a) {
  RealFft_ForwardWith(&Fft128(), real_fft128_passes(), a, kRealFft128Size);
}

void real_fft128_inverse(float* a) {
  RealFft_InverseWith(&Fft128(), real_fft128_passes(), a, kRealFft128Size);
}

}  // namespace tesmar_apm
