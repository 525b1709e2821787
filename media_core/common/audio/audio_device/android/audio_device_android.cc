/*
 * Drives Android audio through one recorder and one player back end, with an audio manager for
 * device-wide settings. SetConfig stores the choices, and Init opens the manager, picks the layer,
 * creates both back ends and hands them the audio buffer, so the buffer has to be attached before
 * Init. InitPlayout and InitRecording then pass on the stream settings, and the start calls set
 * the audio mode before sound flows. Terminate drops the back ends, after which calls that need
 * one return -1 or false. Many of the remaining controls are fixed answers.
 */
#include "media_core/common/audio/audio_device/android/audio_device_android.h"

#include <strings.h>
#include <sys/system_properties.h>

#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/audio/audio_device/dummy/virtual_audio_device.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "AudioDeviceAndroid";

// Only logs; the method that uses it still chooses its own return value, and those differ from
// stub to stub.
#define NOT_SUPPORTED(name) AD_LOG(LS_INFO, kClass) << name " not supported"
}  // namespace

// These defaults can build only the virtual back ends. For the other types they return null, which
// Init reports as a failure of that direction.
AudioBackendFactory DefaultAudioBackendFactory() {
  AudioBackendFactory factory;
  factory.create_recorder = [](AudioRecorderType type,
                               const AudioDeviceConfig& config) -> std::unique_ptr<IAudioRecorder> {
    if (type == kVirtualAudio) {
      return std::make_unique<VirtualAudioRecorder>(config.external_audio_record_samplerate,
                                                    config.external_audio_record_channels);
    }
    return nullptr;  // the Java and OpenSL ES recorders come with their own back-end build
  };
  factory.create_player = [](AudioPlayerType type,
                             const AudioDeviceConfig& config) -> std::unique_ptr<IAudioPlayer> {
    if (type == kVirtualAudio) {
      return std::make_unique<VirtualAudioPlayer>(config.external_audio_play_samplerate,
                                                  config.external_audio_play_channels);
    }
    return nullptr;
  };
  factory.create_audio_manager = [] { return CreateDefaultAudioManager(); };
  return factory;
}

AudioDeviceAndroid::AudioDeviceAndroid(int32_t id)
    : AudioDeviceAndroid(id, DefaultAudioBackendFactory()) {}

// The id is only kept as the requested layer; the layer in use is worked out by ParseAudioLayer
// during Init.
AudioDeviceAndroid::AudioDeviceAndroid(int32_t id, AudioBackendFactory factory)
    : requested_audio_layer_(id), factory_(std::move(factory)), special_model_("MI 5X") {
  // Seams left empty take the defaults.
  AudioBackendFactory defaults = DefaultAudioBackendFactory();
  // Each seam is filled on its own, so a caller can replace one and keep the other two. This has
  // to come before the manager is created below through the third seam.
  if (!factory_.create_recorder) factory_.create_recorder = defaults.create_recorder;
  if (!factory_.create_player) factory_.create_player = defaults.create_player;
  if (!factory_.create_audio_manager) factory_.create_audio_manager = defaults.create_audio_manager;
  // Until the first SetConfig the device behaves as in a call.
  config_.enable_voip_mode = true;
  AD_LOG(LS_INFO, kClass) << "ctor";
  // Created once and kept for the device's whole life, while the back ends come and go with Init
  // and Terminate. The factory must return an object, because the methods below call it directly.
  audio_manager_ = factory_.create_audio_manager();
}

AudioDeviceAndroid::~AudioDeviceAndroid() {
  AD_LOG_OBJ(LS_INFO, kClass, this, "~AudioDeviceAndroid") << "dtor";
  audio_manager_.reset();
}

// Rows are the recorder type and columns the player type, both in the order Java, OpenSL ES,
// virtual. An OpenSL ES recorder with a Java player has no layer; for example (1, 0) gives
// kLayerNone while (0, 1) gives kJavaRecordOpenSLESPlay.
int32_t AudioDeviceAndroid::LayerOf(int32_t recorder_type, int32_t player_type) {
  static constexpr int32_t kLayers[3][3] = {
      {kJavaRecordJavaPlay, kJavaRecordOpenSLESPlay, kJavaRecordVirtualPlay},
      {kLayerNone, kOpenSLESRecordOpenSLESPlay, kOpenSLESRecordVirtualPlay},
      {kVirtualRecordJavaPlay, kVirtualRecordOpenSLESPlay, kVirtualRecordVirtualPlay},
  };
  // Keeps an unknown type from indexing outside the table.
  if (recorder_type < 0 || recorder_type > 2 || player_type < 0 || player_type > 2) {
    return kLayerNone;
  }
  return kLayers[recorder_type][player_type];
}

