/*
 * Estimates how far a near signal lags behind a reference by comparing compact spectral
 * fingerprints. BinarySpectrum_Process turns hops of 64 samples at an internal rate into 32-bit
 * words, and word histories are compared by Hamming distance at each candidate lag. A preset and
 * both input rates must be set before DelayEst_Configure derives the thresholds; DelayEst_Reset
 * clears the running state. Then either DelayEst_MatchSelf takes both signals at once, or
 * DelayEst_FeedReference supplies the activity, level and window length that DelayEst_MatchNear
 * relies on. DelayEst_SmoothedDelayMs converts the accepted lag to milliseconds.
 */
#include "media_core/audio_processing/delay_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tesmar_apm {
namespace {

// Spaces the band edges evenly on a logarithmic scale: index 0 gives 300 Hz and index
// kSpectrumBands gives upper_frequency, which must be set first.
float BandFrequency(const BinarySpectrum* s, int i) {
  return static_cast<float>(
      std::exp(i * std::log(s->upper_frequency / 300.0) / kSpectrumBands + std::log(300.0)));
}

void History_Append(WordHistory* h, uint32_t word) {
  if (h->count < kWordHistory) h->words[h->count++] = word;
}

void History_DropOldest(WordHistory* h, int k) {
  k = std::max(0, std::min(k, h->count));
  memmove(h->words, h->words + k, static_cast<size_t>(h->count - k) * sizeof(uint32_t));
  h->count -= k;
}

void MovingSum_Clear(MovingSum* m) {
  memset(m->flags, 0, sizeof(m->flags));
  m->index = 0;
  m->sum = 0;
}

void MovingSum_SetLength(MovingSum* m, int n) {
  m->length = std::max(1, std::min(n, 128));
  m->inverse = 1.0f / m->length;
}

// The slot being overwritten holds the flag from length pushes ago, so adding the difference keeps
// the sum right without a rescan. The index is wrapped first because MovingSum_SetLength can
// shrink the ring beneath it.
int MovingSum_Push(MovingSum* m, int flag) {
  m->index = m->index % m->length;
  m->sum += flag - m->flags[m->index];
  m->flags[m->index] = flag;
  m->index = (m->index + 1) % m->length;
  return m->sum;
}

}  // namespace

// Ignored bits are masked from the top: with 30 ignored, words differing in 0110 count as 1. The
// early return at 32 also avoids a shift by the full word width, which is undefined.
int HammingDistance32(uint32_t a, uint32_t b, int ignored_high_bits) {
  uint32_t x = a ^ b;
  if (ignored_high_bits >= 32) return 0;
  if (ignored_high_bits > 0) x &= 0xFFFFFFFFu >> ignored_high_bits;
  return __builtin_popcount(x);
}

void BinarySpectrum_Reset(BinarySpectrum* s) {
  memset(s->previous, 0, sizeof(s->previous));
  memset(s->re, 0, sizeof(s->re));
  memset(s->im, 0, sizeof(s->im));
  SampleFifo_Clear(&s->fifo);
  s->fifo.count = 0;
  memset(s->kept, 0, sizeof(s->kept));
  LevelMeter_Reset(&s->meter);
  s->fill_count = 0;
}

