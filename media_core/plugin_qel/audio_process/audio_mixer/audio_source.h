// Mixer sources: each buffers the PCM of one input of the audio processing plugin and hands the
// mixer one 10 ms frame at a time. DefaultAudioSource is the buffered source for background
// music and other pushed audio; AudioCaptureSource is the microphone, which runs each 10 ms
// block through the audio processing module before it is mixed. Every source converts what it
// receives to its own rate and channel count and applies its volume with a per-sample ramp.
//
// Thread contract: PushData runs on the delivering thread (the device's recording thread for the
// microphone, the plugin queue for linked data); everything else runs on the plugin queue. The
// sample ring is the only state the two share, and it is locked.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_AUDIO_SOURCE_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_AUDIO_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/common/audio/common/mix_frame.h"
#include "media_core/common/mrtc/media/ring_buffer.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/apm_bridge.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_mixer.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"

namespace audio_process {

// Told about every frame a source hands to the mixer (background music for monitoring).
class AudioSourceCallback {
 public:
  virtual void OnSourceFrame(int source_id, const mrtc::MixFrame& frame) = 0;
  virtual ~AudioSourceCallback() = default;
};

// Source types.
enum AudioSourceType : int32_t {
  kSourceMicrophone = 0,
  kSourceBackgroundMusic = 1,
};

class AudioSource : public mrtc::AudioMixer::Source {
 public:
  // Target gains (Q9, 512 = unity) by volume 0..10.
  static constexpr int16_t kVolumeTable[11] = {0,   128, 256,  386,  512, 600,
                                               884, 963, 1224, 1500, 2048};

  AudioSource(int32_t type, int32_t id, int32_t sample_rate, int32_t channels);
  ~AudioSource() override;

  int Ssrc() const override { return id_; }
  int PreferredSampleRate() const override { return sample_rate_; }
  virtual void SetDenoise(bool) {}
  virtual bool IsDenoiseOn() const { return false; }

  // Clamped to 0..10.
  void SetVolume(int volume);
  void SetMute(bool mute) { mute_ = mute; }
  bool IsMuted() const { return mute_; }
  int32_t Type() const { return type_; }
  int volume() const { return volume_; }
  int32_t channels() const { return channels_; }
  int16_t current_gain() const { return current_gain_; }
  int16_t target_gain() const { return target_gain_; }

 protected:
  // Moves the gain one step per sample toward the target and scales the frame with it, never
  // above the gain that would push the frame's peak past 16 bits. The gain carries over to the
  // next frame, so a ramp spans frames without restarting.
  void ApplyGain(mrtc::MixFrame* frame);

  const int32_t type_;
  const int32_t id_;
  const int32_t sample_rate_;
  const int32_t channels_;
  int volume_ = -1;
  bool mute_ = false;
  int16_t target_gain_ = 512;
  int16_t current_gain_ = 512;
};

class DefaultAudioSource : public AudioSource {
 public:
  static constexpr size_t kScratchSamples = 7680;

  // The ring holds channels x size_factor x 1024 samples.
  DefaultAudioSource(int32_t type, int32_t id, int32_t sample_rate, int32_t channels,
                     int32_t size_factor = 8);
  ~DefaultAudioSource() override;

  mrtc::AudioMixer::AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                                         mrtc::MixFrame* frame) override;

  void SetPaused(bool paused);
  bool IsPaused() const { return paused_.load(); }
  // Buffers a block of interleaved samples; converted first when its format is not the
  // source's. Blocks too large for one conversion are converted piece by piece. A block that
  // does not fit the ring is dropped whole (warning).
  void PushData(const int16_t* samples, size_t bytes, int32_t sample_rate, int32_t channels);
  // More than one 10 ms block buffered (strictly).
  bool HasFrame() const;
  size_t BufferedSamples() const;
  void SetCallback(AudioSourceCallback* callback) { callback_ = callback; }

 protected:
  virtual void ReadFrame(mrtc::MixFrame* frame);
  virtual void ProcessFrame(mrtc::MixFrame* frame);
  // Reads up to one 10 ms block into dst; returns the samples read.
  size_t ReadBlock(int16_t* dst);

  const size_t samples_per_channel_10ms_;
  const size_t samples_10ms_;

 private:
  void WriteConverted(const int16_t* samples, size_t n, int32_t rate, int32_t channels);
  bool WriteRing(const int16_t* samples, size_t n);

  mutable std::mutex ring_mutex_;
  RingBuffer* ring_;  // guarded by ring_mutex_
  // Delivering thread only.
  std::unique_ptr<PcmConverter> converter_;
  std::vector<int16_t> scratch_;
  int32_t converter_rate_ = -1;
  int32_t converter_channels_ = -1;
  std::atomic<bool> paused_{false};
  std::atomic<bool> has_data_{false};
  AudioSourceCallback* callback_ = nullptr;
};

class AudioCaptureSource : public DefaultAudioSource {
 public:
  AudioCaptureSource(int32_t id, int32_t sample_rate, int32_t channels, int32_t scene,
                     int32_t size_factor = 8);
  ~AudioCaptureSource() override;

  void SetDenoise(bool on) override;
  bool IsDenoiseOn() const override { return processing_ready_ && denoise_; }
  bool processing_ready() const { return processing_ready_; }

 protected:
  void ReadFrame(mrtc::MixFrame* frame) override;
  void ProcessFrame(mrtc::MixFrame* frame) override;

 private:
  apm::Handle handle_ = nullptr;
  bool processing_ready_ = false;
  bool denoise_ = false;
  const int32_t scene_;
  // One 10 ms block of the source's format.
  std::vector<int16_t> block_;
  size_t block_samples_ = 0;
};

}  // namespace audio_process

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_AUDIO_SOURCE_H_
