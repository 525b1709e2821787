#include "media_core/audio_processing/howling_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesmar_apm {
namespace {

// A loop through a loudspeaker repeats what the microphone heard, so its binary spectra agree
// with the delayed input in about 80 % of the bits. A held chord or any other steady sound only
// flickers around the bins' running thresholds and agrees 60-70 % of the time, which the
// estimator's own 0.61 already accepts as a match; such chance matches must not feed the counter.
constexpr float kLoopSimilarity = 0.7f;

void ConfigureEstimator(HowlingDetector* d, int window, float ratio) {
  DelayEstimator& e = d->estimator;
  e.spectrum_mode = 1;
  e.cutoff_hz = 0.0f;
  e.Na = e.Nb = e.Nc = window;
  e.max_delay_ms = 1400;
  e.reference_rate = d->sample_rate;
  e.near_rate = d->sample_rate;
  e.r1 = e.r2 = ratio;
  e.activity_level_db = -50.0f;
  e.acceptance_level_db = -50.0f;
  e.activity_threshold = 0.4f;
  e.min_large_step_ms = static_cast<int32_t>(d->delay_ms * 0.92);
  DelayEst_Configure(&e);
}

void SetLoudFlags(HowlingDetector* d) {
  d->long_loud = 1;
  if (d->loud_ms > 9000) d->very_long_loud = 1;
}

void UpdateLoudness(HowlingDetector* d) {
  if (d->floor_level > -24.0f) {
    d->quiet_ms = 0;
    const bool at_max = d->loud_ms >= 50000;
    if (!at_max) d->loud_ms += 20;
    if (d->loud_ms > 2000 || at_max) SetLoudFlags(d);
  } else {
    d->loud_ms = std::max(0, d->loud_ms - 100);
    const bool at_max = d->quiet_ms >= 10000;
    if (!at_max) d->quiet_ms += 20;
    if (d->quiet_ms > 3000 || at_max) {
      d->loud_ms = 0;
    } else if (d->loud_ms > 2000) {
      SetLoudFlags(d);
    }
  }
  if (d->quiet_ms > 6000) d->long_loud = 0;
  if (d->quiet_ms > 9000) d->very_long_loud = 0;
}

// Pitch statistics of step 4; true when the frame is speech-like.
bool UpdatePitchStatistics(HowlingDetector* d, int v) {
  if (v == 0) {
    d->changes = d->pitch_frames = d->up_run = d->down_run = d->last_value = 0;
    d->distinct_count = 0;
    d->change_ratio = 0.0f;
    memset(d->distinct, 0, sizeof(d->distinct));
    return false;
  }
  ++d->pitch_frames;
  if (v != d->last_value) {
    const int known = std::min(d->distinct_count, 200);
    bool found = false;
    for (int i = 0; i < known && !found; ++i) found = d->distinct[i] == v;
    if (!found) {
      if (d->distinct_count < 200) d->distinct[d->distinct_count] = v;
      ++d->distinct_count;
    }
    if (v > d->last_value) {
      ++d->up_run;
      d->down_run = 0;
    } else {
      ++d->down_run;
      d->up_run = 0;
    }
    ++d->changes;
    d->last_value = v;
  }
  d->change_ratio = static_cast<float>(d->changes) / d->pitch_frames;
  return d->up_run >= 4 || d->down_run >= 4 || d->distinct_count >= 6 ||
         (d->distinct_count >= 5 && d->active_frames > 350) ||
         (d->distinct_count >= 5 && (d->change_ratio > 0.6f || d->pitch_frames < 8));
}

void UpdateSpeechHold(HowlingDetector* d, int v, float level, bool speech_like) {
  if (v == 0) {
    if (d->speech_hold > 0) --d->speech_hold;
    return;
  }
  if (level > -35.0f) {
    d->level_hold = 9;
    if (speech_like) {
      d->speech_hold = 29;
      return;
    }
  } else if (d->level_hold > 0) {
    --d->level_hold;
    if (speech_like && d->level_hold != 0) {
      d->speech_hold = 29;
      return;
    }
  }
  if (d->speech_hold > 0) --d->speech_hold;
}

int Threshold(HowlingDetector* d) {
  if (d->very_long_loud) return 750;
  if (d->long_loud) return 360;
  const int a = d->active_frames;
  const float f = d->floor_level;
  if (a >= 300 && !d->long_preset && d->estimator.r1 < 0.618f) {
    d->long_preset = 1;
    ConfigureEstimator(d, 50, 0.62f);
  }
  struct Row {
    int high, middle, low;
    float middle_floor;
  };
  static constexpr Row kRows[4] = {
      {120, 75, 30, -40.0f}, {135, 90, 36, -40.0f}, {150, 120, 42, -40.0f}, {180, 150, 84, -42.0f}};
  const Row& row = kRows[a >= 300 ? 3 : a / 100];
  if (f > -32.0f) return row.high;
  if (f > row.middle_floor) return row.middle;
  return row.low;
}

}  // namespace

