#include "sources/native/src/live_pusher_new/native_live_pusher.h"

#include <android/native_window.h>
#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "media_core/common/audio/audio_device/android/backends/android_audio_backends.h"
#include "media_core/common/crash/crash_handler_proxy.h"
#include "media_core/common/log/file_log_adapter.h"
#include "media_core/common/log/logging.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/audio_device/audio_device_plugin.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "media_core/plugin_qel/cloud_config/cloud_config.h"
#include "media_core/plugin_qel/custom/custom_video_plugin.h"
#include "media_core/plugin_qel/live_player/live_player_plugin.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"
#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"
#include "media_core/plugin_qel/video_detect/video_detect_plugin.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "media_core/plugin_qel/video_render/overlay/render_overlays.h"
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"
#include "media_core/plugin_qel/video_sharp/video_sharp_process_plugin.h"
#include "sources/native/src/live_pusher_new/crash_check.h"
#include "sources/native/src/live_pusher_new/push_url_check.h"

namespace engine {
namespace {

// Frame buffers (hundreds of KiB) are freed on other threads than the ones that made them.
// With glibc's adaptive threshold they soon come from the threads' malloc arenas instead of
// mmap, and every arena keeps up to twice the largest of them as its untrimmable top: over
// many broadcasts, each with new threads, that adds up to tens of MB. A fixed threshold keeps
// them mmapped and returned at once.
void KeepLargeBuffersMapped() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

constexpr const char* kTag = "LivePush";

// Which of the eight queue figures the tick samples, per plugin identity.
constexpr bool kQueueStatsEnabled[15][8] = {
    {0, 0, 1, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1},
    {1, 0, 1, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 0, 1, 1, 1},
    {0, 1, 0, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 0, 1, 1},
    {0, 1, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1, 1},
    {1, 1, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1},
};

// The processing plugin's source type of the application's PCM (neither microphone nor music).
constexpr int32_t kCustomAudioSourceType = 2;

std::mutex g_backends_mutex;
std::unique_ptr<mrtc::AudioBackendFactory>& AudioBackendsOverride() {
  static std::unique_ptr<mrtc::AudioBackendFactory> backends;
  return backends;
}

mrtc::AudioBackendFactory AudioBackends() {
  std::lock_guard<std::mutex> lock(g_backends_mutex);
  if (AudioBackendsOverride()) return *AudioBackendsOverride();
  return mrtc::AndroidAudioBackendFactory();
}

// The engine's pending crash/log directory, kept until a sink exists to take it.
std::mutex g_pending_mutex;
std::string& PendingSdkCachePath() {
  static std::string path;
  return path;
}
std::string& PendingNativeLogDir() {
  static std::string dir;
  return dir;
}

}  // namespace

std::string MaskUrl(const std::string& input) {
  const size_t scheme = input.find("://");
  if (scheme == std::string::npos) return input.empty() ? input : "***";
  // Credentials in the authority are as secret as the stream key.
  std::string url = input;
  const size_t authority_end = url.find_first_of("/?", scheme + 3);
  const size_t at = url.rfind('@', authority_end == std::string::npos ? url.size() : authority_end);
  if (at != std::string::npos && at > scheme) url.replace(scheme + 3, at - scheme - 3, "***");
  const size_t host_end = url.find('/', scheme + 3);
  if (host_end == std::string::npos) {
    const size_t query = url.find('?');
    return query == std::string::npos ? url : url.substr(0, query) + "?***";
  }
  // Keep the application name; the stream name is the key.
  size_t app_end = url.find_first_of("/?", host_end + 1);
  if (app_end == std::string::npos) return url;
  return url.substr(0, app_end) + "/***";
}

NativeLivePusher::NativeLivePusher()
    : config_(std::make_shared<avcore::LivePusherConfig>()),
      custom_filter_(std::make_shared<avcore::CustomFilter>()),
      custom_detector_(std::make_shared<avcore::CustomDetector>()),
      bitrate_monitor_(std::make_shared<BitrateMonitor>()),
      snapshot_callback_(std::make_shared<SnapshotCallback>()) {
  create_audio_process_ = true;
  create_audio_device_ = true;
  avcore::SetEventReportHandler(&core_handler_);
  task_queue_ = avcore::SerialTaskQueue::Create(avcore::kQueueThreadFixed, "live_pusher_tid");
  state_.store(kStateCreated, std::memory_order_release);
  std::memcpy(monitor_.queue_stats_enabled, kQueueStatsEnabled,
              sizeof(monitor_.queue_stats_enabled));
  SDK_LOGI(kTag, "create native live pusher=%p, task.queue=%p, task.queue.tid=%s",
           static_cast<void*>(this), static_cast<void*>(task_queue_.get()),
           task_queue_->ThreadIdText().c_str());
}

NativeLivePusher::~NativeLivePusher() {
  const int32_t result = UnInit();
  if (result != 0) SDK_LOGW(kTag, "~NativeLivePusher() UnInit() return %d", result);
  // A failed initialisation leaves created plugins behind; their queues must stop before the
  // plugins go.
  ReleasePlugins();
  core_handler_.UnInit();
  task_queue_->Flush(true, true);
  task_queue_->Stop();
  if (callbacks_.release != nullptr && callbacks_.user != nullptr) {
    ReleaseCallback callback = callbacks_.release;
    callbacks_.release = nullptr;
    callback(config_.get(), callbacks_.user);
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_.reset();
  }
  // Another engine made since this one may be the report target now; it keeps it.
  avcore::ClearEventReportHandler(&core_handler_);
  SDK_LOGI(kTag, "release native pusher=%p", static_cast<void*>(this));
  // What was logged until here is in the files once this returns.
  DestroyFileLogAdapter(GetFileLogAdapterSlot());
}

avcore::LivePusherConfig NativeLivePusher::ConfigSnapshot() const {
  std::lock_guard<std::mutex> lock(config_mutex_);
  return config_ ? *config_ : avcore::LivePusherConfig();
}

std::string NativeLivePusher::push_url() const {
  std::lock_guard<std::mutex> lock(config_mutex_);
  return push_url_;
}

std::shared_ptr<avcore::PluginInterface> NativeLivePusher::PluginAt(int32_t id) const {
  if (id < 0 || id >= kPluginSlots) return nullptr;
  std::lock_guard<std::mutex> lock(slots_.mutex);
  return slots_.by_id[id];
}

template <typename T>
void NativeLivePusher::SetSlot(int32_t id, std::shared_ptr<T> plugin, std::shared_ptr<T>* typed) {
  std::lock_guard<std::mutex> lock(slots_.mutex);
  slots_.by_id[id] = plugin;
  *typed = plugin;
}

int32_t NativeLivePusher::Post(const char* name, std::function<void()> body) {
  auto task =
      avcore::CoreTask::Create(rtc::Location(name, __FILE__), "NativeLivePusher", std::move(body));
  return task_queue_->PostTask(std::move(task)) == 0 ? 0 : -1;
}

int32_t NativeLivePusher::RunOp(const char* name, bool sync, std::function<int32_t()> body) {
  if (sync) {
    return avcore::SerialTaskQueue::InvokeAndWait(task_queue_, name, RTC_FROM_HERE, body);
  }
  return Post(name, [body, name] {
    const int32_t result = body();
    SDK_LOGD(kTag, "%s() async result = 0x%x", name, result);
  });
}

// ---------------------------------------------------------------------------------------------
// Initialisation and release

void NativeLivePusher::InitEventNotify(EventCallback event_callback, void* user) {
  callbacks_.event = event_callback;
  callbacks_.user = user;
  core_handler_.RegisterExternMsgHandler(
      [this](std::shared_ptr<const avcore::PluginMsg> msg) -> int32_t {
        if (!msg) return -2;
        return PluginMsgProcess(std::move(msg));
      });
}

int32_t NativeLivePusher::InitWithConfig(const avcore::LivePusherConfig& config,
                                         EventCallback event_callback,
                                         ReleaseCallback release_callback, void* user) {
  return InitInternal(config, event_callback, release_callback, user, false);
}

int32_t NativeLivePusher::InitStream(const avcore::LivePusherConfig& config,
                                     EventCallback event_callback, ReleaseCallback release_callback,
                                     void* user) {
  return InitInternal(config, event_callback, release_callback, user, true);
}

int32_t NativeLivePusher::InitInternal(const avcore::LivePusherConfig& config,
                                       EventCallback event_callback,
                                       ReleaseCallback release_callback, void* user, bool custom) {
  SDK_LOGI(kTag, "sdk version=%s, pusher.obj=%p do init with config=%s", kSdkVersion,
           static_cast<void*>(this), avcore::LivePusherConfig::ToString(config).c_str());
  if (event_callback == nullptr) {
    SDK_LOGE(kTag, "pusher.obj=%p initial with empty callback", static_cast<void*>(this));
    return kInvalidParam;
  }
  if (inited()) {
    SDK_LOGE(kTag, "pusher.obj=%p initial, but status is illegal .", static_cast<void*>(this));
    return kInvalidState;
  }
  {
    avcore::LivePusherConfig checked = config;
    checked.SanitizeRates();
    const std::string problem = checked.OutOfRange();
    if (!problem.empty()) {
      SDK_LOGE(kTag, "pusher.obj=%p initial refused, config %s", static_cast<void*>(this),
               problem.c_str());
      return kInvalidParam;
    }
  }
  KeepLargeBuffersMapped();
  InitEventNotify(event_callback, user);
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    *config_ = config;
    config_->SanitizeRates();
  }
  StartCloudConfig();
  if (create_audio_process_ && !create_audio_device_) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0 && online - 1 < 1024) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(static_cast<int>(online - 1), &set);
      sched_setaffinity(0, sizeof(set), &set);
    }
  }
  callbacks_.release = release_callback;
  callbacks_.user = user;
  avcore::LivePusherConfig snapshot;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioProfile == 23 && config_->audioSample != 44100) {
      config_->audioSample = 44100;
    }
    config_->videoEncodingWidht = config_->resolutionWidth;
    config_->videoEncodingHeight = config_->resolutionHeight;
    snapshot = *config_;
  }
  setQualityModeBody(snapshot.qualityMode);
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  CheckCrashFiles();

  // Each init creates its own plugins; a previous release pass must not stop this one.
  plugins_released_ = false;
  if (create_audio_process_) {
    auto process = std::make_shared<avcore::AudioProcessPlugin2>(&core_handler_, nullptr);
    process->CommonInit();
    SetSlot(kAudioProcess, process, &slots_.audio_process);
  }
  // The custom input brings its own sound: no microphone is opened for it.
  const bool use_device = create_audio_device_ && !custom;
  SDK_LOGI(kTag, "audio capture plugin=%p, use=%d",
           use_device ? static_cast<void*>(slots_.audio_process.get()) : nullptr,
           use_device ? 1 : 0);
  if (use_device) {
    auto device = std::make_shared<avcore::AudioDevicePlugin>(&core_handler_, nullptr);
    device->CommonInit();
    device->SetAudioBackendFactory(AudioBackends());
    avcore::DeviceConfigReader reader;
    reader.get_int = [](const std::string& key, int32_t def) {
      return GetDeviceConfigInt(key, def);
    };
    reader.get_bool = [](const std::string& key, bool def) {
      return GetDeviceConfigBool(key, def);
    };
    device->SetDeviceConfigReader(std::move(reader));
    SetSlot(kAudioDevice, device, &slots_.audio_device);
    const int32_t audio_result = InitAudioCapture();
    if (audio_result != 0) {
      SDK_LOGE(kTag, "InitWithConfig() InitAudioCapture() return result = 0x%x", audio_result);
      UninitAudioCapture();
      ReleasePlugins();
      return audio_result;
    }
    const int32_t start_result = StartAudioCapture(true, true);
    if (start_result != 0) {
      SDK_LOGE(kTag, "InitWithConfig() StartAudioCapture() return result = 0x%x", start_result);
      StopAudioCapture();
      UninitAudioCapture();
      ReleasePlugins();
      return start_result;
    }
  }
  LinkPair(kAudioDevice, kAudioProcess, "audio device service with audio process");
  if (custom) {
    SDK_LOGI(kTag, "custom video plugin init");
    auto plugin = std::make_shared<avcore::CustomVideoPlugin>(&core_handler_, kCustomVideo);
    plugin->CommonInit();
    SetSlot(kCustomVideo, plugin, &slots_.custom_video);
    InitCustomStream();
  } else if (snapshot.IsScreenPush()) {
    SDK_LOGI(kTag, "screen capture plugin init");
    auto screen = std::make_shared<avcore::ScreenCapturePlugin>(&core_handler_, kScreenCapture);
    screen->CommonInit();
    SetSlot(kScreenCapture, screen, &slots_.screen_capture);
    if (snapshot.enableNarrowbandHDForScreenPusher) {
      auto sharp = std::make_shared<avcore::VideoSharpProcessPlugin>(&core_handler_, kVideoSharp);
      sharp->CommonInit();
      SetSlot(kVideoSharp, sharp, &slots_.video_sharp);
    }
  } else {
    SDK_LOGI(kTag, "video capture plugin init");
    auto camera = std::make_shared<avcore::CaptureVideoPlugin>(&core_handler_, kVideoCapture);
    camera->CommonInit();
    SetSlot(kVideoCapture, camera, &slots_.video_capture);
  }
  SDK_LOGI(kTag, "live player plugin init");
  auto player = std::make_shared<avcore::LivePlayerPlugin>(&core_handler_, nullptr);
  player->CommonInit();
  SetSlot(kLivePlayer, player, &slots_.live_player);
  SDK_LOGI(kTag, "video render plugin init");
  auto render = std::make_shared<avcore::VideoRenderPlugin>(&core_handler_, kVideoRender);
  render->CommonInit();
  SetSlot(kVideoRender, render, &slots_.video_render);
  SDK_LOGI(kTag, "video detector plugin init");
  if (!custom && !snapshot.IsScreenPush()) {
    auto detect = std::make_shared<avcore::VideoDetectPlugin>(&core_handler_, kVideoDetect);
    detect->CommonInit();
    SetSlot(kVideoDetect, detect, &slots_.video_detect);
  }
  SDK_LOGI(kTag, "audio encoder plugin init");
  auto audio_encoder = std::make_shared<avcore::AudioEncoderPlugin>(&core_handler_, nullptr);
  audio_encoder->CommonInit();
  SetSlot(kAudioEncoder, audio_encoder, &slots_.audio_encoder);
  SDK_LOGI(kTag, "video encoder plugin init");
  auto video_encoder = std::make_shared<avcore::VideoEncoderPlugin>(&core_handler_, nullptr);
  video_encoder->CommonInit();
  SetSlot(kVideoEncoder, video_encoder, &slots_.video_encoder);

  LinkPair(kScreenCapture, kVideoRender, "screen capture service with video render");
  LinkPair(kCustomVideo, kVideoRender, "custom video service with video render");
  LinkPair(kVideoCapture, kVideoDetect, "video capture service with video detector");
  LinkPair(kVideoDetect, kVideoRender, "video detector service with video render");
  if (snapshot.requireGLSharedContext) InitVideoRender(true);

  SendExEvent(kEventInitDone);
  state_.store(kStateInitialised, std::memory_order_release);
  restarting_.store(false);
  inited_.store(true, std::memory_order_release);
  task_queue_->RegisterLooper(1000, [this] { OnMonitorTick(); });
  SDK_LOGI(kTag, "pusher init with config success, obj=%p!", static_cast<void*>(this));
  return kOk;
}