// Reports the last choice made by ParseAudioLayer. Terminate does not clear it, so the value
// outlives the back ends.
int32_t AudioDeviceAndroid::ActiveAudioLayer(int32_t& layer) const {
  AD_LOG(LS_INFO, kClass);
  layer = audio_layer_;
  return 0;
}

// Mode, source and stream type are refreshed at once, using the back end types already chosen. The
// types themselves change only in Init, so a new API type or external device setting waits for the
// next Init. A new source or stream type reaches a back end at its next InitRecording or
// InitPlayout.
int32_t AudioDeviceAndroid::SetConfig(const AudioDeviceConfig& config) {
  AD_LOG(LS_INFO, kClass) << "config: " << config.ToString();
  config_ = config;
  UpdateAudioModeSourceAndStreamType();
  return 0;
}

// The source depends on both arguments. In mode 0 the Java and OpenSL ES recorders get 1 and the
// virtual one 7; in mode 3 OpenSL ES gets 4 and the others 7. Any other mode keeps the initial 7.
int32_t AudioDeviceAndroid::GetAudioSource(int32_t mode, int32_t recorder_type) {
  int32_t source = 7;
  if (mode == 0) {
    source = recorder_type == kVirtualAudio ? 7 : 1;
  } else if (mode == 3) {
    source = recorder_type == kOpenSLESAudio ? 4 : 7;
  }
  AD_LOG(LS_INFO, kClass) << "audioMode: " << mode << ", AudioRecorderType: " << recorder_type
                          << ", audioSource: " << source;
  return source;
}

// Gives 3 only for mode 0 with a Java or OpenSL ES player. The virtual player gets 0 in every
// mode, and so does every player outside mode 0.
int32_t AudioDeviceAndroid::GetStreamType(int32_t mode, int32_t player_type) {
  const int32_t stream =
      (mode == 0 && (player_type == kJavaAudio || player_type == kOpenSLESAudio)) ? 3 : 0;
  AD_LOG(LS_INFO, kClass) << "audioMode: " << mode << ", AudioPlayerType: " << player_type
                          << ", streamType: " << stream;
  return stream;
}

// Needs the recorder and player types to be settled, which is why Init calls it after
// ParseAudioLayer. With voice mode on and Java back ends it yields mode 3, source 7 and stream
// type 0.
void AudioDeviceAndroid::UpdateAudioModeSourceAndStreamType() {
  audio_mode_ = config_.enable_voip_mode ? 3 : 0;
  audio_source_ = GetAudioSource(audio_mode_, recorder_type_);
  stream_type_ = GetStreamType(audio_mode_, player_type_);
  // A specified device replaces all three values together, whatever they hold. The source and
  // stream type are not derived again from the replaced mode.
  if (config_.is_specified_device) {
    audio_mode_ = config_.audio_mode;
    audio_source_ = config_.audio_source;
    stream_type_ = config_.stream_type;
  }
}

// Settles the back end types in three steps, each overriding the one before: what the device
// supports, then a manual API choice, then external audio. The layer is computed last, from the
// final pair.
void AudioDeviceAndroid::ParseAudioLayer() {
  AD_LOG(LS_INFO, kClass);
  recorder_type_ = kJavaAudio;
  player_type_ = kJavaAudio;
  const bool low_latency_record = audio_manager_->IsLowLatencyRecordSupported();
  const bool low_latency_playout = audio_manager_->IsLowLatencyPlayoutSupported();
  // OpenSL ES recording also needs low-latency playout, because that recorder cannot be paired
  // with a Java player. With recording support alone both directions stay on Java; with playout
  // support alone the pair is a Java recorder and an OpenSL ES player.
  if (low_latency_record && low_latency_playout) recorder_type_ = kOpenSLESAudio;
  if (low_latency_playout) player_type_ = kOpenSLESAudio;
  if (config_.manual_config_audio_api_type) {
    // A manual choice applies to both directions and ignores the support reported above. Any
    // non-zero type means OpenSL ES.
    if (config_.audio_api_type != 0) {
      recorder_type_ = kOpenSLESAudio;
      player_type_ = kOpenSLESAudio;
      AD_LOG(LS_INFO, kClass) << "Manual Config OpenSLES Audio";
    } else {
      recorder_type_ = kJavaAudio;
      player_type_ = kJavaAudio;
      AD_LOG(LS_INFO, kClass) << "Manual Config Java Audio";
    }
  }
  // External audio is decided per direction, so the other side keeps the type chosen so far. It
  // comes last because it must win over the manual choice.
  if (config_.use_external_audio_recorder) recorder_type_ = kVirtualAudio;
  if (config_.use_external_audio_player) player_type_ = kVirtualAudio;
  audio_layer_ = LayerOf(recorder_type_, player_type_);
  AD_LOG(LS_INFO, kClass) << "AudioLayer: " << audio_layer_
                          << ", AudioRecorderType: " << recorder_type_
                          << ", AudioPlayerType: " << player_type_;
}

