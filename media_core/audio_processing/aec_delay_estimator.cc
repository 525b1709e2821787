/*
 * Finds by how many blocks the near end lags the far end by reducing each spectrum to 32 bits and
 * comparing bit patterns. The far side keeps a history of patterns with the newest at index 0. The
 * near side averages, for each delay, how many bits differ, and takes the delay with the lowest
 * average once the validity tests pass. For each block the far spectrum must be added before the
 * near one is processed, because the near pattern is compared with whatever the far history holds.
 * The estimator points into the far object, which therefore has to outlive it.
 */
#include "media_core/audio_processing/aec_delay_estimator.h"

#include <algorithm>
#include <new>

namespace tesmar_apm {
namespace aec {
namespace {

// Bins 24 to 55 are 32 bins, one for each bit of a uint32_t.
constexpr int kBandFirst = 24;
constexpr int kBandLast = 55;
// Q9 bit counts hold the number of differing bits times 512: 16384 is all 32 bits, the 10240 start
// value is 20 bits and the 8704 limit is 17 bits.
constexpr int32_t kMaxBitCountQ9 = 16384;
constexpr int32_t kMeanStartQ9 = 10240;
constexpr int32_t kProbabilityOffset = 1024;
constexpr int32_t kProbabilityLowerLimit = 8704;
constexpr int32_t kProbabilityMinSpread = 2816;
constexpr float kHistogramMax = 3000.0f;
constexpr float kLastHistogramMax = 250.0f;
constexpr float kFractionSlope = 0.05f;
constexpr float kMinFractionLater = 0.5f;
constexpr float kMinFractionEarlier = 0.25f;
constexpr float kMinHistogramThreshold = 1.5f;
constexpr int kMinRequiredHits = 10;

// Turns a spectrum into bits that say which bins lie above their own slow average, which makes the
// pattern independent of level. Until a positive value turns up the thresholds are not seeded, so
// a silent start gives 0.
uint32_t BinarySpectrum(const float* spectrum, float* thresholds, int32_t* initialized) {
  if (!*initialized) {
    for (int i = kBandFirst; i <= kBandLast; ++i) {
      if (spectrum[i] > 0) {
        // Starting at half the first value spares the average its long climb from zero, since it
        // moves by 1/64 of the gap per block.
        thresholds[i] = 0.5f * spectrum[i];
        *initialized = 1;
      }
    }
  }
  uint32_t out = 0;
  for (int i = kBandFirst; i <= kBandLast; ++i) {
    thresholds[i] += (spectrum[i] - thresholds[i]) / 64.0f;
    if (spectrum[i] > thresholds[i]) out |= 1u << (i - kBandFirst);
  }
  return out;
}

int BitCount(uint32_t v) { return __builtin_popcount(v); }

// The means and the histogram get one spare slot behind the last delay. reference_delay points
// there until a delay is found, so reads through it stay in range.
void SizeMatcher(BinaryDelayMatcher* est, int history_length) {
  est->history_length = history_length;
  est->smoothed_differences.assign(history_length + 1, 0);
  est->current_differences.assign(history_length, 0);
  est->delay_histogram.assign(history_length + 1, 0.0f);
}

void UpdateHistogram(BinaryDelayMatcher* e, int candidate, int32_t best, int32_t valley) {
  if (candidate != e->previous_candidate) {
    e->candidate_run = 0;
    e->previous_candidate = candidate;
  }
  // Counts how many blocks in a row have named the same candidate; a change of candidate restarts
  // it.
  e->candidate_run++;
  // A deep valley between the best and the worst delay counts more: 4096 of 16384 adds 0.25 to the
  // candidate.
  const float depth = static_cast<float>(valley) / kMaxBitCountQ9;
  e->delay_histogram[candidate] = std::min(e->delay_histogram[candidate] + depth, kHistogramMax);
  float decrease = depth;
  const int needed = candidate < e->current_delay ? kMinRequiredHits : 1000;
  // While the candidate is still new, the current delay loses only as much as its mean is worse
  // than the best. An earlier candidate has to last 10 blocks for the full decrease, a later one
  // 1000.
  if (e->candidate_run < needed) {
    decrease =
        static_cast<float>(e->smoothed_differences[e->reference_delay] - best) / kMaxBitCountQ9;
  }
  for (int i = 0; i < e->history_length; ++i) {
    // Bins from two below to one above the current delay take the gentler decrease. The same span
    // around the candidate is spared unless it also falls in the current delay's span, and the
    // rest lose the full depth.
    const bool in_last = i >= e->current_delay - 2 && i <= e->current_delay + 1 && i != candidate;
    const bool in_candidate = i >= candidate - 2 && i <= candidate + 1;
    if (in_last) {
      e->delay_histogram[i] -= decrease;
    } else if (!in_candidate) {
      e->delay_histogram[i] -= depth;
    }
    if (e->delay_histogram[i] < 0) e->delay_histogram[i] = 0;
  }
}

bool HistogramValid(const BinaryDelayMatcher* e, int candidate) {
  float fraction = 1.0f;
  const int d = candidate - e->current_delay;
  // Shows how much of the reference's histogram a candidate needs. With allowed_lag 8 a candidate
  // 12 blocks later needs 1 - 0.05 * 4 = 0.8 of it, and one 5 blocks earlier 0.25 + 0.25 = 0.5.
  // From 0 to allowed_lag blocks later it needs all of it.
  if (d > e->allowed_lag) {
    fraction = std::max(kMinFractionLater, 1.0f - kFractionSlope * (d - e->allowed_lag));
  } else if (d < 0) {
    fraction = std::min(1.0f, kMinFractionEarlier - kFractionSlope * d);
  }
  const float needed =
      std::max(kMinHistogramThreshold, fraction * e->delay_histogram[e->reference_delay]);
  return e->delay_histogram[candidate] >= needed && e->candidate_run > kMinRequiredHits;
}

}  // namespace

void mean_update_shift(int32_t new_value, int shift, int32_t* mean) {
  // Shifts the magnitude, so both directions round towards zero. For -100 and shift 6 this gives
  // -1, where shifting the negative number itself would give -2 and pull the mean down over time.
  const int32_t d = new_value - *mean;
  *mean += d >= 0 ? (d >> shift) : -((-d) >> shift);
}

void binary_far_init(BinaryFarHistory* far) {
  std::fill(far->far_bit_totals.begin(), far->far_bit_totals.end(), 0);
  std::fill(far->far_history.begin(), far->far_history.end(), 0u);
}

void binary_far_add_spectrum(BinaryFarHistory* far, uint32_t binary) {
  const int n = far->history_length;
  // The ranges overlap and move towards the end, so the copy runs backwards; the oldest entry
  // drops out.
  std::copy_backward(far->far_history.begin(), far->far_history.begin() + n - 1,
                     far->far_history.begin() + n);
  std::copy_backward(far->far_bit_totals.begin(), far->far_bit_totals.begin() + n - 1,
                     far->far_bit_totals.begin() + n);
  far->far_history[0] = binary;
  far->far_bit_totals[0] = BitCount(binary);
}

// Clears what was learnt and keeps the settings: lookahead, allowed lag and robust validation
// stay. A current_delay of -2 means that no delay has been found yet.
void binary_estimator_init(BinaryDelayMatcher* e) {
  std::fill(e->current_differences.begin(), e->current_differences.end(), 0);
  std::fill(e->near_history.begin(), e->near_history.end(), 0u);
  for (int i = 0; i <= e->history_length; ++i) {
    e->smoothed_differences[i] = kMeanStartQ9;
    e->delay_histogram[i] = 0.0f;
  }
  e->match_threshold = e->last_match_level = kMaxBitCountQ9;
  e->current_delay = e->previous_candidate = -2;
  e->reference_delay = e->history_length;
  e->candidate_run = 0;
  e->delay_quality_value = 0.0f;
}

int binary_estimator_process(BinaryDelayMatcher* e, uint32_t binary_near) {
  const BinaryFarHistory* far = e->far_side;
  if (far->history_length != e->history_length) return -1;
  // The near pattern is held back by lookahead blocks, which lets the search find far-end audio
  // that arrives after the near end.
  if (e->near_history_length > 1) {
    std::copy_backward(e->near_history.begin(), e->near_history.end() - 1, e->near_history.end());
    e->near_history[0] = binary_near;
    binary_near = e->near_history[e->lookahead];
  }
  for (int i = 0; i < e->history_length; ++i)
    e->current_differences[i] = BitCount(binary_near ^ far->far_history[i]);
  bool non_stationary = false;
  for (int i = 0; i < e->history_length; ++i) {
    // An empty far pattern says nothing about the delay, so its mean is left alone.
    if (far->far_bit_totals[i] > 0) {
      non_stationary = true;
      // More bits in the far pattern make the mean adapt faster: 1 bit gives shift 13, 16 bits
      // give 10 and 32 bits give 7.
      const int shift = 13 - ((3 * far->far_bit_totals[i]) >> 4);
      mean_update_shift(e->current_differences[i] * 512, shift, &e->smoothed_differences[i]);
    }
  }
  int candidate = -1;
  int32_t best = kMaxBitCountQ9, worst = 0;
  for (int i = 0; i < e->history_length; ++i) {
    // The strict comparison picks the smallest delay among equal means.
    if (e->smoothed_differences[i] < best) {
      best = e->smoothed_differences[i];
      candidate = i;
    }
    if (e->smoothed_differences[i] > worst) worst = e->smoothed_differences[i];
  }
  const int32_t valley = worst - best;
  // match_threshold only ever falls, and it stops at 8704. A best of 9000 lowers it to 10024 at
  // most; a best of 7000 would give 8024 and is held at 8704.
  if (e->match_threshold > kProbabilityLowerLimit && valley > kProbabilityMinSpread) {
    const int32_t threshold = std::max(best + kProbabilityOffset, kProbabilityLowerLimit);
    e->match_threshold = std::min(e->match_threshold, threshold);
  }
  // The level to beat rises by one per block, so an old good match fades and a moved echo path can
  // win in time.
  e->last_match_level++;
  bool valid =
      valley > kProbabilityOffset && (best < e->match_threshold || best < e->last_match_level);
  // Every mean sits at the full bit count: no delay to speak of.
  if (candidate < 0) return e->current_delay;
  if (non_stationary) UpdateHistogram(e, candidate, best, valley);
  if (e->robust_validation) {
    const bool histogram_valid = HistogramValid(e, candidate);
    // Three ways to accept a candidate: before any delay is known either test is enough, later
    // both must agree, or the histogram alone decides if it exceeds the value stored at the last
    // change.
    valid = (e->current_delay < 0 && (valid || histogram_valid)) || (valid && histogram_valid) ||
            (histogram_valid && e->delay_histogram[candidate] > e->delay_quality_value);
  }
  if (non_stationary && valid) {
    if (candidate != e->current_delay) {
      // The stored value is capped at 250 so that a long-held delay can still be replaced.
      e->delay_quality_value = std::min(e->delay_histogram[candidate], kLastHistogramMax);
      // Pulls the old delay's histogram down to the new one's level, so the old delay has no lead
      // with which to win straight back.
      if (e->delay_histogram[candidate] < e->delay_histogram[e->reference_delay])
        e->delay_histogram[e->reference_delay] = e->delay_histogram[candidate];
    }
    e->current_delay = candidate;
    e->last_match_level = std::min(e->last_match_level, best);
    e->reference_delay = candidate;
  }
  return e->current_delay;
}

DelayEstimatorFar* delay_estimator_far_create(int bin_count, int history_length) {
  // BinarySpectrum reads up to bin 55, so at least 56 bins are needed.
  if (bin_count <= kBandLast || history_length <= 1) return nullptr;
  auto* far = new (std::nothrow) DelayEstimatorFar();
  if (!far) return nullptr;
  far->bin_count = bin_count;
  far->far_thresholds.assign(bin_count, 0.0f);
  far->binary_far.history_length = history_length;
  far->binary_far.far_history.assign(history_length, 0u);
  far->binary_far.far_bit_totals.assign(history_length, 0);
  return far;
}

void delay_estimator_far_free(DelayEstimatorFar* far) { delete far; }

int delay_estimator_far_init(DelayEstimatorFar* far) {
  if (!far) return -1;
  std::fill(far->far_thresholds.begin(), far->far_thresholds.end(), 0.0f);
  far->far_thresholds_ready = 0;
  binary_far_init(&far->binary_far);
  return 0;
}

// Shifts the history when the far-end buffer is moved. A positive s puts s empty patterns in
// front, a negative one drops the newest -s and empties the tail. Empty patterns have a bit total
// of 0, so the matcher skips them. A shift as long as the history or longer is ignored.
void delay_estimator_far_soft_reset(DelayEstimatorFar* far, int s) {
  if (!far || s == 0) return;
  BinaryFarHistory* h = &far->binary_far;
  const int n = h->history_length;
  if (s >= n || -s >= n) return;
  if (s > 0) {
    std::copy_backward(h->far_history.begin(), h->far_history.end() - s, h->far_history.end());
    std::copy_backward(h->far_bit_totals.begin(), h->far_bit_totals.end() - s,
                       h->far_bit_totals.end());
    std::fill(h->far_history.begin(), h->far_history.begin() + s, 0u);
    std::fill(h->far_bit_totals.begin(), h->far_bit_totals.begin() + s, 0);
  } else {
    const int a = -s;
    std::copy(h->far_history.begin() + a, h->far_history.end(), h->far_history.begin());
    std::copy(h->far_bit_totals.begin() + a, h->far_bit_totals.end(), h->far_bit_totals.begin());
    std::fill(h->far_history.end() - a, h->far_history.end(), 0u);
    std::fill(h->far_bit_totals.end() - a, h->far_bit_totals.end(), 0);
  }
}

int delay_estimator_add_far_spectrum(DelayEstimatorFar* far, const float* spectrum, int bin_count) {
  if (!far || !spectrum || bin_count != far->bin_count) return -1;
  const uint32_t binary =
      BinarySpectrum(spectrum, far->far_thresholds.data(), &far->far_thresholds_ready);
  binary_far_add_spectrum(&far->binary_far, binary);
  return 0;
}

// The near history holds max_lookahead + 1 patterns, and the lookahead starts at its maximum until
// it is set. delay_estimator_init must run before the first block, as it gives the means and
// thresholds their start values.
DelayEstimator* delay_estimator_create(DelayEstimatorFar* far, int max_lookahead) {
  if (!far || max_lookahead < 0) return nullptr;
  auto* est = new (std::nothrow) DelayEstimator();
  if (!est) return nullptr;
  est->bin_count = far->bin_count;
  est->near_thresholds.assign(far->bin_count, 0.0f);
  BinaryDelayMatcher* b = &est->binary_near;
  b->far_side = &far->binary_far;
  b->near_history_length = max_lookahead + 1;
  b->near_history.assign(b->near_history_length, 0u);
  b->lookahead = max_lookahead;
  SizeMatcher(b, far->binary_far.history_length);
  return est;
}

void delay_estimator_free(DelayEstimator* est) { delete est; }

int delay_estimator_init(DelayEstimator* est) {
  if (!est) return -1;
  binary_estimator_init(&est->binary_near);
  std::fill(est->near_thresholds.begin(), est->near_thresholds.end(), 0.0f);
  est->near_thresholds_ready = 0;
  return 0;
}

int delay_estimator_soft_reset(DelayEstimator* est, int delay_shift) {
  if (!est) return -1;
  BinaryDelayMatcher* b = &est->binary_near;
  const int old = b->lookahead;
  // The lookahead takes up the shift so that delays keep their index: from 0, a shift of -45 gives
  // 45. It is held inside the near history, and the return value is the shift that took effect.
  b->lookahead = std::max(0, std::min(old - delay_shift, b->near_history_length - 1));
  return old - b->lookahead;
}

// Returns the new lookahead, or -1 with nothing changed when it falls outside the near history.
int delay_estimator_set_lookahead(DelayEstimator* est, int lookahead) {
  if (!est || lookahead < 0 || lookahead >= est->binary_near.near_history_length) return -1;
  est->binary_near.lookahead = lookahead;
  return lookahead;
}

int delay_estimator_lookahead(const DelayEstimator* est) {
  return est ? est->binary_near.lookahead : -1;
}

int delay_estimator_set_allowed_offset(DelayEstimator* est, int offset) {
  if (!est || offset < 0) return -1;
  est->binary_near.allowed_lag = offset;
  return 0;
}

int delay_estimator_enable_robust_validation(DelayEstimator* est, int enable) {
  if (!est || (enable != 0 && enable != 1)) return -1;
  est->binary_near.robust_validation = enable;
  return 0;
}

// Returns the delay in blocks with the lookahead still included, -2 while none has been found, or
// -1 on bad input.
int delay_estimator_process(DelayEstimator* est, const float* spectrum, int bin_count) {
  if (!est || !spectrum || bin_count != est->bin_count) return -1;
  const uint32_t binary =
      BinarySpectrum(spectrum, est->near_thresholds.data(), &est->near_thresholds_ready);
  return binary_estimator_process(&est->binary_near, binary);
}

int delay_estimator_last_delay(const DelayEstimator* est) {
  return est ? est->binary_near.current_delay : -1;
}

float delay_estimator_last_delay_quality(const DelayEstimator* est) {
  if (!est) return 0.0f;
  const BinaryDelayMatcher* b = &est->binary_near;
  // On this scale the core's first quality threshold of 0.01 asks for a histogram value above 30,
  // and 0.07 for one above 210.
  if (b->robust_validation) return b->delay_histogram[b->reference_delay] / kHistogramMax;
  // last_match_level grows by one per block and can pass the full bit count, so the result is held
  // at zero or above.
  return std::max(0.0f, static_cast<float>(kMaxBitCountQ9 - b->last_match_level) / kMaxBitCountQ9);
}

}  // namespace aec
}  // namespace tesmar_apm
