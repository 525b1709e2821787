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

#if defined(__ANDROID__)
constexpr bool kEncoderSurfaceReadable = true;
#else
constexpr bool kEncoderSurfaceReadable = false;
#endif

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

// Slot order of the release pass and the tick.
constexpr int32_t kSlotOrder[] = {0, 1, 2, 3, 4, 5, 6, 11, 9, 12, 10, 13, 14};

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

// Adapters of the RTMP pusher's figures for the bitrate monitor.
class RtmpSource : public RtmpRateSource {
 public:
  explicit RtmpSource(std::shared_ptr<avcore::RtmpPusherPlugin> plugin)
      : plugin_(std::move(plugin)) {}
  int32_t SendCacheSize() override {
    const auto& ctx = plugin_->context();
    return static_cast<int32_t>(static_cast<int64_t>(ctx.audio_queue_length) +
                                static_cast<int64_t>(ctx.video_queue_length));
  }
  int32_t LatestVideoBitRate(int64_t window_us) override {
    return plugin_->GetLatestVideoBitRate(window_us);
  }
  void ResetStatisticsInfo() override { plugin_->ResetStatisticsInfo(); }
  int32_t SocketBufferUsage() override { return plugin_->GetSocketBufferUsage(); }
  int32_t SocketBufferSize() override { return plugin_->GetSocketBufferSize(); }
  int32_t SendTimeDelay() override { return plugin_->GetSendTimeDelay(); }

 private:
  std::shared_ptr<avcore::RtmpPusherPlugin> plugin_;
};

class EncoderSource : public EncoderRateSource {
 public:
  explicit EncoderSource(std::shared_ptr<avcore::VideoEncoderPlugin> plugin)
      : plugin_(std::move(plugin)) {}
  int32_t DstBitrateKbps() override { return plugin_->GetEncoderRealtimeInfo().bitrate_kbps; }
  int64_t RealBitrateBps() override { return plugin_->GetEncoderRealtimeInfo().encode_bitrate; }

 private:
  std::shared_ptr<avcore::VideoEncoderPlugin> plugin_;
};

// Hands the render's snapshots (RGBA, rows packed) to the engine's registered function.
class RenderSnapshotReceiver : public avcore::ISnapshotCallback {
 public:
  explicit RenderSnapshotReceiver(std::shared_ptr<SnapshotCallback> callback)
      : callback_(std::move(callback)) {}
  void OnSnapshot(std::unique_ptr<qel::VideoFrame> frame) override {
    if (!frame || !callback_) return;
    avcore::SnapshotPicture picture;
    picture.pixels = frame->data_;
    picture.width = frame->width_;
    picture.height = frame->height_;
    (*callback_)(&picture);
  }

 private:
  std::shared_ptr<SnapshotCallback> callback_;
};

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
  std::memcpy(queue_stats_enabled_, kQueueStatsEnabled, sizeof(queue_stats_enabled_));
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
  if (release_callback_ != nullptr && user_ != nullptr) {
    ReleaseCallback callback = release_callback_;
    release_callback_ = nullptr;
    callback(config_.get(), user_);
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_.reset();
  }
  // Another engine made since this one may be the report target now; it keeps it.
  avcore::ClearEventReportHandler(&core_handler_);
  SDK_LOGI(kTag, "release native pusher=%p", static_cast<void*>(this));
  LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
  if (*slot != nullptr) {
    (*slot)->UnInit();
    delete *slot;
    *slot = nullptr;
  }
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
  std::lock_guard<std::mutex> lock(slots_mutex_);
  return plugins_[id];
}