// Creates the two back ends for the layer just parsed. The table is both the list of layers
// accepted here and the text logged for them; a layer that is not in it creates nothing.
void AudioDeviceAndroid::CreateAudioDevice() {
  AD_LOG(LS_INFO, kClass);
  static const struct {
    int32_t layer;
    const char* text;
  } kPairs[] = {
      {kJavaRecordJavaPlay, "<AudioRecordJni, AudioTrackJni>"},
      {kOpenSLESRecordOpenSLESPlay, "<OpenSLESRecorder, OpenSLESPlayer>"},
      {kJavaRecordOpenSLESPlay, "<AudioRecordJni, OpenSLESPlayer>"},
      {kJavaRecordVirtualPlay, "<AudioRecordJni, VirtualAudioPlayer>"},
      {kVirtualRecordJavaPlay, "<VirtualAudioRecorder, AudioTrackJni>"},
      {kOpenSLESRecordVirtualPlay, "<OpenSLESRecorder, VirtualAudioPlayer>"},
      {kVirtualRecordOpenSLESPlay, "<VirtualAudioRecorder, OpenSLESPlayer>"},
      {kVirtualRecordVirtualPlay, "<VirtualAudioRecorder, VirtualAudioPlayer>"},
  };
  for (const auto& pair : kPairs) {
    if (pair.layer != audio_layer_) continue;
    recorder_ =
        factory_.create_recorder
            ? factory_.create_recorder(static_cast<AudioRecorderType>(recorder_type_), config_)
            : nullptr;
    player_ = factory_.create_player
                  ? factory_.create_player(static_cast<AudioPlayerType>(player_type_), config_)
                  : nullptr;
    AD_LOG(LS_INFO, kClass) << pair.text;
    // A missing back end is only logged here. Init checks both pointers afterwards and turns a
    // null one into its error code.
    if (!recorder_ || !player_) {
      AD_LOG(LS_ERROR, kClass) << "back end not available in this build, recorder: "
                               << (recorder_ ? 1 : 0) << ", player: " << (player_ ? 1 : 0);
    }
    return;
  }
  AD_LOG(LS_ERROR, kClass) << "android no support audio_layer_:" << audio_layer_;
}

// Leaves both pointers null, the state that the other methods test before they use a back end.
void AudioDeviceAndroid::DestroyAudioDevice() {
  AD_LOG(LS_INFO, kClass);
  player_.reset();
  recorder_.reset();
}

// Returns 0 on success, 3 when the manager fails, 1 for the player and 2 for the recorder. Each
// failure undoes what was brought up before it, in reverse order.
int32_t AudioDeviceAndroid::Init() {
  AD_LOG(LS_INFO, kClass) << "start";
  if (!audio_manager_->Init(event_listener_)) return 3;
  // The manager gets its settings before the back ends are chosen. The fifth argument is true when
  // the configured API type is 0, the value that a manual choice treats as Java.
  audio_manager_->UpdateAudioParameters(
      config_.manual_config_sample_rate, config_.audio_sample_rate, config_.manual_config_aec,
      config_.use_hardware_aec, config_.audio_api_type == 0, config_.enable_stereo_render);
  ParseAudioLayer();
  CreateAudioDevice();
  // Repeated although SetConfig may have done it, since the types can have changed just now. In
  // mode 3, for example, moving from a Java to an OpenSL ES recorder changes the source from 7 to
  // 4.
  UpdateAudioModeSourceAndStreamType();
  // A missing back end counts as that direction failing to initialise.
  if (player_) player_->AttachAudioBuffer(audio_device_buffer_);
  if (recorder_) recorder_->AttachAudioBuffer(audio_device_buffer_);
  // The recorder has not been initialised at this point, so only the manager needs closing.
  if (!player_ || player_->Init() != 0) {
    audio_manager_->Close();
    return 1;
  }
  if (!recorder_ || recorder_->Init() != 0) {
    // The player is already initialised when the recorder fails, so it is terminated before the
    // manager closes.
    player_->Terminate();
    audio_manager_->Close();
    return 2;
  }
  // Applies a choice that EnableSpeakerphone may have stored before the device was initialised.
  audio_manager_->EnableSpeakerphone(speakerphone_enabled_);
  initialized_ = true;
  AD_LOG(LS_INFO, kClass) << "end";
  return 0;
}

