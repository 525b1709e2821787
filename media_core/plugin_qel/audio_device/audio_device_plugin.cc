#include "media_core/plugin_qel/audio_device/audio_device_plugin.h"

#include <cstdlib>
#include <cstring>

#include "media_core/common/log/location.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/serial_task_queue.h"

namespace avcore {

namespace {
constexpr char kTag[] = "ac";
constexpr int32_t kStateNone = 0;
constexpr int32_t kStateInitialised = 1;
constexpr int32_t kStateStarted = 3;
constexpr int32_t kStateStopped = 7;

bool Stoppable(int32_t state) { return state >= 2 && state <= 6; }
}  // namespace

AudioDevicePlugin::AudioDevicePlugin(MicroCoreHandler* handler,
                                     std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, 0, "audio_device", "ac", std::move(monitor), 1),
      device_thread_(std::make_unique<rtc::Thread>()) {
  SDK_LOGI(kTag, "AudioDevicePlugin()");
  device_thread_->SetName("AudioDeviceModule", nullptr);
  device_thread_->Start();
}

AudioDevicePlugin::~AudioDevicePlugin() {
  SDK_LOGI(kTag, "AudioDevicePlugin)");
  // A module still alive here is torn down on its own thread before that thread goes.
  if (module_) {
    device_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      module_->StopPlayout();
      module_->StopRecording();
      module_->UnRegisterAudioCallback(this);
      module_->Terminate();
      module_ = nullptr;
    });
  }
  device_thread_->Stop();
  device_thread_.reset();
}

void AudioDevicePlugin::SetDeviceConfigReader(DeviceConfigReader reader) {
  SerialTaskQueue::InvokeAndWait(task_queue, "SetDeviceConfigReader", RTC_FROM_HERE, [&] {
    config_reader_ = std::move(reader);
    return 0;
  });
}

void AudioDevicePlugin::SetAudioBackendFactory(mrtc::AudioBackendFactory backends) {
  SerialTaskQueue::InvokeAndWait(task_queue, "SetAudioBackendFactory", RTC_FROM_HERE, [&] {
    backends_ = std::move(backends);
    return 0;
  });
}

mrtc::AudioDeviceConfig AudioDevicePlugin::last_module_config() const {
  return device_thread_->Invoke<mrtc::AudioDeviceConfig>(RTC_FROM_HERE,
                                                         [this] { return module_config_; });
}

template <typename F>
int32_t AudioDevicePlugin::OnDeviceThread(const char* name, F&& f) {
  return SerialTaskQueue::InvokeAndWait(task_queue, name, RTC_FROM_HERE, [&]() -> int32_t {
    return device_thread_->Invoke<int32_t>(RTC_FROM_HERE, std::forward<F>(f));
  });
}

void AudioDevicePlugin::SendEvent(int64_t code) {
  if (handler) handler->SendExternMsg(std::make_shared<CaptureEventNotifyReq>(code, 0));
}

void AudioDevicePlugin::ResetRateMeasurement() { rate_reset_ = true; }

int32_t AudioDevicePlugin::InitDevice(const AudioDeviceConfig& config) {
  return OnDeviceThread("InitDevice", [&] { return InitDeviceOnThread(config); });
}