void NativeLivePusher::InitCustomStream() {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (!c.audioOnly && slots_.custom_video) {
    // Stream 0 is the main picture: its frames carry view 0, which the render draws as its
    // main view, in the configured format and size.
    MixVideoStreamInfo info;
    info.width = c.resolutionWidth;
    info.height = c.resolutionHeight;
    info.stride = c.resolutionWidth;
    info.fps = c.fps;
    info.format = c.videoFormat;
    slots_.custom_video->InitReq(0, &info);
  }
  if (!c.videoOnly && slots_.audio_process) {
    slots_.audio_process->Create(c.audioSample, c.audioChannel);
    const int32_t source = slots_.audio_process->AddAudioSource(kCustomAudioSourceType, 0);
    if (source < 0) SDK_LOGE(kTag, "custom audio source not added: %d", source);
    custom_audio_source_.store(source < 0 ? -1 : source, std::memory_order_release);
  }
}

void NativeLivePusher::StartCloudConfig() {
  std::string dir;
  std::string package;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    dir = config_->SDK_CACHE_PATH;
    package = config_->packageName;
  }
  // Without a cache directory there is nowhere to keep the reply; the defaults apply.
  if (dir.empty()) {
    SDK_LOGW(kTag, "no SDK cache path, cloud config not started");
    return;
  }
  if (dir.back() != '/') dir += '/';
  if (access(dir.c_str(), W_OK) != 0) {
    const int ret = mkdir(dir.c_str(), 0700);
    SDK_LOGI(kTag, "mkdir for %s, ret: %d", dir.c_str(), ret);
  }
  CloudConfig::Init(0, dir);
  CloudDeviceInfo info;
  info.client_appid = package;
  info.sdk_version = kSdkVersion;
  CloudConfig::StartFetch(info, 300);
}

