#include "media_core/audio_processing/music_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/audio_processing/nn_layers.h"

namespace tesmar_apm {
namespace {

// Band edges in 50 Hz bins of the 480-point transform at 24 kHz (0 .. 8 kHz).
constexpr int kBandEdges[kMusicBands + 1] = {0,  4,  8,  12, 16, 20,  24,  28,  32, 40,
                                             48, 56, 64, 80, 96, 112, 136, 160, 200};
constexpr int kFirstBin = 2;             // 100 Hz
constexpr int kLastBin = 200;            // 10 kHz
constexpr int kPeakGuard = 3;            // neighbours that belong to the peak itself
constexpr int kPeakReach = 8;            // neighbourhood the peak must stand out of
constexpr float kPeakProminence = 8.0f;  // 9 dB

// The network's weights, set here by hand rather than trained: the first layer squashes the
// normalised features (tonality, persistence, stability, level), the recurrent layer is a
// leaky average of their agreement (update gate held near 0.73, so about four windows of
// memory), and the last layer reads music from the averaged agreement and activity from the
// level. Weights and biases are in 1/128.
constexpr int8_t kDense1Biases[kMusicHidden] = {0, 0, 0, 0};
constexpr int8_t kDense1Weights[4 * kMusicHidden] = {
    // input j for neuron i at j * 4 + i
    127, 0,   0,   0,    // tonality
    0,   127, 0,   0,    // persistence
    0,   0,   127, 0,    // stability
    0,   0,   0,   127,  // level
};
constexpr FullLayer kDense1 = {kDense1Biases, kDense1Weights, 4, kMusicHidden, kActivationTanh};

constexpr int8_t kGruBiases[3 * kMusicHidden] = {127, 127, 127, 127, 127, 127,
                                                 127, 127, 0,   0,   0,   0};
constexpr int8_t kGruInWeights[kMusicHidden * 3 * kMusicHidden] = {
    // update (4), reset (4), candidate (4) per input row
    0, 0, 0, 0, 0, 0, 0, 0, 85, 85, 85, 0,    // from tonality unit
    0, 0, 0, 0, 0, 0, 0, 0, 85, 85, 85, 0,    // from persistence unit
    0, 0, 0, 0, 0, 0, 0, 0, 85, 85, 85, 0,    // from stability unit
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  127,  // from level unit
};
constexpr int8_t kGruStateWeights[kMusicHidden * 3 * kMusicHidden] = {};
constexpr RecurrentLayer kGru = {kGruBiases,   kGruInWeights, kGruStateWeights,
                                 kMusicHidden, kMusicHidden,  kActivationTanh};

constexpr int8_t kDense2Biases[2] = {0, 0};
constexpr int8_t kDense2Weights[kMusicHidden * 2] = {
    127, 0,    // music from the agreement units
    127, 0,    //
    127, 0,    //
    0,   127,  // activity from the level unit
};
constexpr FullLayer kDense2 = {kDense2Biases, kDense2Weights, kMusicHidden, 2, kActivationSigmoid};

// Normalisation of the features to about -2 .. 2 around the music/non-music boundary, found
// on generated chords, espeak-ng speech and coloured noise.
constexpr float kTonalityCentre = 0.55f, kTonalityScale = 5.0f;
constexpr float kPersistenceCentre = 0.55f, kPersistenceScale = 5.0f;
constexpr float kVariabilityCentre = 2.5f, kVariabilityScale = 1.0f;  // dB per window
constexpr float kLevelCentre = -55.0f, kLevelScale = 0.1f;            // dBFS

float HannWindow(int i) {
  return static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kMusicWindow));
}

// Half-band decimation 48 -> 24 kHz: two first-order all-pass branches, one per phase.
float AllPass(float* state, float a, float x) {
  const float y = *state + a * x;
  *state = x - a * y;
  return y;
}

void Push24k(MusicDetector* d, float sample24k);