int Howling_TrackFloor(float* floor, int32_t* fill_count, float* levels, int capacity,
                       float level) {
  if (level < *floor) {
    *floor = level;
    *fill_count = 0;
    return 1;
  }
  levels[(*fill_count)++] = level;
  if (*fill_count < capacity) return 0;
  float minimum = 0.0f;
  for (int i = 0; i < capacity; ++i) minimum = std::min(minimum, levels[i]);
  *floor = minimum;
  *fill_count = 0;
  return 1;
}

void Howling_BandPeakRatio(const float* re, const float* im, int fft_size, int bands,
                           int* peak_band, float* ratio_db, float* peak_db) {
  const int per_band = fft_size / 2 / bands;
  double total = 0.0, peak = -1.0;
  int band = 0;
  for (int k = 0; k < bands; ++k) {
    double e = 0.0;
    for (int i = k * per_band; i < (k + 1) * per_band; ++i) e += re[i] * re[i] + im[i] * im[i];
    total += e;
    if (e >= peak) {
      peak = e;
      band = k;
    }
  }
  *peak_band = band;
  const double mean = (total - peak) / (bands - 1);
  const double norm = static_cast<double>(fft_size) * fft_size * 1073741824.0 * 0.5;
  if (mean > 0.0) {
    *peak_db = static_cast<float>(10.0 * std::log10(peak / norm));
    *ratio_db = *peak_db - static_cast<float>(10.0 * std::log10(mean / norm));
  } else if (peak > 0.0) {
    *peak_db = static_cast<float>(10.0 * std::log10(peak));
    *ratio_db = 150.0f;
  } else {
    *peak_db = -150.0f;
    *ratio_db = 0.0f;
  }
}

void Howling_Reset(HowlingDetector* d) {
  memset(d->band_marks, 0, sizeof(d->band_marks));
  d->phase = 0;
  d->result = 0;
  d->howling = 0;
  SampleRing_Reset(&d->reference_ring);
  DelayEst_Reset(&d->estimator);
  NoiseGenerator_Reset(&d->noise);
  d->loud_ms = d->quiet_ms = d->long_loud = d->very_long_loud = 0;
  d->match_counter = 0;
  d->changes = d->down_run = d->up_run = d->last_value = d->pitch_frames = d->level_hold = 0;
  d->change_ratio = 0.0f;
  d->speech_hold = 0;
  memset(d->distinct, 0, sizeof(d->distinct));
  d->distinct_count = 0;
  LevelMeter_Reset(&d->meter);
  RationalResampler_Reset(&d->to_8k);
  Pitch_ResetFilters(&d->pitch);
  PitchTrack_Reset(&d->pitch.track);
  d->floor_level = 0.0f;
  d->floor_fill = 0;
  memset(d->floor_levels, 0, sizeof(d->floor_levels));
  d->active_frames = 0;
  d->long_preset = 0;
}

void Howling_Init(HowlingDetector* d) {
  d->to_8k.input_rate = d->sample_rate;
  d->to_8k.output_rate = 8000;
  d->to_8k.channel_count = 1;
  d->to_8k.order = 12;
  d->to_8k.plain_decimation = 0;
  d->to_8k.type = d->sample_rate == 44100 ? 2 : 0;
  RationalResampler_Init(&d->to_8k);
  Pitch_Init(&d->pitch);
  ConfigureEstimator(d, 45, 0.61f);
  d->noise.mono = 1;
  d->noise.sample_rate = d->sample_rate;
  d->noise.type = 1;
  d->noise.level = -85.0f;
  NoiseGenerator_SetLevel(&d->noise);
  d->reference_ring.read = 0;
  d->reference_ring.write = std::min(kSampleStoreSize - 1, d->sample_rate * d->delay_ms / 1000);
  d->meter.channels = 1;
  d->meter.sample_rate = d->sample_rate;
  d->meter.release_ms = 300.0f;
  d->meter.constant = 0.5f;
  LevelMeter_Init(&d->meter);
}