void NativeLivePusher::ReleasePlugins() {
  if (plugins_released_) return;
  std::array<std::shared_ptr<avcore::PluginInterface>, kPluginSlots> taken;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    taken.swap(slots_.by_id);
    slots_.rtmp_pusher.reset();
    slots_.quor_pusher.reset();
    slots_.audio_device.reset();
    slots_.audio_process.reset();
    slots_.live_player.reset();
    slots_.video_render.reset();
    slots_.video_detect.reset();
    slots_.video_capture.reset();
    slots_.screen_capture.reset();
    slots_.audio_encoder.reset();
    slots_.video_encoder.reset();
    slots_.video_sharp.reset();
    slots_.custom_video.reset();
  }
  for (int32_t id : kSlotOrder) {
    if (taken[id]) {
      taken[id]->CommonUnInit();
      taken[id].reset();
    }
  }
  plugins_released_ = true;
}

int32_t NativeLivePusher::UnInit() {
  InterruptPusher();
  return avcore::SerialTaskQueue::InvokeAndWait(task_queue_, "UnInit", RTC_FROM_HERE,
                                                [this] { return UnInitBody(); });
}

int32_t NativeLivePusher::UnInitBody() {
  if (!inited()) {
    SDK_LOGW(kTag, "UnInit() return invalid state");
    return kInvalidState;
  }
  SDK_LOGI(kTag, "UnInit()");
  stopBGM();
  int32_t result = StopAudioCapture();
  if (result != 0) SDK_LOGE(kTag, "UnInit() StopAudioCapture() return result = 0x%x", result);
  result = UninitAudioCapture();
  if (result != 0) SDK_LOGE(kTag, "UnInit() UninitAudioCapture()  return result = 0x%x", result);
  if (IsPushing()) stopPush();
  if (state() == kStatePreviewing) StopPreviewInternal();
  task_queue_->UnRegisterLooper(1000);
  custom_audio_source_.store(-1, std::memory_order_release);
  SDK_LOGI(kTag, "uninit() UnregService -> [video capture service]");
  ReleasePlugins();
  // What the plugins' threads freed in their malloc arenas goes back to the system here, so
  // that it does not add up over many broadcasts in one process.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  custom_filter_.reset();
  custom_detector_.reset();
  if (crash_handler_proxy_) {
    crash_handler_proxy_->UnInstallCrashHandler();
    crash_handler_proxy_.reset();
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    PendingNativeLogDir().clear();
  }
  AdoptPreviewWindow(nullptr);
  state_.store(kStateCreated, std::memory_order_release);
  inited_.store(false, std::memory_order_release);
  SDK_LOGI(kTag, "UnInit() return VOREL_COMMON_RETURN_SUCCESS");
  return kOk;
}