void BinarySpectrum_Init(BinarySpectrum* s) {
  s->fill_count = 0;
  s->window_type = 0;
  s->fft_size = 256;
  s->hop = 64;
  for (int i = 0; i < 256; ++i) {
    s->window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / 255.0));
  }
  RealFft_Init(&s->fft, 256);
  switch (s->mode) {
    case 0:
      s->upper_frequency = 6000.0f;
      s->frame_duration = 256.0 / 16000.0;
      s->internal_rate = 16000;
      break;
    case 2:
      s->upper_frequency = 2000.0f;
      s->frame_duration = 0.37;
      s->internal_rate = static_cast<int32_t>(256 / 0.37);
      break;
    default:
      s->upper_frequency = 5500.0f;
      s->frame_duration = 0.04625;
      // The rate is chosen so that 256 samples last frame_duration: 256 / 0.04625 is truncated to
      // 5535 Hz, which makes a hop of 64 samples about 11.6 ms.
      s->internal_rate = static_cast<int32_t>(256 / 0.04625);
      break;
  }
  s->resampler.input_rate = s->input_rate;
  s->resampler.output_rate = s->internal_rate;
  s->resampler.channel_count = 1;
  s->resampler.order = 12;
  s->resampler.plain_decimation = 0;
  s->resampler.type = 5;
  RationalResampler_Init(&s->resampler);
  s->meter.channels = 1;
  s->meter.sample_rate = s->internal_rate;
  s->meter.release_ms = 300.0f;
  s->meter.constant = 0.5f;
  LevelMeter_Reset(&s->meter);
  LevelMeter_Init(&s->meter);
  for (int i = 0; i <= kSpectrumBands; ++i) {
    s->edges[i] = static_cast<int32_t>(256.0 * BandFrequency(s, i) / s->internal_rate + 0.5);
  }
  s->fifo.count = 0;
}

void BinarySpectrum_Process(BinarySpectrum* s, const int16_t* samples, int count, uint32_t* words,
                            int32_t* word_count, float* levels, int32_t* level_count) {
  *word_count = 0;
  *level_count = 0;
  int16_t converted[2048];
  if (s->input_rate != s->internal_rate) {
    int produced = 0;
    RationalResampler_Process(&s->resampler, samples, std::min(count, 2048), converted, &produced);
    samples = converted;
    count = produced;
  }
  SampleFifo_Append(&s->fifo, samples, count);
  int16_t hop[64];
  while (s->fifo.count >= 64 && *level_count < kSpectrumWords) {
    SampleFifo_Pop(&s->fifo, hop, 64);
    if (s->level_flag) levels[(*level_count)++] = LevelMeter_MeanLevel(&s->meter, hop, 64);
    float frame[256];
    // Each frame joins the 192 kept samples with the 64 new ones, so successive frames overlap by
    // three quarters. kept shifts by one hop only after both parts have been windowed.
    for (int i = 0; i < 192; ++i) frame[i] = s->kept[i] * s->window[i];
    for (int i = 0; i < 64; ++i) frame[192 + i] = hop[i] * s->window[192 + i];
    memmove(s->kept, s->kept + 64, 128 * sizeof(int16_t));
    memcpy(s->kept + 128, hop, 64 * sizeof(int16_t));
    // The first four hops after a reset fill the frame and yield a level but no word. Callers spot
    // this by unequal level and word counts and leave those words out of the histories.
    if (s->fill_count < 256) {
      s->fill_count += 64;
      continue;
    }
    RealFft_Forward(&s->fft, frame, 256);
    RealFft_Unpack(s->re, s->im, frame, 256);
    float v[kSpectrumBands];
    for (int i = 0; i < kSpectrumBands; ++i) {
      double e = 0.0;
      for (int k = s->edges[i]; k < s->edges[i + 1] && k < 256; ++k) {
        e += s->re[k] * s->re[k] + s->im[k] * s->im[k];
      }
      v[i] = static_cast<float>(e);
    }
    uint32_t word = 0;
    for (int i = 0; i < 32; ++i) {
      // Bit i is set when the energy step from band i to i + 1 grew since the previous frame, e.g.
      // 5 - 3 against 4 - 3. Scaling both frames alike does not alter the comparison, so signals
      // of different loudness can still match.
      if (v[i] - v[i + 1] > s->previous[i] - s->previous[i + 1]) word |= 1u << i;
    }
    memcpy(s->previous, v, sizeof(v));
    words[(*word_count)++] = word;
  }
}