// Every step runs even if an earlier one fails, and the results are OR-ed together. A non-zero
// return therefore says that something failed, not which step: -1 from the recorder and 1 for the
// manager combine to -1.
int32_t AudioDeviceAndroid::Terminate() {
  AD_LOG(LS_INFO, kClass) << "start";
  int32_t result = 0;
  if (recorder_) result |= recorder_->Terminate();
  if (player_) result |= player_->Terminate();
  if (!audio_manager_->Close()) result |= 1;
  initialized_ = false;
  // Comes last, since the back ends have to exist for their own Terminate calls above.
  DestroyAudioDevice();
  AD_LOG(LS_INFO, kClass) << "end";
  return result;
}

bool AudioDeviceAndroid::Initialized() const {
  AD_LOG(LS_INFO, kClass) << "Initialized: " << initialized_;
  return initialized_;
}

int16_t AudioDeviceAndroid::PlayoutDevices() {
  NOT_SUPPORTED("PlayoutDevices");
  // One device is reported, although enumeration itself is not supported.
  return 1;
}

int16_t AudioDeviceAndroid::RecordingDevices() {
  NOT_SUPPORTED("RecordingDevices");
  return 1;
}

// The name and id buffers are left untouched, so a caller must not read them after the -1.
int32_t AudioDeviceAndroid::PlayoutDeviceName(uint16_t, char*, char*) {
  NOT_SUPPORTED("PlayoutDeviceName");
  return -1;
}

int32_t AudioDeviceAndroid::RecordingDeviceName(uint16_t, char*, char*) {
  NOT_SUPPORTED("RecordingDeviceName");
  return -1;
}

int32_t AudioDeviceAndroid::PlayoutDeviceQuery(int32_t, int32_t) { return 0; }
int32_t AudioDeviceAndroid::RecordingDeviceQuery(int32_t, int32_t) { return 0; }

// The overload taking an index accepts any value, changes nothing and returns 0. The int32_t
// overload refuses with -1, so the argument's type decides the answer.
int32_t AudioDeviceAndroid::SetPlayoutDevice(uint16_t) {
  NOT_SUPPORTED("SetPlayoutDevice");
  return 0;
}

int32_t AudioDeviceAndroid::SetPlayoutDevice(int32_t) {
  NOT_SUPPORTED("SetPlayoutDevice");
  return -1;
}

int32_t AudioDeviceAndroid::SetRecordingDevice(uint16_t) {
  NOT_SUPPORTED("SetRecordingDevice");
  return 0;
}

int32_t AudioDeviceAndroid::SetRecordingDevice(int32_t) {
  NOT_SUPPORTED("SetRecordingDevice");
  return -1;
}

// Answers true without asking a back end, even before Init. InitPlayout can still return -1
// afterwards.
int32_t AudioDeviceAndroid::PlayoutIsAvailable(bool& available) {
  available = true;
  AD_LOG(LS_INFO, kClass) << "PlayoutIsAvailable is true";
  return 0;
}

int32_t AudioDeviceAndroid::RecordingIsAvailable(bool& available) {
  available = true;
  AD_LOG(LS_INFO, kClass) << "RecordingIsAvailable is true";
  return 0;
}

int32_t AudioDeviceAndroid::InitPlayout() {
  AD_LOG(LS_INFO, kClass);
  if (!player_) return -1;
  // Handed over on every call, so a stream type changed through SetConfig takes effect at the next
  // InitPlayout.
  player_->SetPlayoutParameters(stream_type_, audio_manager_->GetPlayoutAudioParameters());
  return player_->InitPlayout();
}

// Without a player this is false rather than an error.
bool AudioDeviceAndroid::PlayoutIsInitialized() const {
  const bool value = player_ && player_->PlayoutIsInitialized();
  AD_LOG(LS_INFO, kClass) << "Playout Initialized: " << value;
  return value;
}

// The volume threshold and the audio mode are set before the player starts, so the stream opens
// with both in force.
int32_t AudioDeviceAndroid::StartPlayout() {
  AD_LOG(LS_INFO, kClass) << "start";
  if (!player_) return -1;
  // A threshold below 1 is never passed on, even with calibration enabled.
  if (config_.enable_volume_calibration && config_.min_volume_threshold >= 1) {
    audio_manager_->setMinVolumeThreshold(config_.min_volume_threshold);
    AD_LOG(LS_INFO, kClass) << "setMinVolumeThreshold: " << config_.min_volume_threshold;
  }
  const int32_t current_mode = audio_manager_->GetAudioMode();
  AD_LOG(LS_INFO, kClass) << "current audioMode: " << current_mode
                          << ", need setAudioMode: " << audio_mode_;
  // The mode is device-wide, so it is written only when it differs from the one wanted.
  if (current_mode != audio_mode_) {
    audio_manager_->setMode(audio_mode_);
    AD_LOG(LS_INFO, kClass) << "need set audio mode, audioMode: " << audio_mode_;
  }
  const int32_t result = player_->StartPlayout();
  // Runs after the start, whether or not the start succeeded, and only on the one model that
  // IsSpecialModel matches.
  if (IsSpecialModel()) audio_manager_->ResetSpeakerphone();
  AD_LOG(LS_INFO, kClass) << "end";
  return result;
}

