// Tells music from speech and noise for the noise suppressor, so sustained tones are not taken
// for noise. The input (16, 24 or 48 kHz, one channel) is brought to 24 kHz and analysed in
// 480-sample (20 ms) windows with the 480-point FFT. Per window it measures tonality (the share
// of energy in prominent spectral peaks), peak persistence (the share of that peak energy whose
// peak was there in the window before) and the spectral variability of 18 bands over the last
// 8 windows. A small network (dense, recurrent, dense layers) turns the features into a music
// probability and an activity probability; the flag rule on top of them is below.
//
// Thread contract: thread-compatible plain record owned by one noise suppressor.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_MUSIC_DETECTOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_MUSIC_DETECTOR_H_

#include <cstdint>

#include "media_core/audio_processing/scaled_fft.h"

namespace tesmar_apm {

constexpr int kMusicBands = 18;
constexpr int kMusicHistory = 8;
constexpr int kMusicResults = 100;
constexpr int kMusicWindow = 480;
constexpr int kMusicMemory = 720;
constexpr int kMusicHidden = 4;

struct MusicResult {
  int32_t valid;
  float tonality;
  float tonality_slope;
  float noisiness;
  float activity;
  float music_prob;
  float unused[2];
  int32_t bandwidth;
  float activity_prob;
  float max_pitch_ratio;
  uint8_t leak_boost[19];
  int32_t music_flag;
};

struct MusicDetector {
  int32_t sample_rate;
  float memory[kMusicMemory];
  int32_t memory_fill;
  int32_t analysis_offset;  // samples of the last call's analysis span already seen
  float downsampler[2];     // half-band all-pass branch states
  float pending_sample;     // the first sample of a 48 kHz pair, until its partner comes
  int32_t pending;
  float band_log_energy[kMusicHistory][kMusicBands];
  int32_t history_pos;
  float previous_power[kMusicWindow / 2];
  uint8_t previous_peak[kMusicWindow / 2];
  float smoothed_tonality;
  float smoothed_persistence;
  float dense_out[kMusicHidden];
  float gru_state[kMusicHidden];
  int32_t frame_count;
  int32_t write_pos;
  int32_t previous_bandwidth;
  MusicResult results[kMusicResults];
  ScaledFft* fft;
};

// Stores the rate, zeroes the state and creates the FFT; false when the FFT cannot be made.
bool MusicDetector_Create(MusicDetector* detector, int sample_rate);
// Null-safe on a detector whose FFT is gone.
void MusicDetector_Free(MusicDetector* detector);
// Analyses the samples not yet seen (analysis_len - stored offset) in 20 ms chunks and fills
// result with the newest window's values and the music flag.
void MusicDetector_Analyze(MusicDetector* detector, const int16_t* samples, int analysis_len,
                           int frame_len, int sample_rate, MusicResult* result);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_MUSIC_DETECTOR_H_
