/*
 * Turns speech blocks into a histogram of smoothed levels and reads the loud-speech level from its
 * loud end. A block passes through optional DC removal and the presence decision; only speech goes
 * on to the level meter and speech_level_add_block, which averages over three blocks and files the
 * mean in a bin. speech_level_estimate only reads the histogram, so it can be called at any point
 * after initialisation. channels and sample_rate must be set before speech_level_init.
 */
#include "media_core/audio_processing/speech_level_estimator.h"

#include <algorithm>
#include <cstring>

namespace tesmar_apm {

void speech_level_reset(SpeechLevelEstimator* est) {
  est->update_count = 0;
  est->elapsed_ms = 0.0f;
  est->ring_index = 0;
  est->window_length = 3;
  std::fill(est->bin_means, est->bin_means + kLevelBins, 0.0f);
  std::fill(est->bin_counts, est->bin_counts + kLevelBins, 0u);
  // The window starts as three 20 ms blocks at -150 dB. At 16000 Hz each sums to -48000, so steady
  // blocks of 320 values at -30 dB give means of -110, -70 and then -30.
  const float quiet_block = -150.0f * static_cast<float>(est->sample_rate / 50);
  std::fill(est->block_sums, est->block_sums + 3, quiet_block);
  est->window_sum = 3.0f * quiet_block;
}

void speech_level_init(SpeechLevelEstimator* est) {
  speech_level_reset(est);
  est->meter.sample_rate = est->sample_rate;
  est->meter.channels = est->channels;
  est->meter.constant = 0.5f;
  est->meter.release_ms = 100.0f;
  LevelMeter_Reset(&est->meter);
  LevelMeter_Init(&est->meter);
  SpeechPresence* p = &est->presence;
  p->sample_rate = est->sample_rate;
  p->channels = est->channels;
  SpeechPresence_Configure(p);
  SpeechPresence_Reset(p);
  // These are set after SpeechPresence_Reset so that they stand whatever it writes.
  p->speech = 1;
  p->hangover = 11;
  p->floor = -95.0f;
  p->block_max = -95.0f;
  est->dc.sample_rate = est->sample_rate;
  est->dc.channels = est->channels;
  DcRemover_Reset(&est->dc);
  DcRemover_SetBlock(&est->dc);
}

void speech_level_add_block(SpeechLevelEstimator* est, const float* values, int n) {
  if (n <= 0) return;
  ++est->update_count;
  est->elapsed_ms += static_cast<float>(n) * 1000.0f / static_cast<float>(est->sample_rate);
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += values[i];
  // Swaps the oldest block's sum for the new one, so this must come before the slot is
  // overwritten.
  est->window_sum += s - est->block_sums[est->ring_index];
  est->block_sums[est->ring_index] = s;
  est->ring_index = (est->ring_index + 1) % est->window_length;
  // The result is a true mean only while the blocks in the window have the same length.
  float level = est->window_sum / static_cast<float>(n * est->window_length);
  int bin;
  if (level < -150.0f) {
    bin = kLevelBins - 1;
    level = -150.0f;
  } else {
    // The bin is the number of whole dB below zero: -30.7 goes to bin 30, positive levels to bin
    // 0, and -39 or lower to the last bin.
    bin = std::min(kLevelBins - 1, std::max(0, -static_cast<int>(static_cast<int16_t>(level))));
  }
  const float count = static_cast<float>(est->bin_counts[bin]);
  // Running mean of the bin, using the count before this block: 3 entries at -30 and a new -34
  // give -31.
  est->bin_means[bin] = (est->bin_means[bin] * count + level) / (count + 1.0f);
  ++est->bin_counts[bin];
}

void speech_level_process(SpeechLevelEstimator* est, const int16_t* samples, int n) {
  const int step = est->channels == 2 ? 2 : 1;
  n = std::min(n, kMaxMeterLevels * step);
  int16_t local[kMaxMeterLevels * 2];
  const int16_t* block = samples;
  if (est->dc_removal_enabled) {
    DcRemover_Process16(&est->dc, samples, n, local);
    block = local;
  }
  // Blocks judged not to be speech leave both the meter and the histogram untouched.
  if (!SpeechPresence_Process(&est->presence, block, n)) return;
  float levels[kMaxMeterLevels];
  const int count = LevelMeter_Levels(&est->meter, block, n, levels);
  speech_level_add_block(est, levels, count);
}

float speech_level_estimate(const SpeechLevelEstimator* est) {
  const uint32_t total = est->update_count;
  if (total == 0) return kNoEstimateYet;
  const float n = static_cast<float>(total);
  int stop = -1;
  for (int i = 0; i < kLevelBins - 1; ++i) {
    const float share = est->bin_counts[i] / n;
    const float next = est->bin_counts[i + 1] / n;
    // Scans from the loudest bin and stops at the first that is well filled, or moderately filled
    // with a next bin that does not fall away. Of 1000 blocks, 10 in bin 20 and 8 in bin 21 stop
    // the scan at 20: the share is 0.010 and the drop only 0.002.
    if ((share > 0.0078f && (next - share > -0.004f || next > 0.01f)) || share > 0.015f) {
      stop = i;
      break;
    }
  }
  const float fallback = est->fallback_enabled ? est->bin_means[kLevelBins - 1] : kNoEstimate;
  if (stop < 0) return fallback;
  double weighted = 0.0, counts = 0.0;
  for (int j = 0; j <= stop; ++j) {
    weighted += static_cast<double>(est->bin_counts[j]) * est->bin_means[j];
    counts += est->bin_counts[j];
  }
  // Sparse louder bins that the scan passed over still count, weighted by their entries. counts
  // cannot be zero, as the stop bin has a positive share.
  const float result = stop == 0 ? est->bin_means[0] : static_cast<float>(weighted / counts);
  return result == kNoEstimate ? fallback : result;
}

}  // namespace tesmar_apm