int32_t AudioDeviceAndroid::StopPlayout() {
  AD_LOG(LS_INFO, kClass) << "start";
  // Makes a repeated stop succeed with 0. It also covers a missing player, for which Playing() is
  // false.
  if (!Playing()) return 0;
  const int32_t result = player_->StopPlayout();
  AD_LOG(LS_INFO, kClass) << "end";
  return result;
}

bool AudioDeviceAndroid::Playing() const {
  const bool value = player_ && player_->Playing();
  AD_LOG(LS_INFO, kClass) << "Playing: " << value;
  return value;
}

// Goes through this class's own InitPlayout and StartPlayout, so the stream type, volume threshold
// and mode are applied afresh. Playback starts only when the initialisation returns exactly 0;
// without a player the result is -1.
int32_t AudioDeviceAndroid::ResetPlayout() {
  AD_LOG(LS_INFO, kClass) << "start";
  if (Playing()) StopPlayout();
  int32_t result = InitPlayout();
  if (result == 0) result = StartPlayout();
  AD_LOG(LS_INFO, kClass) << "end, ret: " << result;
  return result;
}

int32_t AudioDeviceAndroid::RunRecorderCall(const char* what,
                                            const std::function<int32_t()>& call) {
  rtc::PropertyDatabase* db = rtc::PropertyDatabase::Instance();
  // Cleared before the call, or a 5 from an earlier interrupted attempt would still stand after a
  // success.
  db->SetIntValue(true, "mic.iErrorCode", 0);
  const int32_t result = call();
  if (result < 0 && db->GetBoolValue(true, "mic.bInterrupt", false)) {
    AD_LOG(LS_INFO, kClass) << what << " failed, interrupted start ";
    db->SetIntValue(true, "mic.iErrorCode", 5);
  }
  return result;
}

int32_t AudioDeviceAndroid::InitRecording() {
  AD_LOG(LS_INFO, kClass) << "start";
  if (!recorder_) return -1;
  // The current source and format are handed over each time, so a changed config reaches the
  // recorder here.
  recorder_->SetRecordingParameters(audio_source_, audio_manager_->GetRecordAudioParameters());
  const int32_t result =
      RunRecorderCall("InitRecording", [this] { return recorder_->InitRecording(); });
  AD_LOG(LS_INFO, kClass) << "end";
  return result;
}

bool AudioDeviceAndroid::RecordingIsInitialized() const {
  const bool value = recorder_ && recorder_->RecordingIsInitialized();
  AD_LOG(LS_INFO, kClass) << "Recording Initialized: " << value;
  return value;
}

int32_t AudioDeviceAndroid::StartRecording() {
  AD_LOG(LS_INFO, kClass) << "start";
  if (!recorder_) return -1;
  // Repeats the mode check of StartPlayout because recording can start without playout.
  if (audio_manager_->GetAudioMode() != audio_mode_) {
    audio_manager_->setMode(audio_mode_);
    AD_LOG(LS_INFO, kClass) << "need set audio mode, audioMode: " << audio_mode_;
  }
  const int32_t result =
      RunRecorderCall("StartRecording", [this] { return recorder_->StartRecording(); });
  AD_LOG(LS_INFO, kClass) << "end";
  return result;
}

int32_t AudioDeviceAndroid::StopRecording() {
  AD_LOG(LS_INFO, kClass) << "start";
  // Returns 0 when nothing is recording. The check also guards the pointer used next, since
  // Recording() is false without a recorder.
  if (!Recording()) return 0;
  const int32_t result = recorder_->StopRecording();
  AD_LOG(LS_INFO, kClass) << "end";
  return result;
}

bool AudioDeviceAndroid::Recording() const {
  const bool value = recorder_ && recorder_->Recording();
  AD_LOG(LS_INFO, kClass) << "Recording: " << value;
  return value;
}

// Unlike ResetPlayout, this calls the recorder directly. The audio source is not passed again, the
// mode is not checked and mic.iErrorCode is left as it was.
int32_t AudioDeviceAndroid::ResetRecording() {
  AD_LOG(LS_INFO, kClass) << "start";
  if (!recorder_) return -1;
  if (Recording()) recorder_->StopRecording();
  int32_t result = 0;
  // Initialises again only if the recorder is no longer initialised after the stop. Any non-zero
  // result here skips the start and is returned.
  if (!recorder_->RecordingIsInitialized()) result = recorder_->InitRecording();
  if (result == 0) result = recorder_->StartRecording();
  AD_LOG(LS_INFO, kClass) << "end, ret: " << result;
  return result;
}

