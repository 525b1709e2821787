#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"

#include <cstdlib>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace {
constexpr char kTag[] = "ScreenCapture";
}  // namespace

ScreenCapturePlugin::ScreenCapturePlugin(MicroCoreHandler* handler, uint32_t id,
                                         std::shared_ptr<TaskQueueMonitor> monitor,
                                         const mrtc::Clock* clock)
    : PluginInterface(handler, id, "ScreenCapturePlugin", "sc", std::move(monitor), 1),
      clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()) {
  SDK_LOGD(kTag, "ScreenCapturePlugin()");
}

ScreenCapturePlugin::~ScreenCapturePlugin() {
  SDK_LOGD(kTag, "~ScreenCapturePlugin()");
  {
    std::lock_guard<std::mutex> lock(screen_mutex_);
    screen_.reset();
  }
  std::lock_guard<std::mutex> lock(link_mutex_);
  link_.reset();
  capture_link_.reset();
}

std::shared_ptr<CaptureScreen> ScreenCapturePlugin::bridge() {
  std::lock_guard<std::mutex> lock(screen_mutex_);
  return screen_;
}

void ScreenCapturePlugin::SendEvent(int64_t code) {
  if (handler != nullptr) handler->SendExternMsg(std::make_shared<CaptureEventNotifyReq>(code));
}

int32_t ScreenCapturePlugin::InitCap(const CaptureConfig* config) {
  if (config == nullptr) return -2;
  const CaptureConfig copy = *config;
  return SerialTaskQueue::InvokeAndWait(task_queue, "InitCap", RTC_FROM_HERE,
                                        [this, copy] { return CaptureInit(copy); });
}

int32_t ScreenCapturePlugin::Start(int32_t texture_id, int32_t view_id) {
  return SerialTaskQueue::InvokeAndWait(
      task_queue, "Start", RTC_FROM_HERE,
      [this, texture_id, view_id] { return CaptureStart(texture_id, view_id); });
}

int32_t ScreenCapturePlugin::Stop() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Stop", RTC_FROM_HERE,
                                        [this] { return CaptureStop(); });
}

int32_t ScreenCapturePlugin::UnInitCap() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "UnInitCap", RTC_FROM_HERE,
                                        [this] { return CaptureDestory(); });
}

void ScreenCapturePlugin::SetFrameRate(int32_t fps) {
  const int32_t interval = fps != 0 ? 1000 / fps : 0;
  frame_interval_ms_.store(interval);
  interval_credit_ms_.store(interval);
  SDK_LOGD(kTag, "CaptureResume() SetFrameRate fps[%d] targetFrameInterval[%d]", fps, interval);
}

