// The echo canceller core's delay estimator: how many 128-sample blocks the near-end spectrum
// lags the far-end spectrum, by matching 32-bit binary spectra (bit i: bin 24 + i above its
// running threshold) against a far-end history. A histogram of candidates and their run lengths
// decide when a new delay is trusted. All values are in blocks.
//
// Thread contract: thread-compatible plain records; an estimator reads its far end, which must
// outlive it and be used from the same thread.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_AEC_DELAY_ESTIMATOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_AEC_DELAY_ESTIMATOR_H_

#include <cstdint>
#include <vector>

namespace tesmar_apm {
namespace aec {

struct BinaryFarHistory {
  std::vector<int32_t> far_bit_totals;
  std::vector<uint32_t> far_history;
  int32_t history_length = 0;
};

struct BinaryDelayMatcher {
  std::vector<int32_t> smoothed_differences;  // Q9, history_length + 1
  std::vector<int32_t> current_differences;
  std::vector<uint32_t> near_history;
  int32_t near_history_length = 0;
  int32_t history_length = 0;
  int32_t match_threshold = 0;
  int32_t last_match_level = 0;
  int32_t current_delay = -2;
  int32_t previous_candidate = -2;
  int32_t reference_delay = 0;
  int32_t candidate_run = 0;
  int32_t robust_validation = 0;
  int32_t allowed_lag = 0;
  std::vector<float> delay_histogram;
  float delay_quality_value = 0;
  int32_t lookahead = 0;
  const BinaryFarHistory* far_side = nullptr;
};

struct DelayEstimatorFar {
  std::vector<float> far_thresholds;
  int32_t far_thresholds_ready = 0;
  int32_t bin_count = 0;
  BinaryFarHistory binary_far;
};

struct DelayEstimator {
  std::vector<float> near_thresholds;
  int32_t near_thresholds_ready = 0;
  int32_t bin_count = 0;
  BinaryDelayMatcher binary_near;
};

// Null below 56 bins (the band must fit) or a history of 1 or less.
DelayEstimatorFar* delay_estimator_far_create(int bin_count, int history_length);
void delay_estimator_far_free(DelayEstimatorFar* far);
int delay_estimator_far_init(DelayEstimatorFar* far);
// Positive: the history moves that many blocks older (the newest become empty).
void delay_estimator_far_soft_reset(DelayEstimatorFar* far, int delay_shift);
int delay_estimator_add_far_spectrum(DelayEstimatorFar* far, const float* spectrum, int bin_count);

DelayEstimator* delay_estimator_create(DelayEstimatorFar* far, int max_lookahead);
void delay_estimator_free(DelayEstimator* est);
int delay_estimator_init(DelayEstimator* est);
// Lowers the lookahead by delay_shift (clamped); returns the change applied.
int delay_estimator_soft_reset(DelayEstimator* est, int delay_shift);
int delay_estimator_set_lookahead(DelayEstimator* est, int lookahead);
int delay_estimator_lookahead(const DelayEstimator* est);
int delay_estimator_set_allowed_offset(DelayEstimator* est, int offset);
int delay_estimator_enable_robust_validation(DelayEstimator* est, int enable);
// The delay in blocks (-2 before any), -1 on a null spectrum or a size mismatch.
int delay_estimator_process(DelayEstimator* est, const float* spectrum, int bin_count);
int delay_estimator_last_delay(const DelayEstimator* est);
float delay_estimator_last_delay_quality(const DelayEstimator* est);

// Binary core.
void binary_far_init(BinaryFarHistory* far);
void binary_far_add_spectrum(BinaryFarHistory* far, uint32_t binary);
void binary_estimator_init(BinaryDelayMatcher* est);
int binary_estimator_process(BinaryDelayMatcher* est, uint32_t binary_near);
// mean += (new - mean) >> shift, rounding toward zero both ways.
void mean_update_shift(int32_t new_value, int shift, int32_t* mean);

}  // namespace aec
}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_AEC_DELAY_ESTIMATOR_H_
