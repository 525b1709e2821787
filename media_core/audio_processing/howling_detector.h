// Decides for every 20 ms of the module's output whether acoustic feedback (howling) is
// present. Two detectors run on each frame: one of 16 sub-bands standing more than 10 dB above
// the mean of the others in more than 90 of the last 149 frames, and self-similarity (the signal
// keeps matching itself as it was 120 ms and more earlier, which is what a feedback loop does). A
// moving pitch marks speech and holds both back.
//
// Thread contract: thread-compatible; the module calls it on its processing thread only.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_HOWLING_DETECTOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_HOWLING_DETECTOR_H_

#include <cstdint>

#include "media_core/audio_processing/delay_estimator.h"
#include "media_core/audio_processing/level_meter.h"
#include "media_core/audio_processing/noise_generator.h"
#include "media_core/audio_processing/pitch_analysis.h"
#include "media_core/audio_processing/rational_resampler.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {

constexpr int kHowlingBands = 16;
constexpr int kHowlingHistory = 150;
constexpr int kHowlingPairSamples = 1056;

struct HowlingDetector {
  PitchAnalysis pitch;
  RationalResampler to_8k;
  SampleRing reference_ring;
  DelayEstimator estimator;
  NoiseGenerator noise;
  LevelMeter meter;
  float floor_level;
  int32_t floor_fill;
  float floor_levels[40];
  int32_t loud_ms, quiet_ms, long_loud, very_long_loud;
  int32_t match_counter;
  int32_t active_frames;
  int16_t pair[kHowlingPairSamples];
  int32_t phase;
  int32_t result;
  int32_t changes, down_run, up_run, last_value, pitch_frames, level_hold;
  float change_ratio;
  int32_t speech_hold;
  int32_t distinct[200];
  int32_t distinct_count;
  uint8_t band_marks[kHowlingBands][kHowlingHistory];
  int32_t howling;  // sticky
  int16_t reference_frame[kHowlingPairSamples];
  int32_t long_preset;  // the estimator has been switched to the long preset
  // Configuration, set before Howling_Init.
  int32_t delay_ms;
  int32_t channels;
  int32_t sample_rate;
};

void Howling_Reset(HowlingDetector* detector);
void Howling_Init(HowlingDetector* detector);
// One 10 ms block (at most 528 samples); the decision of the latest 20 ms pair (0 or 1).
int Howling_Process(HowlingDetector* detector, const int16_t* samples, int count);
int Howling_AnalyzeFrame(HowlingDetector* detector, const int16_t* samples, int count);
// The strongest of `bands` sub-bands of the first half of the spectrum, its level (dB against
// a full-scale reference) and how far it stands above the mean of the other bands.
void Howling_BandPeakRatio(const float* re, const float* im, int fft_size, int bands,
                           int* peak_band, float* ratio_db, float* peak_db);
int Howling_TrackFloor(float* floor, int32_t* fill_count, float* levels, int capacity, float level);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_HOWLING_DETECTOR_H_
