/*
 * Turns camera buffers and textures from the bridge into video frames and hands them to the linked
 * plugins, while engine calls move a single status value that decides whether a frame goes on.
 * Control methods read that status, work on a shared pointer to the bridge copied under its mutex,
 * and store the new status last. A frame enters at OnVideoData, which wraps it and calls
 * DataProcess on the same thread; there it gets a rising timestamp, is checked for size and
 * counted, and is then sent or dropped by status. CaptureInit must succeed first; CaptureDestory
 * leads back to the state before it.
 */
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "media_core/common/base/recycled_blocks.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace {

constexpr char kTag[] = "VideoCapture";

// Indexed by CaptureStatus, so the order must follow the enum: index 3 is STARTED. A new last
// status needs a name here and a new upper bound in CaptureStatusName.
const char* const kStatusNames[] = {"UNINIT",      "INITED",       "BEFORE_START",
                                    "STARTED",     "BEFORE_PAUSE", "PAUSED",
                                    "BEFORE_STOP", "STOPPED",      "BEFORE_DESTROY"};

}  // namespace

const char* CaptureStatusName(int32_t status) {
  if (status < 0 || status > kCaptureBeforeDestroy) return "UNKNOWN_STATUS";
  return kStatusNames[status];
}

CaptureVideoContext::~CaptureVideoContext() = default;

// context_ is created here and the pointer is const, so the methods use it without a null check.
// It is shared because the texture functions keep weak pointers to it.
CaptureVideoPlugin::CaptureVideoPlugin(MicroCoreHandler* handler, uint32_t id,
                                       std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, id, "VideoCapture", "vc", std::move(monitor), 1),
      context_(std::make_shared<CaptureVideoContext>()) {}

CaptureVideoPlugin::~CaptureVideoPlugin() {
  // A bridge that was never destroyed may outlive this plugin (the GL thread's functions hold
  // the context): its frames must stop reaching the plugin first.
  if (auto video = context_->video()) video->CloseDelivery();
  // Links go only after delivery has closed; the lock is the one LinksCopy takes.
  std::lock_guard<std::mutex> lock(links_mutex_);
  links_.reset();
}

void CaptureVideoPlugin::SendCameraOpenFailed() {
  if (handler == nullptr) return;
  handler->SendExternMsg(std::make_shared<ExEventMsg>(kCaptureCameraOpenFailed, 0, 0, 0, 0, 0, 0,
                                                      std::string(), std::string()));
}

int32_t CaptureVideoPlugin::CaptureInit(const CaptureConfig* config) {
  // A repeated init with a live bridge answers 0 and leaves that bridge and its configuration as
  // they are; the new config is not looked at, not even for null.
  if (context_->status_.load() != kCaptureUninit && context_->video()) {
    SDK_LOGW(kTag, "CaptureInit() return invalid state");
    return 0;
  }
  if (config == nullptr) {
    SDK_LOGW(kTag, "CaptureInit() return invalid param");
    return -2;
  }
  auto video = std::make_shared<CaptureVideo>(this, &CaptureVideoPlugin::OnVideoData);
  std::shared_ptr<CaptureVideo> replaced;
  {
    // The new bridge is published before Init runs. If Init fails it stays in the context with the
    // status still kCaptureUninit, which the check above lets through, so the next attempt lands
    // here again and takes it out. Only the pointers are swapped under the lock; Destroy runs
    // outside it.
    std::lock_guard<std::mutex> lock(context_->video_mutex_);
    replaced = std::move(context_->video_);
    context_->video_ = video;
  }
  if (replaced) replaced->Destroy();  // a bridge left from a failed initialisation
  // The bridge's own code goes to the log only. The caller and the event listener both get
  // kCaptureCameraOpenFailed.
  const int result = video->Init(config);
  if (result != 0) {
    SendCameraOpenFailed();
    SDK_LOGW(kTag, "video capture init error result=%d", result);
    return kCaptureCameraOpenFailed;
  }
  context_->status_.store(kCaptureInited);
  SDK_LOGI(kTag, "video capture init success");
  return 0;
}