void PushInput(MusicDetector* d, const int16_t* samples, int count, int rate) {
  for (int i = 0; i < count; ++i) {
    const float x = samples[i] / 32768.0f;
    if (rate == 24000) {
      Push24k(d, x);
      continue;
    }
    const int repeats = rate == 16000 ? 3 : 1;
    for (int r = 0; r < repeats; ++r) {
      if (!d->pending) {
        d->pending_sample = x;
        d->pending = 1;
      } else {
        const float even = AllPass(&d->downsampler[0], 0.6074371f, x);
        const float odd = AllPass(&d->downsampler[1], 0.15063f, d->pending_sample);
        d->pending = 0;
        Push24k(d, 0.5f * (even + odd));
      }
    }
  }
}

void AnalyzeWindow(MusicDetector* d);

void Push24k(MusicDetector* d, float sample24k) {
  d->memory[d->memory_fill++] = sample24k;
  if (d->memory_fill < kMusicMemory) return;
  AnalyzeWindow(d);
  memmove(d->memory, d->memory + kMusicMemory - 240, 240 * sizeof(float));
  d->memory_fill = 240;
}

void AnalyzeWindow(MusicDetector* d) {
  FftComplex in[kMusicWindow], out[kMusicWindow];
  const float* frame = d->memory + kMusicMemory - kMusicWindow;
  for (int i = 0; i < kMusicWindow; ++i) in[i] = {frame[i] * HannWindow(i), 0.0f};
  scaled_fft(d->fft, in, out);
  float power[kMusicWindow / 2];
  for (int k = 0; k < kMusicWindow / 2; ++k) {
    // Back to the unscaled level so that dBFS figures read naturally.
    const float re = out[k].r * kMusicWindow, im = out[k].i * kMusicWindow;
    power[k] = re * re + im * im;
  }

  double total = 0.0, peak_energy = 0.0, persistent = 0.0;
  uint8_t peak[kMusicWindow / 2] = {};
  for (int k = kFirstBin; k <= kLastBin; ++k) total += power[k];
  for (int k = kFirstBin + 1; k < kLastBin; ++k) {
    if (!(power[k] >= power[k - 1] && power[k] > power[k + 1])) continue;
    // The floor around the peak as a geometric mean, so that neighbouring notes of a chord
    // lift it less than an arithmetic mean would.
    double log_floor = 0.0;
    int count = 0;
    for (int j = kPeakGuard; j <= kPeakReach; ++j) {
      if (k - j >= 1) {
        log_floor += std::log(power[k - j] + 1e-3);
        ++count;
      }
      if (k + j < kMusicWindow / 2) {
        log_floor += std::log(power[k + j] + 1e-3);
        ++count;
      }
    }
    if (power[k] <= kPeakProminence * std::exp(log_floor / count)) continue;
    peak[k] = 1;
    const double e = power[k - 1] + power[k] + power[k + 1];
    peak_energy += e;
    if (d->previous_peak[k] || d->previous_peak[k - 1] || d->previous_peak[k + 1]) persistent += e;
  }
  memcpy(d->previous_peak, peak, sizeof(peak));
  memcpy(d->previous_power, power, sizeof(power));
  const float tonality = total > 0.0 ? static_cast<float>(peak_energy / total) : 0.0f;
  const float persistence = peak_energy > 0.0 ? static_cast<float>(persistent / peak_energy) : 0.0f;

  // Band log energies and their mean change over the history.
  float* bands = d->band_log_energy[d->history_pos];
  for (int b = 0; b < kMusicBands; ++b) {
    double e = 0.0;
    for (int k = kBandEdges[b]; k < kBandEdges[b + 1]; ++k) e += power[k];
    bands[b] = static_cast<float>(10.0 * std::log10(e + 1e-3));
  }
  d->history_pos = (d->history_pos + 1) % kMusicHistory;
  const int frames = std::min(d->frame_count + 1, kMusicHistory);
  double change = 0.0;
  int changes = 0;
  for (int f = 1; f < frames; ++f) {
    const float* now = d->band_log_energy[(d->history_pos - f + kMusicHistory) % kMusicHistory];
    const float* before =
        d->band_log_energy[(d->history_pos - f - 1 + kMusicHistory) % kMusicHistory];
    for (int b = 0; b < kMusicBands; ++b) change += std::fabs(now[b] - before[b]);
    changes += kMusicBands;
  }
  const float variability = changes > 0 ? static_cast<float>(change / changes) : kVariabilityCentre;
  const float level = static_cast<float>(
      10.0 * std::log10(total / (kMusicWindow * kMusicWindow * 0.375 * 0.5) + 1e-12));

  const float alpha = std::max(0.1f, 1.0f / (d->frame_count + 1));
  d->smoothed_tonality += alpha * (tonality - d->smoothed_tonality);
  d->smoothed_persistence += alpha * (persistence - d->smoothed_persistence);

  const float features[4] = {
      (d->smoothed_tonality - kTonalityCentre) * kTonalityScale,
      (d->smoothed_persistence - kPersistenceCentre) * kPersistenceScale,
      (kVariabilityCentre - variability) * kVariabilityScale,
      (level - kLevelCentre) * kLevelScale,
  };
  full_layer_compute(&kDense1, d->dense_out, features);
  recurrent_layer_compute(&kGru, d->gru_state, d->dense_out);
  float probabilities[2];
  full_layer_compute(&kDense2, probabilities, d->gru_state);

  MusicResult& r = d->results[d->write_pos];
  r = MusicResult();
  r.valid = 1;
  r.tonality = d->smoothed_tonality;
  r.noisiness = 1.0f - d->smoothed_tonality;
  r.activity = level;
  r.music_prob = probabilities[0];
  r.activity_prob = probabilities[1];
  r.max_pitch_ratio = persistence;
  r.tonality_slope = variability;
  d->write_pos = (d->write_pos + 1) % kMusicResults;
  if (d->frame_count < 10000) ++d->frame_count;
}

}  // namespace

