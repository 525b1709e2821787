// Pitch lag per 20 ms frame at 8 kHz for the howling detector, and a tracker that passes on
// only lags that have been present and stable for a few frames: a moving pitch means a voice,
// not feedback. A band-limiting IIR filter and a 9-sample moving average clean the frame, and
// the normalised autocorrelation is searched in three lag ranges.
//
// Thread contract: thread-compatible plain records owned by the howling detector.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_PITCH_ANALYSIS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_PITCH_ANALYSIS_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kPitchFrame = 160;
constexpr int kBlockFilterTaps = 16;

struct BlockFilter {
  int16_t input_history[kBlockFilterTaps];
  int32_t average_index;
  int32_t average_sum;
  float output_history[kBlockFilterTaps];
  float b[kBlockFilterTaps];
  float a[kBlockFilterTaps];
  int16_t numerator_length;  // moving average: the window length
  int32_t denominator_length;
  int32_t channels;
  int32_t mode;  // 0 direct-form IIR, 2 moving average
};

struct PitchTrack {
  int32_t raw[6];        // newest last
  int32_t accepted[50];  // newest last
  int32_t jump;
  int32_t moving_sum;
  int32_t run;
  uint32_t outputs;
  float mean_output;
  float last_output;
  int32_t look_back, look_ahead, average_length, minimum_run;
  int32_t jump_limit[4];
};

struct PitchAnalysis {
  BlockFilter filter1;  // IIR low-pass
  BlockFilter filter2;  // moving average
  float score;
  int16_t buffer[2 * kPitchFrame];  // previous and current filtered frame
  float energy_threshold_db;
  float score_threshold;
  int32_t enabled;
  PitchTrack track;
};

// Part of the shared helpers: the mean of count (> 0) samples.
float Samples_Mean(const int16_t* samples, int count);
// sum x[i] x[i - lag] / sqrt(sum x[i]^2 sum x[i - lag]^2), reading lag samples before x.
float Samples_NormCorrelation(const int16_t* x, int lag, int count);

void BlockFilter_Process(BlockFilter* filter, const int16_t* input, int count, int16_t* output);
void Pitch_ResetFilters(PitchAnalysis* pitch);
void Pitch_InitFilters(PitchAnalysis* pitch);
// Thresholds 30 dB and 1.0, filters, track parameters.
void Pitch_Init(PitchAnalysis* pitch);
// 160 samples at 8 kHz; the lag in samples (20-147) or 0.
int Pitch_Estimate(PitchAnalysis* pitch, const int16_t* samples);
void PitchTrack_Reset(PitchTrack* track);
// The tracked lag of the frame before the newest, or 0.
float PitchTrack_Update(PitchTrack* track, int lag);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_PITCH_ANALYSIS_H_