int32_t AudioDevicePlugin::InitDeviceOnThread(const AudioDeviceConfig& config) {
  SDK_LOGI(kTag, "CaptureInit()");
  // Both directions initialised: nothing to do. Recording initialised with playout still at 0
  // means the last playout initialisation failed; then only playout is tried again, so the
  // plugin recovers instead of refusing every later InitDevice.
  if (capture_state_ != kStateNone && playout_state_ != kStateNone && module_) {
    SDK_LOGE(kTag, "CaptureInit() return invalid state");
    return 0;
  }
  if (!module_) {
    SDK_LOGI(kTag, "CaptureInit() create audio capture");
    mrtc::AudioDeviceModuleOptions options;
    options.backends = backends_;
    module_ = mrtc::AudioDeviceModule::Create(0, 0, device_thread_.get(), std::move(options));
    if (!module_) {
      SDK_LOGE(kTag, "CaptureStart() audio capture start error, ret=%d", -1);
      SendEvent(kAudioCaptureFailed);
      return kAudioCaptureFailed;
    }
    module_->RegisterAudioCallback(this);
    module_->SetAudioDeviceEventListener(this);
  }
  config_ = config;
  if (capture_state_ == kStateNone) {
    mrtc::AudioDeviceConfig c;
    c.enable_voip_mode = config.scene_mode == 1;
    c.is_interactive_mode = false;
    c.is_specified_device = false;
    c.audio_mode = 3;
    c.audio_source = 7;
    c.stream_type = 0;
    c.manual_config_sample_rate = false;
    c.audio_sample_rate = 16000;
    c.manual_config_audio_api_type = false;
    c.audio_api_type = 0;
    c.manual_config_aec = false;
    c.use_hardware_aec = false;
    c.enable_stereo_capture = false;
    c.enable_stereo_render = false;
    c.use_external_audio_recorder = false;
    c.external_audio_record_samplerate = 16000;
    c.external_audio_record_channels = 1;
    c.use_external_audio_player = false;
    c.external_audio_play_samplerate = 16000;
    c.external_audio_play_channels = 1;
    auto get_int = [this](const char* key, int32_t def) {
      return config_reader_.get_int ? config_reader_.get_int(key, def) : def;
    };
    auto get_bool = [this](const char* key, bool def) {
      return config_reader_.get_bool ? config_reader_.get_bool(key, def) : def;
    };
    c.audio_mode = get_int("audioMode", 3);
    c.audio_source = get_int("audioSource", 7);
    c.stream_type = get_int("streamType", 0);
    c.manual_config_sample_rate = get_bool("manualConfigSampleRate", false);
    c.audio_sample_rate = get_int("audioSampleRate", 16000);
    if (c.audio_sample_rate == 16000) c.manual_config_sample_rate = false;
    c.manual_config_audio_api_type = get_bool("manualConfigAudioClass", false);
    c.audio_api_type = get_bool("useJavaAudioClass", false) ? 0 : 1;
    c.manual_config_aec = get_bool("manualConfigAEC", false);
    c.use_hardware_aec = get_bool("useHardwareAEC", false);
    c.enable_stereo_render = config.channels == 2;
    module_config_ = c;
    module_->SetConfig(c);
    module_->Init();
    const int32_t rec = module_->InitRecording();
    if (rec != 0) {
      SDK_LOGE(kTag, "CaptureStart() audio capture start error, ret=%d", rec);
      SendEvent(kAudioCaptureFailed);
      return kAudioCaptureFailed;
    }
    capture_state_ = kStateInitialised;
  }
  const int32_t play = module_->InitPlayout();
  if (play != 0) {
    SDK_LOGE(kTag, "StartPlayout() audio capture start error, ret=%d", play);
    SendEvent(kAudioPlayoutFailed);
    return kAudioPlayoutFailed;
  }
  playout_state_ = kStateInitialised;
  SDK_LOGI(kTag, "CaptureInit() return VOREL_COMMON_RETURN_SUCCESS mode %d", config_.scene_mode);
  return 0;
}

int32_t AudioDevicePlugin::RegisterAudioPlayoutCallback(QELAudioTransport* callback) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "RegisterAudioPlayoutCallback", RTC_FROM_HERE,
                                        [&] {
                                          SDK_LOGI(kTag, "RegisterAudioCallback()");
                                          playout_callback_ = callback;
                                          return 0;
                                        });
}

int32_t AudioDevicePlugin::StartCapture() {
  return OnDeviceThread("StartCapture", [this] { return StartCaptureOnThread(); });
}

int32_t AudioDevicePlugin::StartCaptureOnThread() {
  SDK_LOGI(kTag, "CaptureStart()");
  if (capture_state_ == kStateNone) {
    SDK_LOGE(kTag, "CaptureStart() return invalid state");
    return kAudioCaptureWrongState;
  }
  if (capture_state_ == kStateStarted) {
    SDK_LOGI(kTag, "CaptureStart() already started");
    return 0;
  }
  if (module_) {
    const int32_t r = module_->StartRecording();
    if (r != 0) {
      SDK_LOGE(kTag, "CaptureStart() audio capture start error, ret=%d", r);
      SendEvent(kAudioCaptureFailed);
      return kAudioCaptureFailed;
    }
    SDK_LOGI(kTag, "CaptureStart() audio capture start success");
    SendEvent(kAudioDeviceStarted);
  }
  ResetRateMeasurement();
  capture_state_ = kStateStarted;
  SDK_LOGI(kTag, "CaptureStart() return %d", 0);
  return 0;
}