// Running state goes, settings stay: thresholds, N and max_lag keep their values. The -123 lag is
// negative, which DelayEst_SmoothedDelayMs takes as no estimate yet.
void DelayEst_Reset(DelayEstimator* d) {
  MovingSum_Clear(&d->activity_sum);
  BinarySpectrum_Reset(&d->reference);
  BinarySpectrum_Reset(&d->near);
  d->reference_history.count = 0;
  d->near_history.count = 0;
  d->best_distance = 8192;
  d->raw_lag = -123;
  d->accepted_lag = -123;
  d->confirmations = 0;
  d->updated = 0;
  d->locked = 0;
  d->loud_frames = 0;
  d->quiet_frames = 0;
  d->match = 0;
  d->strong_match = 0;
  d->level_hold = 0;
  for (float& p : d->similarity_peaks) p = 0.0f;
  d->activity = -1.0f;
  d->smoothed_delay_ms = -123.0f;
}

void DelayEst_Configure(DelayEstimator* d) {
  d->reference.input_rate = d->reference_rate;
  d->reference.level_flag = 1;
  d->reference.mode = d->spectrum_mode;
  d->near.input_rate = d->near_rate;
  d->near.level_flag = 1;
  d->near.mode = d->spectrum_mode;
  BinarySpectrum_Init(&d->reference);
  BinarySpectrum_Init(&d->near);
  d->reference_history.count = 0;
  d->near_history.count = 0;
  d->N = d->Nc;
  MovingSum_SetLength(&d->activity_sum, d->Nc);
  int K = -2;
  // With a cutoff of 0 the first edge, 300 Hz, already lies above it, so no bits are ignored and K
  // is 32. If no tried edge lies above the cutoff, K stays -2 and the thresholds turn negative,
  // which no distance can undercut.
  d->ignored_bits = 34;
  for (int i = 1; i <= 34; ++i) {
    if (d->cutoff_hz < BandFrequency(&d->reference, i - 1)) {
      d->ignored_bits = i - 1;
      K = 33 - i;
      break;
    }
  }
  d->r = d->r2;
  d->T1 = static_cast<int32_t>(d->Nc * K * 0.41);
  // A match needs fewer differing bits than this. For DelayEst_PresetEcho, (1 - 0.65) * 32 * 30
  // allows about 336 of the 960 compared bits.
  d->T2 = static_cast<int32_t>((1.0f - d->r1) * K * d->Nc);
  d->T3 = static_cast<int32_t>(d->Nc * (1.0f - d->r2) * K);
  d->max_lag = static_cast<int32_t>(d->max_delay_ms * d->near.internal_rate / 1000 / 64);
  // 1000 ms at 5535 Hz gives a lag of 86 words before this cap. The cap leaves one slot beyond N +
  // L, needed because a word is appended before the oldest is dropped.
  d->max_lag = std::min(d->max_lag, kWordHistory - 1 - d->Nc);
}

