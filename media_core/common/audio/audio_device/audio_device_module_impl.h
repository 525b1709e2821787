// mrtc::AudioDeviceModuleImpl: the one implementation of mrtc::AudioDeviceModule (see there).
// Only rtc::RefCountedObject<AudioDeviceModuleImpl> is ever made, by AudioDeviceModule::Create.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_MODULE_IMPL_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_MODULE_IMPL_H_

#include <memory>

#include "media_core/common/audio/audio_device/android/audio_device_generic.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_module.h"
#include "media_core/common/base/critical_section.h"

namespace mrtc {

// One object plays two roles: callers drive it as the module, and from Init on the audio manager
// reports to it through IAudioDeviceEventListener. Most operations are gated on initialization and
// return -1, or false for the boolean getters, without reaching the platform device; a few, such
// as GetPlayoutAudioParameters and EnableSpeakerphone, pass through even before Init. Resets
// ordered after an anomaly run on the module thread, the same thread on which the tests make their
// calls.
class AudioDeviceModuleImpl : public AudioDeviceModule, public IAudioDeviceEventListener {
 public:
  // The options come by value because they carry the task runner and the back-end factories, which
  // the caller moves in. The id and layer are kept in const members, so a different layer needs a
  // new module.
  AudioDeviceModuleImpl(int32_t id, int32_t audio_layer, rtc::Thread* thread,
                        AudioDeviceModuleOptions options);
  ~AudioDeviceModuleImpl() override;
  // The unique_ptr members rule out copying anyway. It matters here because the object's own
  // address is handed out as a listener, and a copy would not be the registered one.
  AudioDeviceModuleImpl(const AudioDeviceModuleImpl&) = delete;
  AudioDeviceModuleImpl& operator=(const AudioDeviceModuleImpl&) = delete;

  // 0, or -1 when the platform objects cannot be made.
  int32_t CheckPlatform();
  // Takes factories rather than finished back ends, so that a recorder or player can be built
  // later, from the configuration its factory receives. The tests rely on this: they install their
  // recorder and player hooks after construction and before Init.
  int32_t CreatePlatformSpecificObjects(rtc::Thread* thread, AudioBackendFactory backends);
  int32_t AttachAudioBuffer();

  // Gives the time left until Process is due again, with a period of 1000 ms. An overdue call
  // yields a negative value rather than 0: 3000 ms after Process the result is 1000 - 3000 =
  // -2000.
  int64_t NextProcessDelayMs() override;
  void Process() override;

