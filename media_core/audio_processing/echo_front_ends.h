// The echo canceller's two uses of the binary-spectrum delay estimator: the leak detector
// compares the far end with the canceller's output (matching output means echo leaks through),
// and the delay aligner measures the echo-path delay and hands out far-end samples taken from
// its history at that delay.
//
// Thread contract: thread-compatible plain records owned by one canceller.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_ECHO_FRONT_ENDS_H_
#define MEDIA_CORE_AUDIO_PROCESSING_ECHO_FRONT_ENDS_H_

#include <cstdint>

#include "media_core/audio_processing/delay_estimator.h"
#include "media_core/audio_processing/level_meter.h"
#include "media_core/audio_processing/noise_generator.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {

struct LeakDetector {
  DelayEstimator estimator;
  SpeechPresence far_presence;
  float matched_ms;
  float far_active_ms;
  NoiseGenerator noise;
  int32_t reference_rate;
  int32_t near_rate;
};

void LeakDetector_Reset(LeakDetector* detector);
// Reads reference_rate and near_rate.
void LeakDetector_Configure(LeakDetector* detector);
void LeakDetector_FeedFar(LeakDetector* detector, const int16_t* samples, int count);
// 1 when a loud enough output block matches the far end.
int LeakDetector_CheckNear(LeakDetector* detector, const int16_t* samples, int count);

struct EchoDelayEstimator {
  DelayEstimator estimator;
  NoiseGenerator noise;
  DelayLine near_delay;
  int32_t reference_rate;
  int32_t near_rate;
  int32_t offset_ms;
  int32_t mode;
};

void EchoDelay_Reset(EchoDelayEstimator* e);
void EchoDelay_Configure(EchoDelayEstimator* e);
void EchoDelay_FeedFar(EchoDelayEstimator* e, const int16_t* samples, int count);
// 1 with the delay in ms; 0 (delay -2345.6) while none is known.
int EchoDelay_Estimate(EchoDelayEstimator* e, float* delay_ms, const int16_t* samples, int count);

struct DelayAligner {
  SampleFifo far;
  EchoDelayEstimator estimator;
  int32_t max_read_span;
  int32_t new_estimate;
  int32_t enabled;
  int32_t read_position;
  float last_estimate;
  float applied_ms;
  float candidate_ms;
  int32_t applied;
  int32_t confirmations;
  int32_t reference_rate;
  int32_t near_rate;
  int32_t mode;
  int32_t feed_reference;
  int32_t block_size;
  int32_t offset_ms;
};

void DelayAligner_Reset(DelayAligner* a);
void DelayAligner_Configure(DelayAligner* a);
// -123 with a zero block while disabled; otherwise the raw estimate.
float DelayAligner_Align(DelayAligner* a, int16_t* out, int count, const int16_t* near);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_ECHO_FRONT_ENDS_H_