int32_t CaptureVideoPlugin::CaptureStart(int32_t texture_id, int32_t view_id) {
  SDK_LOGI(kTag, "CaptureStart()");
  // Inited, paused and stopped all pass these checks, so a paused camera can also be started anew,
  // with another texture and view.
  const int32_t status = context_->status_.load();
  if (status == kCaptureUninit) {
    SDK_LOGW(kTag, "CaptureStart() return invalid state");
    return kCaptureInvalidState;
  }
  if (status == kCaptureStarted) {
    SDK_LOGW(kTag, "CaptureStart() already started");
    return 0;
  }
  if (auto video = context_->video()) {
    // The texture and the view are set before Start, because frames may arrive on the delivery
    // thread as soon as the camera runs. When Start fails the status stays as it was.
    video->set_texture_id(texture_id);
    context_->view_id_.store(view_id);
    if (video->Start() != 0) {
      SDK_LOGW(kTag, "CaptureStart() video capture start error");
      return kCaptureCameraOpenFailed;
    }
    SDK_LOGW(kTag, "CaptureStart() video capture start success");
  }
  // A window start of 0 means that no window is open: the next frame opens one with its own
  // timestamp. This also wipes what was counted while the status was not yet started.
  context_->fps_window_start_.store(0);
  context_->fps_window_count_.store(0);
  context_->fps_.store(0);
  // Frames that arrive between Start and this store are still dropped by DataProcess.
  context_->status_.store(kCaptureStarted);
  SDK_LOGW(kTag, "video capture start success");
  return 0;
}

