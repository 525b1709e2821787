// mrtc::PushResampler<short>: converts blocks of interleaved mono or stereo 16-bit PCM from one
// rate to another with one ModifyResampler per channel. Thread-compatible: one caller
// at a time; the states carry filter memory between blocks of one stream.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_PUSH_RESAMPLER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_PUSH_RESAMPLER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "media_core/common/audio/audio_device/modify_resampler.h"

namespace mrtc {

template <typename T>
class PushResampler;

template <>
class PushResampler<short> {
 public:
  PushResampler();
  virtual ~PushResampler();
  PushResampler(const PushResampler&) = delete;
  PushResampler& operator=(const PushResampler&) = delete;

  // Prepares for src_hz to dst_hz with 1 or 2 channels; cheap when nothing changed (0).
  // Returns -1 for a rate of 0 or less or another channel count, -2 when a rate lies outside
  // 8000..192000 (the resampler is then unusable until a successful Configure), else 0.
  int Configure(int src_hz, int dst_hz, size_t channels);

  // Converts a block of any length: src_len counts all channels. Returns the number of samples
  // written (all channels): over a stream ceil(total x dst / src) per channel, so exactly 10 ms
  // for each 10 ms block at rates that are multiples of 100 Hz, and one more or less than
  // the exact share for other blocks. -1 when not configured or when the result would not fit
  // in dst_capacity samples (the states have then moved on: a caller fault, not a stream
  // state).
  int Resample(const int16_t* src, size_t src_len, int16_t* dst, size_t dst_capacity);

 private:
  std::unique_ptr<ModifyResamplerState> state_left_;
  std::unique_ptr<ModifyResamplerState> state_right_;
  int src_hz_ = 0;
  int dst_hz_ = 0;
  size_t channels_ = 0;
  bool ready_ = false;
  std::unique_ptr<int16_t[]> src_left_;
  std::unique_ptr<int16_t[]> src_right_;
  std::unique_ptr<int16_t[]> dst_left_;
  std::unique_ptr<int16_t[]> dst_right_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_PUSH_RESAMPLER_H_