int DelayEst_MatchSelf(DelayEstimator* d, const int16_t* reference, int reference_count,
                       const int16_t* near, int near_count) {
  BinarySpectrum_Process(&d->reference, reference, reference_count, d->reference_words,
                         &d->reference_word_count, d->reference_levels, &d->reference_level_count);
  BinarySpectrum_Process(&d->near, near, near_count, d->near_words, &d->near_word_count,
                         d->near_levels, &d->near_level_count);
  const int N = d->N, L = d->max_lag;
  d->max_level = -90.0f;
  for (int k = 0; k < d->near_level_count; ++k) {
    if (d->near_level_count == d->near_word_count && k < d->reference_word_count) {
      History_Append(&d->reference_history, d->reference_words[k]);
      while (d->reference_history.count > N + L) History_DropOldest(&d->reference_history, 1);
      History_Append(&d->near_history, d->near_words[k]);
      while (d->near_history.count > N) History_DropOldest(&d->near_history, 1);
    }
    const int sum =
        MovingSum_Push(&d->activity_sum, d->near_levels[k] > d->activity_level_db ? 1 : 0);
    d->activity = sum * d->activity_sum.inverse;
    d->max_level = std::max(d->max_level, d->near_levels[k]);
  }
  d->updated = 0;
  if (d->reference_history.count != N + L || d->near_history.count != N) return 0;
  int best = 1 << 30, second = 1 << 30, best_j = 0, second_j = 0;
  for (int j = 0; j <= L; ++j) {
    int dist = 0;
    for (int m = 0; m < N; ++m) {
      dist += HammingDistance32(d->near_history.words[m], d->reference_history.words[j + m],
                                d->ignored_bits);
    }
    // Offset 0 is the oldest reference window, so L - j is the lag: with L 86, offset 80 means 6
    // words, about 69 ms at 5535 Hz. On a tie the earlier offset, the longer lag, wins.
    if (dist < best) {
      second = best;
      second_j = best_j;
      best = dist;
      best_j = j;
    } else if (dist < second) {
      second = dist;
      second_j = j;
    }
  }
  const int lag = L - best_j, lag2 = L - second_j;
  d->best_distance = best;
  bool condition = false;
  if (d->max_level > -45.0f) {
    // A loud block lets the next 23 quieter calls still match; the 24th brings the count to 0 and
    // fails.
    d->level_hold = 24;
    condition = best < d->T2;
  } else if (d->level_hold > 0) {
    --d->level_hold;
    condition = best < d->T2 && d->level_hold > 0;
  }
  int result = 0;
  if (condition && d->activity > d->activity_threshold) {
    d->raw_lag = lag;
    d->match = 1;
    result = 1;
  } else {
    d->match = 0;
  }
  d->strong_match =
      best < d->T1 && d->max_level > -45.0f && d->activity > d->activity_threshold ? 1 : 0;
  if (best < d->T3 && d->max_level > d->acceptance_level_db &&
      d->activity > 0.9f * d->activity_threshold) {
    const int bits = 32 - d->ignored_bits;
    if (!d->locked) {
      d->accepted_lag = lag;
      // Once locked, a longer lag right beside the runner-up needs a clear margin: with 32 bits
      // and N of 30, at least 13 bits. Other changes of lag are taken at once.
      d->locked = 1;
    } else if ((lag - lag2 < -1 || lag - lag2 > 1) || lag <= d->accepted_lag ||
               static_cast<float>(second - best) / (bits * N) > 0.013f) {
      d->accepted_lag = lag;
    }
    d->updated = 1;
  }
  return result;
}

// Maps a distance to the share of equal bits: 240 of 960 differing gives 0.75.
float DelayEst_SimilarityOf(const DelayEstimator* d, int distance) {
  const int bits = 32 - d->ignored_bits;
  if (bits <= 0 || d->N <= 0) return 0.0f;
  return 1.0f - static_cast<float>(distance) / (bits * d->N);
}

float DelayEst_Similarity(const DelayEstimator* d) {
  return DelayEst_SimilarityOf(d, d->best_distance);
}

namespace {

void Preset(DelayEstimator* d, int na, int nb, int nc, float r1, float r2, float activity_level,
            int max_delay) {
  d->Na = na;
  d->Nb = nb;
  d->Nc = nc;
  d->r1 = r1;
  d->r2 = r2;
  d->activity_level_db = activity_level;
  d->acceptance_level_db = -75.0f;
  d->activity_threshold = 0.45f;
  d->max_delay_ms = max_delay;
  d->min_large_step_ms = 5000;
  d->cutoff_hz = 0.0f;
  d->spectrum_mode = 1;
}

int K(const DelayEstimator* d) { return 32 - d->ignored_bits; }

// The window length follows the lock state and the quiet count; the moving sum and T2 follow N.
void FollowLockState(DelayEstimator* d) {
  // With DelayEst_PresetEcho the window is 20 words while unlocked, 30 once locked, and 25 when
  // quiet_frames has reached 51.
  int n;
  if (!d->locked) {
    n = d->Na;
    d->r = 0.665f;
    d->T3 = static_cast<int32_t>(n * K(d) * 0.335);
  } else if (d->quiet_frames < 51) {
    n = d->Nc;
    d->r = d->r2;
    d->T3 = static_cast<int32_t>(n * K(d) * (1.0f - d->r2));
  } else {
    n = d->Nb;
    d->r = 0.67f;
    d->T3 = static_cast<int32_t>(n * K(d) * 0.33);
  }
  // A changed length clears the moving sum, so activity has to build up again from zero over the
  // frames that follow.
  if (n != d->N) {
    d->N = n;
    MovingSum_SetLength(&d->activity_sum, n);
    MovingSum_Clear(&d->activity_sum);
    d->T2 = static_cast<int32_t>((1.0f - d->r1) * K(d) * n);
  }
}

}  // namespace

