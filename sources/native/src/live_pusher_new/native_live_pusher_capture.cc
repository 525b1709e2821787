// The engine's camera, screen and custom capture, its render and its audio capture steps.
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
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "sources/native/src/live_pusher_new/push_url_check.h"

namespace engine {
namespace {

constexpr const char* kTag = "LivePush";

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

}  // namespace engine
