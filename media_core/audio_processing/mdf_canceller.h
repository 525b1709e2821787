// Multi-delay block frequency-domain echo canceller with two filters: a background filter that
// adapts every frame and a foreground filter that makes the output and takes over the background
// weights only once they prove better. Alternate blocks are constrained each frame, every block
// gets a proportional step, and the learning rate follows an estimate of how much echo leaks
// through. Spectra are half-complex (DC, re/im of bins 1 .. N/2 - 1, Nyquist).
//
// Thread contract: a canceller is thread-compatible. The kernel table is process-wide and
// rewritten with the same values at every creation.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_MDF_CANCELLER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_MDF_CANCELLER_H_

#include <cstdint>
#include <vector>

#include "media_core/audio_processing/mdf_kernels.h"
#include "media_core/audio_processing/spectral_fft.h"

namespace tesmar_apm {

struct MdfCanceller {
  int F = 0, N = 0, M = 0, M_created = 0, Q = 0, K = 0;
  int frame_counter = 0;
  int adapted = 0;
  int saturation_hold = 0;
  int divergence_score = 0;
  int16_t reset_flag = 0;
  int reset_count = 0;
  int dominant_block = 0;
  int rate = 16000;
  float a = 0, b0 = 0, bmax = 0;
  float adapt_sum = 0, leak = 0, Rc = 1, Ry = 1;
  float A1 = 0, A2 = 0, V1 = 0, V2 = 0;
  std::vector<float> W, foreground, X, prop, inv_step, far_pow;
  std::vector<float> err_pow, echo_pow, frame_far_pow, err_smooth, echo_smooth;
  std::vector<float> gradient, work;
  std::vector<float> x, input, e, y, E, Y;
  std::vector<float> echo_raw, echo_deemph;
  std::vector<float> far_mem, near_mem, out_mem, notch_mem;
  float echo_mem = 0;
  float notch_radius = 0.982f;
  float Sr = 0, Sa = 0, presence = 0;
  std::vector<float> window;
  SpectralFft fft;
};

// Null for sizes the transform cannot take (2 x frame size must be a power of two up to 512).
MdfCanceller* MdfCanceller_Create(int frame_size, int filter_length, int mics, int speakers);
void MdfCanceller_Reset(MdfCanceller* mdf);
void MdfCanceller_Free(MdfCanceller* mdf);
// near F x Q, far F x K, out F x Q (interleaved by channel).
void MdfCanceller_Process(MdfCanceller* mdf, const int16_t* near, const int16_t* far, int16_t* out,
                          int32_t* dominant_block);
// Copies the N values of each history that is asked for.
void MdfCanceller_GetEchoEstimate(const MdfCanceller* mdf, float* raw, float* deemphasised);
float MdfCanceller_GetEchoPresence(const MdfCanceller* mdf);
// 0, or -1 for an unknown request (with a warning on standard error).
int mdf_echo_ctl(MdfCanceller* mdf, int request, void* cell);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_MDF_CANCELLER_H_
