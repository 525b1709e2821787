// mrtc::AudioDeviceAndroid: the platform device on Android. It chooses the recorder and player
// back ends (Java audio record/track, OpenSL ES, or virtual) from the configuration and from
// what the audio manager reports about low latency, numbers the pair as an audio layer,
// creates, drives and destroys the pair, derives the audio mode, source and stream type, keeps
// the microphone's error state in the property database, and answers every operation Android
// does not support with a fixed result.
//
// Thread-compatible: the module calls it from its one thread; the pair runs its own threads.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_DEVICE_ANDROID_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_DEVICE_ANDROID_H_

#include <functional>
#include <memory>
#include <string>

#include "media_core/common/audio/audio_device/android/audio_device_generic.h"
#include "media_core/common/audio/audio_device/android/audio_manager_interface.h"

namespace mrtc {

// Makes the back ends of a chosen type. A null result means the type is not available in
// this build; Init then fails with the direction's code.
struct AudioBackendFactory {
  std::function<std::unique_ptr<IAudioRecorder>(AudioRecorderType, const AudioDeviceConfig&)>
      create_recorder;
  std::function<std::unique_ptr<IAudioPlayer>(AudioPlayerType, const AudioDeviceConfig&)>
      create_player;
  std::function<std::unique_ptr<AudioManagerInterface>()> create_audio_manager;
};

// Virtual back ends from the configuration's external formats; the Java and OpenSL ES back
// ends are not part of this build yet (null). The default audio manager.
AudioBackendFactory DefaultAudioBackendFactory();

class AudioDeviceAndroid : public AudioDeviceGeneric {
 public:
  explicit AudioDeviceAndroid(int32_t id);
  AudioDeviceAndroid(int32_t id, AudioBackendFactory factory);
  ~AudioDeviceAndroid() override;
  AudioDeviceAndroid(const AudioDeviceAndroid&) = delete;
  AudioDeviceAndroid& operator=(const AudioDeviceAndroid&) = delete;

  // The chosen audio layer (kLayerNone before the first Init).
  int32_t ActiveAudioLayer(int32_t& layer) const override;
  int32_t SetConfig(const AudioDeviceConfig& config) override;
  // 0 ok, 1 playout error, 2 recording error, 3 the audio manager did not start.
  int32_t Init() override;
  // 0 when every step succeeded; all steps always run.
  int32_t Terminate() override;
  bool Initialized() const override;
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
  int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
  int32_t PlayoutDeviceQuery(int32_t a, int32_t b) override;
  int32_t RecordingDeviceQuery(int32_t a, int32_t b) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(int32_t device_type) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(int32_t device_type) override;
  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool& available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;
  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;
  int32_t SetAGC(bool enable) override;
  bool AGC() const override;
  int32_t SetWaveOutVolume(uint16_t left, uint16_t right) override;
  int32_t WaveOutVolume(uint16_t& left, uint16_t& right) const override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;
  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& max_volume) const override;
  int32_t MinSpeakerVolume(uint32_t& min_volume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t& step_size) const override;
  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& max_volume) const override;
  int32_t MinMicrophoneVolume(uint32_t& min_volume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t& step_size) const override;
  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;
  int32_t MicrophoneBoostIsAvailable(bool& available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool& enabled) const override;
  int32_t MicrophoneBoostLevel(int32_t& level) const override;
  int32_t MicrophoneBoostLevelRange(int32_t& first, int32_t& second, int32_t& third) const override;
  int32_t SetMicrophoneBoostLevel(int32_t level) override;
  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;
  int32_t SetPlayoutBuffer(int32_t type, uint16_t size_ms) override;
  int32_t PlayoutBuffer(int32_t& type, uint16_t& size_ms) const override;
  int32_t PlayoutDelay(uint16_t& delay_ms) const override;
  int32_t RecordingDelay(uint16_t& delay_ms) const override;
  int32_t CPULoad(uint16_t& load) const override;
  int32_t SetPlayoutSampleRate(uint32_t rate_hz) override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool& enabled) const override;
  int32_t ResetRecording() override;
  // The result of the re-init or restart, so a reset that left playout stopped is a failure.
  int32_t ResetPlayout() override;
  bool BuiltInAECIsAvailable() const override;
  bool BuiltInAGCIsAvailable() const override;
  bool BuiltInNSIsAvailable() const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;
  int32_t EnableSpeakerphone(bool enable) override;
  int32_t GetAudioSettings(int32_t& recorder_type, int32_t& audio_mode, int32_t& audio_source,
                           int32_t& stream_type) override;
  bool PlayoutWarning() const override;
  bool PlayoutError() const override;
  bool RecordingWarning() const override;
  bool RecordingError() const override;
  void ClearPlayoutWarning() override;
  void ClearPlayoutError() override;
  void ClearRecordingWarning() override;
  void ClearRecordingError() override;
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

  // The layer number of a (recorder, player) pair; 0 for an unsupported pair.
  static int32_t LayerOf(int32_t recorder_type, int32_t player_type);

 private:
  void ParseAudioLayer();
  void CreateAudioDevice();
  void DestroyAudioDevice();
  void UpdateAudioModeSourceAndStreamType();
  int32_t GetAudioSource(int32_t mode, int32_t recorder_type);
  int32_t GetStreamType(int32_t mode, int32_t player_type);
  bool IsSpecialModel();
  // Resets "mic.iErrorCode" before a recorder call and records 5 after a failure while
  // interrupted, so a code the recorder itself writes during the call survives.
  int32_t RunRecorderCall(const char* what, const std::function<int32_t()>& call);

  const int32_t requested_audio_layer_;
  bool initialized_ = false;
  int32_t audio_mode_ = 3;
  int32_t audio_source_ = 7;
  int32_t stream_type_ = 0;
  bool speakerphone_enabled_ = true;
  int32_t recorder_type_ = kJavaAudio;
  int32_t player_type_ = kJavaAudio;
  int32_t audio_layer_ = kLayerNone;
  AudioBackendFactory factory_;
  std::unique_ptr<AudioManagerInterface> audio_manager_;
  AudioDeviceBuffer* audio_device_buffer_ = nullptr;
  std::unique_ptr<IAudioPlayer> player_;
  std::unique_ptr<IAudioRecorder> recorder_;
  AudioDeviceConfig config_;
  std::string device_model_;
  std::string special_model_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_AUDIO_DEVICE_ANDROID_H_