int Howling_Process(HowlingDetector* d, const int16_t* samples, int count) {
  count = std::max(0, std::min(count, kHowlingPairSamples / 2));
  switch (d->phase) {
    case 0:
      memcpy(d->pair, samples, static_cast<size_t>(count) * sizeof(int16_t));
      d->phase = 1;
      break;
    case 1:
      memcpy(d->pair + count, samples, static_cast<size_t>(count) * sizeof(int16_t));
      d->phase = 2;
      d->result = Howling_AnalyzeFrame(d, d->pair, 2 * count);
      d->phase = 0;
      break;
    case 2:
      d->result = Howling_AnalyzeFrame(d, d->pair, 2 * count);
      d->phase = 0;
      break;
    default:
      break;
  }
  if (d->result) d->howling = 1;
  return d->result;
}

int Howling_AnalyzeFrame(HowlingDetector* d, const int16_t* samples, int count) {
  int16_t first[kHowlingPairSamples];
  if (d->channels == 2) {
    int16_t second[kHowlingPairSamples];
    Channels_Split(samples, count, first, second);
    count /= 2;
  } else {
    memcpy(first, samples, static_cast<size_t>(count) * sizeof(int16_t));
  }
  const float level = LevelMeter_MeanLevel(&d->meter, first, count);
  Howling_TrackFloor(&d->floor_level, &d->floor_fill, d->floor_levels, 40, level);

  int16_t at_8k[kHowlingPairSamples] = {};
  if (d->sample_rate == 8000) {
    memcpy(at_8k, first, static_cast<size_t>(std::min(count, kPitchFrame)) * sizeof(int16_t));
  } else {
    int produced = 0;
    RationalResampler_Process(&d->to_8k, first, count, at_8k, &produced);
  }
  const int lag = Pitch_Estimate(&d->pitch, at_8k);
  const int v = static_cast<int>(PitchTrack_Update(&d->pitch.track, lag) * 100.0f);
  const bool speech_like = UpdatePitchStatistics(d, v);
  UpdateSpeechHold(d, v, level, speech_like);
  UpdateLoudness(d);

  SampleRing_ReadOrZero(&d->reference_ring, d->reference_frame, count);
  int16_t near_signal[kHowlingPairSamples];
  NoiseGenerator_Process(&d->noise, first, count, near_signal);
  if (d->active_frames > 350) d->estimator.level_hold = 0;
  const int m = DelayEst_MatchSelf(&d->estimator, d->reference_frame, count, near_signal, count);
  int g = -1;
  for (int row = 0; row < kHowlingBands; ++row) {
    int marks = 0;
    for (int i = 0; i < kHowlingHistory - 1; ++i) marks += d->band_marks[row][i];
    memmove(d->band_marks[row], d->band_marks[row] + 1, kHowlingHistory - 1);
    d->band_marks[row][kHowlingHistory - 1] = 0;
    if (marks > 90) g = row;
  }
  int peak_band = 0;
  float ratio = 0.0f, peak = 0.0f;
  Howling_BandPeakRatio(d->estimator.near.re, d->estimator.near.im, 256, kHowlingBands, &peak_band,
                        &ratio, &peak);
  if (ratio > 10.0f && peak > -36.0f && peak_band >= 2) {
    d->band_marks[peak_band][kHowlingHistory - 1] = 1;
  }
  if (g >= 1 && d->speech_hold <= 9) return 1;

  SampleRing_Write(&d->reference_ring, first, count);
  if (level > -25.0f && d->active_frames < 1000) ++d->active_frames;
  if (m == 1 && DelayEst_Similarity(&d->estimator) >= kLoopSimilarity) {
    d->match_counter += 3;
  } else {
    d->match_counter = std::max(0, d->match_counter - 2);
  }
  if (d->speech_hold > 0) d->match_counter = std::max(0, d->match_counter - 60);
  return d->match_counter > Threshold(d) ? 1 : 0;
}

}  // namespace tesmar_apm
