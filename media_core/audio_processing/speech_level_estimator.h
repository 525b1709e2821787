// Measures how loud the talker is (dBFS): DC removal, a per-block speech-presence decision
// over a tracked noise floor, and a histogram of 1 dB bins over the speech blocks' level
// envelopes from which the loud-speech level is read.
//
// Thread contract: thread-compatible plain record.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_SPEECH_LEVEL_ESTIMATOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_SPEECH_LEVEL_ESTIMATOR_H_

#include <cstdint>

#include "media_core/audio_processing/dc_remover.h"
#include "media_core/audio_processing/level_meter.h"

namespace tesmar_apm {

constexpr int kLevelBins = 40;
constexpr float kNoEstimateYet = 1234.0f;
constexpr float kNoEstimate = 12345.0f;

struct SpeechLevelEstimator {
  uint32_t update_count;
  float elapsed_ms;
  float window_sum;
  float block_sums[3];
  float bin_means[kLevelBins];
  uint32_t bin_counts[kLevelBins];
  int32_t fallback_enabled;
  int32_t ring_index;
  int32_t channels;     // set by the caller
  int32_t sample_rate;  // set by the caller
  int32_t window_length;
  LevelMeter meter;
  SpeechPresence presence;
  DcRemover dc;
  int32_t dc_removal_enabled;
};

// Reads channels and sample_rate.
void speech_level_init(SpeechLevelEstimator* est);
void speech_level_reset(SpeechLevelEstimator* est);
void speech_level_process(SpeechLevelEstimator* est, const int16_t* samples, int n);
// Per-sample dB values of one block (n per channel).
void speech_level_add_block(SpeechLevelEstimator* est, const float* values, int n);
// dB; 1234 before any block, 12345 when no level can be read.
float speech_level_estimate(const SpeechLevelEstimator* est);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_SPEECH_LEVEL_ESTIMATOR_H_
