// The echo canceller core: removes the loudspeaker echo from the lowest band in 128-sample
// blocks (16 kHz, 8 ms) with either its own partitioned frequency-domain filter or the MDF
// canceller, then a non-linear suppressor with comfort noise (coherence-based in modes 0-3,
// built on the MDF canceller's echo estimate in mode 4). A binary-spectrum delay estimator moves
// the far-end buffer when the echo path moves outside the filter. Higher bands follow the low
// band's suppression gain.
//
// Thread contract: a core is thread-compatible (one thread at a time). The kernel table and the
// dump counter are process-wide.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_AEC_CORE_H_
#define MEDIA_CORE_AUDIO_PROCESSING_AEC_CORE_H_

#include <cstdint>
#include <cstdio>

#include "media_core/audio_processing/aec_delay_estimator.h"
#include "media_core/audio_processing/aec_kernels.h"
#include "media_core/audio_processing/element_ring.h"
#include "media_core/audio_processing/mdf_canceller.h"
#include "media_core/audio_processing/numeric_helpers.h"

namespace tesmar_apm {
namespace aec {

constexpr int kFrame = 160;
constexpr int kMaxBands = 3;
constexpr int kFarBlocks = 100;

struct FarendBlockBuffer {
  ElementRing* ring = nullptr;
};

struct PowerLevel {
  BlockAverager frame_level{5};
  BlockAverager average_level{51};
  float min_level = 1e17f;
};

struct EchoStats {
  float instant = -100, average = -100, min = 100, max = -100;
  float sum = 0, hisum = 0, himean = -100;
  size_t counter = 0, hicounter = 0;
};

struct DivergentFilterFraction {
  size_t count = 0, occurrence = 0;
  float fraction = -1.0f;
};

// The mode-4 suppressor's smoothed spectra, levels and gains.
struct MdfSuppressorState {
  float near_avg[kBins];
  float error_avg[kBins];
  float echo_avg[kBins];
  float gain[kBins];
  float presence_memory[kBins];
  float echo_to_near[kBins];
  float echo_estimate[kFftLength];
  float error_level, near_level, analysis_level, error_to_near;
  float presence;
  // The error's low band before suppression, tracked like the output's.
  int16_t error_band_level;
};

struct AecCore {
  int sample_rate = 16000;
  int num_bands = 1;
  int16_t mult = 2;
  float filter_step_size = 0;
  float error_threshold = 0;
  int num_partitions = kNormalPartitions;
  int extended_filter_enabled = 0;
  int refined_filter_enabled = 0;
  int delay_agnostic_enabled = 0;
  int mdf_enabled = 0;

  float nearend_buffer[kMaxBands][96];
  int nearend_buffer_size = 0;
  float output_buffer[kMaxBands][2 * kBlock];
  int output_buffer_size = 96;
  float previous_nearend_block[kMaxBands][kBlock];

  FarendBlockBuffer far_buf;
  FarendBlockBuffer far_buf2;
  int system_delay = 0;
  int known_delay = 0;

  PartitionPlanes xf_buf;
  PartitionPlanes wf_buf;
  int xf_buf_block_pos = 0;
  int extreme_filter_divergence = 0;
  float x_pow[kBins], d_pow[kBins], d_min_pow[kBins], d_init_min_pow[kBins];
  const float* noise_pow = nullptr;
  int noise_est_ctr = 0;

  float e_buf[kFftLength];
  Spectrum xfw_buf[kExtendedPartitions];
  CoherenceState coherence_state;
  float out_buf[kBlock];
  float h_nl_fb_min = 1, h_nl_fb_local_min = 1, h_nl_xd_avg_min = 1;
  int h_nl_new_min = 0, h_nl_min_ctr = 0;
  float overdrive_main = 2, overdrive_mild = 2, overdrive_medium = 2;
  float overdrive_scaling[3] = {2, 2, 2};
  int delay_idx = 0;
  int st_near_state = 0;
  int echo_state = 0;
  int diverge_state = 0;
  int delay_est_ctr = 0;
  uint32_t seed = 777;
  int nlp_mode = 1;
  int far_onset_budget = 150;
  int far_onset_hold = 0;
  float far_level = 0;
  int16_t low_band_level = 0, low_band_level_alt = 0;
  float mdf_avg[kBins];    // the MDF echo estimate's spectrum, smoothed
  float error_avg[kBins];  // the coherence suppressor's error spectrum, smoothed
  MdfSuppressorState m4;
  float nlp_gain_hband = 0;