void NativeLivePusher::CheckCrashFiles() {
  avcore::LivePusherConfig config = ConfigSnapshot();
  if (!config.enableCrashHandler) return;
  if (!crash_handler_proxy_) {
    crash_handler_proxy_ = std::make_unique<crash::CrashHandlerProxy>();
    crash::CrashHandlerConfig handler_config;
    handler_config.modules = {"live-pusher", "live-rtmp", "live-fdkaac", "QelSDK"};
    crash_handler_proxy_->UpdateCrashHandlerConfig(handler_config);
    std::string log_dir;
    {
      std::lock_guard<std::mutex> lock(g_pending_mutex);
      log_dir.swap(PendingNativeLogDir());
    }
    // Without a log directory of their own the reports sit in the SDK's cache directory, where
    // the next start of the application looks for them.
    crash_handler_proxy_->SetBackupLogDir(log_dir.empty() ? config.SDK_CACHE_PATH : log_dir);
    crash_handler_proxy_->SetSdkVersion(kSdkVersion);
    crash_handler_proxy_->InstallCrashHandler();
  }
  std::string dir = crash_handler_proxy_->GetBackupLogDir();
  if (dir.empty()) return;
  if (dir.back() == '/') dir.pop_back();
  ReportCrashFiles(dir, [this](const std::string& session, const std::string& time) {
    SendExEvent(kEventCrashReport, 0, 0, 0, 0, 0, 0, session, time);
  });
}

