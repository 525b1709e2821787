// mrtc::AudioDeviceModule: the audio device as the audio pipeline sees it. One object behind
// this interface owns the platform device, the device buffer that carries 10 ms frames between
// the device and the registered mrtc::AudioTransport, and the anomaly monitor; it gates almost
// every operation on its initialised flag, logs each operation, reports life-cycle results
// with their cost, and relays device events to an external listener.
//
// Thread contract: every public operation is called from one thread (the audio device
// plugin's "AudioDeviceModule" thread); the listener operations may also arrive on the audio
// manager's threads. The reference count is thread-safe.
//
//   rtc::scoped_refptr<mrtc::AudioDeviceModule> adm =
//       mrtc::AudioDeviceModule::Create(0, 0, device_thread);
//   adm->RegisterAudioCallback(transport);
//   adm->SetConfig(config);
//   adm->Init();  adm->InitRecording();  adm->StartRecording();
//   ...
//   adm->StopRecording();  adm->UnRegisterAudioCallback(transport);  adm->Terminate();
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_MODULE_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_MODULE_H_

#include <stdint.h>

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_common.h"
#include "media_core/common/audio/audio_device/android/audio_device_android.h"
#include "media_core/common/audio/audio_device/audio_device_anomaly.h"
#include "media_core/common/audio/audio_device/audio_device_config.h"
#include "media_core/common/audio/audio_device/audio_device_defines.h"
#include "media_core/common/audio/audio_device/audio_device_task_runner.h"
#include "media_core/common/base/ref_count.h"

namespace rtc {
class Thread;
}  // namespace rtc

namespace mrtc {

// A module the owner asks to be processed periodically.
class Module {
 public:
  // Milliseconds until Process should run (negative when overdue).
  virtual int64_t NextProcessDelayMs() = 0;
  virtual void Process() = 0;
  virtual void ProcessHook() {}
  virtual ~Module() = default;
};

class RefCountedModule : public Module, public rtc::RefCountInterface {
 protected:
  ~RefCountedModule() override = default;
};

// Seams for tests and for the back-end build: where statistics tasks run and what time it is,
// and how back ends and the audio manager are made. Empty members take the defaults.
struct AudioDeviceModuleOptions {
  std::unique_ptr<AudioDeviceTaskRunner> task_runner;
  AudioBackendFactory backends;
};

class AudioDeviceModule : public RefCountedModule {
 public:
  // A new module with one reference held by the result, or null. `thread` (not owned) is where
  // the anomaly monitor runs resets.
  static rtc::scoped_refptr<AudioDeviceModule> Create(int32_t id, int32_t audio_layer,
                                                      rtc::Thread* thread);
  static rtc::scoped_refptr<AudioDeviceModule> Create(int32_t id, int32_t audio_layer,
                                                      rtc::Thread* thread,
                                                      AudioDeviceModuleOptions options);