bool MusicDetector_Create(MusicDetector* d, int sample_rate) {
  memset(d, 0, sizeof(*d));
  d->sample_rate = sample_rate;
  d->memory_fill = 240;
  d->fft = scaled_fft_create(kMusicWindow);
  return d->fft != nullptr;
}

void MusicDetector_Free(MusicDetector* d) {
  if (!d) return;
  scaled_fft_free(d->fft);
  d->fft = nullptr;
}

void MusicDetector_Analyze(MusicDetector* d, const int16_t* samples, int analysis_len,
                           int frame_len, int sample_rate, MusicResult* result) {
  *result = MusicResult();
  if (!d->fft || (sample_rate != 16000 && sample_rate != 24000 && sample_rate != 48000)) return;
  analysis_len -= analysis_len & 1;
  analysis_len = std::min(analysis_len, 95 * sample_rate / 50);
  const int chunk = sample_rate / 50;
  for (int pos = d->analysis_offset; pos < analysis_len; pos += chunk) {
    PushInput(d, samples + pos, std::min(chunk, analysis_len - pos), sample_rate);
  }
  d->analysis_offset = std::max(0, analysis_len - frame_len);
  if (d->frame_count == 0) return;

  const int newest = (d->write_pos - 1 + kMusicResults) % kMusicResults;
  MusicResult& r = d->results[newest];
  const float p = r.music_prob;
  int flag = 0;
  if (p > 0.85f) {
    flag = 1;
  } else if (d->frame_count >= 8) {
    float mean = 0.0f;
    for (int i = 0; i < 6; ++i)
      mean += d->results[(newest - i + kMusicResults) % kMusicResults].music_prob;
    mean /= 6.0f;
    flag = p > 0.6f && mean > 0.65f ? 1 : 0;
  }
  r.music_flag = flag;
  *result = r;
}

}  // namespace tesmar_apm
