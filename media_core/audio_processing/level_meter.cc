/*
 * Converts 16-bit samples to peak levels in dB and decides block by block whether speech is
 * present. The meter looks magnitudes up in a shared table and lets its level fall at a fixed
 * rate; the detector averages those levels and compares them with a slowly rising noise floor.
 * Configuration must come before processing, since it fills the table and derives the release
 * step, while the reset functions set the starting levels.
 */
#include "media_core/audio_processing/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace tesmar_apm {
namespace {

float g_level_table[kLevelTableSize];
bool g_level_table_filled = false;

void FillLevelTable() {
  if (g_level_table_filled) return;
  // Minus infinity loses every max in LevelMeter_Levels, so a zero sample simply lets the level
  // fall by one release step.
  g_level_table[0] = -std::numeric_limits<float>::infinity();
  for (int i = 1; i < kLevelTableSize; ++i) {
    g_level_table[i] = static_cast<float>(20.0 * std::log10(i / 32768.0));
  }
  g_level_table_filled = true;
}

}  // namespace

const float* LevelTable() { return g_level_table; }

void LevelMeter_Reset(LevelMeter* meter) { meter->level = -150.0f; }

void LevelMeter_Init(LevelMeter* meter) {
  // At 48000 Hz and 300 ms this is 80000 / 14400000, about 0.0056 dB per sample, or 80 dB over
  // 14400 samples.
  meter->release_step = 80000.0f / (static_cast<float>(meter->sample_rate) * meter->release_ms);
  FillLevelTable();
}

int LevelMeter_Levels(LevelMeter* meter, const int16_t* samples, int count, float* levels) {
  const int step = meter->channels == 2 ? 2 : 1;
  const int n = count / step;
  float previous = meter->level;
  for (int i = 0; i < n; ++i) {
    int magnitude = std::abs(static_cast<int>(samples[i * step]));
    if (step == 2) magnitude = std::max(magnitude, std::abs(static_cast<int>(samples[i * 2 + 1])));
    previous = std::max(g_level_table[magnitude], previous - meter->release_step);
    levels[i] = previous;
  }
  if (n > 0) meter->level = previous;
  return n;
}

float LevelMeter_MeanLevel(LevelMeter* meter, const int16_t* samples, int count) {
  float levels[kMaxMeterLevels];
  const int step = meter->channels == 2 ? 2 : 1;
  const int n = LevelMeter_Levels(meter, samples, std::min(count, kMaxMeterLevels * step), levels);
  if (n <= 0) return meter->level;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += levels[i];
  return static_cast<float>(sum / n);
}

// A lower value becomes the floor at once, except a drop of over 10 dB from a floor already below
// -40, which is ignored. Higher values are collected, and after `window` of them the floor rises
// to their minimum, by 7 dB at most: from -60 with all values at -45 it goes to -53. The window
// must fit the stored array.
int FloorTracker_Update(float* floor, int32_t* fill_count, float* stored, int window, float value) {
  const float f = *floor;
  if (value < f) {
    if (f < -40.0f && value < f - 10.0f) return 0;
    *floor = std::max(value, -80.0f);
    *fill_count = 0;
    return 1;
  }
  if (value > -40.0f && f > -56.0f && value > f + 21.0f) return 0;
  stored[*fill_count] = value;
  ++*fill_count;
  if (*fill_count < window) return 0;
  float minimum = 0.0f;
  for (int i = 0; i < window; ++i) minimum = std::min(minimum, stored[i]);
  *floor = std::min(minimum, f + 7.0f);
  *fill_count = 0;
  return 1;
}

void SpeechPresence_Reset(SpeechPresence* d) {
  // A floor of 0 dB makes the tracker adopt the first block's peak below that straight away.
  d->floor = 0.0f;
  d->fill_count = 0;
  std::fill(std::begin(d->stored), std::end(d->stored), 0.0f);
  LevelMeter_Reset(&d->meter);
  d->speech = 1;
  d->hangover = 11;
  d->block_max = -95.0f;
  d->block_mean = -95.0f;
}

void SpeechPresence_Configure(SpeechPresence* d) {
  d->meter_rate = d->sample_rate;
  d->meter_channels = d->channels;
  d->window = 100;
  d->meter.sample_rate = d->sample_rate;
  d->meter.channels = d->channels;
  d->meter.constant = 0.5f;
  d->meter.release_ms = 300.0f;
  LevelMeter_Init(&d->meter);
}

int SpeechPresence_Process(SpeechPresence* d, const int16_t* samples, int count) {
  float levels[kMaxMeterLevels];
  const int step = d->meter.channels == 2 ? 2 : 1;
  const int n =
      LevelMeter_Levels(&d->meter, samples, std::min(count, kMaxMeterLevels * step), levels);
  if (n <= 0) return 0;
  const int h = n / 2;
  double first = 0.0, rest = 0.0;
  float block_max = -140.0f;
  for (int i = 0; i < n; ++i) {
    (i < h ? first : rest) += levels[i];
    block_max = std::max(block_max, levels[i]);
  }
  const float m1 = static_cast<float>(2.0 * first / n);
  const float m2 = static_cast<float>(2.0 * rest / n);
  d->block_mean = (m1 + m2) / 2.0f;
  d->block_max = block_max;
  FloorTracker_Update(&d->floor, &d->fill_count, d->stored, d->window, block_max);
  const float floor = d->floor;
  // Hysteresis: at a floor of -45 with falling levels the threshold is -42.4 while in speech, but
  // -35.75 to enter it.
  float t = d->speech == 1 ? floor + 1.672f : floor + 8.35f;
  if (floor < -42.0f) t += m1 < m2 ? 0.7f : 0.9f;
  if (m1 < m2) t -= 0.37f;
  t = std::min(-15.0f, std::max(-50.0f, t));
  const float mean = d->block_mean;
  d->speech = !(mean <= t && mean < -22.0f) ? 1 : 0;
  if (d->speech) {
    d->hangover = 11;
    return 1;
  }
  if (d->hangover > 0) --d->hangover;
  if (d->hangover > 0) {
    // The hangover threshold climbs from near -54 back towards t as the count runs down: for t =
    // -43 it is -53 at 10 and -44 at 1. A block accepted here returns 1 although d->speech is
    // already 0.
    float t2 = t + d->hangover * ((-54.0f - t) / 11.0f);
    if (m1 < m2) t2 -= 0.17f;
    if (m1 + 0.35f < m2) t2 -= 0.67f;
    if (mean > t2 && mean > floor - 1.0f) return 1;
  }
  return 0;
}

}  // namespace tesmar_apm