// ---------------------------------------------------------------------------------------------
// Events

void NativeLivePusher::SendExEvent(uint32_t code, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                                   int32_t v5, int64_t v64, const std::string& t1,
                                   const std::string& t2) {
  core_handler_.SendExternMsg(
      std::make_shared<avcore::ExEventMsg>(code, v1, v2, v3, v4, v5, v64, t1, t2));
}

void NativeLivePusher::ReportRefused(const char* request, const std::string& reason) {
  SDK_LOGE(kTag, "%s() refused: %s", request, reason.c_str());
  if (!inited()) return;
  SendExEvent(avcore::kEventReportCode, 0, 0, 0, 0, 0, 2, "requestRefused",
              avcore::EventReportJson({{"request", request}, {"reason", reason}}));
}

bool NativeLivePusher::InRange(const char* request, const char* what, int64_t value, int64_t low,
                               int64_t high) {
  if (value >= low && value <= high) return true;
  ReportRefused(request, std::string(what) + " " + std::to_string(value) + " outside " +
                             std::to_string(low) + ".." + std::to_string(high));
  return false;
}

int32_t NativeLivePusher::PluginMsgProcess(std::shared_ptr<const avcore::PluginMsg> msg) {
  if (!msg) {
    SDK_LOGE(kTag, "input is error in PluginMsgProcess");
    return -2;
  }
  uint32_t code = kNoEvent;
  avcore::LivePusherCallbackData data;
  bool passes = true;
  switch (msg->type) {
    case avcore::kPluginMsgExEvent: {
      const auto* ex = static_cast<const avcore::ExEventMsg*>(msg.get());
      code = ex->code;
      data.value1 = ex->value1;
      data.value2 = ex->value2;
      data.value3 = ex->value3;
      data.value4 = ex->value4;
      data.value5 = ex->value5;
      data.value64 = ex->value64;
      data.text1 = ex->text1;
      data.text2 = ex->text2;
      break;
    }
    case avcore::kPluginMsgEventNotify: {
      if (state() == 0) return 0;
      const auto* req = static_cast<const avcore::EventNotifyReq*>(msg.get());
      code = static_cast<uint32_t>(req->code);
      data.value1 = req->value1;
      data.value2 = req->value2;
      data.value3 = req->value3;
      data.value4 = req->value4;
      data.value5 = req->value5;
      data.value64 = req->value64;
      if (restarting_.load()) {
        if (code >= 0x30000000 && code <= 0x30030900) {
          restarting_.store(false);
        } else if (code == 0xf0030901) {
          code = kEventRestartConnected;
          restarting_.store(false);
        } else {
          passes = false;
        }
      }
      SDK_LOGD(kTag, "pusher.obj=%p OnEventNotifyReq type=%lld, throw=%x", static_cast<void*>(this),
               static_cast<long long>(req->code), passes ? 0 : 1);
      break;
    }
    case avcore::kPluginMsgCaptureEventNotify: {
      const auto* req = static_cast<const avcore::CaptureEventNotifyReq*>(msg.get());
      code = static_cast<uint32_t>(req->code);
      if (restarting_.load()) {
        if (code >= 0x30000000 && code <= 0x30030900) {
          restarting_.store(false);
        } else {
          passes = false;
        }
      }
      SDK_LOGD(kTag, "pusher.obj=%p OnCaptureEventNotifyReq type=%x, throw=%d",
               static_cast<void*>(this), code, passes ? 0 : 1);
      break;
    }
    case avcore::kPluginMsgAudioEncoderState:
      passes = false;
      break;
    case avcore::kPluginMsgQuorQosBitrateUpdate:
      // No event; the bitrate control on the engine queue reads the road's new bandwidth.
      Post("QuorBitrateUpdate", [this] { OnQuorBitrateUpdate(); });
      break;
    case avcore::kPluginMsgVideoEncoderState:
      passes = OnVideoEncoderState(*static_cast<const avcore::VideoEncoderStateRsp*>(msg.get()),
                                   &code, &data);
      break;
    default:
      break;
  }
  if (callbacks_.event == nullptr || !passes) return 0;
  SDK_LOGD(kTag, "native pusher=%p trigger async extern event callback, evt.id=%x",
           static_cast<void*>(this), code);
  if (code == kNoEvent) {
    SDK_LOGW(kTag, "msg type is unknow!");
    return 0;
  }
  EventCallback callback = callbacks_.event;
  void* user = callbacks_.user;
  auto task = avcore::CoreTask::Create(
      rtc::Location("PluginMsgProcess", __FILE__), "ExternMsgProcess",
      [callback, code, data, user]() mutable { callback(static_cast<int>(code), data, user); });
  task_queue_->PostTask(std::move(task));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Preview

int32_t NativeLivePusher::StartPreview(void* view, int32_t width, int32_t height, bool sync) {
  SDK_LOGD(kTag, "StartPreview() view = %p, width = %d, height = %d, sync = %d", view, width,
           height, sync ? 1 : 0);
  return RunOp("StartPreview", sync,
               [this, view, width, height] { return StartPreviewBody(view, width, height); });
}

int32_t NativeLivePusher::StartPreviewStream(void* view, int32_t width, int32_t height) {
  return StartPreview(view, width, height, true);
}

int32_t NativeLivePusher::StartPreviewBody(void* view, int32_t width, int32_t height) {
  SDK_LOGI(kTag, "startPreview()");
  if (state() != kStateInitialised) {
    SDK_LOGE(kTag, "startPreview() return invalid state");
    ReleaseWindow(view);
    return kInvalidState;
  }
  if (ConfigSnapshot().audioOnly) {
    ReleaseWindow(view);
    state_.store(kStatePreviewing, std::memory_order_release);
    return kOk;
  }
  AdoptPreviewWindow(view);
  preview_.width = width;
  preview_.height = height;
  // A render made at initialisation (shared GL context) is not set up again by the preview, so
  // it gets the new window here.
  if (ConfigSnapshot().displayMode == 1 && slots_.video_render && render_inited_ == 1) {
    ANativeWindow* window = PreviewWindowForRender();
    if (window != nullptr) slots_.video_render->SetDisplayWindow(window, 0);
    if (static_cast<int64_t>(width) * height > 0) {
      slots_.video_render->ScreenSizeDoChange(width, height);
    }
  }
  const int32_t result = StartPreviewInternal();
  if (result == 0 || result == -1 || result == -2 || result == -4) return result;
  return kFailed;
}

int32_t NativeLivePusher::StartPreviewInternal() {
  SDK_LOGI(kTag, "start preview internal micro core git version=%s", "qx-1");
  UndoList undo;
  int32_t result = InitVideoCapture();
  if (result != 0) {
    SDK_LOGE(kTag, "startPreview() InitVideoCapture return result = 0x%x", result);
    return result;
  }
  undo.Add([this] { UnInitVideoCapture(); });
  result = InitScreenCapture();
  if (result != 0) {
    SDK_LOGE(kTag, "startPreview() InitScreenCapture return result = 0x%x", result);
    return result;
  }
  undo.Add([this] { UnInitScreenCapture(); });
  result = InitVideoRender(true);
  if (result != 0) {
    SDK_LOGE(kTag, "startPreview() InitVideoRender return result = 0x%x", result);
    return result;
  }
  undo.Add([this] { UnInitVideoRender(); });
  result = startVideoCapture();
  if (result != 0) {
    SDK_LOGE(kTag, "startPreview() startVideoCapture return result = 0x%x", result);
    return result;
  }
  undo.Add([this] { stopVideoCapture(); });
  result = StartScreenCapture();
  if (result != 0) {
    SDK_LOGE(kTag, "startPreview() StartScreenCapture return result = 0x%x", result);
    return result;
  }
  undo.Clear();
  SendExEvent(kEventPreviewStarted);
  state_.store(kStatePreviewing, std::memory_order_release);
  SDK_LOGI(kTag, "start preview success - result=%d", 0);
  return kOk;
}

int32_t NativeLivePusher::StopPreview() {
  SDK_LOGD(kTag, "StopPreview()");
  return Post("StopPreview", [this] {
    if (inited() && state() == kStatePreviewing) {
      StopPreviewInternal();
      restarting_.store(false);
    } else {
      SDK_LOGW(kTag, "StopPreviewInternal() return invalid param");
    }
  });
}

int32_t NativeLivePusher::StopPreviewInternal() {
  SDK_LOGI(kTag, "StopPreviewInternal()");
  if (IsPushing()) stopPush();
  int32_t result = stopVideoCapture();
  if (result != 0) SDK_LOGE(kTag, "StopPreviewInternal() stopVideoCapture return 0x%x", result);
  result = StopScreenCapture();
  if (result != 0) SDK_LOGE(kTag, "StopPreviewInternal() StopScreenCapture return 0x%x", result);
  result = UnInitVideoCapture();
  if (result != 0) SDK_LOGE(kTag, "StopPreviewInternal() UnInitVideoCapture return 0x%x", result);
  result = UnInitScreenCapture();
  if (result != 0) SDK_LOGE(kTag, "StopPreviewInternal() UnInitScreenCapture return 0x%x", result);
  DropDataTasks(kVideoDetect);
  result = UnInitVideoRender();
  if (result != 0) SDK_LOGE(kTag, "StopPreviewInternal() return result = 0x%x", result);
  SendExEvent(kEventPreviewStopped);
  state_.store(kStateInitialised, std::memory_order_release);
  SDK_LOGI(kTag, "StopPreviewInternal() return result = %x", result);
  return result;
}

void NativeLivePusher::SetLogDirPath(const std::string& path, int32_t size_kb) {
  {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    PendingNativeLogDir() = path;
  }
  Post("SetLogDirPath", [this, path, size_kb] {
    if (!CreateFileLogAdapter(GetFileLogAdapterSlot(), path.c_str(), log_level_, size_kb)) {
      SDK_LOGE(kTag, "SetLogDirPath() no log files in %s", path.c_str());
      ReportRefused("setNativeLogDirPath", "no log files can be written in " + path);
    }
  });
}

void NativeLivePusher::SetAudioBackends(const mrtc::AudioBackendFactory* backends) {
  std::lock_guard<std::mutex> lock(g_backends_mutex);
  if (backends == nullptr) {
    AudioBackendsOverride().reset();
  } else {
    AudioBackendsOverride() = std::make_unique<mrtc::AudioBackendFactory>(*backends);
  }
}

void NativeLivePusher::SetSdkCachePath(const std::string& path) {
  // No crash or log sink of the engine takes the path yet, so it waits for the next one.
  std::lock_guard<std::mutex> lock(g_pending_mutex);
  PendingSdkCachePath() = path;
}

}  // namespace engine