// This control is not offered. Built-in gain control goes through EnableBuiltInAGC instead.
int32_t AudioDeviceAndroid::SetAGC(bool) {
  NOT_SUPPORTED("SetAGC");
  return -1;
}

bool AudioDeviceAndroid::AGC() const {
  NOT_SUPPORTED("AGC");
  return false;
}

int32_t AudioDeviceAndroid::SetWaveOutVolume(uint16_t, uint16_t) {
  NOT_SUPPORTED("SetWaveOutVolume");
  return -1;
}

int32_t AudioDeviceAndroid::WaveOutVolume(uint16_t&, uint16_t&) const {
  NOT_SUPPORTED("WaveOutVolume");
  return -1;
}

// There is nothing to prepare, so this succeeds at any time and SpeakerIsInitialized is constantly
// true. The microphone pair below works the same way.
int32_t AudioDeviceAndroid::InitSpeaker() {
  AD_LOG(LS_INFO, kClass) << "InitSpeaker is init";
  return 0;
}

bool AudioDeviceAndroid::SpeakerIsInitialized() const {
  AD_LOG(LS_INFO, kClass) << "SpeakerIsInitialized is true";
  return true;
}

int32_t AudioDeviceAndroid::InitMicrophone() {
  AD_LOG(LS_INFO, kClass) << "InitMicrophone is init";
  return 0;
}

bool AudioDeviceAndroid::MicrophoneIsInitialized() const {
  AD_LOG(LS_INFO, kClass) << "MicrophoneIsInitialized is true";
  return true;
}

// The speaker volume calls from here to MinSpeakerVolume are forwarded to the player. Without one
// they return -1 and leave the output argument as it was.
int32_t AudioDeviceAndroid::SpeakerVolumeIsAvailable(bool& available) {
  AD_LOG(LS_INFO, kClass) << "SpeakerVolumeIsAvailable";
  return player_ ? player_->SpeakerVolumeIsAvailable(available) : -1;
}

int32_t AudioDeviceAndroid::SetSpeakerVolume(uint32_t volume) {
  AD_LOG(LS_INFO, kClass) << "SetSpeakerVolume, volume: " << volume;
  return player_ ? player_->SetSpeakerVolume(volume) : -1;
}

int32_t AudioDeviceAndroid::SpeakerVolume(uint32_t& volume) const {
  AD_LOG(LS_INFO, kClass) << "SpeakerVolume";
  return player_ ? player_->SpeakerVolume(volume) : -1;
}

int32_t AudioDeviceAndroid::MaxSpeakerVolume(uint32_t& max_volume) const {
  AD_LOG(LS_INFO, kClass) << "MaxSpeakerVolume";
  return player_ ? player_->MaxSpeakerVolume(max_volume) : -1;
}

int32_t AudioDeviceAndroid::MinSpeakerVolume(uint32_t& min_volume) const {
  AD_LOG(LS_INFO, kClass) << "MinSpeakerVolume";
  return player_ ? player_->MinSpeakerVolume(min_volume) : -1;
}

int32_t AudioDeviceAndroid::SpeakerVolumeStepSize(uint16_t&) const {
  NOT_SUPPORTED("SpeakerVolumeStepSize");
  return -1;
}

// Sets the flag to false and also returns -1, so a caller sees no microphone volume whether it
// checks the flag or the code.
int32_t AudioDeviceAndroid::MicrophoneVolumeIsAvailable(bool& available) {
  available = false;
  NOT_SUPPORTED("MicrophoneVolumeIsAvailable");
  return -1;
}

int32_t AudioDeviceAndroid::SetMicrophoneVolume(uint32_t) {
  NOT_SUPPORTED("SetMicrophoneVolume");
  return -1;
}

int32_t AudioDeviceAndroid::MicrophoneVolume(uint32_t&) const {
  NOT_SUPPORTED("MicrophoneVolume");
  return -1;
}

int32_t AudioDeviceAndroid::MaxMicrophoneVolume(uint32_t&) const {
  NOT_SUPPORTED("MaxMicrophoneVolume");
  return -1;
}

int32_t AudioDeviceAndroid::MinMicrophoneVolume(uint32_t&) const {
  NOT_SUPPORTED("MinMicrophoneVolume");
  return -1;
}

int32_t AudioDeviceAndroid::MicrophoneVolumeStepSize(uint16_t&) const {
  NOT_SUPPORTED("MicrophoneVolumeStepSize");
  return -1;
}

// The flag is not written here, so only the -1 tells the caller that muting is unavailable.
int32_t AudioDeviceAndroid::SpeakerMuteIsAvailable(bool&) {
  NOT_SUPPORTED("SpeakerMuteIsAvailable");
  return -1;
}

