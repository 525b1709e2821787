// The inner passes of the packed real FFT, in two interchangeable sets: plain loops and
// four-lane forms (NEON registers on AArch64, the same arithmetic lane by lane elsewhere).
// Both sets do the same operations in the same order, so they give the same results; the
// bit reversal and the final DC/Nyquist combinations stay scalar in the transform itself.
//
// Thread contract: the passes keep no state; the sets are immutable values.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT_PASSES_H_
#define MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT_PASSES_H_

#include "media_core/audio_processing/real_fft.h"

namespace tesmar_apm {

struct RealFftPasses {
  // The first two butterfly stages (lengths 2 and 4) on the n / 2 bit-reversed complex values.
  // sign -1: forward, +1: backward.
  void (*first_stage)(const RealFft* fft, float* a, int sign);
  // One radix-2 stage of the given length (at least 8).
  void (*middle_stage)(const RealFft* fft, float* a, int len, int sign);
  // The split of the half-size transform into the real spectrum, and its inverse.
  void (*post_pass)(const RealFft* fft, float* a);
  void (*pre_pass)(const RealFft* fft, float* a);
};

RealFftPasses RealFftPasses_Plain();
RealFftPasses RealFftPasses_Vector();

// Whether the module's transforms run the four-lane passes: where vector kernels are allowed and
// the build has four-lane float registers (NEON on AArch64, SSE2 on x86, where the lanes compile
// to vector instructions).
bool RealFftPasses_VectorInUse();
// The set the module's transforms run, by that choice.
const RealFftPasses& RealFftPasses_InUse();

// Plain forms over a part of the work, for the vector set's short sizes and tails.
void RealFft_PostPassRange(const RealFft* fft, float* a, int first_k);
void RealFft_PrePassRange(const RealFft* fft, float* a, int first_k);

// The transforms of real_fft.h with a chosen pass set.
int RealFft_ForwardWith(const RealFft* fft, const RealFftPasses& passes, float* data, int n);
int RealFft_InverseWith(const RealFft* fft, const RealFftPasses& passes, float* data, int n);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_REAL_FFT_PASSES_H_