template <typename T>
void NativeLivePusher::SetSlot(int32_t id, std::shared_ptr<T> plugin, std::shared_ptr<T>* typed) {
  std::lock_guard<std::mutex> lock(slots_mutex_);
  plugins_[id] = plugin;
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
  event_callback_ = event_callback;
  user_ = user;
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
  release_callback_ = release_callback;
  user_ = user;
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
    SetSlot(kAudioProcess, process, &audio_process_plugin_);
  }
  // The custom input brings its own sound: no microphone is opened for it.
  const bool use_device = create_audio_device_ && !custom;
  SDK_LOGI(kTag, "audio capture plugin=%p, use=%d",
           use_device ? static_cast<void*>(audio_process_plugin_.get()) : nullptr,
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
    SetSlot(kAudioDevice, device, &audio_device_plugin_);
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
    SetSlot(kCustomVideo, plugin, &custom_video_plugin_);
    InitCustomStream();
  } else if (snapshot.IsScreenPush()) {
    SDK_LOGI(kTag, "screen capture plugin init");
    auto screen = std::make_shared<avcore::ScreenCapturePlugin>(&core_handler_, kScreenCapture);
    screen->CommonInit();
    SetSlot(kScreenCapture, screen, &screen_capture_plugin_);
    if (snapshot.enableNarrowbandHDForScreenPusher) {
      auto sharp = std::make_shared<avcore::VideoSharpProcessPlugin>(&core_handler_, kVideoSharp);
      sharp->CommonInit();
      SetSlot(kVideoSharp, sharp, &video_sharp_plugin_);
    }
  } else {
    SDK_LOGI(kTag, "video capture plugin init");
    auto camera = std::make_shared<avcore::CaptureVideoPlugin>(&core_handler_, kVideoCapture);
    camera->CommonInit();
    SetSlot(kVideoCapture, camera, &video_capture_plugin_);
  }
  SDK_LOGI(kTag, "live player plugin init");
  auto player = std::make_shared<avcore::LivePlayerPlugin>(&core_handler_, nullptr);
  player->CommonInit();
  SetSlot(kLivePlayer, player, &live_player_plugin_);
  SDK_LOGI(kTag, "video render plugin init");
  auto render = std::make_shared<avcore::VideoRenderPlugin>(&core_handler_, kVideoRender);
  render->CommonInit();
  SetSlot(kVideoRender, render, &video_render_plugin_);
  SDK_LOGI(kTag, "video detector plugin init");
  if (!custom && !snapshot.IsScreenPush()) {
    auto detect = std::make_shared<avcore::VideoDetectPlugin>(&core_handler_, kVideoDetect);
    detect->CommonInit();
    SetSlot(kVideoDetect, detect, &video_detect_plugin_);
  }
  SDK_LOGI(kTag, "audio encoder plugin init");
  auto audio_encoder = std::make_shared<avcore::AudioEncoderPlugin>(&core_handler_, nullptr);
  audio_encoder->CommonInit();
  SetSlot(kAudioEncoder, audio_encoder, &audio_encoder_plugin_);
  SDK_LOGI(kTag, "video encoder plugin init");
  auto video_encoder = std::make_shared<avcore::VideoEncoderPlugin>(&core_handler_, nullptr);
  video_encoder->CommonInit();
  SetSlot(kVideoEncoder, video_encoder, &video_encoder_plugin_);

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
  if (!c.audioOnly && custom_video_plugin_) {
    // Stream 0 is the main picture: its frames carry view 0, which the render draws as its
    // main view, in the configured format and size.
    MixVideoStreamInfo info;
    info.width = c.resolutionWidth;
    info.height = c.resolutionHeight;
    info.stride = c.resolutionWidth;
    info.fps = c.fps;
    info.format = c.videoFormat;
    custom_video_plugin_->InitReq(0, &info);
  }
  if (!c.videoOnly && audio_process_plugin_) {
    audio_process_plugin_->Create(c.audioSample, c.audioChannel);
    const int32_t source = audio_process_plugin_->AddAudioSource(kCustomAudioSourceType, 0);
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
    std::lock_guard<std::mutex> lock(slots_mutex_);
    taken.swap(plugins_);
    rtmp_pusher_plugin_.reset();
    audio_device_plugin_.reset();
    audio_process_plugin_.reset();
    live_player_plugin_.reset();
    video_render_plugin_.reset();
    video_detect_plugin_.reset();
    video_capture_plugin_.reset();
    screen_capture_plugin_.reset();
    audio_encoder_plugin_.reset();
    video_encoder_plugin_.reset();
    video_sharp_plugin_.reset();
    custom_video_plugin_.reset();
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
  if (crash_handler_installed_) {
    crash_handler_installed_ = false;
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
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    if (!crash_handler_installed_) {
      crash_handler_installed_ = true;
      // Without a log directory of their own the reports sit in the SDK's cache directory.
      crash_dir_ = PendingNativeLogDir().empty() ? config.SDK_CACHE_PATH : PendingNativeLogDir();
      PendingNativeLogDir().clear();
    }
    dir = crash_dir_;
  }
  if (dir.empty()) return;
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
    case avcore::kPluginMsgVideoEncoderState:
      passes = OnVideoEncoderState(*static_cast<const avcore::VideoEncoderStateRsp*>(msg.get()),
                                   &code, &data);
      break;
    default:
      break;
  }
  if (event_callback_ == nullptr || !passes) return 0;
  SDK_LOGD(kTag, "native pusher=%p trigger async extern event callback, evt.id=%x",
           static_cast<void*>(this), code);
  if (code == kNoEvent) {
    SDK_LOGW(kTag, "msg type is unknow!");
    return 0;
  }
  EventCallback callback = event_callback_;
  void* user = user_;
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
  preview_width_ = width;
  preview_height_ = height;
  // A render made at initialisation (shared GL context) is not set up again by the preview, so
  // it gets the new window here.
  if (ConfigSnapshot().displayMode == 1 && video_render_plugin_ && render_inited_ == 1) {
    ANativeWindow* window = PreviewWindowForRender();
    if (window != nullptr) video_render_plugin_->SetDisplayWindow(window, 0);
    if (static_cast<int64_t>(width) * height > 0) {
      video_render_plugin_->ScreenSizeDoChange(width, height);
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

// ---------------------------------------------------------------------------------------------
// Push

int32_t NativeLivePusher::StartPush(const char* url, bool sync) {
  if (url == nullptr) {
    SDK_LOGE(kTag, "startPush() return invalid param");
    if (inited()) SendExEvent(kEventBadPushUrl, 0, 0, 0, 0, 0, 0, "invalidPushUrl", "no push url");
    return kInvalidParam;
  }
  std::string owned(url);
  SDK_LOGD(kTag, "StartPush() url = %s, sync = %d", MaskUrl(owned).c_str(), sync ? 1 : 0);
  return RunOp("StartPush", sync, [this, owned] { return StartPushInternal(owned); });
}

int32_t NativeLivePusher::StartPushStream(const char* url) { return StartPush(url, true); }

int32_t NativeLivePusher::StartPushInternal(const std::string& url) {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "StartPushInternal() return invalid param");
    return kInvalidState;
  }
  if (IsPushing()) {
    SDK_LOGE(kTag, "StartPushInternal() return invalid state");
    return kAlreadyPushing;
  }
  if (!url.empty()) {
    // Refused before it replaces the previous URL and before any plugin is touched.
    const std::string problem = PushUrlProblem(url);
    if (!problem.empty()) {
      SDK_LOGE(kTag, "StartPushInternal() refused url: %s", problem.c_str());
      SendExEvent(kEventBadPushUrl, 0, 0, 0, 0, 0, 0, "invalidPushUrl", problem);
      return kInvalidParam;
    }
  }
  std::string current;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (!url.empty()) push_url_ = url;
    current = push_url_;
  }
  const std::string scheme = current.substr(0, 4);
  const bool rtmp = scheme == "rtmp";
  if (!rtmp && scheme != "quor") {
    SDK_LOGE(kTag, "url is not rtmp or quor: %s", MaskUrl(current).c_str());
    SendExEvent(kEventBadPushUrl, 0, 0, 0, 0, 0, 0, "invalidPushUrl",
                current.empty() ? "no push url" : "push url scheme is not rtmp or quor");
    return kInvalidParam;
  }
  avcore::LivePusherConfig config;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (!rtmp && config_->audioSample < 44100) config_->audioSample = 44100;
    config_->maxVideoListSize = config_->gop * config_->fps + 1;
    config_->dropKeepVideoListSize = config_->fps;
    config = *config_;
  }
  SDK_LOGI(kTag, "StartPushInternal with url: %s", MaskUrl(current).c_str());
  UndoList undo;
  int32_t result;
  if (rtmp) {
    result = InitRtmp();
    undo.Add([this] { unInitRtmp(); });
  } else {
    result = InitQuor();
    undo.Add([this] { UninitQuor(); });
  }
  if (result != 0) {
    SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x, url %s", result,
             MaskUrl(current).c_str());
    return result == kInvalidParam || result == kInvalidState ? result : kFailed;
  }
  if (rtmp) {
    result = StartRtmp();
    undo.Add([this] { StopRtmp(); });
  }
  if (result == 0 && !config.videoOnly) {
    result = InitAudioEncoder(!rtmp);
    if (result != 0) SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x", result);
    undo.Add([this] { UninitAudioEncoder(); });
  }
  if (result == 0 && !config.audioOnly) {
    result = InitVideoEncoder(!rtmp);
    if (result != 0) SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x", result);
    undo.Add([this] { UninitVideoEncoder(); });
  }
  const int32_t pusher_id = rtmp ? kRtmpPusher : kQuorPusher;
  if (result == 0) {
    if (!config.videoOnly) {
      LinkPair(kAudioProcess, kAudioEncoder, "audio process with audio encoder");
      LinkPair(kAudioEncoder, pusher_id, "audio encoder with pusher");
      undo.Add([this, pusher_id] {
        UnlinkPair(kAudioProcess, kAudioEncoder);
        UnlinkPair(kAudioEncoder, pusher_id);
      });
    }
    if (!config.audioOnly) {
      if (config.encoderMode == 0 && video_render_plugin_ && video_encoder_plugin_) {
        video_render_plugin_->SetOutputWindow(static_cast<int64_t>(
            reinterpret_cast<intptr_t>(video_encoder_plugin_->GetInputSurface())));
      }
      LinkPair(kVideoEncoder, pusher_id, "video encoder with pusher");
      if (video_sharp_plugin_) {
        SDK_LOGI(kTag, "StartPushInternal() link [render service] - [screen sharp service]");
        LinkPair(kVideoRender, kVideoSharp, "render service with screen sharp service");
        LinkPair(kVideoSharp, kVideoEncoder, "screen sharp service with video encoder");
      } else {
        LinkPair(kVideoRender, kVideoEncoder, "render service with video encoder");
      }
      undo.Add([this, pusher_id] {
        UnlinkRenderFromEncoder();
        UnlinkPair(kVideoEncoder, pusher_id);
      });
    }
  }
  if (rtmp && result == 0 && !config.audioOnly) AttachBitrateMonitor();
  if (result != 0) {
    SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x", result);
    // A start that failed is undone: the pusher is stopped and uninitialised and the engine
    // does not claim to be pushing.
    bitrate_monitor_->Detach();
    return result == kInvalidParam || result == kInvalidState ? result : kFailed;
  }
  undo.Clear();
  if (video_sharp_plugin_) avcore::ReportBizUsed(&core_handler_, 1000, "");
  pushing_.store(true, std::memory_order_release);
  low_fps_reported_ = false;
  SDK_LOGI(kTag, "StartPushInternal result=%d", result);
  return result;
}