int32_t AudioDeviceAndroid::SetSpeakerMute(bool) {
  NOT_SUPPORTED("SetSpeakerMute");
  return -1;
}

int32_t AudioDeviceAndroid::SpeakerMute(bool&) const {
  NOT_SUPPORTED("SpeakerMute");
  return -1;
}

int32_t AudioDeviceAndroid::MicrophoneMuteIsAvailable(bool&) {
  NOT_SUPPORTED("MicrophoneMuteIsAvailable");
  return -1;
}

int32_t AudioDeviceAndroid::SetMicrophoneMute(bool) {
  NOT_SUPPORTED("SetMicrophoneMute");
  return -1;
}

int32_t AudioDeviceAndroid::MicrophoneMute(bool&) const {
  NOT_SUPPORTED("MicrophoneMute");
  return -1;
}

int32_t AudioDeviceAndroid::MicrophoneBoostIsAvailable(bool&) {
  NOT_SUPPORTED("MicrophoneBoostIsAvailable");
  return -1;
}

int32_t AudioDeviceAndroid::SetMicrophoneBoost(bool) {
  NOT_SUPPORTED("SetMicrophoneBoost");
  return -1;
}

int32_t AudioDeviceAndroid::MicrophoneBoost(bool&) const {
  NOT_SUPPORTED("MicrophoneBoost");
  return -1;
}

// The three boost level calls refuse without logging, unlike the stubs around them.
int32_t AudioDeviceAndroid::MicrophoneBoostLevel(int32_t&) const { return -1; }

int32_t AudioDeviceAndroid::MicrophoneBoostLevelRange(int32_t&, int32_t&, int32_t&) const {
  return -1;
}

int32_t AudioDeviceAndroid::SetMicrophoneBoostLevel(int32_t) { return -1; }

// Returns 0 with the flag false: the question was answered and the answer is no stereo.
// SetStereoPlayout, by contrast, fails with -1.
int32_t AudioDeviceAndroid::StereoPlayoutIsAvailable(bool& available) {
  available = false;
  NOT_SUPPORTED("StereoPlayoutIsAvailable");
  return 0;
}

int32_t AudioDeviceAndroid::SetStereoPlayout(bool) {
  NOT_SUPPORTED("SetStereoPlayout");
  return -1;
}

int32_t AudioDeviceAndroid::StereoPlayout(bool& enabled) const {
  enabled = false;
  NOT_SUPPORTED("StereoPlayout");
  return -1;
}

int32_t AudioDeviceAndroid::StereoRecordingIsAvailable(bool& available) {
  available = false;
  NOT_SUPPORTED("StereoRecordingIsAvailable");
  return 0;
}

int32_t AudioDeviceAndroid::SetStereoRecording(bool) {
  NOT_SUPPORTED("SetStereoRecording");
  return -1;
}

// Returns 0 where StereoPlayout returns -1, though both set the flag to false.
int32_t AudioDeviceAndroid::StereoRecording(bool& enabled) const {
  enabled = false;
  NOT_SUPPORTED("StereoRecording");
  return 0;
}

int32_t AudioDeviceAndroid::SetPlayoutBuffer(int32_t, uint16_t) {
  NOT_SUPPORTED("SetPlayoutBuffer");
  return -1;
}

int32_t AudioDeviceAndroid::PlayoutBuffer(int32_t&, uint16_t&) const {
  NOT_SUPPORTED("PlayoutBuffer");
  return -1;
}

// A fixed estimate, not a measurement: 75 ms for the Java player and 25 ms for the OpenSL ES and
// virtual ones. It follows the type chosen by the latest ParseAudioLayer.
int32_t AudioDeviceAndroid::PlayoutDelay(uint16_t& delay_ms) const {
  delay_ms = player_type_ == kJavaAudio ? 75 : 25;
  return 0;
}

// Uses the same two figures, chosen by the recorder's type, so the two delays can differ when the
// pair is mixed.
int32_t AudioDeviceAndroid::RecordingDelay(uint16_t& delay_ms) const {
  delay_ms = recorder_type_ == kJavaAudio ? 75 : 25;
  return 0;
}

int32_t AudioDeviceAndroid::CPULoad(uint16_t&) const { return -1; }

int32_t AudioDeviceAndroid::SetPlayoutSampleRate(uint32_t) {
  NOT_SUPPORTED("SetPlayoutSampleRate");
  return -1;
}

int32_t AudioDeviceAndroid::SetLoudspeakerStatus(bool) {
  NOT_SUPPORTED("SetLoudspeakerStatus");
  return -1;
}

