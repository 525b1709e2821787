// Tells whether the capture signal carries long-period (low-pitched) voiced speech: a pitch
// lag search per 10 ms frame of 16 kHz audio over a 720-sample span, and a state machine that
// enters its long-lag mode after five long lags and leaves it when a 50-frame window holds 30
// or fewer.
//
// Thread contract: thread-compatible plain record.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_VOICING_DETECTOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_VOICING_DETECTOR_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kVoicingFrame = 160;
constexpr int kVoicingSpan = 720;

struct VoicingDetector {
  int32_t initialized;
  int32_t signal_type;  // 0 voiced, 1 unvoiced
  int32_t frame_length;
  int32_t sample_rate_khz;
  int32_t contour_state;
  int32_t pitch_lags[2];
  int32_t mode;
  int32_t window_count;
  int32_t long_lag_count;
  float lag_correlation_state;
  int16_t buffer[960];  // the newest 720 samples of the span end at 720
};

int voicing_detector_init(VoicingDetector* det);
// 160 samples; returns the long-lag mode (0 or 1) and the first subframe's lag in ms.
int voicing_detector_process(const int16_t* in, float* lag_ms_out, VoicingDetector* det);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_VOICING_DETECTOR_H_