int32_t NativeLivePusher::InitRtmp() {
  std::shared_ptr<avcore::RtmpPusherPlugin> plugin;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    plugin = rtmp_pusher_plugin_;
  }
  if (!plugin) {
    plugin = std::make_shared<avcore::RtmpPusherPlugin>(
        &core_handler_, kRtmpPusher, std::string("Android.PusherSDK.v") + kSdkVersion);
    plugin->CommonInit();
    std::lock_guard<std::mutex> lock(slots_mutex_);
    rtmp_pusher_plugin_ = plugin;
    plugins_[kRtmpPusher] = plugin;
  }
  avcore::PusherInitReq req;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_->maxVideoListSize = std::max(config_->gop * config_->fps + 1, 100);
    config_->dropKeepVideoListSize = config_->fps;
    req.send_timeout_ms = config_->sendTimeout;
    req.connect_retry_count = config_->connectRetryCount;
    req.connect_retry_interval_ms = config_->connectRetryInterval;
    req.audio_only = config_->audioOnly ? 1 : 0;
    req.pts_max_diff_ms = config_->ptsMaxDiff;
    req.max_timeout_count = config_->maxTimeoutCount;
    req.max_video_list_size = config_->maxVideoListSize;
    req.drop_keep_video_list_size = config_->dropKeepVideoListSize;
    req.queue_size_need_bitrate_control = config_->queueSizeNeedBitrateControl;
    req.need_up_bps_cache_size = config_->needUpBpsCacheSize;
    req.hevc = config_->encoderMode == 0 && config_->encoderType == 1 ? 1 : 0;
  }
  const int32_t result = plugin->Init(req);
  plugin->SetVideoEncoderId(-1);
  SDK_LOGI(kTag, "native pusher=%p InitRtmp() result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::StartRtmp() {
  const int32_t result = rtmp_pusher_plugin_ ? rtmp_pusher_plugin_->Start(push_url()) : kFailed;
  SDK_LOGI(kTag, "native pusher=%p StartRtmp, result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::StopRtmp() {
  int32_t result = 0;
  if (rtmp_pusher_plugin_) {
    rtmp_pusher_plugin_->StopWorking();
    result = rtmp_pusher_plugin_->Reset();
  }
  SDK_LOGI(kTag, "native pusher=%p StopRtmp, result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::unInitRtmp() {
  const int32_t result = rtmp_pusher_plugin_ ? rtmp_pusher_plugin_->Uninit() : 0;
  SDK_LOGI(kTag, "native pusher=%p unInitRtmp, result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::InitQuor() {
  // The real-time publishing engine is not part of this library yet: a "quor" URL fails here,
  // before any plugin is touched.
  SDK_LOGE(kTag, "native pusher=%p InitQuor() real-time pusher not available",
           static_cast<void*>(this));
  return kFailed;
}

int32_t NativeLivePusher::StopQuor() {
  SDK_LOGI(kTag, "StopQuor - send quorPusherStopReq -> [quor service]");
  SDK_LOGI(kTag, "StopQuor - return result = 0x%x", 0);
  return 0;
}

int32_t NativeLivePusher::UninitQuor() {
  SDK_LOGI(kTag, "UninitQuor - send quorPusherUninitReq -> [quor service]");
  SDK_LOGI(kTag, "UninitQuor - return result = 0x%x", 0);
  return 0;
}

void NativeLivePusher::AttachBitrateMonitor() {
  if (!video_encoder_plugin_ || !rtmp_pusher_plugin_) return;
  bitrate_monitor_->AttachRtmpPusher(std::make_shared<EncoderSource>(video_encoder_plugin_),
                                     std::make_shared<RtmpSource>(rtmp_pusher_plugin_));
}

int32_t NativeLivePusher::InitAudioEncoder(bool realtime) {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.videoOnly || !audio_encoder_plugin_) return 0;
  avcore::AudioEncoderInitReq req;
  req.codec_type = avcore::AudioEncoderInitReq::kCodecAac;
  req.sample_rate = c.audioSample;
  req.channels = c.audioChannel;
  req.bitrate = c.audioBitRate;
  req.profile = realtime ? 2 : c.audioProfile;
  req.software_encoder = c.audioEncoderMode != 0 ? 0 : 1;
  // Packet times then say when each sound was captured, not when the encoder's delay let it
  // out, so audio keeps in step with the video.
  req.delay_compensation = 1;
  const int32_t result = audio_encoder_plugin_->InitEnc(req);
  SDK_LOGI(kTag, "InitAudioEncoder() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::UninitAudioEncoder() {
  if (ConfigSnapshot().videoOnly || !audio_encoder_plugin_) return 0;
  DropDataTasks(kAudioEncoder);
  return audio_encoder_plugin_->UnInitEnc(false);
}

int32_t NativeLivePusher::InitVideoEncoder(bool realtime) {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.audioOnly || !video_encoder_plugin_) return 0;
  video_encoder_plugin_->SetRenderPluginId(PluginAt(kVideoRender) ? kVideoRender : -1);
  avcore::VideoEncoderConfig req;
  req.width = c.videoEncodingWidht;
  req.height = c.videoEncodingHeight;
  const bool sharpened =
      PluginAt(kScreenCapture) && video_sharp_plugin_ && c.enableNarrowbandHDForScreenPusher;
  // The host's codec cannot read what is drawn into its input surface, so there the push
  // picture always reaches the encoder as frames read back from the render.
  req.image_format = c.encoderMode != 0 || sharpened || !kEncoderSurfaceReadable ? 5 : 13;
  req.api_level = c.apiLevel;
  req.start_bitrate = c.initialBitrate;
  req.max_bitrate = c.targetBitrate;
  req.fps = fps_override_ != 0 ? fps_override_ : c.fps;
  req.gop_frames = req.fps * c.gop;
  req.encoder_type = c.encoderType;
  req.b_frames = realtime ? 0 : c.bFrames;
  req.software = c.encoderMode != 0;
  const int32_t result = video_encoder_plugin_->InitEnc(req);
  SDK_LOGI(kTag, "InitVideoEncoder() return result = 0x%x", result);
  if (result == 0) SendExEvent(kEventVideoEncoderInited);
  return result;
}

int32_t NativeLivePusher::UninitVideoEncoder() {
  if (ConfigSnapshot().audioOnly || !video_encoder_plugin_) return 0;
  DropDataTasks(kVideoEncoder);
  return video_encoder_plugin_->UnInitEnc(false);
}

void NativeLivePusher::LinkPair(int32_t source, int32_t dest, const char* what) {
  auto from = PluginAt(source);
  auto to = PluginAt(dest);
  if (!from || !to) return;
  const int32_t ret = core_handler_.LinkSourceDest(from, to, nullptr);
  if (ret != 0) {
    SDK_LOGE(kTag, "pusher=%p InitWithConfig() link  %s failure. ret: %d", static_cast<void*>(this),
             what, ret);
  }
}

void NativeLivePusher::UnlinkRenderFromEncoder() {
  if (!video_render_plugin_ || !video_encoder_plugin_) return;
  SDK_LOGI(kTag, "stopPush() unlink  [capture service] x [video encoder service]");
  if (video_sharp_plugin_) {
    SDK_LOGI(kTag, "startPush() unlink [render service] - [screen sharp service]");
    UnlinkPair(kVideoRender, kVideoSharp);
    UnlinkPair(kVideoSharp, kVideoEncoder);
  } else {
    UnlinkPair(kVideoRender, kVideoEncoder);
  }
}

void NativeLivePusher::UnlinkPair(int32_t source, int32_t dest) {
  auto from = PluginAt(source);
  auto to = PluginAt(dest);
  if (from && to) core_handler_.UnLinkSourceDest(from, to, nullptr);
}

void NativeLivePusher::InterruptPusher() {
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    rtmp = rtmp_pusher_plugin_;
  }
  if (rtmp) rtmp->Interrupt();
}

int32_t NativeLivePusher::StopPush() {
  SDK_LOGD(kTag, "StopPush()");
  // The engine queue may be waiting on the pusher (a connect, a send to a stalled server, a
  // reconnect pause): raised here, the stop ends that wait instead of queueing behind it.
  InterruptPusher();
  SDK_LOGD(kTag, "StopPush() send stopPushReq -> [live pusher service]");
  const int32_t result = Post("StopPush", [this] { stopPush(); });
  if (result == 0) SDK_LOGD(kTag, "StopPush() return VOREL_COMMON_RETURN_SUCCESS");
  return result;
}

int32_t NativeLivePusher::stopPush() {
  const std::string url = push_url();
  if (!inited() || state() != kStatePreviewing || (!IsPushing() && url.empty())) {
    SDK_LOGW(kTag, "stopPush() return invalid state");
    return kInvalidState;
  }
  const bool rtmp = url.compare(0, 4, "rtmp") == 0;
  if (rtmp) InterruptPusher();
  UnlinkPair(kAudioProcess, kAudioEncoder);
  if (!ConfigSnapshot().audioOnly) UnlinkRenderFromEncoder();
  const int32_t pusher = rtmp ? kRtmpPusher : kQuorPusher;
  UnlinkPair(kAudioEncoder, pusher);
  UnlinkPair(kVideoEncoder, pusher);
  int32_t result = UninitAudioEncoder();
  if (result != 0) SDK_LOGE(kTag, "stopPush() return result = 0x%x", result);
  if (ConfigSnapshot().encoderMode == 0 && video_render_plugin_) {
    video_render_plugin_->SetOutputWindow(0);
  }
  result = UninitVideoEncoder();
  if (result != 0) SDK_LOGE(kTag, "stopPush() return result = 0x%x", result);
  if (rtmp) {
    if (rtmp_pusher_plugin_) rtmp_pusher_plugin_->StopWorking();
    StopRtmp();
    unInitRtmp();
  } else {
    const int32_t result = StopQuor();
    if (result != 0) SDK_LOGE(kTag, "stopQuor() return result = 0x%x", result);
    UninitQuor();
  }
  if (video_capture_plugin_ && video_capture_plugin_->IsPaused()) {
    ShowPausedPicture(false);
    const int32_t resumed = resumeVideoCapture();
    if (resumed != 0) {
      SDK_LOGE(kTag, "stopPush - return result = 0x%x", resumed);
      return resumed;
    }
  }
  bitrate_monitor_->Detach();
  pushing_.store(false, std::memory_order_release);
  low_fps_reported_ = false;
  push_paused_ = false;
  SDK_LOGI(kTag, "stopPush() return result = 0x%x", 0);
  return kOk;
}

int32_t NativeLivePusher::Restart(void* view, int32_t width, int32_t height, bool sync,
                                  int32_t delay_ms) {
  SDK_LOGD(kTag, "Restart() sync=%d", sync ? 1 : 0);
  const int32_t result = RunOp("Restart", sync, [this, view, width, height, delay_ms] {
    return RestartBody(view, width, height, delay_ms);
  });
  SDK_LOGD(kTag, "Restart() return result=%x", result);
  return result;
}

int32_t NativeLivePusher::RestartBody(void* view, int32_t width, int32_t height, int32_t delay_ms) {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGE(kTag, "Restart() return invalid state");
    ReleaseWindow(view);
    return kInvalidState;
  }
  AdoptPreviewWindow(view);
  preview_width_ = width;
  preview_height_ = height;
  restart_delay_ms_ = delay_ms;
  restarting_.store(true);
  int32_t mode;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_->videoEncodingWidht = config_->resolutionWidth;
    config_->videoEncodingHeight = config_->resolutionHeight;
    mode = config_->qualityMode;
  }
  setQualityModeBody(mode);
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  // Only a push that is running now is restarted: a stopped push keeps its URL for a later
  // start-push, but must not come back by itself.
  const bool was_pushing = IsPushing();
  int32_t result = 0;
  if (was_pushing) {
    result = stopPush();
    if (result != 0) {
      restarting_.store(false);
      SDK_LOGE(kTag, "restart() stopPush failed with result = 0x%x", result);
      return result;
    }
    if (restart_delay_ms_ > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(restart_delay_ms_));
    }
  }
  result = StopPreviewInternal();
  if (result != 0) {
    restarting_.store(false);
    SDK_LOGE(kTag, "restart() stopPreview failed with result = 0x%x", result);
    return result;
  }
  result = StartPreviewInternal();
  if (result != 0) {
    restarting_.store(false);
    SDK_LOGE(kTag, "restart() startPreview failed with result = 0x%x", result);
    return result;
  }
  if (was_pushing) {
    result = StartPushInternal(std::string());
    if (result != 0) {
      restarting_.store(false);
      SDK_LOGE(kTag, "restart() startPush failed with result = 0x%x", result);
      return result;
    }
  }
  restarting_.store(false);
  SDK_LOGI(kTag, "restart() return result = 0x%x", 0);
  return kOk;
}