void DelayEst_PresetEcho(DelayEstimator* d) { Preset(d, 20, 25, 30, 0.65f, 0.6f, -36.0f, 1000); }
void DelayEst_PresetEchoLong(DelayEstimator* d) {
  Preset(d, 25, 25, 25, 0.59f, 0.59f, -50.0f, 1800);
}
void DelayEst_PresetLeak(DelayEstimator* d) { Preset(d, 10, 10, 10, 0.65f, 0.68f, -36.0f, 1000); }

void DelayEst_FeedReference(DelayEstimator* d, const int16_t* samples, int count) {
  BinarySpectrum_Process(&d->reference, samples, count, d->reference_words,
                         &d->reference_word_count, d->reference_levels, &d->reference_level_count);
  d->max_level = -90.0f;
  for (int k = 0; k < d->reference_level_count; ++k) {
    if (d->reference_level_count == d->reference_word_count) {
      History_Append(&d->reference_history, d->reference_words[k]);
      // Trimming to Nc rather than the current N keeps enough words for the longest window of the
      // presets when the length changes.
      if (d->reference_history.count > d->Nc + d->max_lag) {
        History_DropOldest(&d->reference_history, d->reference_history.count - d->Nc - d->max_lag);
      }
    }
    const float level = d->reference_levels[k];
    const int sum = MovingSum_Push(&d->activity_sum, level > d->activity_level_db ? 1 : 0);
    d->activity = sum * d->activity_sum.inverse;
    d->max_level = std::max(d->max_level, level);
    if (level > -45.0f) {
      // The first 11 loud frames are merely counted; the 12th clears quiet_frames. A short burst
      // thus does not end a quiet spell, while more than 60 quiet frames restart the loud count.
      if (d->loud_frames <= 10) {
        ++d->loud_frames;
      } else {
        d->quiet_frames = 0;
        if (d->loud_frames < 10000) ++d->loud_frames;
      }
    } else {
      if (d->quiet_frames < 100000) ++d->quiet_frames;
      if (d->quiet_frames > 60) d->loud_frames = 0;
    }
  }
  FollowLockState(d);
}

