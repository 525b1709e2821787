// Types shared by the Android audio device and its back ends: the PCM format of one direction
// and the recorder and player interfaces the device drives.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_COMMON_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_COMMON_H_

#include <stddef.h>
#include <stdint.h>

namespace mrtc {

class AudioDeviceBuffer;

// The PCM format of one stream direction, as the audio manager reports it.
class AudioParameters {
 public:
  AudioParameters() = default;
  AudioParameters(int sample_rate, size_t channels, size_t frames_per_buffer,
                  size_t frames_per_10ms_buffer)
      : sample_rate_(sample_rate),
        channels_(channels),
        frames_per_buffer_(frames_per_buffer),
        frames_per_10ms_buffer_(frames_per_10ms_buffer) {}

  bool is_valid() const { return sample_rate_ > 0 && channels_ > 0; }
  int sample_rate() const { return sample_rate_; }
  size_t channels() const { return channels_; }
  size_t frames_per_buffer() const { return frames_per_buffer_; }
  size_t frames_per_10ms_buffer() const { return frames_per_10ms_buffer_; }

 private:
  int sample_rate_ = 0;
  size_t channels_ = 0;
  size_t frames_per_buffer_ = 0;
  size_t frames_per_10ms_buffer_ = 0;
};

enum AudioRecorderType : int32_t { kJavaAudio = 0, kOpenSLESAudio = 1, kVirtualAudio = 2 };
typedef AudioRecorderType AudioPlayerType;

// A recorder back end. Called on the module's thread; it delivers on a thread of its own.
class IAudioRecorder {
 public:
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual int32_t SetRecordingParameters(int32_t audio_source,
                                         const AudioParameters& parameters) = 0;
  // Negative on failure.
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;
  // Negative on failure.
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;
  virtual int32_t EnableBuiltInAEC(bool enable) = 0;
  virtual int32_t EnableBuiltInAGC(bool enable) = 0;
  virtual int32_t EnableBuiltInNS(bool enable) = 0;
  // Not owned; set before Init.
  virtual void AttachAudioBuffer(AudioDeviceBuffer* buffer) = 0;
  virtual ~IAudioRecorder() = default;
};

// A player back end. Called on the module's thread; it pulls on a thread of its own.
class IAudioPlayer {
 public:
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual int32_t SetPlayoutParameters(int32_t stream_type, const AudioParameters& parameters) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t SpeakerVolumeIsAvailable(bool& available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
  virtual int32_t MaxSpeakerVolume(uint32_t& max_volume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t& min_volume) const = 0;
  virtual void AttachAudioBuffer(AudioDeviceBuffer* buffer) = 0;
  virtual ~IAudioPlayer() = default;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_COMMON_H_