int32_t NativeLivePusher::ReconnectPush(const char* url, bool sync) {
  if (url == nullptr) {
    SDK_LOGE(kTag, "ReconnectPush() return invalid param");
    return kInvalidParam;
  }
  std::string owned(url);
  // Only the protocol of the running push can reconnect it; another URL would leave the
  // engine believing in a push it can no longer stop.
  const std::string problem =
      owned.compare(0, 7, "rtmp://") == 0 ? PushUrlProblem(owned) : "reconnect url is not rtmp";
  if (!problem.empty()) {
    SDK_LOGE(kTag, "ReconnectPush() return invalid param: %s", problem.c_str());
    return kInvalidParam;
  }
  return RunOp("ReconnectPush", sync, [this, owned] { return ReconnectBody(owned); });
}

int32_t NativeLivePusher::ReconnectBody(const std::string& url) {
  if (!inited() || !IsPushing() || state() != kStatePreviewing) {
    SDK_LOGE(kTag, "ReconnectPush() return invalid state");
    return kInvalidState;
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (url != push_url_) SDK_LOGI(kTag, "url is not equal push_url_");
    push_url_ = url;
  }
  int32_t result = 0;
  if (url.compare(0, 4, "rtmp") == 0 && rtmp_pusher_plugin_) {
    result = rtmp_pusher_plugin_->Reconnect(url);
  }
  SDK_LOGI(kTag, "ReconnectPush() return result=%x", result);
  return result;
}

int32_t NativeLivePusher::Pause() {
  SDK_LOGD(kTag, "PausePush()");
  return Post("Pause", [this] { PauseBody(); });
}

void NativeLivePusher::PauseBody() {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "PausePush() return invalid param");
    return;
  }
  SDK_LOGI(kTag, "video capture pause");
  int32_t result = pauseVideoCapture();
  if (result != 0) SDK_LOGE(kTag, "pause() return result = 0x%x", result);
  if (IsPushing()) PauseAudioCapture();
  if (video_render_plugin_) {
    result = video_render_plugin_->SetOutputPaused(1);
    if (result != 0) SDK_LOGE(kTag, "pause() return result = 0x%x", result);
    if (IsPushing() && !ConfigSnapshot().IsScreenPush()) {
      avcore::RenderOverlays(video_render_plugin_.get()).DisplayPushImage(true, false);
    }
  }
  low_fps_reported_ = true;
  push_paused_ = true;
  SendExEvent(kEventPushPaused);
  if (!ConfigSnapshot().audioOnly) bitrate_monitor_->Detach();
  SDK_LOGI(kTag, "PausePush() - result %d", result);
}

int32_t NativeLivePusher::Resume(bool sync) {
  SDK_LOGD(kTag, "ResumePush() sync = %d", sync ? 1 : 0);
  return RunOp("Resume", sync, [this] { return ResumeBody(); });
}

