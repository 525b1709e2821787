// The MDF canceller's per-frame spectral loops, reached through one process-wide table so that
// the four-lane forms can replace the plain ones. Spectra are half-complex (DC, re/im of bins
// 1 .. n/2 - 1, Nyquist).
//
// Thread contract: the table is process-wide and rewritten with the same values at every
// canceller creation; the kernels themselves are reentrant.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_MDF_KERNELS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_MDF_KERNELS_H_

namespace tesmar_apm {

struct MdfKernels {
  // out = sum over `blocks` of the packed complex products x[b] * w[b].
  void (*foreground_product)(const float* x, const float* w, float* out, int n, int blocks);
  void (*background_product)(const float* x, const float* w, float* out, int n, int blocks);
  // Per-block steps from the weight energy over every microphone-loudspeaker pair (weights
  // laid out microphone, block, loudspeaker; `stride` blocks per microphone); returns the
  // strongest block.
  int (*proportional_steps)(const float* w, int n, int blocks, int mics, int speakers, int stride,
                            float* steps);
  // out = p * step[bin] * conj(x) * e.
  void (*weighted_conjugate_product)(const float* steps, float p, const float* x, const float* e,
                                     float* out, int n);
};

MdfKernels* MdfKernels_Table();
MdfKernels MdfKernels_Plain();
// The four-lane forms (NEON registers on aarch64, the same arithmetic lane by lane elsewhere).
// The products give the plain results exactly; the steps differ only by the order of the
// energy sums (float rounding).
MdfKernels MdfKernels_Vector();
// Both forms' last step: steps[i] holds block i's sqrt(1 + weight energy); adds a tenth of the
// largest to each, scales them to sum 0.99 with the total's extra 1, and returns the first block
// with the largest value (0 when none exceeds 1).
int MdfKernels_NormaliseSteps(float* steps, int blocks);
// The plain loops from the complex pair at odd index `first` on, Nyquist term included: the
// four-lane forms finish with them.
void MdfKernels_ProductTail(const float* x, const float* w, float* out, int first, int n);
void MdfKernels_WeightedTail(const float* steps, float p, const float* x, const float* e,
                             float* out, int first, int n);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_MDF_KERNELS_H_
