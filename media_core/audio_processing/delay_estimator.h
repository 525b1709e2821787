// Finds by how many spectrum frames one signal lags another from streams of 32-bit binary
// spectra (one word per 64-sample hop at the internal rate; bit i says whether the energy step
// between bands i and i + 1 of 33 log-spaced bands grew since the previous frame). The most
// recent near words slide along the reference history; the lag of the smallest summed Hamming
// distance wins. The howling detector uses the self-matching form to find a signal that keeps
// repeating itself.
//
// Thread contract: thread-compatible plain records.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_DELAY_ESTIMATOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_DELAY_ESTIMATOR_H_

#include <cstdint>

#include "media_core/audio_processing/level_meter.h"
#include "media_core/audio_processing/rational_resampler.h"
#include "media_core/audio_processing/real_fft.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {

constexpr int kSpectrumBands = 33;
constexpr int kSpectrumWords = 15;
constexpr int kWordHistory = 500;

struct BinarySpectrum {
  RationalResampler resampler;
  LevelMeter meter;
  SampleFifo fifo;
  int16_t kept[192];
  float window[256];
  int32_t fft_size;
  int32_t hop;
  int32_t window_type;
  RealFft fft;
  int32_t fill_count;
  float previous[kSpectrumBands];
  float re[1024];
  float im[1024];
  int32_t edges[kSpectrumBands + 1];
  double frame_duration;
  float upper_frequency;
  int32_t input_rate;
  int32_t internal_rate;
  int32_t level_flag;
  int32_t mode;
};

struct WordHistory {
  uint32_t words[kWordHistory];
  int32_t count;
};

struct MovingSum {
  int32_t flags[128];
  int32_t index;
  int32_t sum;
  float inverse;
  int32_t length;
};

struct DelayEstimator {
  MovingSum activity_sum;
  BinarySpectrum reference;
  BinarySpectrum near;
  WordHistory reference_history;
  WordHistory near_history;
  uint32_t reference_words[kSpectrumWords];
  int32_t reference_word_count;
  float reference_levels[kSpectrumWords];
  int32_t reference_level_count;
  uint32_t near_words[kSpectrumWords];
  int32_t near_word_count;
  float near_levels[kSpectrumWords];
  int32_t near_level_count;
  float smoothed_delay_ms;
  int32_t confirmations;
  int32_t raw_lag;
  int32_t locked;
  int32_t accepted_lag;
  int32_t updated;
  int32_t best_distance;
  float activity;
  float max_level;
  float similarity_peaks[3];
  int32_t quiet_frames;
  int32_t loud_frames;
  int32_t match;
  int32_t strong_match;
  int32_t level_hold;
  int32_t T1, T2, T3;
  int32_t max_lag;
  int32_t ignored_bits;
  // Parameters.
  int32_t Na, Nb;
  float cutoff_hz;
  int32_t spectrum_mode;
  int32_t reference_rate;
  int32_t near_rate;
  int32_t N;
  int32_t Nc;
  float r1, r, r2;
  float activity_level_db;
  float acceptance_level_db;
  float activity_threshold;
  int32_t max_delay_ms;
  int32_t min_large_step_ms;
};

int HammingDistance32(uint32_t a, uint32_t b, int ignored_high_bits);
void BinarySpectrum_Reset(BinarySpectrum* spectrum);
void BinarySpectrum_Init(BinarySpectrum* spectrum);
void BinarySpectrum_Process(BinarySpectrum* spectrum, const int16_t* samples, int count,
                            uint32_t* words, int32_t* word_count, float* levels,
                            int32_t* level_count);
void DelayEst_Reset(DelayEstimator* estimator);
void DelayEst_Configure(DelayEstimator* estimator);
// Parameter presets of the echo-path front ends (the howling detector fills its own).
void DelayEst_PresetEcho(DelayEstimator* estimator);
void DelayEst_PresetEchoLong(DelayEstimator* estimator);
void DelayEst_PresetLeak(DelayEstimator* estimator);
// Adds reference spectra; follows the reference's activity and loudness.
void DelayEst_FeedReference(DelayEstimator* estimator, const int16_t* samples, int count);
// Matches the newest near spectra against the reference history with hysteresis on the
// accepted lag; mode 1 accepts a first lag without locking. 1 for a good match in this call.
int DelayEst_MatchNear(DelayEstimator* estimator, const int16_t* samples, int count, int mode);
// The accepted lag in ms, with large increases confirmed over a few updates first.
float DelayEst_SmoothedDelayMs(DelayEstimator* estimator);
float DelayEst_SimilarityOf(const DelayEstimator* estimator, int distance);
// 1 when the near signal matched the reference history well in this call.
int DelayEst_MatchSelf(DelayEstimator* estimator, const int16_t* reference, int reference_count,
                       const int16_t* near, int near_count);
float DelayEst_Similarity(const DelayEstimator* estimator);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_DELAY_ESTIMATOR_H_
