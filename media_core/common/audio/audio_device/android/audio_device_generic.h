// mrtc::AudioDeviceGeneric: the platform device interface the module forwards to, with the
// defaults the base supplies for the operations no platform here implements; and
// mrtc::IAudioDeviceEventListener, the module's face towards the platform device (route
// changes, interruptions, source changes).
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_DEVICE_GENERIC_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_DEVICE_GENERIC_H_

#include <stdint.h>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/audio_device_config.h"

namespace mrtc {

// A forward declaration is enough because the interface only passes a pointer; code that uses the
// buffer needs the full type.
class AudioDeviceBuffer;

// An implementation is registered through SetAudioDeviceEventListener and held there as a raw
// pointer, so it must outlive the device or be replaced, for instance with null, before it is
// destroyed.
class IAudioDeviceEventListener {
 public:
  virtual ~IAudioDeviceEventListener() = default;
  virtual void OnAudioDeviceChanged(int32_t device_type) = 0;
  virtual void OnAudioDeviceInterrupted(bool interrupted) = 0;
  virtual void OnAudioSourceChanged() = 0;
  virtual void RelayListenerOp7(int32_t value) = 0;
  virtual void RelayListenerOp8(int32_t value) = 0;
};

// Audio layer numbers.
enum AudioLayer : int32_t {
  // Zero is also what AudioDeviceAndroid::LayerOf returns for an unsupported pair, so no real pair
  // may take this number.
  kLayerNone = 0,
  // Each number below stands for one recorder and player pair, recorder named first. The numbers
  // have gaps and leave through ActiveAudioLayer as a plain int32_t, so renumbering changes what
  // callers see. An OpenSL ES recorder with a Java player has no number.
  kJavaRecordJavaPlay = 5,
  kOpenSLESRecordOpenSLESPlay = 6,
  kJavaRecordOpenSLESPlay = 7,
  kJavaRecordVirtualPlay = 13,
  kVirtualRecordJavaPlay = 14,
  kOpenSLESRecordVirtualPlay = 15,
  kVirtualRecordOpenSLESPlay = 16,
  kVirtualRecordVirtualPlay = 19,
};

// Operations mostly return a status and hand values back through reference parameters, so check
// the status before using the value. A new pure virtual method makes every concrete device
// implement it, while one with a base default lets a device that lacks it compile and fail only at
// run time.
class AudioDeviceGeneric {
 public:
  virtual int32_t ActiveAudioLayer(int32_t& layer) const = 0;
  // Stores the listener (not owned); logs that the base does it.
  virtual void SetAudioDeviceEventListener(IAudioDeviceEventListener* listener);
  // AudioDeviceAndroid picks its back ends from this configuration and has no layer before the
  // first Init, so settings meant to steer that choice must arrive before Init.
  virtual int32_t SetConfig(const AudioDeviceConfig& config) = 0;
  // Failure codes can be positive: AudioDeviceAndroid returns 1, 2 or 3. Test for nonzero, not for
  // a negative value.
  virtual int32_t Init() = 0;
  // A nonzero result does not mean teardown stopped halfway; AudioDeviceAndroid runs all steps and
  // then reports whether one failed.
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;
  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  // No buffer sizes are passed, so caller and implementation must agree on the capacity of both
  // arrays outside this signature.
  virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t PlayoutDeviceQuery(int32_t a, int32_t b) = 0;
  virtual int32_t RecordingDeviceQuery(int32_t a, int32_t b) = 0;
  // The argument's type alone picks between this overload and the next. A uint16_t variable
  // selects by index, but a literal such as SetPlayoutDevice(0) is an int and selects by device
  // type; a uint32_t argument is ambiguous and does not compile. The recording pair behaves the
  // same way.
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetPlayoutDevice(int32_t device_type) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(int32_t device_type) = 0;
  // Two results: the return value says whether the query worked, the reference carries the answer.
  // The other IsAvailable queries taking a bool reference have the same shape.
  virtual int32_t PlayoutIsAvailable(bool& available) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t RecordingIsAvailable(bool& available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;
  virtual int32_t SetAGC(bool enable) = 0;
  virtual bool AGC() const = 0;
  virtual int32_t SetWaveOutVolume(uint16_t left, uint16_t right) = 0;
  virtual int32_t WaveOutVolume(uint16_t& left, uint16_t& right) const = 0;
  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;
  virtual int32_t SpeakerVolumeIsAvailable(bool& available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
  virtual int32_t MaxSpeakerVolume(uint32_t& max_volume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t& min_volume) const = 0;
  virtual int32_t SpeakerVolumeStepSize(uint16_t& step_size) const = 0;
  virtual int32_t MicrophoneVolumeIsAvailable(bool& available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t MicrophoneVolume(uint32_t& volume) const = 0;
  virtual int32_t MaxMicrophoneVolume(uint32_t& max_volume) const = 0;
  virtual int32_t MinMicrophoneVolume(uint32_t& min_volume) const = 0;
  virtual int32_t MicrophoneVolumeStepSize(uint16_t& step_size) const = 0;
  virtual int32_t SpeakerMuteIsAvailable(bool& available) = 0;
  virtual int32_t SetSpeakerMute(bool enable) = 0;
  virtual int32_t SpeakerMute(bool& enabled) const = 0;
  virtual int32_t MicrophoneMuteIsAvailable(bool& available) = 0;
  virtual int32_t SetMicrophoneMute(bool enable) = 0;
  virtual int32_t MicrophoneMute(bool& enabled) const = 0;
  virtual int32_t MicrophoneBoostIsAvailable(bool& available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t MicrophoneBoost(bool& enabled) const = 0;
  virtual int32_t MicrophoneBoostLevel(int32_t& level) const = 0;
  virtual int32_t MicrophoneBoostLevelRange(int32_t& first, int32_t& second,
                                            int32_t& third) const = 0;
  virtual int32_t SetMicrophoneBoostLevel(int32_t level) = 0;
  virtual int32_t StereoPlayoutIsAvailable(bool& available) = 0;
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool& enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool& available) = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool& enabled) const = 0;
  virtual int32_t SetPlayoutBuffer(int32_t type, uint16_t size_ms) = 0;
  virtual int32_t PlayoutBuffer(int32_t& type, uint16_t& size_ms) const = 0;
  virtual int32_t PlayoutDelay(uint16_t& delay_ms) const = 0;
  virtual int32_t RecordingDelay(uint16_t& delay_ms) const = 0;
  virtual int32_t CPULoad(uint16_t& load) const = 0;
  // Has a failing default, while SetPlayoutSampleRate is pure, so a device may leave the recording
  // rate unsupported but must answer for playout.
  virtual int32_t SetRecordingSampleRate(uint32_t rate_hz);
  virtual int32_t SetPlayoutSampleRate(uint32_t rate_hz) = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool& enabled) const = 0;
  // Not a shortcut for the two resets below: the default does not call them, it only fails with
  // -1.
  virtual int32_t ResetAudioDevice();
  virtual int32_t ResetRecording() = 0;
  virtual int32_t ResetPlayout() = 0;
  virtual int32_t SoundDeviceControl(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  virtual bool BuiltInAECIsAvailable() const = 0;
  virtual bool BuiltInAGCIsAvailable() const = 0;
  virtual bool BuiltInNSIsAvailable() const = 0;
  virtual int32_t EnableBuiltInAEC(bool enable) = 0;
  virtual int32_t EnableBuiltInAGC(bool enable) = 0;
  virtual int32_t EnableBuiltInNS(bool enable) = 0;
  virtual int32_t GetPlayoutAudioParameters(AudioParameters* params) const;
  virtual int32_t GetRecordAudioParameters(AudioParameters* params) const;
  virtual int32_t SetDefaultAudioRouteToSpeakerphone(bool enable);
  // The one speakerphone-named operation a device must implement itself; the three around it fall
  // back to the base.
  virtual int32_t EnableSpeakerphone(bool enable) = 0;
  virtual int32_t ResetSpeakerphone(bool enable);
  virtual bool IsSpeakerphoneEnabled();
  virtual int32_t SetAudioSessionOperationRestriction(int32_t restriction);
  virtual int32_t SetDeviceVolumeType(int32_t volume_type);
  // All four outputs are int32_t, so swapped arguments compile unnoticed; keep the order recorder
  // type, mode, source, stream type.
  virtual int32_t GetAudioSettings(int32_t& recorder_type, int32_t& audio_mode,
                                   int32_t& audio_source, int32_t& stream_type) = 0;
  // Reading a flag and clearing it are separate calls, for each direction and severity, so
  // clearing a playout warning is not a request to clear a playout error.
  virtual bool PlayoutWarning() const = 0;
  virtual bool PlayoutError() const = 0;
  virtual bool RecordingWarning() const = 0;
  virtual bool RecordingError() const = 0;
  virtual void ClearPlayoutWarning() = 0;
  virtual void ClearPlayoutError() = 0;
  virtual void ClearRecordingWarning() = 0;
  virtual void ClearRecordingError() = 0;
  // AudioDeviceAndroid keeps a plain pointer and does not own the buffer, so the buffer must stay
  // alive while the device can use it.
  virtual void AttachAudioBuffer(AudioDeviceBuffer* buffer) = 0;
  // Virtual so that a device can be deleted through this interface; the listener is not deleted
  // with it.
  virtual ~AudioDeviceGeneric() = default;

 protected:
  // Null until a listener is set, so derived classes must check it before a callback. No lock
  // guards it, so setting it must not overlap with a callback on another thread.
  IAudioDeviceEventListener* event_listener_ = nullptr;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_DEVICE_GENERIC_H_