int32_t ScreenCapturePlugin::CaptureInit(const CaptureConfig& config) {
  SDK_LOGD(kTag, "CaptureInit()");
  if (status_.load() != kCaptureUninit && bridge()) {
    SDK_LOGE(kTag, "CaptureInit() return invalid state");
    return 0;
  }
  width_ = config.width;
  height_ = config.height;
  SDK_LOGD(kTag, "CaptureInit() create video capture");
  auto screen = std::make_shared<CaptureScreen>(this, &ScreenCapturePlugin::OnVideoData);
  std::shared_ptr<CaptureScreen> replaced;
  {
    std::lock_guard<std::mutex> lock(screen_mutex_);
    replaced = std::move(screen_);
    screen_ = screen;
  }
  if (replaced) replaced->Destroy();
  SDK_LOGD(kTag, "CaptureInit() init video capture");
  if (screen->Init(&config) != 0) {
    SDK_LOGE(kTag, "CaptureInit() init video capture error");
    SendEvent(kCaptureScreenStartFailed);
    return kCaptureScreenStartFailed;
  }
  status_.store(kCaptureInited);
  SDK_LOGD(kTag, "CaptureInit() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t ScreenCapturePlugin::CaptureStart(int32_t texture_id, int32_t view_id) {
  SDK_LOGD(kTag, "CaptureStart()");
  const int32_t status = status_.load();
  if (status == kCaptureUninit) {
    SDK_LOGE(kTag, "CaptureStart() return invalid state");
    return kCaptureInvalidState;
  }
  if (status == kCaptureStarted) {
    SDK_LOGD(kTag, "CaptureStart() already started");
    return 0;
  }
  if (auto screen = bridge()) {
    screen->set_texture_id(texture_id);
    texture_id_.store(texture_id);
    view_id_.store(view_id);
    if (screen->Start() != 0) {
      SDK_LOGE(kTag, "CaptureStart() video capture start error");
      SendEvent(kCaptureScreenStartFailed);
      return kCaptureScreenStartFailed;
    }
    SDK_LOGD(kTag, "CaptureStart() video capture start success");
    SendEvent(kCaptureScreenStarted);
  }
  fps_.store(0);
  fps_window_start_.store(0);
  fps_window_count_.store(0);
  if (!pump_registered_) {
    std::weak_ptr<PluginInterface> weak = shared_from_this();
    task_queue->RegisterLooper(kPumpPeriodMs, [weak] {
      if (auto self = weak.lock()) static_cast<ScreenCapturePlugin*>(self.get())->PumpTick();
    });
    pump_registered_ = true;
  }
  status_.store(kCaptureStarted);
  SDK_LOGD(kTag, "CaptureStart() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t ScreenCapturePlugin::CaptureStop() {
  SDK_LOGD(kTag, "CaptureStop()");
  const int32_t status = status_.load();
  if (status < kCaptureBeforeStart || status > kCaptureBeforeStop) {
    SDK_LOGD(kTag, "CaptureStop() return invalid state");
    return kCaptureInvalidState;
  }
  if (auto screen = bridge()) {
    SDK_LOGD(kTag, "CaptureStop() stop video capture");
    screen->Stop();
    SendEvent(kCaptureScreenStopped);
  }
  last_pts_.store(0);
  fps_window_start_.store(0);
  fps_window_count_.store(0);
  fps_.store(0);
  if (pump_registered_) {
    task_queue->UnRegisterLooper(kPumpPeriodMs);
    pump_registered_ = false;
  }
  status_.store(kCaptureStopped);
  SDK_LOGD(kTag, "CaptureStop() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t ScreenCapturePlugin::CaptureDestory() {
  SDK_LOGD(kTag, "CaptureDestory()");
  if (status_.load() == kCaptureUninit) {
    SDK_LOGE(kTag, "CaptureDestory() return invalid state");
    return kCaptureInvalidState;
  }
  // Uninitialising while started would leave the pump sending frames of a texture whose
  // producer is gone.
  if (pump_registered_) {
    task_queue->UnRegisterLooper(kPumpPeriodMs);
    pump_registered_ = false;
  }
  std::shared_ptr<CaptureScreen> screen;
  {
    std::lock_guard<std::mutex> lock(screen_mutex_);
    screen = std::move(screen_);
  }
  if (screen) {
    SDK_LOGD(kTag, "CaptureDestory() destory video capture");
    screen->Destroy();
  }
  status_.store(kCaptureUninit);
  SDK_LOGD(kTag, "CaptureDestory() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

std::function<int()> ScreenCapturePlugin::GetUpdateTexImage() {
  if (status_.load() == kCaptureUninit) return {};
  std::weak_ptr<PluginInterface> weak = shared_from_this();
  return [weak]() -> int {
    auto self = weak.lock();
    auto screen = self ? static_cast<ScreenCapturePlugin*>(self.get())->bridge() : nullptr;
    if (!screen) return -1;
    screen->UpdateTexImage();
    return 0;
  };
}

TextureMatrixReader ScreenCapturePlugin::GetTransformMatrix() {
  if (status_.load() == kCaptureUninit || !bridge()) return {};
  std::weak_ptr<PluginInterface> weak = shared_from_this();
  return [weak](float(&matrix)[16]) {
    auto self = weak.lock();
    auto screen = self ? static_cast<ScreenCapturePlugin*>(self.get())->bridge() : nullptr;
    return screen ? screen->GetTransformMatrix(matrix) : false;
  };
}

void ScreenCapturePlugin::CountFrame(int64_t time_us) {
  const int64_t count = fps_window_count_.fetch_add(1) + 1;
  const int64_t start = fps_window_start_.load();
  if (start == 0) {
    fps_window_start_.store(time_us);
  } else if (time_us - start > 999999) {
    const int32_t fps = static_cast<int32_t>(static_cast<uint64_t>(count) * 1000000u /
                                             static_cast<uint64_t>(time_us - start));
    fps_.store(fps);
    SDK_LOGD(kTag, "Capture video fps %d", fps);
    fps_window_start_.store(time_us);
    fps_window_count_.store(0);
  }
  last_pts_.store(time_us);
}

void ScreenCapturePlugin::PumpTick() {
  const int64_t now_us = clock_->WallTimeInMicroseconds();
  const int64_t now_ms = now_us / 1000;
  if (now_ms - last_tick_ms_ < tick_interval_ms_) return;
  last_tick_ms_ = now_ms;
  const int32_t interval = frame_interval_ms_.load();
  const int64_t last_frame = last_frame_us_.load();
  if (interval > 0 && last_frame > 0 && now_us > last_frame) {
    const int64_t elapsed = (now_us - last_frame) / 1000;
    const int32_t credit = interval_credit_ms_.load();
    if (elapsed <= credit) return;
    const int64_t next = credit - elapsed + interval;
    interval_credit_ms_.store(next < 0 ? interval : static_cast<int32_t>(next));
  }
  last_frame_us_.store(now_us);
  CountFrame(now_us);
  auto frame = std::make_shared<qel::VideoFrame>(texture_id_.load(), width_, height_, TEXTURE_OES,
                                                 now_ms * 1000);
  frame->view_id_ = view_id_.load();
  frame->source_plugin_id_ = static_cast<int32_t>(id);
  std::shared_ptr<PluginLinkInfo> link;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link = link_;
  }
  if (link) link->SendData(frame);
}

void ScreenCapturePlugin::OnVideoData(std::shared_ptr<uint8_t> data, int size, void* owner,
                                      int64_t pts, CaptureConfig* config) {
  SDK_LOGD(kTag, "OnVideoData() data 0x%x, size %d pts %lld",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(data.get())), size,
           static_cast<long long>(pts));
  auto* plugin = static_cast<ScreenCapturePlugin*>(owner);
  if (plugin == nullptr) return;
  plugin->task_queue->monitor()->OnPosted(kMonitorClassVideo);
  plugin->SendVideoData(std::move(data), size, pts, config);
}

void ScreenCapturePlugin::SendVideoData(std::shared_ptr<uint8_t> bytes, int size, int64_t pts,
                                        const CaptureConfig* config) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataRawVideo));
  if (config == nullptr) {
    SDK_LOGE(kTag, "SendVideoData() invalid case");
    return;
  }
  const int32_t format = config->format;
  if (format != TEXTURE_OES && status_.load() != kCaptureStarted) return;
  const int32_t stride = config->stride;
  int strides[4] = {0, 0, 0, 0};
  if (format == 3) {
    strides[0] = stride / 4;
  } else if (format == NV21 || format == NV12) {
    strides[0] = stride;
    strides[1] = stride / 2;
  }
  std::shared_ptr<qel::VideoFrame> frame;
  if (format == TEXTURE_2D || format == TEXTURE_OES) {
    frame = std::make_shared<qel::VideoFrame>(config->texture_id, config->width, config->height,
                                              static_cast<ImageFormat>(format), pts);
  } else {
    const int64_t needed = qel::MinimumFrameBytes(format, config->width, config->height, stride);
    if (needed > 0 && (!bytes || size < needed)) {
      SDK_LOGE(kTag, "SendVideoData() refused, size %d, need %lld", size,
               static_cast<long long>(needed));
      return;
    }
    frame = std::make_shared<qel::VideoFrame>(std::move(bytes), size, config->width, config->height,
                                              strides, static_cast<ImageFormat>(format), pts,
                                              config->orientation);
  }
  SDK_LOGD(kTag, "SendVideoData() videoframe size %d, width %d, height %d pts %lld", frame->size_,
           frame->width_, frame->height_, static_cast<long long>(pts));
  last_frame_us_.store(pts);
  CountFrame(pts);
  frame->view_id_ = view_id_.load();
  frame->source_plugin_id_ = static_cast<int32_t>(id);
  if (link_changed_.load()) {
    std::lock_guard<std::mutex> lock(link_mutex_);
    capture_link_ = link_;
    link_changed_.store(false);
  }
  if (capture_link_) capture_link_->SendData(frame);
  guard.SetState(kConsumeStateConsumed);
}

int32_t ScreenCapturePlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) {
  SDK_LOGD(kTag, "plugin a msg process");
  return 0;
}

int32_t ScreenCapturePlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGD(kTag, "plugin a link process");
  if (link) {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link_ = std::move(link);
    link_changed_.store(true);
  }
  return 0;
}

int32_t ScreenCapturePlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGD(kTag, "plugin a unlink process");
  if (link) {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link_.reset();
    link_changed_.store(true);
  }
  return 0;
}

int32_t ScreenCapturePlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t ScreenCapturePlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