  virtual int32_t ActiveAudioLayer(int32_t* layer) const = 0;
  virtual int32_t LastError() const = 0;
  virtual int32_t RegisterEventObserver(AudioDeviceEventObserver* observer) = 0;
  virtual int32_t RegisterAudioCallback(AudioTransport* transport) = 0;
  virtual int32_t UnRegisterAudioCallback(AudioTransport* transport) = 0;
  virtual void SetAudioDeviceEventListener(AudioDeviceListenerInterface* listener) = 0;
  virtual int32_t SetConfig(const AudioDeviceConfig& config) = 0;
  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;
  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
  virtual int32_t PlayoutDeviceQuery(int32_t a, int32_t b) = 0;
  virtual int32_t RecordingDeviceQuery(int32_t a, int32_t b) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetPlayoutDevice(int32_t device_type) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(int32_t device_type) = 0;
  virtual int32_t PlayoutIsAvailable(bool* available) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t RecordingIsAvailable(bool* available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;
  virtual int32_t ReservedQueryA() = 0;
  virtual int32_t ReservedQueryB() = 0;
  virtual int32_t SetAGC(bool enable) = 0;
  virtual bool AGC() const = 0;
  virtual int32_t SetWaveOutVolume(uint16_t left, uint16_t right) = 0;
  virtual int32_t WaveOutVolume(uint16_t* left, uint16_t* right) const = 0;
  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;
  virtual int32_t SpeakerVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t* volume) const = 0;
  virtual int32_t MaxSpeakerVolume(uint32_t* max_volume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t* min_volume) const = 0;
  virtual int32_t SpeakerVolumeStepSize(uint16_t* step_size) const = 0;
  virtual int32_t MicrophoneVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t MicrophoneVolume(uint32_t* volume) const = 0;
  virtual int32_t MaxMicrophoneVolume(uint32_t* max_volume) const = 0;
  virtual int32_t MinMicrophoneVolume(uint32_t* min_volume) const = 0;
  virtual int32_t MicrophoneVolumeStepSize(uint16_t* step_size) const = 0;
  virtual int32_t SpeakerMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerMute(bool enable) = 0;
  virtual int32_t SpeakerMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneMute(bool enable) = 0;
  virtual int32_t MicrophoneMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneBoostIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t MicrophoneBoost(bool* enabled) const = 0;
  virtual int32_t MicrophoneBoostLevel(int32_t* level) const = 0;
  virtual int32_t MicrophoneBoostLevelRange(int32_t* first, int32_t* second,
                                            int32_t* third) const = 0;
  virtual int32_t SetMicrophoneBoostLevel(int32_t level) = 0;
  virtual int32_t StereoPlayoutIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool* enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool* enabled) const = 0;
  virtual int32_t SetRecordingChannel(int32_t channel) = 0;
  virtual int32_t RecordingChannel(int32_t* channel) const = 0;
  virtual int32_t SetPlayoutBuffer(int32_t type, uint16_t size_ms) = 0;
  virtual int32_t PlayoutBuffer(int32_t* type, uint16_t* size_ms) const = 0;
  virtual int32_t PlayoutDelay(uint16_t* delay_ms) const = 0;
  virtual int32_t RecordingDelay(uint16_t* delay_ms) const = 0;
  virtual int32_t CPULoad(uint16_t* load) const = 0;
  virtual int32_t StartRawOutputFileRecording(const char* file_name) = 0;
  virtual int32_t StopRawOutputFileRecording() = 0;
  virtual int32_t StartRawInputFileRecording(const char* file_name) = 0;
  virtual int32_t StopRawInputFileRecording() = 0;
  virtual int32_t SetRecordingSampleRate(uint32_t rate_hz) = 0;
  virtual int32_t RecordingSampleRate(uint32_t* rate_hz) const = 0;
  virtual int32_t SetPlayoutSampleRate(uint32_t rate_hz) = 0;
  virtual int32_t PlayoutSampleRate(uint32_t* rate_hz) const = 0;
  virtual int32_t ResetAudioDevice() = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool* enabled) const = 0;
  virtual bool BuiltInAECIsAvailable() const = 0;
  virtual bool BuiltInAGCIsAvailable() const = 0;
  virtual bool BuiltInNSIsAvailable() const = 0;
  virtual int32_t EnableBuiltInAEC(bool enable) = 0;
  virtual int32_t EnableBuiltInAGC(bool enable) = 0;
  virtual int32_t EnableBuiltInNS(bool enable) = 0;
  virtual int32_t GetPlayoutAudioParameters(AudioParameters* params) const = 0;
  virtual int32_t GetRecordAudioParameters(AudioParameters* params) const = 0;
  virtual int32_t SetDefaultAudioRouteToSpeakerphone(bool enable) = 0;
  virtual int32_t EnableSpeakerphone(bool enable) = 0;
  virtual int32_t ResetSpeakerphone(bool enable) = 0;
  virtual bool IsSpeakerphoneEnabled() = 0;
  virtual int32_t SetAudioSessionOperationRestriction(int32_t restriction) = 0;
  virtual int32_t SetDeviceVolumeType(int32_t volume_type) = 0;
  virtual void SetBackgroundState(bool is_background) = 0;
  virtual int32_t GetAudioSettings(int32_t* recorder_type, int32_t* audio_mode,
                                   int32_t* audio_source, int32_t* stream_type) = 0;
  virtual void ConnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) = 0;
  virtual void DisconnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) = 0;
  virtual void ConfigAudioDeviceAnomalyThreshold(const AnomalyThreshold& threshold) = 0;
  virtual int32_t ResetRecording() = 0;
  virtual int32_t ResetPlayout() = 0;
  virtual void CollectAudioDeviceEvents(int32_t period, int32_t result, int64_t cost_ms) = 0;

 protected:
  ~AudioDeviceModule() override = default;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_MODULE_H_