int32_t CaptureVideoPlugin::CaptureStop() {
  SDK_LOGW(kTag, "CaptureStop()");
  const int32_t status = context_->status_.load();
  // Accepts 2 to 6, which among the statuses stored here means started (3) and paused (5). Inited
  // (1) and stopped (7) are refused, so a second stop answers kCaptureInvalidState, whereas a
  // second start or pause answers 0.
  if (status < kCaptureBeforeStart || status > kCaptureBeforeStop) {
    SDK_LOGW(kTag, "CaptureStop() return invalid state");
    return kCaptureInvalidState;
  }
  if (auto video = context_->video()) {
    SDK_LOGW(kTag, "CaptureStop() stop video capture");
    video->Stop();
    if (handler != nullptr) {
      handler->SendExternMsg(
          std::make_shared<EventNotifyReq>(kCaptureCloseCameraSuccess, 0, 0, 0, 0, 0, 0));
    }
  }
  // Without this reset, a restarted camera whose clock begins lower than its last frame would have
  // its timestamps replaced in DataProcess.
  context_->last_pts_.store(0);
  context_->fps_window_start_.store(0);
  context_->fps_window_count_.store(0);
  context_->fps_.store(0);
  context_->status_.store(kCaptureStopped);
  SDK_LOGW(kTag, "CaptureStop() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t CaptureVideoPlugin::CapturePause() {
  SDK_LOGW(kTag, "CapturePause()");
  const int32_t status = context_->status_.load();
  if (status == kCaptureStarted) {
    if (auto video = context_->video()) {
      SDK_LOGW(kTag, "CapturePause() pause video capture");
      video->Pause();
    }
    // Closing the window keeps the pause from being counted as time in it. fps_ keeps the last
    // measured rate, and last_pts_ is kept so that frames after a resume still follow those before
    // the pause.
    context_->fps_window_start_.store(0);
    context_->fps_window_count_.store(0);
    context_->status_.store(kCapturePaused);
    SDK_LOGW(kTag, "CapturePause() return VOREL_COMMON_RETURN_SUCCESS");
    return 0;
  }
  if (status == kCapturePaused) {
    SDK_LOGW(kTag, "CapturePause() already paused");
    return 0;
  }
  SDK_LOGW(kTag, "CapturePause() return invalid state");
  return kCaptureInvalidState;
}

int32_t CaptureVideoPlugin::CaptureResume() {
  SDK_LOGW(kTag, "CaptureResume()");
  const int32_t status = context_->status_.load();
  if (status == kCaptureUninit) {
    SDK_LOGW(kTag, "CaptureResume() return invalid state");
    return kCaptureInvalidState;
  }
  if (status == kCaptureStarted) {
    SDK_LOGW(kTag, "CaptureResume() already started");
    return 0;
  }
  auto video = context_->video();
  // A camera that was initialised but not yet started has nothing to resume, so it is started. The
  // view is not set here: view_id_ keeps its last value, which is -1 until a CaptureStart stores
  // one.
  if (status == kCaptureInited) {
    if (video) {
      SDK_LOGW(kTag, "CaptureResume() start video capture");
      if (video->Start() != 0) {
        SendCameraOpenFailed();
        return kCaptureCameraOpenFailed;
      }
    }
    context_->status_.store(kCaptureStarted);
    return 0;
  }
  // Paused and stopped both come here, so a stopped camera is resumed without passing through
  // Start.
  if (video) {
    SDK_LOGW(kTag, "CaptureResume() resume video capture");
    video->Resume();
  }
  context_->status_.store(kCaptureStarted);
  SDK_LOGW(kTag, "CaptureResume() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t CaptureVideoPlugin::CaptureDestory() {
  SDK_LOGW(kTag, "CaptureDestory()");
  if (context_->status_.load() == kCaptureUninit) {
    SDK_LOGW(kTag, "CaptureDestory() return invalid state");
    return kCaptureInvalidState;
  }
  std::shared_ptr<CaptureVideo> video;
  {
    // Taking the pointer out under the lock means that a texture function called from now on finds
    // no bridge and answers -1 or false, without waiting for Destroy. One already running holds
    // its own reference.
    std::lock_guard<std::mutex> lock(context_->video_mutex_);
    video = std::move(context_->video_);
  }
  if (video) {
    SDK_LOGW(kTag, "CaptureDestory() destory video capture");
    video->Destroy();
    video.reset();
  }
  context_->status_.store(kCaptureUninit);
  SDK_LOGW(kTag, "CaptureDestory() return VOREL_COMMON_RETURN_SUCCESS");
  return 0;
}

int32_t CaptureVideoPlugin::SetCameraParam(const CaptureCameraParam* param) {
  if (context_->status_.load() == kCaptureUninit) return kCaptureInvalidState;
  auto video = context_->video();
  // No bridge or a null param counts as nothing to do and answers 0, as does an unknown op below.
  if (!video || param == nullptr) return 0;
  switch (param->op) {
    case 0:
      video->SwitchCamera();
      break;
    case 1:
      video->SetAutoFocus(param->flag);
      break;
    case 2:
      video->SetFocusOnPoint(param->flag, param->value, param->y);
      break;
    case 3:
      // The cast cuts towards zero: a zoom of 2.9 becomes 2. Exposure below is cut the same way,
      // so -1.5 becomes -1.
      video->SetZoom(static_cast<int>(param->value));
      break;
    case 4:
      video->SetTorch(param->flag);
      break;
    case 5:
      video->SetExposure(static_cast<int>(param->value));
      break;
    case 9:
      video->SetOrientation(param->orientation);
      break;
    default:
      break;
  }
  return 0;
}

namespace {
// Reads one bridge property while a local reference keeps the bridge alive. Without a camera the
// answer is kCaptureNoCameraValue; a value from the bridge, even a negative one, is only converted
// to float.
template <typename F>
float FloatProperty(CaptureVideoContext* context, F&& read) {
  if (context->status_.load() == kCaptureUninit) return kCaptureNoCameraValue;
  auto video = context->video();
  if (!video) return kCaptureNoCameraValue;
  return static_cast<float>(read(*video));
}
// Without a camera the answer is 0, so callers cannot tell "not supported" from "no camera".
template <typename F>
int32_t IntProperty(CaptureVideoContext* context, F&& read) {
  if (context->status_.load() == kCaptureUninit) return 0;
  auto video = context->video();
  return video ? read(*video) : 0;
}
}  // namespace

float CaptureVideoPlugin::GetMaxZoom() {
  return FloatProperty(context_.get(), [](CaptureVideo& v) { return v.GetMaxZoom(); });
}
float CaptureVideoPlugin::GetCurrentZoom() {
  return FloatProperty(context_.get(), [](CaptureVideo& v) { return v.GetCurrentZoom(); });
}
float CaptureVideoPlugin::GetCurrentExposure() {
  return FloatProperty(context_.get(), [](CaptureVideo& v) { return v.GetCurrentExposure(); });
}
float CaptureVideoPlugin::GetMinExposure() {
  return FloatProperty(context_.get(), [](CaptureVideo& v) { return v.GetMinExposure(); });
}
float CaptureVideoPlugin::GetMaxExposure() {
  return FloatProperty(context_.get(), [](CaptureVideo& v) { return v.GetMaxExposure(); });
}
int32_t CaptureVideoPlugin::GetCameraSupportAutoFocus() {
  return IntProperty(context_.get(), [](CaptureVideo& v) { return v.GetCameraSupportAutoFocus(); });
}
int32_t CaptureVideoPlugin::GetCameraSupportFlash() {
  return IntProperty(context_.get(), [](CaptureVideo& v) { return v.GetCameraSupportFlash(); });
}
int32_t CaptureVideoPlugin::IsCapturing() {
  return IntProperty(context_.get(), [](CaptureVideo& v) { return v.IsCapturing(); });
}

bool CaptureVideoPlugin::IsPaused() const { return context_->status_.load() == kCapturePaused; }
int32_t CaptureVideoPlugin::GetCaptureFps() const { return context_->fps_.load(); }
// Timestamps are kept in microseconds and cut to whole milliseconds: 3066646 gives 3066.
int64_t CaptureVideoPlugin::GetLastFramePtsMs() const { return context_->last_pts_.load() / 1000; }

void CaptureVideoPlugin::SetFrameRate(int32_t fps) {
  const int32_t status = context_->status_.load();
  const bool has_bridge = static_cast<bool>(context_->video());
  if (status != kCaptureUninit && has_bridge) {
    // Whole milliseconds: 30 fps gives 33 and 60 gives 16. 0 fps skips the division and stores 0,
    // and rates above 1000 come out as 0 too. A refused call leaves the previous interval in
    // place.
    const int32_t interval = fps != 0 ? 1000 / fps : 0;
    context_->frame_interval_ms_.store(interval);
    SDK_LOGI(kTag, "set frame rate fps=%d, frame_interval=%d", fps, interval);
  } else {
    SDK_LOGI(kTag,
             "set frame rate failure, invalid status or plugin, ex.fps=%d, status=%d, plugin=%d!",
             fps, status, has_bridge ? 1 : 0);
  }
}

std::function<int()> CaptureVideoPlugin::GetUpdateTexImage() {
  if (context_->status_.load() == kCaptureUninit) return {};
  // The function may outlive the plugin, so it captures a weak pointer to the context and not the
  // plugin itself. The bridge is looked up again at each call, so the same function also serves a
  // bridge made by a later CaptureInit.
  std::weak_ptr<CaptureVideoContext> weak = context_;
  return [weak]() -> int {
    auto context = weak.lock();
    auto video = context ? context->video() : nullptr;
    if (!video) return -1;
    video->UpdateTexImage();
    return 0;
  };
}

TextureMatrixReader CaptureVideoPlugin::GetTransformMatrix() {
  if (context_->status_.load() == kCaptureUninit || !context_->video()) return {};
  std::weak_ptr<CaptureVideoContext> weak = context_;
  return [weak](float(&matrix)[16]) {
    auto context = weak.lock();
    auto video = context ? context->video() : nullptr;
    // With the plugin or the bridge gone the answer is false and the matrix is left untouched.
    return video ? video->GetTransformMatrix(matrix) : false;
  };
}

void CaptureVideoPlugin::OnVideoData(std::shared_ptr<uint8_t> data, int size, void* owner,
                                     int64_t pts, CaptureConfig* config) {
  auto* plugin = static_cast<CaptureVideoPlugin*>(owner);
  // Missing bytes are not refused here: texture frames need none, and DataProcess checks the
  // others. On this early return the buffer is released with `data`.
  if (plugin == nullptr || config == nullptr) {
    SDK_LOGE(kTag, "OnVideoData report exception video data .");
    return;
  }
  // Made at the frame rate: from recycled blocks, as the frames below.
  auto item = std::allocate_shared<CaptureVideoPluginData>(
      avbase::RecyclingAllocator<CaptureVideoPluginData>());
  // The plain pointer must be read before the move on the next line empties `data`.
  item->data_ = data.get();
  item->buffer_ = std::move(data);
  item->size_ = size;
  item->pts_ = pts;
  // Only the pointer is stored. That works because DataProcess finishes before this method
  // returns; an item queued for later would need its own copy of the config.
  item->config_ = config;
  // DataProcess is called directly, so the post is recorded by hand to pair with the consume its
  // guard reports. Without it the monitor's backlog would be wrong.
  plugin->task_queue->monitor()->OnPosted(kMonitorClassVideo);
  plugin->DataProcess(item, nullptr);
}

int32_t CaptureVideoPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                        std::shared_ptr<PluginLinkInfo>) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataRawVideo));
  // The cast gives null for null data as well as for an item of another kind.
  auto item = std::dynamic_pointer_cast<CaptureVideoPluginData>(data);
  if (!item) return kMcNullArgument;
  // The bytes are ours from here: they go to the frame, or back when it is not made.
  std::shared_ptr<uint8_t> bytes = std::move(item->buffer_);
  // data_ only aliased the buffer, so it is cleared along with the owner.
  item->data_ = nullptr;
  const CaptureConfig* config = item->config_;
  if (config == nullptr) {
    SDK_LOGW(kTag, "capture video data process failure, empty config obj !");
    return kMcNullArgument;
  }
  // A camera that stamps 0 or a time before its previous frame would send the encoder and the
  // stream backwards: such a frame takes its arrival time (the camera's wall clock), at least a
  // millisecond (the stream's unit) after the previous frame.
  const int64_t last_pts = context_->last_pts_.load();
  if (item->pts_ <= 0 || item->pts_ <= last_pts) {
    const int64_t now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    SDK_LOGW(kTag, "capture video frame pts %lld not after %lld, re-stamped",
             static_cast<long long>(item->pts_), static_cast<long long>(last_pts));
    // With a previous frame at 5000000 and a clock at 4000000 the result is 5001000. Once a
    // wall-clock stamp is in last_pts_, later camera stamps from a lower-based clock are replaced
    // too, until CaptureStop sets it to 0.
    item->pts_ = std::max(now_us, last_pts + 1000);
  }
  const int32_t format = config->format;
  const int32_t stride = config->stride;
  // One entry per plane; those a format does not set stay 0. A stride of 1280 gives 1280, 640, 640
  // for I420 and 1280 three times for I444. The texture branch below passes no strides.
  int strides[4] = {0, 0, 0, 0};
  switch (format) {
    case 3:
      strides[0] = stride / 4;
      break;
    case NV21:
    case NV12:
      strides[0] = stride;
      strides[1] = stride / 2;
      break;
    // Planar camera buffers get their natural strides, so that they can be drawn.
    case I420:
      strides[0] = stride;
      strides[1] = strides[2] = stride / 2;
      break;
    case I444:
      strides[0] = strides[1] = strides[2] = stride;
      break;
    default:
      break;
  }
  std::shared_ptr<qel::VideoFrame> frame;
  if (format == TEXTURE_2D || format == TEXTURE_OES) {
    frame = std::allocate_shared<qel::VideoFrame>(avbase::RecyclingAllocator<qel::VideoFrame>(),
                                                  config->texture_id, config->width, config->height,
                                                  static_cast<ImageFormat>(format), item->pts_);
  } else {
    const int64_t needed = qel::MinimumFrameBytes(format, config->width, config->height, stride);
    // A refused frame returns before the counting below, so it changes neither the rate nor
    // last_pts_, and its bytes are released on return.
    if (needed > 0 && (!bytes || item->size_ < needed)) {
      SDK_LOGW(kTag, "capture video data refused, size=%d, need=%lld, format=%d, %dx%d",
               item->size_, static_cast<long long>(needed), format, config->width, config->height);
      return kCaptureFrameDropped;
    }
    frame = std::allocate_shared<qel::VideoFrame>(
        avbase::RecyclingAllocator<qel::VideoFrame>(), std::move(bytes), item->size_, config->width,
        config->height, strides, static_cast<ImageFormat>(format), item->pts_, config->orientation);
  }
  frame->capture_time_ms_ = GetTimestampMs();
  frame->source_plugin_id_ = static_cast<int32_t>(id);

  const int64_t pts = item->pts_;
  // The count is raised first, so it includes the current frame. The frame that closes a window
  // also marks the start of the next, but is not counted in it.
  const int64_t count = context_->fps_window_count_.fetch_add(1) + 1;
  const int64_t start = context_->fps_window_start_.load();
  if (start == 0) {
    context_->fps_window_start_.store(pts);
  } else if (pts - start > 999999) {
    // At 33333 us per frame a window closes after 31 intervals, 1033323 us: 31 * 1000000 / 1033323
    // gives 30.
    context_->fps_.store(static_cast<int32_t>(static_cast<uint64_t>(count) * 1000000u /
                                              static_cast<uint64_t>(pts - start)));
    context_->fps_window_start_.store(pts);
    context_->fps_window_count_.store(0);
  }
  // Stored before the status check, so dropped frames also move the time that later frames must
  // exceed.
  context_->last_pts_.store(pts);

  const int32_t status = context_->status_.load();
  if (status != kCaptureStarted) {
    SDK_LOGD(kTag, "video data process, drop frame=%p, sec.no=%d, status=%s !",
             static_cast<void*>(frame.get()), static_cast<int>(context_->fps_window_count_.load()),
             CaptureStatusName(status));
    return 0;
  }
  // CaptureStart stores the view before the status, so a frame that sees its kCaptureStarted also
  // sees its view.
  frame->view_id_ = context_->view_id_.load();
  SDK_LOGD(kTag, "video data process frame=%p w=%d, h=%d, fps=%d, pts=%lld, sec.no=%d !",
           static_cast<void*>(frame.get()), frame->width_, frame->height_, context_->fps_.load(),
           static_cast<long long>(pts), static_cast<int>(context_->fps_window_count_.load()));
  // The list is null until a first link is made. Holding it keeps its links alive through the
  // loop, so a link removed meanwhile is gone from the next frame on. One frame object is handed
  // to all links.
  if (const auto links = LinksCopy()) {
    for (const auto& link : *links) link->SendData(frame);
  }
  guard.SetState(kConsumeStateConsumed);
  return 0;
}