int32_t AudioDevicePlugin::StartPlayout() {
  return OnDeviceThread("StartPlayout", [this] { return StartPlayoutOnThread(); });
}

int32_t AudioDevicePlugin::StartPlayoutOnThread() {
  SDK_LOGI(kTag, "StartPlayout()");
  if (playout_state_ == kStateNone) {
    SDK_LOGE(kTag, "StartPlayout() return invalid state");
    return kAudioPlayoutWrongState;
  }
  if (playout_state_ == kStateStarted) {
    SDK_LOGI(kTag, "Playout() already started");
    return 0;
  }
  if (module_) {
    int32_t r = module_->InitPlayout();
    if (r != 0) {
      SDK_LOGE(kTag, "StartPlayout() init playout error, ret=%d", r);
      SendEvent(kAudioPlayoutFailed);
      return kAudioPlayoutFailed;
    }
    r = module_->StartPlayout();
    if (r != 0) {
      SDK_LOGE(kTag, "StartPlayout() audio capture start error, ret=%d", r);
      SendEvent(kAudioPlayoutFailed);
      return kAudioPlayoutFailed;
    }
    SDK_LOGI(kTag, "StartPlayout() audio capture start success");
    SendEvent(kAudioDeviceStarted);
  }
  playout_state_ = kStateStarted;
  SDK_LOGI(kTag, "StartPlayout() return %d", 0);
  return 0;
}

int32_t AudioDevicePlugin::StopCapture() {
  return OnDeviceThread("StopCapture", [this] { return StopCaptureOnThread(); });
}

int32_t AudioDevicePlugin::StopCaptureOnThread() {
  SDK_LOGI(kTag, "StopCapture()");
  if (!Stoppable(capture_state_)) {
    SDK_LOGE(kTag, "CaptureStop() return invalid state");
    return kAudioCaptureWrongState;
  }
  int32_t result = 0;
  if (module_) {
    SDK_LOGI(kTag, "CaptureStop() stop audio capture");
    result = module_->StopRecording();
  }
  ResetRateMeasurement();
  capture_state_ = kStateStopped;
  SDK_LOGI(kTag, "StopCapture() return %d", result);
  return result;
}

int32_t AudioDevicePlugin::StopPlayout() {
  return OnDeviceThread("StopPlayout", [this] { return StopPlayoutOnThread(); });
}

int32_t AudioDevicePlugin::StopPlayoutOnThread() {
  SDK_LOGI(kTag, "StopPlayout()");
  if (!Stoppable(playout_state_)) {
    SDK_LOGE(kTag, "StopPlayout() return invalid state");
    return kAudioPlayoutWrongState;
  }
  int32_t result = 0;
  if (module_) {
    SDK_LOGI(kTag, "StopPlayout() stop audio capture");
    result = module_->StopPlayout();
  }
  playout_state_ = kStateStopped;
  SDK_LOGI(kTag, "StopPlayout() return %d", result);
  return result;
}

int32_t AudioDevicePlugin::UnInitDevice() {
  return OnDeviceThread("UnInitDevice", [this] { return UnInitDeviceOnThread(); });
}

int32_t AudioDevicePlugin::UnInitDeviceOnThread() {
  SDK_LOGI(kTag, "CaptureDestory()");
  // A module whose initialisation failed half-way is still released here, so a failed
  // playout initialisation does not strand the device.
  if (!module_ && (capture_state_ == kStateNone || playout_state_ == kStateNone)) {
    SDK_LOGE(kTag, "CaptureDestory() return invalid state");
    return kAudioCaptureWrongState;
  }
  if (module_) {
    SDK_LOGI(kTag, "CaptureDestory() destory audio capture");
    module_->StopPlayout();
    module_->StopRecording();
    module_->UnRegisterAudioCallback(this);
    module_->Terminate();
    module_ = nullptr;
  }
  capture_state_ = kStateNone;
  playout_state_ = kStateNone;
  SDK_LOGI(kTag, "CaptureDestory() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t AudioDevicePlugin::ParamReq(const int64_t (&)[3]) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "ParamReq", RTC_FROM_HERE, [this] {
    return capture_state_ != kStateNone ? 0 : kAudioCaptureWrongState;
  });
}

void AudioDevicePlugin::SetAppBackgroundState(bool background) {
  OnDeviceThread("SetAppBackgroundState", [&] {
    if (module_) module_->SetBackgroundState(background);
    return 0;
  });
}

