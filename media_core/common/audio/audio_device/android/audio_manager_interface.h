// What the Android audio device uses of the audio manager (the native side of the Java class
// "org/mrtc/oxu/voiceengine/MrtcAudioManager"): its life cycle, the audio mode and speakerphone
// switches, and the parameters and capabilities Java measured. The JNI-backed manager
// implements it; until it is linked in, CreateDefaultAudioManager() answers for a phone with no
// low-latency paths and no built-in effects. Called on the module's thread.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_MANAGER_INTERFACE_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_MANAGER_INTERFACE_H_

#include <stdint.h>

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_common.h"

namespace mrtc {

class IAudioDeviceEventListener;

class AudioManagerInterface {
 public:
  virtual ~AudioManagerInterface() = default;
  // True when the manager started; then `listener` (not owned) receives route changes and
  // interruptions.
  virtual bool Init(IAudioDeviceEventListener* listener) = 0;
  // Always true.
  virtual bool Close() = 0;
  virtual void UpdateAudioParameters(bool manual_sample_rate, int sample_rate, bool manual_aec,
                                     bool use_hardware_aec, bool use_java_audio,
                                     bool stereo_output) = 0;
  virtual bool IsLowLatencyRecordSupported() = 0;
  virtual bool IsLowLatencyPlayoutSupported() = 0;
  virtual bool IsAcousticEchoCancelerSupported() = 0;
  virtual bool IsAutomaticGainControlSupported() = 0;
  virtual bool IsNoiseSuppressorSupported() = 0;
  virtual int32_t GetAudioMode() = 0;
  virtual void setMode(int32_t mode) = 0;
  virtual void setMinVolumeThreshold(int32_t threshold) = 0;
  virtual int32_t EnableSpeakerphone(bool enable) = 0;
  virtual void ResetSpeakerphone() = 0;
  virtual const AudioParameters& GetPlayoutAudioParameters() = 0;
  virtual const AudioParameters& GetRecordAudioParameters() = 0;
};

// A manager for a phone that reports 48000 Hz mono in both directions, no low-latency path and
// no built-in effect; it remembers the audio mode it is given.
std::unique_ptr<AudioManagerInterface> CreateDefaultAudioManager();

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_MANAGER_INTERFACE_H_