int32_t AudioDeviceAndroid::GetLoudspeakerStatus(bool&) const {
  NOT_SUPPORTED("GetLoudspeakerStatus");
  return -1;
}

// Answered by the manager, so it does not need a recorder to exist.
bool AudioDeviceAndroid::BuiltInAECIsAvailable() const {
  const bool value = audio_manager_->IsAcousticEchoCancelerSupported();
  AD_LOG(LS_INFO, kClass) << "BuiltInAECIsAvailable: " << value;
  return value;
}

bool AudioDeviceAndroid::BuiltInAGCIsAvailable() const {
  const bool value = audio_manager_->IsAutomaticGainControlSupported();
  AD_LOG(LS_INFO, kClass) << "BuiltInAGCIsAvailable: " << value;
  return value;
}

bool AudioDeviceAndroid::BuiltInNSIsAvailable() const {
  const bool value = audio_manager_->IsNoiseSuppressorSupported();
  AD_LOG(LS_INFO, kClass) << "BuiltInNSIsAvailable: " << value;
  return value;
}

int32_t AudioDeviceAndroid::EnableBuiltInAEC(bool enable) {
  // A failed RTC_CHECK ends the process, so callers have to ask BuiltInAECIsAvailable first. That
  // holds for switching the effect off as well, because the check ignores the argument.
  RTC_CHECK(BuiltInAECIsAvailable()) << "HW AEC is not available";
  AD_LOG(LS_INFO, kClass) << "EnableBuiltInAEC, enable: " << enable;
  return recorder_ ? recorder_->EnableBuiltInAEC(enable) : -1;
}

int32_t AudioDeviceAndroid::EnableBuiltInAGC(bool enable) {
  // The same precondition as for echo cancellation, here on the gain control query.
  RTC_CHECK(BuiltInAGCIsAvailable()) << "HW AGC is not available";
  AD_LOG(LS_INFO, kClass) << "EnableBuiltInAGC, enable: " << enable;
  return recorder_ ? recorder_->EnableBuiltInAGC(enable) : -1;
}

int32_t AudioDeviceAndroid::EnableBuiltInNS(bool enable) {
  RTC_CHECK(BuiltInNSIsAvailable()) << "HW NS is not available";
  AD_LOG(LS_INFO, kClass) << "EnableBuiltInNS, enable: " << enable;
  // With support present but no recorder yet, the result is -1 and the request is not remembered
  // for later.
  return recorder_ ? recorder_->EnableBuiltInNS(enable) : -1;
}

int32_t AudioDeviceAndroid::EnableSpeakerphone(bool enable) {
  AD_LOG(LS_INFO, kClass) << " enable: " << enable << ", initialized: " << initialized_;
  // Stored first, so a choice made before Init is not lost: Init applies it once both back ends
  // are up. On an initialised device it takes effect at once.
  speakerphone_enabled_ = enable;
  if (initialized_) audio_manager_->EnableSpeakerphone(enable);
  return 0;
}

// Returns the values in use, including any from a specified device. The recorder type is given but
// not the player type.
int32_t AudioDeviceAndroid::GetAudioSettings(int32_t& recorder_type, int32_t& audio_mode,
                                             int32_t& audio_source, int32_t& stream_type) {
  recorder_type = recorder_type_;
  audio_mode = audio_mode_;
  audio_source = audio_source_;
  stream_type = stream_type_;
  return 0;
}

// No warning or error state is kept, so these four are constantly false and the clear methods have
// nothing to do. Failures show in the return codes of the calls themselves.
bool AudioDeviceAndroid::PlayoutWarning() const { return false; }
bool AudioDeviceAndroid::PlayoutError() const { return false; }
bool AudioDeviceAndroid::RecordingWarning() const { return false; }
bool AudioDeviceAndroid::RecordingError() const { return false; }
void AudioDeviceAndroid::ClearPlayoutWarning() {}
void AudioDeviceAndroid::ClearPlayoutError() {}
void AudioDeviceAndroid::ClearRecordingWarning() {}
void AudioDeviceAndroid::ClearRecordingError() {}

void AudioDeviceAndroid::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  AD_LOG(LS_INFO, kClass);
  // Only stored here; Init passes it to the back ends. A buffer attached later does not reach
  // existing back ends until the next Init.
  audio_device_buffer_ = buffer;
}

// Compares the device's model name with the special one, ignoring case.
bool AudioDeviceAndroid::IsSpecialModel() {
  // The property is read once and then cached. If it comes back empty, nothing is cached and the
  // next call reads it again.
  if (device_model_.empty()) {
    char value[PROP_VALUE_MAX + 1] = {};
    __system_property_get("ro.product.model", value);
    device_model_ = value;
  }
  return strcasecmp(device_model_.c_str(), special_model_.c_str()) == 0;
}

}  // namespace mrtc