int32_t AudioDevicePlugin::RequestPlayout(int32_t users) {
  playout_users_ |= users;
  return StartPlayout();
}

int32_t AudioDevicePlugin::ReleasePlayout(int32_t users) {
  playout_users_ &= ~users;
  if (playout_users_ == 0) return StopPlayout();
  return 0;
}

int32_t AudioDevicePlugin::RecordedDataIsAvailable(const void* audio_samples,
                                                   size_t samples_per_channel,
                                                   size_t bytes_per_frame, size_t channels,
                                                   uint32_t samples_per_sec, uint32_t, int32_t,
                                                   uint32_t, bool, uint32_t&) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataRawAudio));
  const int64_t now_us = GetTimestampUs();
  const size_t bytes = samples_per_channel * bytes_per_frame;
  void* block = malloc(bytes > 0 ? bytes : 1);
  if (!block) return 0;
  if (audio_samples && bytes > 0) memcpy(block, audio_samples, bytes);
  auto audio = std::make_shared<avbase::AudioFrame>(
      block, static_cast<int32_t>(bytes), 1, static_cast<int32_t>(channels),
      static_cast<int32_t>(samples_per_sec), static_cast<int32_t>(samples_per_channel),
      mic_source_id_.load(), now_us, now_us, now_us);
  auto frame = std::make_shared<qel::QELAudioFrame>(audio);
  SDK_LOGD(kTag,
           "CaptureAudioData: audioframe size %d, samplerate %d channels %d, audioformat %d sample "
           "%d pts %lld",
           static_cast<int>(bytes), static_cast<int>(samples_per_sec), static_cast<int>(channels),
           1, static_cast<int>(samples_per_channel), static_cast<long long>(now_us));
  if (rate_reset_.exchange(false)) {
    rate_start_us_ = 0;
    rate_samples_ = 0;
  }
  rate_samples_ += channels ? static_cast<int64_t>(bytes / 2 / channels) : 0;
  if (rate_start_us_ == 0) {
    rate_start_us_ = now_us;
  } else if (now_us - rate_start_us_ >= 1000000) {
    measured_rate_ = static_cast<int32_t>(rate_samples_ * 1000000 / (now_us - rate_start_us_));
    rate_start_us_ = now_us;
    rate_samples_ = 0;
    SDK_LOGI(kTag, "Capture audio sample rate %d", measured_rate_.load());
  }
  last_callback_ms_ = now_us / 1000;
  const int32_t state = capture_state_;
  QELAudioTransport* callback = playout_callback_;
  if ((state == kStateStarted || state == 5) && callback) {
    callback->OnRecordedFrame(frame);
    guard.SetState(kConsumeStateConsumed);
  }
  return 0;
}

int32_t AudioDevicePlugin::NeedMorePlayData(size_t samples_per_channel, size_t bytes_per_frame,
                                            size_t channels, uint32_t samples_per_sec,
                                            void* audio_samples, size_t& samples_out, int64_t*,
                                            int64_t*) {
  const size_t bytes = samples_per_channel * bytes_per_frame;
  QELAudioTransport* callback = playout_callback_;
  if (callback) {
    callback->NeedMorePlayData(static_cast<int32_t>(channels),
                               static_cast<int32_t>(samples_per_sec), audio_samples,
                               static_cast<int32_t>(bytes));
  } else {
    memset(audio_samples, 0, bytes);
  }
  samples_out = samples_per_channel;
  return 0;
}

void AudioDevicePlugin::OnAudioDeviceInterrupted(bool interrupted) {
  if (QELAudioTransport* callback = playout_callback_) callback->OnRecordInterrupted(interrupted);
}

int32_t AudioDevicePlugin::DataProcess(std::shared_ptr<PluginData>,
                                       std::shared_ptr<PluginLinkInfo>) {
  return 0;
}

int32_t AudioDevicePlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) {
  SDK_LOGI(kTag, "plugin a msg process");
  return 0;
}

int32_t AudioDevicePlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGI(kTag, "plugin a link process");
  link_ = std::move(link);
  links_changed_ = true;
  return 0;
}

int32_t AudioDevicePlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) {
  SDK_LOGI(kTag, "plugin a unlink process");
  link_.reset();
  links_changed_ = true;
  return 0;
}

int32_t AudioDevicePlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t AudioDevicePlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
