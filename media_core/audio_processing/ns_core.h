// The noise suppression core: estimates the noise spectrum of band 0 (quantile tracking, a
// parametric start-up model and a speech-probability-gated update driven by three features:
// likelihood ratio, spectral flatness and spectral difference) and removes it with a
// decision-directed Wiener gain and windowed overlap-add. The upper bands at 32 and 48 kHz get
// one time-domain gain per block derived from band 0's top bins.
//
// Thread contract: thread-compatible plain record; the noise suppressor that owns it serialises
// the calls.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_NS_CORE_H_
#define MEDIA_CORE_AUDIO_PROCESSING_NS_CORE_H_

#include <cstdint>

#include "media_core/audio_processing/real_fft.h"

namespace tesmar_apm {

constexpr int kNsMaxAnalysis = 512;
constexpr int kNsMaxBins = kNsMaxAnalysis / 2 + 1;
constexpr int kNsMaxBands = 3;
constexpr int kNsHistogramSize = 1000;

struct NsCore {
  int32_t sample_rate;  // as given; every rate but 8000 has the 16 kHz block sizes
  int32_t block_len;
  int32_t window_shift;
  int32_t ana_len;
  int32_t magn_len;
  int32_t policy;
  const float* window;  // one of the two tables below, for ana_len

  float analysis_buffer[kNsMaxAnalysis];
  float suppression_buffer[kNsMaxAnalysis];
  float synthesis_buffer[kNsMaxAnalysis];

  int32_t initialized;

  float density[3 * kNsMaxBins];
  float log_quantile[3 * kNsMaxBins];
  float quantile[kNsMaxBins];
  int32_t counter[3];
  int32_t updates;

  float smooth[kNsMaxBins];  // gain of the last block
  float overdrive;
  float denoise_bound;
  int32_t gainmap;

  RealFft fft;
  int32_t music;

  int32_t block_index;
  int32_t model_update[4];  // mode, window, counter, countdown
  float prior_model[7];     // lrt, flatness, flatness sign, difference, three weights

  float noise[kNsMaxBins];
  float noise_prev[kNsMaxBins];
  float magn_prev_analyze[kNsMaxBins];
  float magn_prev_process[kNsMaxBins];
  float log_lrt_time_avg[kNsMaxBins];

  float prior_speech_prob;
  float feature_data[7];  // flatness, -, -, mean lrt, difference, normaliser, energy sum

  float magn_avg_pause[kNsMaxBins];
  float signal_energy;
  float sum_magn;
  float white_noise_level;
  float init_magn_est[kNsMaxBins];
  float pink_noise_numerator;
  float pink_noise_exp;
  float parametric_noise[kNsMaxBins];

  float bin_size_lrt, bin_size_flat, bin_size_diff;
  float range_avg_hist_lrt;
  float factor1_model, factor2_model;  // 1.2 (lrt and difference), 0.9 (flatness)
  float thres_pos_spec_flat;
  float limit_peak_spacing_flat, limit_peak_spacing_diff;
  float limit_peak_weight_flat, limit_peak_weight_diff;
  float thres_fluct_lrt;
  float max_lrt, min_lrt, max_flat, min_flat, max_diff, min_diff;
  int32_t thres_weight_flat, thres_weight_diff;

  int32_t hist_lrt[kNsHistogramSize];
  int32_t hist_flat[kNsHistogramSize];
  int32_t hist_diff[kNsHistogramSize];
  float speech_prob[kNsMaxBins];
  float upper_buffers[kNsMaxBands - 1][kNsMaxAnalysis];

  // Per-block scratch, kept here so processing allocates nothing.
  float window_256[256];
  float window_512[512];
  float window_128[128];
};

// rate 8000, 16000, 32000 or 48000 (other rates: -1). Ends with policy 0 and the long blocks.
int NsCore_Init(NsCore* core, int rate);
// 0..4; -1 for any other number.
int NsCore_SetPolicy(NsCore* core, int policy);
// 0: 10 ms blocks, 1: 20 ms blocks.
void NsCore_SetLongBlocks(NsCore* core, int on);
// Music handling of policy 4: lowers the noise estimate at isolated peaks.
void NsCore_SetMusic(NsCore* core, int on);
// One block of band 0 (block_len samples).
void NsCore_Analyze(NsCore* core, const float* block);
// One block of every band; outputs clamped to the int16 range.
void NsCore_Process(NsCore* core, const float* const* in, int num_bands, float* const* out);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_NS_CORE_H_