  DelayEstimatorFar* delay_estimator_farend = nullptr;
  DelayEstimator* delay_estimator = nullptr;
  int delay_logging_enabled = 0;
  int previous_delay = -2;
  int delay_correction_count = 0;
  int shift_offset = 5;
  float delay_quality_threshold = 0.01f;

  int metrics_mode = 0;
  int state_counter = 0;
  PowerLevel far_level_meter, near_level_meter, linout_level_meter, nlpout_level_meter;
  EchoStats erl, erle, a_nlp;
  DivergentFilterFraction divergent_filter_fraction;

  MdfCanceller* mdf = nullptr;
  float mdf_leak = 1.0f;
  float mdf_echo_presence = 0;
  int16_t mdf_adapted = 0;

  FILE* near_file = nullptr;
  FILE* far_file = nullptr;
  FILE* out_file = nullptr;
  int dump_enabled = 0;
  char dump_dir[256] = {};
};

AecCore* aec_core_create(int instance);
void aec_core_free(AecCore* core);
int aec_core_init(AecCore* core, int sample_rate);
void aec_core_buffer_farend_block(AecCore* core, const float* farend);
int aec_core_adjust_farend_buffer(AecCore* core, int elements);
// Every 160-sample frame in `samples` (per band). A count of 0 does nothing.
void aec_core_process_frames(AecCore* core, const float* const* nearend, int num_bands, int samples,
                             int reported_delay, float* const* out);
void aec_core_get_echo_stats(const AecCore* core, EchoStats* erl, EchoStats* erle, EchoStats* a_nlp,
                             float* divergent_fraction);
void aec_core_set_config(AecCore* core, int nlp_mode, int metrics_mode, int delay_logging);
void aec_core_enable_mdf(AecCore* core, int enable);
void aec_core_enable_delay_agnostic(AecCore* core, int enable);
int aec_core_delay_agnostic_enabled(const AecCore* core);
void aec_core_enable_refined_filter(AecCore* core, bool enable);
void aec_core_enable_extended_filter(AecCore* core, int enable);
int aec_core_extended_filter_enabled(const AecCore* core);
int aec_core_system_delay(const AecCore* core);
void aec_core_set_system_delay(AecCore* core, int delay);
void aec_core_reset_farend(AecCore* core);
void aec_core_set_mdf_partitions(AecCore* core, int partitions);
int aec_core_farend_blocks(const AecCore* core);
// Dumps go only into the directory set here (an empty one keeps them off).
void aec_core_set_dump_dir(AecCore* core, const char* dir);
void aec_core_enable_dump(AecCore* core, int enable, int reopen);

// Suppression of one block (aec_suppressor.cc): e is the linear output, near and far the
// extended (256-sample) blocks; writes the 128 output samples of every band.
void aec_suppress_block(AecCore* core, const float* e, const float* extended_near,
                        const float* extended_far, float output[kMaxBands][kBlock]);
void aec_suppressor_reset(AecCore* core);

// Metrics (aec_metrics.cc).
void power_level_update(PowerLevel* level, float power);
void echo_stats_reset(EchoStats* stats);
void echo_stats_update(EchoStats* stats, float numerator, float denominator);
void aec_metrics_reset(AecCore* core);
void aec_metrics_update(AecCore* core, float far_energy, float near_energy, float linear_energy,
                        float output_energy);

// Clock-skew resampler of the far end.
struct AecSkewResampler {
  float buffer[640];
  float position;
  int device_rate;
  int raw_skew[400];
  int raw_index;
  float skew_estimate;
};
AecSkewResampler* aec_resampler_create();
int aec_resampler_init(AecSkewResampler* r, int device_rate);
void aec_resampler_free(AecSkewResampler* r);
int aec_resample_linear(AecSkewResampler* r, const float* in, int count, float skew, float* out,
                        int* out_count);
int aec_get_skew(AecSkewResampler* r, int raw_skew, float* estimate);

}  // namespace aec
}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_AEC_CORE_H_