int32_t NativeLivePusher::ResumeBody() {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "ResumePush() return invalid param");
    return kInvalidState;
  }
  ShowPausedPicture(false);
  const int32_t result = resumeVideoCapture();
  if (result != 0) {
    SDK_LOGE(kTag, "pause() return result = 0x%x", result);
    return result;
  }
  if (IsPushing()) ResumeAudioCapture();
  low_fps_reported_ = false;
  push_paused_ = false;
  SendExEvent(kEventPushResumed);
  if (IsPushing() && !ConfigSnapshot().audioOnly) AttachBitrateMonitor();
  SDK_LOGI(kTag, "ResumePush() - result = %x", 0);
  return kOk;
}

void NativeLivePusher::ShowPausedPicture(bool paused) {
  if (!video_render_plugin_) return;
  // A screen push keeps its own picture while paused.
  if (!ConfigSnapshot().IsScreenPush()) {
    avcore::RenderOverlays(video_render_plugin_.get()).DisplayPushImage(paused, false);
  }
  video_render_plugin_->SetOutputPaused(paused ? 1 : 0);
}

int32_t NativeLivePusher::PauseAudioCapture() {
  SDK_LOGD(kTag, "PauseAudioCapture()");
  SDK_LOGD(kTag, "PauseAudioCapture() return result = 0x%x", 0);
  return 0;
}

int32_t NativeLivePusher::ResumeAudioCapture() {
  SDK_LOGD(kTag, "ResumeAudioCapture()");
  SDK_LOGD(kTag, "ResumeAudioCapture() return result = 0x%x", 0);
  return 0;
}

bool NativeLivePusher::IsNetworkPushing() {
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    rtmp = rtmp_pusher_plugin_;
  }
  return IsPushing() && rtmp && rtmp->IsConnected();
}

// ---------------------------------------------------------------------------------------------
// Camera and screen capture

namespace {

CaptureConfig CaptureConfigOf(const avcore::LivePusherConfig& c) {
  CaptureConfig config;
  config.camera_id = c.cameraPosition;
  config.width = c.resolutionWidth;
  config.height = c.resolutionHeight;
  config.fps = c.fps;
  config.orientation = c.orientaion;
  config.custom_rotation = c.customRotation;
  config.format = c.videoFormat;
  config.auto_focus = c.autoFocus;
  config.flash = c.flash;
  config.surface_cb_mode = c.surfaceCbMode;
  config.focus_by_sensor = c.focusBySensor;
  config.context = c.context;
  config.intent = c.mediaProjectionPermissionResultData;
  return config;
}

int32_t TableValue(const std::map<int32_t, int32_t>& table, int32_t key) {
  auto it = table.find(key);
  return it == table.end() ? 0 : it->second;
}

}  // namespace

std::shared_ptr<avcore::CaptureVideoPlugin> NativeLivePusher::Camera() const {
  std::lock_guard<std::mutex> lock(slots_mutex_);
  return video_capture_plugin_;
}

