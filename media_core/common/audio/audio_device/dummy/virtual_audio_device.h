// Virtual audio devices: a recorder and a player that touch no platform audio API. Each runs
// one real-time thread that ticks every 10 ms and drives the device buffer as a hardware back
// end would: the recorder hands it 10 ms of silence and asks it to deliver, the player asks it
// for 10 ms and discards the result. Both keep to wall-clock time by counting ticks per second
// and catching up (at most 3 extra blocks) after late wake-ups, so the transport keeps its
// pace when no microphone or speaker is used.
//
// Thread contract: the control operations belong to the module's thread; the device thread
// calls the buffer with the device's lock held (the recorder releases it around the delivery).
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_DUMMY_VIRTUAL_AUDIO_DEVICE_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_DUMMY_VIRTUAL_AUDIO_DEVICE_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/thread/platform_thread.h"

namespace mrtc {

// The pacing of both devices: ticks counted per second against the wall clock, with catch-up
// blocks after a late wake-up. Thread-compatible (the device thread).
class VirtualAudioPacer {
 public:
  // `name` starts the verbose log lines ("PlayThreadProcess", "RecThreadProcess").
  explicit VirtualAudioPacer(const char* name) : name_(name) {}
  // Forget the timing; the next wake-up starts a new second.
  void Reset();
  // One wake-up at `now`: when 10 ms have passed since the last block (or none was made),
  // calls `block` once plus once per 10 ms of lag (at most 3 extra times). Returns the calls.
  template <class Block>
  int OnWakeup(int64_t now, Block&& block);

 private:
  void StartSecondIfDue(int64_t now);
  void LogCatchUp(int64_t lag, int left);

  const char* const name_;
  bool first_tick_ = true;
  bool ticked_ = false;
  int64_t last_tick_ms_ = 0;
  int32_t ticks_in_second_ = 0;
  int64_t second_start_ms_ = 0;
  int64_t tick_base_ms_ = 0;
};

template <class Block>
int VirtualAudioPacer::OnWakeup(int64_t now, Block&& block) {
  StartSecondIfDue(now);
  if (ticked_ && now - last_tick_ms_ < 10) return 0;
  block();
  const int64_t lag = now - tick_base_ms_ - 10 * static_cast<int64_t>(ticks_in_second_);
  ++ticks_in_second_;
  int extra = lag < 30 ? static_cast<int>(lag / 10) : 3;
  if (extra < 0) extra = 0;
  int calls = 1;
  for (int left = extra; left > 0; --left) {
    LogCatchUp(lag, left);
    block();
    ++ticks_in_second_;
    ++calls;
  }
  ticked_ = true;
  last_tick_ms_ = now;
  return calls;
}

class VirtualAudioPlayer : public IAudioPlayer {
 public:
  VirtualAudioPlayer(int sample_rate, int channels);
  ~VirtualAudioPlayer() override;

  int32_t Init() override;
  int32_t Terminate() override;
  int32_t SetPlayoutParameters(int32_t stream_type, const AudioParameters& parameters) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t& min_volume) const override;
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

 private:
  static bool PlayThreadFunc(void* context);
  bool PlayThreadProcess();

  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  std::unique_ptr<int16_t[]> play_buffer_;
  rtc::CriticalSection lock_;
  size_t samples_per_tick_ = 0;
  std::unique_ptr<rtc::PlatformThread> thread_;
  bool initialized_ = false;
  bool playout_initialized_ = false;
  std::atomic<bool> playing_{false};
  const int32_t sample_rate_;
  const size_t channels_;
  VirtualAudioPacer pacer_{"PlayThreadProcess"};  // device thread; reset before it starts
};

class VirtualAudioRecorder : public IAudioRecorder {
 public:
  VirtualAudioRecorder(int sample_rate, int channels);
  ~VirtualAudioRecorder() override;

  int32_t Init() override;
  int32_t Terminate() override;
  int32_t SetRecordingParameters(int32_t audio_source, const AudioParameters& parameters) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

 private:
  static bool RecThreadFunc(void* context);
  bool RecThreadProcess();
  void DeliverOneBlockLocked();

  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  std::unique_ptr<int16_t[]> rec_buffer_;
  rtc::CriticalSection lock_;
  size_t samples_per_tick_ = 0;
  std::unique_ptr<rtc::PlatformThread> thread_;
  bool initialized_ = false;
  bool recording_initialized_ = false;
  std::atomic<bool> recording_{false};
  const int32_t sample_rate_;
  const size_t channels_;
  VirtualAudioPacer pacer_{"RecThreadProcess"};
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_DUMMY_VIRTUAL_AUDIO_DEVICE_H_
