#include "media_core/audio_processing/voicing_detector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media_core/audio_processing/pitch_analysis.h"

namespace tesmar_apm {
namespace {

constexpr int kMinLag = 32;    // 2 ms
constexpr int kMaxLag = 288;   // 18 ms
constexpr int kSubframe = 80;  // 5 ms
constexpr int kLongLag = 60;
constexpr float kVoicedThreshold = 0.6f;
constexpr float kSilenceEnergy = 1000.0f * kSubframe;  // about -60 dBFS

// Best lag of one 5 ms subframe ending the span; 0 when the subframe is quiet or unvoiced.
// Multiples of the period correlate as well as the period itself, so the shortest lag within
// a few percent of the best one is taken.
int SubframeLag(const int16_t* x, float threshold, float* best_corr) {
  double energy = 0.0;
  for (int i = 0; i < kSubframe; ++i) energy += static_cast<double>(x[i]) * x[i];
  *best_corr = 0.0f;
  if (energy < kSilenceEnergy) return 0;
  float corr[kMaxLag + 1] = {};
  float best = 0.0f;
  for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
    corr[lag] = Samples_NormCorrelation(x, lag, kSubframe);
    if (corr[lag] > best) best = corr[lag];
  }
  *best_corr = best;
  if (best < threshold) return 0;
  for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
    const bool peak = corr[lag] >= corr[lag - 1] && (lag == kMaxLag || corr[lag] >= corr[lag + 1]);
    if (peak && corr[lag] >= 0.95f * best) return lag;
  }
  return 0;
}

}  // namespace

int voicing_detector_init(VoicingDetector* det) {
  if (det->initialized == 1) return 0;
  det->initialized = 1;
  det->signal_type = 1;
  det->frame_length = kVoicingFrame;
  det->sample_rate_khz = 16;
  det->contour_state = 0;
  det->pitch_lags[0] = det->pitch_lags[1] = 0;
  det->mode = 0;
  det->window_count = 0;
  det->long_lag_count = 0;
  det->lag_correlation_state = 0.0f;
  memset(det->buffer, 0, sizeof(det->buffer));
  return 0;
}

int voicing_detector_process(const int16_t* in, float* lag_ms_out, VoicingDetector* det) {
  // All 160 new samples go to the end of the span.
  memmove(det->buffer, det->buffer + kVoicingFrame,
          (kVoicingSpan - kVoicingFrame) * sizeof(int16_t));
  memcpy(det->buffer + kVoicingSpan - kVoicingFrame, in, kVoicingFrame * sizeof(int16_t));
  const float threshold = det->signal_type == 0 ? kVoicedThreshold - 0.1f : kVoicedThreshold;
  float corr0 = 0.0f, corr1 = 0.0f;
  const int16_t* frame = det->buffer + kVoicingSpan - kVoicingFrame;
  det->pitch_lags[0] = SubframeLag(frame, threshold, &corr0);
  det->pitch_lags[1] = SubframeLag(frame + kSubframe, threshold, &corr1);
  det->signal_type = det->pitch_lags[0] > 0 ? 0 : 1;
  det->lag_correlation_state = corr0;
  det->contour_state = det->pitch_lags[0] / 10;
  if (lag_ms_out) *lag_ms_out = static_cast<float>(det->pitch_lags[0]) / 16.0f;

  const bool long_lag = std::abs(det->pitch_lags[0]) >= kLongLag;
  if (det->mode == 0) {
    if (!long_lag) {
      det->window_count = 0;
      return 0;
    }
    if (++det->long_lag_count > 4) {
      det->window_count = 0;
      det->mode = 1;
      return 1;
    }
    return 0;
  }
  if (det->window_count++ > 49) {
    det->mode = det->long_lag_count > 30 ? 1 : 0;
    det->window_count = 0;
    det->long_lag_count = 0;
    return det->mode;
  }
  if (long_lag) ++det->long_lag_count;
  return 1;
}

}  // namespace tesmar_apm
