// The echo canceller core's heavy per-block steps, reached through one process-wide table so
// that the four-lane forms can replace the plain ones. Spectra have 129 bins of a 256-point real
// transform, real and imaginary parts in separate planes; partition buffers hold 42 x 129 bins
// per plane.
//
// Thread contract: the table is process-wide and rewritten at every core creation with the same
// values; the kernels themselves are reentrant.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_AEC_KERNELS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_AEC_KERNELS_H_

#include <cstdint>

#include "media_core/audio_processing/real_fft.h"

namespace tesmar_apm {
namespace aec {

constexpr int kBlock = 128;
constexpr int kBins = 129;
constexpr int kFftLength = 256;
constexpr int kExtendedPartitions = 42;
constexpr int kNormalPartitions = 12;

struct CoherenceState {
  float sde[kBins][2];
  float sxd[kBins][2];
  float sd[kBins];
  float se[kBins];
  float sx[kBins];
};

using PartitionPlanes = float[2][kExtendedPartitions * kBins];
using Spectrum = float[2][kBins];

struct AecKernels {
  void (*window_data)(float* out, const float* in);
  int (*partition_delay)(int num_partitions, const PartitionPlanes& w);
  void (*store_as_complex)(const float* packed, Spectrum& out);
  void (*update_coherence_spectra)(int mult, bool extended, const Spectrum& e, const Spectrum& d,
                                   const Spectrum& x, CoherenceState* state, int* diverge_state,
                                   int* extreme_divergence);
  void (*compute_coherence)(const CoherenceState* state, float* cohde, float* cohxd);
  void (*suppress)(const float* gain, Spectrum& e);
  void (*overdrive)(float overdrive_scaling, float fb_gain, float* gain);
  void (*filter_adaptation)(int num_partitions, int x_pos, const PartitionPlanes& x,
                            const Spectrum& e, PartitionPlanes& w);
  void (*scale_error_signal)(float mu, float threshold, const float* x_pow, Spectrum& e);
  void (*filter_far)(int num_partitions, int x_pos, const PartitionPlanes& x,
                     const PartitionPlanes& w, Spectrum& y);
};

AecKernels* AecKernels_Table();
void aec_kernels_scalar_init();
// The four-lane forms: the same results up to float precision (reciprocal and power estimates).
void aec_kernels_vector_init();

// Read-only tables of the core, kBins entries each: sin(pi i / 256); 1 + sqrt(i / 128) and
// 0.1 + 0.3 sqrt((i - 1) / 127) (0 at i = 0), both to four decimals.
const float* SqrtHanning();
const float* OverdriveCurve();
const float* WeightCurve();
// The 256-point real transform of the core (packed, bin 128 in slot 1, unscaled).
const RealFft* CoreFft();
// (old weight, new weight) of the coherence smoothing.
void CoherenceSmoothing(int mult, bool extended, float* old_weight, float* new_weight);

}  // namespace aec
}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_AEC_KERNELS_H_