  int32_t ActiveAudioLayer(int32_t* layer) const override;
  int32_t LastError() const override;
  int32_t RegisterEventObserver(AudioDeviceEventObserver* observer) override;
  int32_t RegisterAudioCallback(AudioTransport* transport) override;
  int32_t UnRegisterAudioCallback(AudioTransport* transport) override;
  void SetAudioDeviceEventListener(AudioDeviceListenerInterface* listener) override;
  int32_t SetConfig(const AudioDeviceConfig& config) override;
  // Repeating Init on a running module returns 0 and does not initialize the audio manager again.
  // If the platform side fails, for example because the player's init returns -1, the result is
  // -1, Initialized stays false and the audio manager is closed.
  int32_t Init() override;
  // Also returns 0 on a module that was not initialized, so teardown code can call it without
  // checking first.
  int32_t Terminate() override;
  bool Initialized() const override;
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  // A null name is refused with -1, and LastError then returns 1.
  int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
  int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
  int32_t PlayoutDeviceQuery(int32_t a, int32_t b) override;
  int32_t RecordingDeviceQuery(int32_t a, int32_t b) override;
  // The two overloads differ only in the argument type, so the type picks the meaning: a plain
  // literal such as 0 is an int and selects the device_type form below. To pass an index, cast it
  // to uint16_t.
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(int32_t device_type) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(int32_t device_type) override;
  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
  // While recording is already running this returns 0 without calling the recorder again. On
  // failure the property mic.iErrorCode holds the reason: a 3 written during the attempt is kept,
  // while a failure during an interruption (mic.bInterrupt true) is stored as 5.
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;
  int32_t ReservedQueryA() override;
  int32_t ReservedQueryB() override;
  int32_t SetAGC(bool enable) override;
  bool AGC() const override;
  int32_t SetWaveOutVolume(uint16_t left, uint16_t right) override;
  int32_t WaveOutVolume(uint16_t* left, uint16_t* right) const override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;
  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t* min_volume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t* step_size) const override;
  int32_t MicrophoneVolumeIsAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t* max_volume) const override;
  int32_t MinMicrophoneVolume(uint32_t* min_volume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t* step_size) const override;
  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;
  int32_t MicrophoneBoostIsAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool* enabled) const override;
  int32_t MicrophoneBoostLevel(int32_t* level) const override;
  int32_t MicrophoneBoostLevelRange(int32_t* first, int32_t* second, int32_t* third) const override;
  int32_t SetMicrophoneBoostLevel(int32_t level) override;
  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  // Has to come before InitPlayout: once the playing side is initialized, the change is refused
  // with -1.
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) const override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;
  int32_t SetRecordingChannel(int32_t channel) override;
  int32_t RecordingChannel(int32_t* channel) const override;
  // For type 0, size_ms must lie between 10 and 250 inclusive, so 9 and 251 are refused before the
  // platform is asked. Type 1 skips this check: a size of 5 goes on to the platform.
  int32_t SetPlayoutBuffer(int32_t type, uint16_t size_ms) override;
  int32_t PlayoutBuffer(int32_t* type, uint16_t* size_ms) const override;
  int32_t PlayoutDelay(uint16_t* delay_ms) const override;
  int32_t RecordingDelay(uint16_t* delay_ms) const override;
  int32_t CPULoad(uint16_t* load) const override;
  int32_t StartRawOutputFileRecording(const char* file_name) override;
  int32_t StopRawOutputFileRecording() override;
  int32_t StartRawInputFileRecording(const char* file_name) override;
  int32_t StopRawInputFileRecording() override;
  int32_t SetRecordingSampleRate(uint32_t rate_hz) override;
  int32_t RecordingSampleRate(uint32_t* rate_hz) const override;
  int32_t SetPlayoutSampleRate(uint32_t rate_hz) override;
  int32_t PlayoutSampleRate(uint32_t* rate_hz) const override;
  int32_t ResetAudioDevice() override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool* enabled) const override;
  bool BuiltInAECIsAvailable() const override;
  bool BuiltInAGCIsAvailable() const override;
  bool BuiltInNSIsAvailable() const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  int32_t GetPlayoutAudioParameters(AudioParameters* params) const override;
  int32_t GetRecordAudioParameters(AudioParameters* params) const override;
  int32_t SetDefaultAudioRouteToSpeakerphone(bool enable) override;
  int32_t EnableSpeakerphone(bool enable) override;
  int32_t ResetSpeakerphone(bool enable) override;
  bool IsSpeakerphoneEnabled() override;
  int32_t SetAudioSessionOperationRestriction(int32_t restriction) override;
  int32_t SetDeviceVolumeType(int32_t volume_type) override;
  // Sets the shared property app.bBackground. While that property is true, a silent recorder is
  // logged as an anomaly but not reset.
  void SetBackgroundState(bool is_background) override;
  int32_t GetAudioSettings(int32_t* recorder_type, int32_t* audio_mode, int32_t* audio_source,
                           int32_t* stream_type) override;
  void ConnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) override;
  void DisconnectAudioDeviceAnomalySlot(AudioDeviceAnomalySlot* slot) override;
  void ConfigAudioDeviceAnomalyThreshold(const AnomalyThreshold& threshold) override;
  int32_t ResetRecording() override;
  // Returns 0 without restarting when nothing is playing. Otherwise playout is initialized and
  // started afresh; if that init fails, the start is skipped, -1 is returned and an event with
  // period 12 is logged.
  int32_t ResetPlayout() override;
  void CollectAudioDeviceEvents(int32_t period, int32_t result, int64_t cost_ms) override;

  // IAudioDeviceEventListener, also reached by the audio manager's threads.
  void OnAudioDeviceChanged(int32_t device_type) override;
  void OnAudioDeviceInterrupted(bool interrupted) override;
  void OnAudioSourceChanged() override;
  void RelayListenerOp7(int32_t value) override;
  void RelayListenerOp8(int32_t value) override;

 private:
  int64_t Now() const;
  // The common ending of a timed life-cycle operation: the tagged cost line.
  void LogCost(const char* name, int32_t result, int64_t start_ms);

  rtc::CriticalSection crit_sect_;
  // A separate lock for the observer pointer, so that using it need not compete for crit_sect_.
  rtc::CriticalSection crit_sect_event_cb_;
  AudioDeviceEventObserver* event_observer_ = nullptr;  // guarded by crit_sect_event_cb_
  // Declared before the buffer and the monitor, so by the C++ rules those two are destroyed first,
  // unless the destructor releases the device earlier. Reordering these members changes that
  // sequence.
  std::unique_ptr<AudioDeviceGeneric> audio_device_;
  // mutable: the gated getters are const, the buffer's clock is not.
  mutable AudioDeviceBuffer audio_device_buffer_;
  std::unique_ptr<AudioDeviceMonitor> audio_device_monitor_;
  // Not owned: whoever registers the listener must keep it alive while the module may still report
  // to it, as the test fixture does by declaring its listener ahead of the module.
  AudioDeviceListenerInterface* device_listener_ = nullptr;
  const int32_t id_;
  const int32_t audio_layer_;
  // Has no default value here, so the constructor must set it before the process delay can be
  // worked out.
  int64_t last_process_time_ms_;
  int32_t platform_type_ = 0;
  bool initialized_ = false;
  // mutable so that const getters can record a failure for LastError too.
  mutable int32_t last_error_ = 0;
  int64_t init_cost_ms_ = 0;
  bool init_cost_reported_ = false;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_MODULE_IMPL_H_