int32_t NativeLivePusher::InitVideoCapture() {
  SDK_LOGI(kTag, "InitVideoCapture()");
  // An audio-only push previews and pushes without any capture.
  if (!video_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  const CaptureConfig config = CaptureConfigOf(ConfigSnapshot());
  const int32_t result = video_capture_plugin_->CaptureInit(&config);
  // As for the screen: the render latches the camera's texture image and takes its transform
  // through these, on its own thread, for texture frames from the camera.
  if (auto latch = video_capture_plugin_->GetUpdateTexImage()) {
    update_tex_image_funcs_[kVideoCapture] = latch;
  }
  if (auto matrix = video_capture_plugin_->GetTransformMatrix()) {
    transform_matrix_funcs_[kVideoCapture] = matrix;
  }
  SDK_LOGD(kTag, "InitVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::UnInitVideoCapture() {
  SDK_LOGI(kTag, "UnInitVideoCapture()");
  if (!video_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  DropDataTasks(kVideoCapture);
  auto view = render_view_ids_.find(kVideoCapture);
  if (view != render_view_ids_.end()) {
    if (video_render_plugin_) {
      avcore::RenderOverlays(video_render_plugin_.get()).DestroyRenderMixFlowView(view->second);
    }
    render_view_ids_.erase(view);
  }
  const int32_t result = video_capture_plugin_->CaptureDestory();
  SDK_LOGD(kTag, "UnInitVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::startVideoCapture() {
  SDK_LOGD(kTag, "startVideoCapture()");
  if (!video_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  SDK_LOGD(kTag, "startVideoCapture() send CaptureStartReq -> [capture service]");
  const int32_t result = video_capture_plugin_->CaptureStart(
      TableValue(render_texture_ids_, kVideoCapture), TableValue(render_view_ids_, kVideoCapture));
  SDK_LOGD(kTag, "startVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::stopVideoCapture() {
  SDK_LOGD(kTag, "stopVideoCapture()");
  if (!video_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  const int32_t result = video_capture_plugin_->CaptureStop();
  SDK_LOGD(kTag, "stopVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::pauseVideoCapture() {
  SDK_LOGD(kTag, "pauseVideoCapture()");
  const avcore::LivePusherConfig config = ConfigSnapshot();
  if (!video_capture_plugin_ || config.IsScreenPush() || config.audioOnly) return 0;
  SDK_LOGD(kTag, "pauseVideoCapture() send CapturePauseReq -> [capture service]");
  const int32_t result = video_capture_plugin_->CapturePause();
  SDK_LOGD(kTag, "pauseVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::resumeVideoCapture() {
  SDK_LOGD(kTag, "resumeVideoCapture()");
  const avcore::LivePusherConfig config = ConfigSnapshot();
  if (!video_capture_plugin_ || config.IsScreenPush() || config.audioOnly) return 0;
  SDK_LOGD(kTag, "resumeVideoCapture() send CaptureResumeReq -> [capture service]");
  const int32_t result = video_capture_plugin_->CaptureResume();
  SDK_LOGD(kTag, "resumeVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::InitScreenCapture() {
  SDK_LOGI(kTag, "InitScreenCapture()");
  if (!screen_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  const CaptureConfig config = CaptureConfigOf(ConfigSnapshot());
  const int32_t result = screen_capture_plugin_->InitCap(&config);
  // The render latches and transforms the screen's texture through these, whatever InitCap
  // answered.
  update_tex_image_funcs_.emplace(kScreenCapture, screen_capture_plugin_->GetUpdateTexImage());
  transform_matrix_funcs_.emplace(kScreenCapture, screen_capture_plugin_->GetTransformMatrix());
  SDK_LOGD(kTag, "InitScreenCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::UnInitScreenCapture() {
  SDK_LOGI(kTag, "UnInitScreenCapture()");
  if (!screen_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  DropDataTasks(kScreenCapture);
  const int32_t result = screen_capture_plugin_->UnInitCap();
  SDK_LOGD(kTag, "UnInitScreenCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::StartScreenCapture() {
  SDK_LOGD(kTag, "StartScreenCapture()");
  if (!screen_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  const int32_t result =
      screen_capture_plugin_->Start(TableValue(render_texture_ids_, kScreenCapture),
                                    TableValue(render_view_ids_, kScreenCapture));
  SDK_LOGD(kTag, "StartScreenCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::StopScreenCapture() {
  SDK_LOGD(kTag, "StopScreenCapture()");
  if (!screen_capture_plugin_ || ConfigSnapshot().audioOnly) return 0;
  const int32_t result = screen_capture_plugin_->Stop();
  SDK_LOGD(kTag, "StopScreenCapture() return result = 0x%x", result);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Render

void NativeLivePusher::ReleaseWindow(void* view) {
  if (view != nullptr) ANativeWindow_release(static_cast<ANativeWindow*>(view));
}

void NativeLivePusher::AdoptPreviewWindow(void* view) {
  void* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(window_mutex_);
    // The same window again: the engine holds it already, the new reference is not needed.
    old = view == preview_view_ ? view : preview_view_;
    preview_view_ = view;
  }
  ReleaseWindow(old);
}

ANativeWindow* NativeLivePusher::PreviewWindowForRender() {
  std::lock_guard<std::mutex> lock(window_mutex_);
  auto* window = static_cast<ANativeWindow*>(preview_view_);
  if (window != nullptr) ANativeWindow_acquire(window);
  return window;
}

int32_t NativeLivePusher::InitVideoRender(bool shared_context) {
  SDK_LOGI(kTag, "InitVideoRender()");
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.audioOnly || render_inited_ == 1 || !video_render_plugin_) return 0;
  auto request = std::make_shared<avcore::RenderInitReq>();
  request->width = c.resolutionWidth;
  request->height = c.resolutionHeight;
  const bool sharpened = video_sharp_plugin_ && c.enableNarrowbandHDForScreenPusher;
  request->format = c.encoderMode != 0 || sharpened ? 5 : 13;
  request->apiLevel = c.apiLevel;
  request->flag1 = 1;
  request->withPreviewRoot = shared_context ? 1 : 0;
  const int32_t fps = fps_override_ != 0 ? fps_override_ : c.fps;
  avcore::VideoRenderPlugin* render = video_render_plugin_.get();
  render->CreateGLContext();
  const EGLContext context = render->AttachGLContext(EGL_NO_CONTEXT);
  if (context == EGL_NO_CONTEXT) {
    SDK_LOGE(kTag, "video.render=%p attach gl context ailure .", static_cast<void*>(render));
    return kFailed;
  }
  SendExEvent(kEventGlContextAttached, 0, 0, 0, 0, 0,
              static_cast<int64_t>(reinterpret_cast<intptr_t>(context)));
  render->SetCustomBeauty(custom_filter_);
  render->SetSnapshotCallback(std::make_shared<RenderSnapshotReceiver>(snapshot_callback_));
  render->Initial(request);
  render->SetFrameRate(fps);
  if (static_cast<int64_t>(preview_width_) * preview_height_ >= 1) {
    render->ScreenSizeDoChange(preview_width_, preview_height_);
  }
  int32_t view = -1;
  int32_t owner = -1;
  int32_t result;
  if (screen_capture_plugin_) {
    result = render->AddTextureView(&view);
    owner = kScreenCapture;
  } else {
    result = c.surfaceCbMode || c.videoFormat == 14 || c.videoFormat == 15
                 ? render->AddTextureView(&view)
                 : render->AddFrameView(false, true, &view);
    owner = video_capture_plugin_ ? kVideoCapture : (custom_video_plugin_ ? kCustomVideo : -1);
  }
  if (result == 0 && owner >= 0) render_view_ids_.emplace(owner, view);
  // The render keeps one reference of the window for itself; the engine keeps its own until
  // the preview window changes.
  ANativeWindow* window = PreviewWindowForRender();
  if (window != nullptr) render->SetDisplayWindow(window, 0);
  if (c.surfaceCbMode) {
    if (c.pushMirror) render->SwitchOutputMirror();
    if (c.previewMirror) render->SwitchPreviewMirror();
  } else if (c.cameraPosition == 0) {
    if (!c.pushMirror) render->SwitchOutputMirror();
    if (!c.previewMirror) render->SwitchPreviewMirror();
  } else {
    if (c.pushMirror) render->SwitchOutputMirror();
    if (c.previewMirror) render->SwitchPreviewMirror();
  }
  render->SetUpdateTexImageCallbacks(avcore::VideoRenderPlugin::SkipPredicates(
      update_tex_image_funcs_.begin(), update_tex_image_funcs_.end()));
  render->SetTransformMatrixCallbacks(avcore::VideoRenderPlugin::MatrixProviders(
      transform_matrix_funcs_.begin(), transform_matrix_funcs_.end()));
  for (int32_t id : {static_cast<int32_t>(kVideoCapture), static_cast<int32_t>(kScreenCapture)}) {
    if (!PluginAt(id)) continue;
    uint32_t texture = 0;
    if (render->CreateTexture(15, &texture) == 0) {
      render_texture_ids_.emplace(id, static_cast<int32_t>(texture));
    }
  }
  if (video_detect_plugin_) {
    video_detect_plugin_->SetDetector(custom_detector_, c.resolutionWidth, c.resolutionHeight);
  }
  render->SetDisplayMode(c.displayMode);
  render_inited_ = 1;
  return kOk;
}

int32_t NativeLivePusher::UnInitVideoRender() {
  SDK_LOGI(kTag, "UnInitVideoRender()");
  if (ConfigSnapshot().audioOnly || !video_render_plugin_) return 0;
  if (render_inited_ == 0) return 0;
  avcore::VideoRenderPlugin* render = video_render_plugin_.get();
  DropDataTasks(kVideoRender);
  const int32_t destroyed = render->Destroy();
  if (destroyed != 0) SDK_LOGE(kTag, "UnInitVideoRender() destory return %d", destroyed);
  render->DestroyDisplayWindow();
  for (int32_t id : {static_cast<int32_t>(kVideoCapture), static_cast<int32_t>(kScreenCapture)}) {
    auto it = render_texture_ids_.find(id);
    if (PluginAt(id) && it != render_texture_ids_.end()) {
      render->DestroyTexture(static_cast<uint32_t>(it->second));
    }
    // A destroyed texture must not be handed to the next capture start.
    if (it != render_texture_ids_.end()) render_texture_ids_.erase(it);
  }
  const int32_t result = render->DetachGLContext();
  SendExEvent(kEventGlContextDetached);
  if (video_detect_plugin_) {
    DropDataTasks(kVideoDetect);
    video_detect_plugin_->ReleaseDetector();
  }
  render_inited_ = 0;
  SDK_LOGD(kTag, "uninit_video_render() return %d", result);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Audio capture

int32_t NativeLivePusher::InitAudioCapture() {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.videoOnly) return 0;
  int32_t result = 0;
  if (audio_process_plugin_) audio_process_plugin_->Create(c.audioSample, c.audioChannel);
  if (!audio_device_plugin_) return result;
  SDK_LOGD(kTag, "InitAudioCapture() Init AudioCapture");
  avcore::AudioDeviceConfig device;
  device.sample_rate = c.audioSample;
  device.channels = c.audioChannel;
  device.audio_format = c.audioFormat;
  device.scene_mode = c.audioSceneMode;
  result = audio_device_plugin_->InitDevice(device);
  if (result != 0) SDK_LOGE(kTag, "InitAudioCapture() init is fail. result: %d", result);
  return result;
}

int32_t NativeLivePusher::UninitAudioCapture() {
  if (ConfigSnapshot().videoOnly || (!audio_device_plugin_ && !audio_process_plugin_)) return 0;
  SDK_LOGD(kTag, "UnInit audio capture");
  int32_t result = 0;
  if (audio_device_plugin_) {
    DropDataTasks(kAudioDevice);
    result = audio_device_plugin_->UnInitDevice();
  }
  SDK_LOGD(kTag, "UnInit audio process");
  if (audio_process_plugin_) {
    DropDataTasks(kAudioProcess);
    audio_process_plugin_->Destroy();
    result = 0;
  }
  SDK_LOGI(kTag, "uninit audio capture result %d", result);
  return result;
}

int32_t NativeLivePusher::StartAudioCapture(bool capture, bool playout) {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.videoOnly) return 0;
  int32_t result = 0;
  const bool both = audio_device_plugin_ && audio_process_plugin_;
  if (capture && both) {
    SDK_LOGD(kTag, "StartAudioCapture() StartCapture");
    result = audio_device_plugin_->StartCapture();
    if (result != 0) return result;
    audio_process_plugin_->Create(c.audioSample, c.audioChannel);
    const int32_t source = audio_process_plugin_->AddAudioSource(0, c.audioSceneMode);
    if (source < 0) return 0x10005005;
    audio_device_plugin_->SetMicSourceId(source);
  }
  if (playout && both) {
    result = audio_device_plugin_->RequestPlayout(avcore::kPlayoutUserMonitor);
    if (c.headSetOn) audio_process_plugin_->SetHeadSetOn(true);
    audio_device_plugin_->RegisterAudioPlayoutCallback(audio_process_plugin_.get());
  }
  return result;
}

int32_t NativeLivePusher::StopAudioCapture() {
  if (ConfigSnapshot().videoOnly || !audio_device_plugin_) return 0;
  audio_device_plugin_->StopCapture();
  const int32_t result = audio_device_plugin_->ReleasePlayout(avcore::kPlayoutUserMonitor);
  if (audio_process_plugin_) {
    const int32_t source = audio_device_plugin_->mic_source_id();
    if (source != avcore::AudioDevicePlugin::kNoSource) {
      audio_process_plugin_->RemoveAudioSource(source);
      audio_device_plugin_->SetMicSourceId(avcore::AudioDevicePlugin::kNoSource);
    }
  }
  return result;
}

void NativeLivePusher::DropDataTasks(int32_t id) {
  auto plugin = PluginAt(id);
  if (plugin && plugin->GetTaskQueue()) plugin->GetTaskQueue()->ClearDataTasks();
}

// ---------------------------------------------------------------------------------------------
// Monitoring

void NativeLivePusher::RunMonitorTickForTest() {
  avcore::SerialTaskQueue::InvokeAndWait(task_queue_, "MonitorTick", RTC_FROM_HERE, [this] {
    OnMonitorTick();
    return 0;
  });
}

void NativeLivePusher::OnMonitorTick() {
  if (!inited()) return;
  const avcore::LivePusherConfig config = ConfigSnapshot();
  const std::string url = push_url();
  if (IsPushing()) {
    const int32_t before = tick_count_++;
    if (before >= 4) {
      tick_count_ = 0;
      int32_t delays[4] = {0, 0, 0, 0};
      if (url.compare(0, 4, "rtmp") == 0 && rtmp_pusher_plugin_) {
        rtmp_pusher_plugin_->GetPushDelayInfo(delays);
      }
      SDK_LOGD(kTag, "push total delay:%d, capture delay:%d, encoder delay:%d, send delay:%d",
               delays[3], delays[0], delays[1], delays[2]);
      SendExEvent(kEventPushDelay, delays[3], delays[0], delays[1], delays[2]);
    }
  }
  std::array<std::shared_ptr<avcore::PluginInterface>, kPluginSlots> plugins;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    plugins = plugins_;
  }
  // The information text reads the figures from the Java thread.
  std::unique_lock<std::mutex> stats_lock(stats_mutex_);
  for (int32_t id : kSlotOrder) {
    if (monitor_overrides_.figures) break;
    auto plugin = plugins[id];
    if (!plugin || !plugin->GetTaskQueue() || !plugin->GetTaskQueue()->monitor()) continue;
    const auto& monitor = plugin->GetTaskQueue()->monitor();
    const bool* enabled = queue_stats_enabled_[id];
    int64_t* stats = queue_stats_[id];
    if (enabled[0]) stats[0] = monitor->Backlog(avcore::kMonitorClassAudio);
    if (enabled[1]) stats[1] = monitor->Backlog(avcore::kMonitorClassVideo);
    if (enabled[2]) stats[2] = monitor->ProcessedDelta(avcore::kMonitorClassAudio, 0);
    if (enabled[3]) stats[3] = monitor->ProcessedDelta(avcore::kMonitorClassVideo, 0);
    if (enabled[4]) stats[4] = monitor->SentDelta(avcore::kMonitorClassAudio);
    if (enabled[5]) stats[5] = monitor->SentDelta(avcore::kMonitorClassVideo);
    if (enabled[6]) stats[6] = monitor->ProcessedDelta(avcore::kMonitorClassCommand, 0);
    if (enabled[7]) stats[7] = static_cast<int64_t>(monitor->AverageElapsedUs());
  }
  if (monitor_overrides_.figures) monitor_overrides_.figures(queue_stats_);
  capture_fps_ = static_cast<int32_t>(plugins[kVideoCapture]    ? queue_stats_[kVideoCapture][5]
                                      : plugins[kScreenCapture] ? queue_stats_[kScreenCapture][5]
                                                                : 0);
  render_fps_ = static_cast<int32_t>(queue_stats_[kVideoRender][3]);
  encoder_fps_ = static_cast<int32_t>(queue_stats_[kVideoEncoder][5]);
  pusher_fps_ = static_cast<int32_t>(queue_stats_[kRtmpPusher][3]);
  render_backlog_ = static_cast<int32_t>(queue_stats_[kVideoRender][1]);
  audio_encoder_backlog_ = static_cast<int32_t>(queue_stats_[kAudioEncoder][0]);
  encoder_backlog_ = static_cast<int32_t>(queue_stats_[kVideoEncoder][1]);
  pusher_audio_backlog_ = static_cast<int32_t>(queue_stats_[kRtmpPusher][0]);
  pusher_video_backlog_ = static_cast<int32_t>(queue_stats_[kRtmpPusher][1]);
  render_ms_per_frame_ = video_render_plugin_ ? video_render_plugin_->GetConsumingPerFrame() : 0;
  if (monitor_overrides_.render_ms_per_frame) {
    render_ms_per_frame_ = monitor_overrides_.render_ms_per_frame();
  }
  stats_lock.unlock();
  ControlCaptureRate(config);
  SDK_LOGD(kTag,
           "Video Remain:R[%d]E[%d]R[%d] Audio Remain:E[%d]R[%d] Video "
           "FPS:CP[%d]RC[%d]EP[%d]RC[%d] renderConsumingPerFrame[%d]",
           render_backlog_, encoder_backlog_, pusher_video_backlog_, audio_encoder_backlog_,
           pusher_audio_backlog_, capture_fps_, render_fps_, encoder_fps_, pusher_fps_,
           render_ms_per_frame_);
  bitrate_control();
}

// Frames pile up before the render when it cannot draw at the capture rate: the camera is
// slowed to what the render managed and given its rate back once the render is fast again.
void NativeLivePusher::ControlCaptureRate(const avcore::LivePusherConfig& config) {
  if (render_backlog_ > 2 * config.fps) {
    if (video_render_plugin_ && !config.surfaceCbMode) DropDataTasks(kVideoRender);
    if (video_capture_plugin_ && render_fps_ >= 1) {
      video_capture_plugin_->SetFrameRate(render_fps_);
      SendExEvent(kEventFpsLowered, config.fps, render_fps_);
      // Reported once until a push starts, stops or resumes.
      if (render_fps_ < config.minFps && !low_fps_reported_) {
        SendExEvent(static_cast<uint32_t>(kLowPerformance));
        low_fps_reported_ = true;
      }
      fps_lowered_ = true;
      SDK_LOGD(kTag,
               "video render remain count[%d] over %d, capture produce fps[%d] render consume "
               "fps[%d] config.minFps[%d].",
               render_backlog_, 2 * config.fps, capture_fps_, render_fps_, config.minFps);
    }
  }
  if (fps_lowered_ && render_ms_per_frame_ != 0 && 1000 / render_ms_per_frame_ > config.fps) {
    if (screen_capture_plugin_) screen_capture_plugin_->SetFrameRate(config.fps);
    if (video_capture_plugin_) video_capture_plugin_->SetFrameRate(config.fps);
    fps_lowered_ = false;
  }
}

void NativeLivePusher::bitrate_control() {
  const int64_t r =
      monitor_overrides_.decision ? monitor_overrides_.decision() : bitrate_monitor_->Check();
  if (r == 0) return;
  const avcore::LivePusherConfig config = ConfigSnapshot();
  const avcore::EncoderRealtimeInfo info = video_encoder_plugin_
                                               ? video_encoder_plugin_->GetEncoderRealtimeInfo()
                                               : avcore::EncoderRealtimeInfo();
  const int32_t real_bitrate = static_cast<int32_t>(info.encode_bitrate);
  auto set_bitrate = [this](int32_t kbps) {
    if (video_encoder_plugin_) {
      video_encoder_plugin_->UpdateConfigReq(kbps, static_cast<int32_t>(kbps * 1.1));
    }
  };
  if (r == kNetworkTooPoor || r == kBitrateControlFailed || r == kNetworkRestored ||
      (r > 0 && !config.enableBitrateControl)) {
    if (rtmp_pusher_plugin_) {
      const int32_t bandwidth =
          rtmp_pusher_plugin_->GetLatestVideoBitRate(config.minBitrateControlInterval);
      SendExEvent(static_cast<uint32_t>(r), real_bitrate, bandwidth);
    }
    // The second push image stands for a poor network until it recovers.
    if (video_render_plugin_ && (r == kNetworkTooPoor || r == kNetworkRestored)) {
      avcore::RenderOverlays(video_render_plugin_.get())
          .DisplayPushImage(false, r == kNetworkTooPoor);
    }
    return;
  }
  if (r == kQuorBandwidthZero || r == kQuorStillPoor) return;  // no real-time pusher here
  if ((r == 1 || r == 2) && config.enableAutoResolution) {
    AutoChangeResolution(r);
    return;
  }
  if (r >= 1) {
    SendExEvent(kEventBitrateUpdated, real_bitrate, static_cast<int32_t>(r * 1000));
    SDK_LOGI(kTag, "bitrate_control: update bitrate to %d ", static_cast<int32_t>(r));
    set_bitrate(static_cast<int32_t>(r));
  }
}

void NativeLivePusher::AutoChangeResolution(int64_t step) {
  const int32_t level = bitrate_monitor_->GetLevel();
  if (level < 0) return;
  int32_t next = step == 2 ? level + 1 : level - 1;
  if (step == 2 && level == 2 && bitrate_monitor_->GetInitialLevel() >= 4) next = 4;
  if (step == 1 && level == 4) next = 2;
  if (next < 0 || next > 6) return;
  const LevelSize from = BitrateMonitor::LevelSizeOf(level);
  const LevelSize to = BitrateMonitor::LevelSizeOf(next);
  int32_t old_width = 0;
  int32_t old_height = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t mode = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    old_width = config_->videoEncodingWidht;
    old_height = config_->videoEncodingHeight;
    // The orientation stays: a portrait size steps to a portrait one.
    const bool portrait = old_width == from.short_side;
    width = portrait ? to.short_side : to.long_side;
    height = portrait ? to.long_side : to.short_side;
    config_->videoEncodingWidht = width;
    config_->videoEncodingHeight = height;
    mode = config_->qualityMode;
  }
  SDK_LOGD(kTag, "CCG: change resolution to %d %d", width, height);
  setQualityModeBody(mode);
  if (video_render_plugin_) {
    video_render_plugin_->SetOutputResolution(width, height);
    if (ConfigSnapshot().encoderMode == 0 && video_encoder_plugin_) {
      SDK_LOGD(kTag, "video send window to render");
      video_render_plugin_->SetOutputWindow(static_cast<int64_t>(
          reinterpret_cast<intptr_t>(video_encoder_plugin_->GetInputSurface())));
    }
  }
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  SendExEvent(kEventResolutionChanged, old_width, old_height, width, height);
}

bool NativeLivePusher::OnVideoEncoderState(const avcore::VideoEncoderStateRsp& rsp, uint32_t* code,
                                           avcore::LivePusherCallbackData* data) {
  SDK_LOGI(kTag, "VideoEncoderStateRsp()");
  auto render = Taken(video_render_plugin_);
  switch (rsp.code) {
    case avcore::kVideoEncoderQueueFullWarning: {
      // The encoder falls behind: the render offers no more than it managed, and what waits is
      // dropped so the delay does not grow.
      const int32_t dst_fps = static_cast<int32_t>(rsp.info);
      SDK_LOGI(kTag, "VideoEncoderStateRsp() dstFps %d", dst_fps);
      if (render && dst_fps >= 1) {
        SDK_LOGI(kTag, "VideoEncoderStateRsp() video_render_ SetFps");
        render->SetFrameRate(dst_fps);
      }
      if (auto encoder = Taken(video_encoder_plugin_)) {
        SDK_LOGI(kTag, "VideoEncoderStateRsp() video_encoder_ Flush");
        encoder->ClearQueue();
      }
      return false;
    }
    case avcore::kVideoEncoderQueueEmptyWarning: {
      const int32_t dst_fps = ConfigSnapshot().fps;
      SDK_LOGI(kTag, "VideoEncoderStateRsp() dstFps %d", dst_fps);
      if (render) {
        SDK_LOGI(kTag, "VideoEncoderStateRsp() video_render_ SetFps");
        render->SetFrameRate(dst_fps);
      }
      return false;
    }
    default: {
      const avcore::LivePusherConfig c = ConfigSnapshot();
      const bool hevc = c.encoderMode == 0 && c.encoderType == 1;
      SDK_LOGE(kTag, "Video  Encode Error with %s codec", hevc ? "H265" : "H264");
      const std::map<std::string, std::string> values = {
          {"errCode", std::to_string(rsp.code)}, {"encoderErrorRet", std::to_string(rsp.value)}};
      *code = avcore::kEventReportCode;
      data->value64 = 2;
      data->text1 = "videoEncoderError";
      data->text2 = avcore::EventReportJson(values);
      return true;
    }
  }
}

void NativeLivePusher::setQualityMode(int32_t mode) {
  Post("setQualityMode", [this, mode] { setQualityModeBody(mode); });
}

void NativeLivePusher::setQualityModeBody(int32_t mode) {
  int32_t fps = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_->qualityMode = mode;
    const auto entry = BitrateMonitor::GetQualityEntry(mode, config_->videoEncodingWidht,
                                                       config_->videoEncodingHeight);
    if (!entry) return;
    SDK_LOGI(kTag,
             "pusher.obj=%p set quality.mode=%d, max.bit=%d, min.bit=%d, init.bit=%d, "
             "fps=%d\xef\xbc\x8c pushing.flag=%d",
             static_cast<void*>(this), mode, entry->max_kbps, entry->min_kbps, entry->init_kbps,
             entry->fps, IsPushing() ? 1 : 0);
    config_->targetBitrate = entry->max_kbps;
    config_->initialBitrate = entry->init_kbps;
    config_->minBitrate = entry->min_kbps;
    config_->fps = entry->fps;
    fps_override_ = entry->fps;
    fps = entry->fps;
  }
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  if (IsPushing()) {
    SDK_LOGI(kTag, "native pusher=%p sync fps=%d to video capture ", static_cast<void*>(this), fps);
    if (video_render_plugin_) video_render_plugin_->SetFrameRate(fps);
  }
}

void NativeLivePusher::SetMonitorOverridesForTest(MonitorOverrides overrides) {
  avcore::SerialTaskQueue::InvokeAndWait(task_queue_, "MonitorOverrides", RTC_FROM_HERE,
                                         [this, &overrides] {
                                           monitor_overrides_ = std::move(overrides);
                                           return 0;
                                         });
}

void NativeLivePusher::SetLogDirPath(const std::string& path, int32_t size_kb) {
  {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    PendingNativeLogDir() = path;
  }
  Post("SetLogDirPath", [this, path, size_kb] {
    LogAdapter::LogAdapterImpl** slot = GetFileLogAdapterSlot();
    if (*slot != nullptr) {
      (*slot)->UnInit();
      delete *slot;
    }
    *slot = new LogAdapter::LogAdapterImpl(1, path, "live_pusher", MapFileLogLevel(log_level_),
                                           size_kb);
    (*slot)->Init();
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