std::shared_ptr<const CaptureVideoPlugin::LinkList> CaptureVideoPlugin::LinksCopy() const {
  std::lock_guard<std::mutex> lock(links_mutex_);
  return links_;
}

int32_t CaptureVideoPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) { return 0; }

int32_t CaptureVideoPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  if (!link) return 0;
  std::lock_guard<std::mutex> lock(links_mutex_);
  // A new list replaces the old one because DataProcess may be walking the old one without the
  // lock; a push_back in place could invalidate its iterators. A link added twice is kept twice.
  auto links = links_ ? std::make_shared<LinkList>(*links_) : std::make_shared<LinkList>();
  links->push_back(std::move(link));
  links_ = std::move(links);
  return 0;
}

int32_t CaptureVideoPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  // An unlinked destination stops receiving frames at once.
  std::shared_ptr<const LinkList> old;  // released after the lock
  // Locals are destroyed in reverse order, so `old`, declared first, lets go of the old list after
  // the mutex is free. Link destructors that run then do not run under links_mutex_.
  std::lock_guard<std::mutex> lock(links_mutex_);
  if (!links_) return 0;
  auto links = std::make_shared<LinkList>(*links_);
  for (auto it = links->begin(); it != links->end(); ++it) {
    if (*it == link) {
      // Only the first match goes, and the loop must end here since erase invalidates the
      // iterator. An unknown link leaves an equal list and still answers 0.
      links->erase(it);
      break;
    }
  }
  old = std::exchange(links_, std::move(links));
  return 0;
}

int32_t CaptureVideoPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t CaptureVideoPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