int DelayEst_MatchNear(DelayEstimator* d, const int16_t* samples, int count, int mode) {
  BinarySpectrum_Process(&d->near, samples, count, d->near_words, &d->near_word_count,
                         d->near_levels, &d->near_level_count);
  for (int k = 0; k < d->near_level_count; ++k) {
    if (d->near_level_count != d->near_word_count) continue;
    History_Append(&d->near_history, d->near_words[k]);
    if (d->near_history.count > d->Nc) {
      History_DropOldest(&d->near_history, d->near_history.count - d->Nc);
    }
  }
  d->updated = 0;
  const int N = d->N;
  if (d->reference_history.count <= N + 1 || d->near_history.count < N) return 0;
  const int J = d->reference_history.count - N;
  const uint32_t* near = d->near_history.words + d->near_history.count - N;
  int dist[kWordHistory + 1];
  int best = 1 << 30, second = 1 << 30, best_j = 0, second_j = 0;
  for (int j = 0; j <= J; ++j) {
    int sum = 0;
    for (int m = 0; m < N; ++m) {
      sum += HammingDistance32(near[m], d->reference_history.words[j + m], d->ignored_bits);
    }
    dist[j] = sum;
    if (sum < best) {
      second = best;
      second_j = best_j;
      best = sum;
      best_j = j;
    } else if (sum < second) {
      second = sum;
      second_j = j;
    }
  }
  const int lag = J - best_j, lag2 = J - second_j;
  d->best_distance = best;
  const float q = DelayEst_SimilarityOf(d, best);
  const float q2 = DelayEst_SimilarityOf(d, second);
  const int accepted_index = J - d->accepted_lag;
  const float q_acc = d->locked && accepted_index >= 0 && accepted_index <= J
                          ? DelayEst_SimilarityOf(d, dist[accepted_index])
                          : DelayEst_SimilarityOf(d, 534534344);
  int result = 0;
  if (best < d->T2 && d->max_level > -33.0f && d->activity > d->activity_threshold) {
    d->raw_lag = lag;
    d->match = 1;
    result = 1;
  } else {
    d->match = 0;
  }
  float ratio = d->r;
  // Each window length keeps its own best similarity so far. Until that best reaches the base
  // ratio, the floor takes its place: with r 0.665 and a best of 0.63, 0.6 applies.
  auto peak = [&](float* p, float floor_ratio) {
    *p = std::max(*p, q);
    if (*p < ratio) ratio = floor_ratio;
  };
  if (N == d->Na) {
    peak(&d->similarity_peaks[1], 0.6f);
  } else if (N == d->Nb) {
    peak(&d->similarity_peaks[2], 0.6f);
  } else if (N == d->Nc) {
    peak(&d->similarity_peaks[0], 0.59f);
  }
  if (q > ratio && d->max_level > d->acceptance_level_db &&
      d->activity > 0.9f * d->activity_threshold) {
    if (!d->locked) {
      d->accepted_lag = lag;
      // While unlocked, mode 1 follows each passing lag without locking, which also keeps
      // FollowLockState on the Na window.
      if (mode != 1) d->locked = 1;
    } else {
      const int a = d->accepted_lag;
      bool accept;
      if (lag - lag2 >= -1 && lag - lag2 <= 1) {
        if (a == lag2) {
          // Hysteresis between neighbouring lags: leaving the accepted lag that is now runner-up
          // takes a margin of 0.055 toward a longer lag and 0.045 toward a shorter one.
          accept = a < lag ? q - q2 > 0.055f : q - q2 > 0.045f;
        } else {
          accept = lag <= a || q - q2 > 0.013f;
        }
      } else if (std::abs(a - lag2) < 2) {
        accept = q - q2 > 0.02f;
      } else if (q_acc <= ratio) {
        accept = q - q_acc > 0.009f;
      } else {
        accept = q - q_acc > 0.025f;
      }
      if (accept) d->accepted_lag = lag;
    }
    d->updated = 1;
  }
  return result;
}

float DelayEst_SmoothedDelayMs(DelayEstimator* d) {
  const float ms = static_cast<float>(d->accepted_lag) * 64.0f * 1000.0f / d->near.internal_rate;
  if (ms < 0.0f) return d->smoothed_delay_ms;
  if (ms < d->smoothed_delay_ms || d->smoothed_delay_ms < 0.0f ||
      ms - d->smoothed_delay_ms < d->min_large_step_ms) {
    d->smoothed_delay_ms = ms;
    d->confirmations = 0;
    return ms;
  }
  if (d->updated) ++d->confirmations;
  // A rise of min_large_step_ms or more waits for five calls with updated set. Calls without it
  // neither count nor clear, but an estimate taken directly starts the count over.
  if (d->confirmations > 4) {
    d->confirmations = 0;
    d->smoothed_delay_ms = ms;
  }
  return d->smoothed_delay_ms;
}

}  // namespace tesmar_apm
