// MixFrame: one fixed-size 10 ms block of interleaved 16-bit PCM as the audio device hands it
// to its transport and as the mixer's sources, mixer and combiner exchange it. A frame marked
// muted reads as silence whatever its array holds. Thread-compatible.
#ifndef MEDIA_CORE_COMMON_AUDIO_COMMON_MIX_FRAME_H_
#define MEDIA_CORE_COMMON_AUDIO_COMMON_MIX_FRAME_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace mrtc {

struct MixFrame {
  // 10 ms of 8 channels at 48000 Hz, or 2 channels at 192000 Hz.
  static constexpr size_t kMaxDataSizeSamples = 3840;

  enum SpeechType { kNormalSpeech = 0, kPLC = 1, kCNG = 2, kPLCCNG = 3, kUndefined = 4 };
  enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };

  MixFrame() { Reset(); }

  // Back to the empty, muted state.
  void Reset() {
    id_ = -1;
    timestamp_ = 0;
    elapsed_time_ms_ = -1;
    ntp_time_ms_ = -1;
    samples_per_channel_ = 0;
    sample_rate_hz_ = 0;
    num_channels_ = 0;
    speech_type_ = kUndefined;
    vad_activity_ = kVadUnknown;
    profile_timestamp_ms_ = -1;
    bookkeeping_a_ = 0;
    bookkeeping_flag_a_ = false;
    bookkeeping_b_ = 0;
    bookkeeping_flag_b_ = false;
    bookkeeping_c_ = 0;
    muted_ = true;
  }

  // The samples; all zeros while muted.
  const int16_t* data() const { return muted_ ? ZeroData() : data_; }
  // Unmutes the frame (zeroing the whole array first when it was muted) and returns the array.
  int16_t* mutable_data() {
    if (muted_) {
      memset(data_, 0, sizeof(data_));
      muted_ = false;
    }
    return data_;
  }
  void Mute() { muted_ = true; }
  bool muted() const { return muted_; }

  int32_t id_;
  uint32_t timestamp_;
  int64_t elapsed_time_ms_;
  int64_t ntp_time_ms_;
  size_t samples_per_channel_;
  int32_t sample_rate_hz_;
  size_t num_channels_;
  int32_t speech_type_;
  int32_t vad_activity_;
  int32_t bookkeeping_a_;
  bool bookkeeping_flag_a_;
  int32_t bookkeeping_b_;
  bool bookkeeping_flag_b_;
  int64_t profile_timestamp_ms_;
  int32_t bookkeeping_c_;

 private:
  static const int16_t* ZeroData() {
    static const int16_t kZeros[kMaxDataSizeSamples] = {};
    return kZeros;
  }

  int16_t data_[kMaxDataSizeSamples];
  bool muted_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_COMMON_MIX_FRAME_H_
