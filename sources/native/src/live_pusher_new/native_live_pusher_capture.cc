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

// Log tag passed to the SDK_LOG calls in this file, so the capture, render and audio steps can be
// filtered together.
constexpr const char* kTag = "LivePush";

// Hands the render's snapshots (RGBA, rows packed) to the engine's registered function.
class RenderSnapshotReceiver : public avcore::ISnapshotCallback {
 public:
  // Shares ownership of the registered callback, so the callback object lives as long as the
  // render keeps this receiver. It may be null, which OnSnapshot checks.
  explicit RenderSnapshotReceiver(std::shared_ptr<SnapshotCallback> callback)
      : callback_(std::move(callback)) {}
  // The frame belongs to this call and is destroyed once it returns, after the application
  // function has run synchronously on the calling thread. A null frame or a missing callback drops
  // the snapshot silently.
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

// Both the camera and the screen capture are set up from this one mapping. The values come from a
// snapshot, so a setting changed afterwards does not alter a capture configuration that has
// already been built.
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

// Looks up without inserting, so a missing id stays missing. For example, when no texture was
// created for the camera, startVideoCapture passes 0, which is never the name of a real GL
// texture.
int32_t TableValue(const std::map<int32_t, int32_t>& table, int32_t key) {
  auto it = table.find(key);
  return it == table.end() ? 0 : it->second;
}

}  // namespace

// The copied reference keeps the plugin object alive for the caller even if the engine queue
// empties the slot straight afterwards. The engine-queue steps below read the slots directly
// instead.
std::shared_ptr<avcore::CaptureVideoPlugin> NativeLivePusher::Camera() const {
  std::lock_guard<std::mutex> lock(slots_.mutex);
  return slots_.video_capture;
}

// Comes before InitVideoRender, which passes the render the two function tables as they stand at
// that moment; an entry added later is not part of what it passed. Both tables are filled even
// when CaptureInit fails, and its code is still returned.
int32_t NativeLivePusher::InitVideoCapture() {
  SDK_LOGI(kTag, "InitVideoCapture()");
  // An audio-only push previews and pushes without any capture.
  if (!slots_.video_capture || ConfigSnapshot().audioOnly) return 0;
  const CaptureConfig config = CaptureConfigOf(ConfigSnapshot());
  const int32_t result = slots_.video_capture->CaptureInit(&config);
  // As for the screen: the render latches the camera's texture image and takes its transform
  // through these, on its own thread, for texture frames from the camera.
  if (auto latch = slots_.video_capture->GetUpdateTexImage()) {
    // Assignment replaces the function of an earlier initialisation, so a new setup does not keep
    // using an old one.
    sources_.update_tex_image[kVideoCapture] = latch;
  }
  if (auto matrix = slots_.video_capture->GetTransformMatrix()) {
    sources_.transform_matrix[kVideoCapture] = matrix;
  }
  SDK_LOGD(kTag, "InitVideoCapture() return result = 0x%x", result);
  return result;
}

// Undoes the setup from the outside in: queued data tasks first, then the camera's view in the
// render, then the capture itself. That way no waiting frame is left for a view that is already
// gone.
int32_t NativeLivePusher::UnInitVideoCapture() {
  SDK_LOGI(kTag, "UnInitVideoCapture()");
  if (!slots_.video_capture || ConfigSnapshot().audioOnly) return 0;
  DropDataTasks(kVideoCapture);
  auto view = sources_.view_ids.find(kVideoCapture);
  // The entry is erased even when there is no render to destroy the view in. InitVideoRender
  // records views with emplace, which does not overwrite, so a leftover entry would keep the old
  // id and the next capture start would use it.
  if (view != sources_.view_ids.end()) {
    if (slots_.video_render) {
      avcore::RenderOverlays(slots_.video_render.get()).DestroyRenderMixFlowView(view->second);
    }
    sources_.view_ids.erase(view);
  }
  const int32_t result = slots_.video_capture->CaptureDestory();
  SDK_LOGD(kTag, "UnInitVideoCapture() return result = 0x%x", result);
  return result;
}

// Must follow InitVideoRender, which fills the texture and view tables read here. Without those
// entries the capture would be started with 0 for both.
int32_t NativeLivePusher::startVideoCapture() {
  SDK_LOGD(kTag, "startVideoCapture()");
  if (!slots_.video_capture || ConfigSnapshot().audioOnly) return 0;
  SDK_LOGD(kTag, "startVideoCapture() send CaptureStartReq -> [capture service]");
  const int32_t result =
      slots_.video_capture->CaptureStart(TableValue(sources_.texture_ids, kVideoCapture),
                                         TableValue(sources_.view_ids, kVideoCapture));
  SDK_LOGD(kTag, "startVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::stopVideoCapture() {
  SDK_LOGD(kTag, "stopVideoCapture()");
  if (!slots_.video_capture || ConfigSnapshot().audioOnly) return 0;
  const int32_t result = slots_.video_capture->CaptureStop();
  SDK_LOGD(kTag, "stopVideoCapture() return result = 0x%x", result);
  return result;
}

// One snapshot serves both checks, so the two answers belong to the same moment. In a screen push
// this step does nothing and still answers 0, so the caller sees no error.
int32_t NativeLivePusher::pauseVideoCapture() {
  SDK_LOGD(kTag, "pauseVideoCapture()");
  const avcore::LivePusherConfig config = ConfigSnapshot();
  if (!slots_.video_capture || config.IsScreenPush() || config.audioOnly) return 0;
  SDK_LOGD(kTag, "pauseVideoCapture() send CapturePauseReq -> [capture service]");
  const int32_t result = slots_.video_capture->CapturePause();
  SDK_LOGD(kTag, "pauseVideoCapture() return result = 0x%x", result);
  return result;
}

// Mirrors pauseVideoCapture with the same conditions, so a capture that the pause skipped is
// skipped here too.
int32_t NativeLivePusher::resumeVideoCapture() {
  SDK_LOGD(kTag, "resumeVideoCapture()");
  const avcore::LivePusherConfig config = ConfigSnapshot();
  if (!slots_.video_capture || config.IsScreenPush() || config.audioOnly) return 0;
  SDK_LOGD(kTag, "resumeVideoCapture() send CaptureResumeReq -> [capture service]");
  const int32_t result = slots_.video_capture->CaptureResume();
  SDK_LOGD(kTag, "resumeVideoCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::InitScreenCapture() {
  SDK_LOGI(kTag, "InitScreenCapture()");
  if (!slots_.screen_capture || ConfigSnapshot().audioOnly) return 0;
  // The configuration lives on this stack frame and is passed by address, so it is valid only for
  // the duration of the InitCap call.
  const CaptureConfig config = CaptureConfigOf(ConfigSnapshot());
  const int32_t result = slots_.screen_capture->InitCap(&config);
  // The render latches and transforms the screen's texture through these, whatever InitCap
  // answered.
  sources_.update_tex_image.emplace(kScreenCapture, slots_.screen_capture->GetUpdateTexImage());
  sources_.transform_matrix.emplace(kScreenCapture, slots_.screen_capture->GetTransformMatrix());
  SDK_LOGD(kTag, "InitScreenCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::UnInitScreenCapture() {
  SDK_LOGI(kTag, "UnInitScreenCapture()");
  if (!slots_.screen_capture || ConfigSnapshot().audioOnly) return 0;
  // Tasks still queued on the plugin are cleared before its teardown, so none of them is left
  // waiting for a capture that has been uninitialised.
  DropDataTasks(kScreenCapture);
  const int32_t result = slots_.screen_capture->UnInitCap();
  SDK_LOGD(kTag, "UnInitScreenCapture() return result = 0x%x", result);
  return result;
}

// Like the camera start, this needs the texture and view that InitVideoRender recorded, here under
// the screen's own id.
int32_t NativeLivePusher::StartScreenCapture() {
  SDK_LOGD(kTag, "StartScreenCapture()");
  if (!slots_.screen_capture || ConfigSnapshot().audioOnly) return 0;
  const int32_t result =
      slots_.screen_capture->Start(TableValue(sources_.texture_ids, kScreenCapture),
                                   TableValue(sources_.view_ids, kScreenCapture));
  SDK_LOGD(kTag, "StartScreenCapture() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::StopScreenCapture() {
  SDK_LOGD(kTag, "StopScreenCapture()");
  if (!slots_.screen_capture || ConfigSnapshot().audioOnly) return 0;
  const int32_t result = slots_.screen_capture->Stop();
  SDK_LOGD(kTag, "StopScreenCapture() return result = 0x%x", result);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Render

void NativeLivePusher::ReleaseWindow(void* view) {
  // Null is normal here: the first window adopted has no predecessor to release.
  if (view != nullptr) ANativeWindow_release(static_cast<ANativeWindow*>(view));
}

// Takes over the caller's reference and gives back exactly one. With window A held, adopting B
// releases A and keeps B; adopting A again releases one of its two references, leaving one;
// adopting null releases A and leaves no window.
void NativeLivePusher::AdoptPreviewWindow(void* view) {
  void* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(preview_.mutex);
    // The same window again: the engine holds it already, the new reference is not needed.
    old = view == preview_.view ? view : preview_.view;
    preview_.view = view;
  }
  // Released after the lock is dropped, since giving up the last reference can run the window's
  // own teardown and no engine lock should be held while calling out.
  ReleaseWindow(old);
}

// The reference is taken while the lock is held. Otherwise AdoptPreviewWindow on another thread
// could release the last reference between reading the pointer and acquiring it.
ANativeWindow* NativeLivePusher::PreviewWindowForRender() {
  std::lock_guard<std::mutex> lock(preview_.mutex);
  auto* window = static_cast<ANativeWindow*>(preview_.view);
  if (window != nullptr) ANativeWindow_acquire(window);
  return window;
}

int32_t NativeLivePusher::InitVideoRender(bool shared_context) {
  SDK_LOGI(kTag, "InitVideoRender()");
  const avcore::LivePusherConfig c = ConfigSnapshot();
  // A repeated call on an initialised render is a successful no-op, so the context, view and
  // textures are not created twice.
  if (c.audioOnly || render_inited_ == 1 || !slots_.video_render) return 0;
  auto request = std::make_shared<avcore::RenderInitReq>();
  request->width = c.resolutionWidth;
  request->height = c.resolutionHeight;
  const bool sharpened = slots_.video_sharp && c.enableNarrowbandHDForScreenPusher;
  // The whole condition to the left of the question mark selects the format. With encoderMode 0,
  // the result is 5 when the sharpening plugin exists and its option is on, and 13 otherwise; any
  // other encoderMode gives 5.
  request->format = c.encoderMode != 0 || sharpened ? 5 : 13;
  request->apiLevel = c.apiLevel;
  request->flag1 = 1;
  request->withPreviewRoot = shared_context ? 1 : 0;
  // Zero means no override. With an override of 15 and a configured rate of 25 the render starts
  // at 15, so a rate set by monitoring survives a new render setup.
  const int32_t fps = monitor_.fps_override != 0 ? monitor_.fps_override : c.fps;
  avcore::VideoRenderPlugin* render = slots_.video_render.get();
  render->CreateGLContext();
  // The context has to be attached before the views and textures below are created. On failure
  // render_inited_ stays 0, so a later call tries again from the start.
  const EGLContext context = render->AttachGLContext(EGL_NO_CONTEXT);
  if (context == EGL_NO_CONTEXT) {
    SDK_LOGE(kTag, "video.render=%p attach gl context ailure .", static_cast<void*>(render));
    return kFailed;
  }
  // EGLContext is a pointer type; going through intptr_t lets it fit the 64-bit event field on
  // both 32-bit and 64-bit devices.
  SendExEvent(kEventGlContextAttached, 0, 0, 0, 0, 0,
              static_cast<int64_t>(reinterpret_cast<intptr_t>(context)));
  render->SetCustomBeauty(custom_filter_);
  render->SetSnapshotCallback(std::make_shared<RenderSnapshotReceiver>(snapshot_callback_));
  render->Initial(request);
  render->SetFrameRate(fps);
  // Widening before the multiplication avoids a 32-bit overflow. A size that is not known yet,
  // such as 1080 by 0, gives 0 and is not passed on.
  if (static_cast<int64_t>(preview_.width) * preview_.height >= 1) {
    render->ScreenSizeDoChange(preview_.width, preview_.height);
  }
  int32_t view = -1;
  int32_t owner = -1;
  int32_t result;
  if (slots_.screen_capture) {
    result = render->AddTextureView(&view);
    owner = kScreenCapture;
  } else {
    // Without a screen plugin, surface callback mode and the two listed formats use a texture
    // view, and other input uses a frame view. The view then belongs to the camera if there is
    // one, otherwise to the custom input.
    result = c.surfaceCbMode || c.videoFormat == 14 || c.videoFormat == 15
                 ? render->AddTextureView(&view)
                 : render->AddFrameView(false, true, &view);
    owner = slots_.video_capture ? kVideoCapture : (slots_.custom_video ? kCustomVideo : -1);
  }
  // The id is recorded only if the view was created and a source owns it; a capture start without
  // a record gets 0 from TableValue.
  if (result == 0 && owner >= 0) sources_.view_ids.emplace(owner, view);
  // The render keeps one reference of the window for itself; the engine keeps its own until
  // the preview window changes.
  ANativeWindow* window = PreviewWindowForRender();
  if (window != nullptr) render->SetDisplayWindow(window, 0);
  // The switch calls take no value, so the choice is whether to make them. Camera position 0
  // outside surface callback mode inverts the flags: with pushMirror false and previewMirror true,
  // the output is switched and the preview is left alone.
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
      sources_.update_tex_image.begin(), sources_.update_tex_image.end()));
  render->SetTransformMatrixCallbacks(avcore::VideoRenderPlugin::MatrixProviders(
      sources_.transform_matrix.begin(), sources_.transform_matrix.end()));
  for (int32_t id : {static_cast<int32_t>(kVideoCapture), static_cast<int32_t>(kScreenCapture)}) {
    if (!PluginAt(id)) continue;
    uint32_t texture = 0;
    // A texture is made only for a filled slot and recorded only on success. The capture starts
    // later read these ids, so the textures must exist before a capture is started.
    if (render->CreateTexture(15, &texture) == 0) {
      sources_.texture_ids.emplace(id, static_cast<int32_t>(texture));
    }
  }
  if (slots_.video_detect) {
    slots_.video_detect->SetDetector(custom_detector_, c.resolutionWidth, c.resolutionHeight);
  }
  render->SetDisplayMode(c.displayMode);
  // Set last, so the flag stands only for a setup that got through the steps above.
  // UnInitVideoRender relies on it to decide whether there is anything to undo.
  render_inited_ = 1;
  return kOk;
}

// Teardown order matters: queued tasks, the render, the window and the textures go while the GL
// context is still attached, and the context is detached after them. A Destroy failure is only
// logged; the returned code is that of the detach.
int32_t NativeLivePusher::UnInitVideoRender() {
  SDK_LOGI(kTag, "UnInitVideoRender()");
  if (ConfigSnapshot().audioOnly || !slots_.video_render) return 0;
  if (render_inited_ == 0) return 0;
  avcore::VideoRenderPlugin* render = slots_.video_render.get();
  DropDataTasks(kVideoRender);
  const int32_t destroyed = render->Destroy();
  if (destroyed != 0) SDK_LOGE(kTag, "UnInitVideoRender() destory return %d", destroyed);
  render->DestroyDisplayWindow();
  for (int32_t id : {static_cast<int32_t>(kVideoCapture), static_cast<int32_t>(kScreenCapture)}) {
    auto it = sources_.texture_ids.find(id);
    if (PluginAt(id) && it != sources_.texture_ids.end()) {
      render->DestroyTexture(static_cast<uint32_t>(it->second));
    }
    // A destroyed texture must not be handed to the next capture start.
    if (it != sources_.texture_ids.end()) sources_.texture_ids.erase(it);
  }
  const int32_t result = render->DetachGLContext();
  SendExEvent(kEventGlContextDetached);
  if (slots_.video_detect) {
    DropDataTasks(kVideoDetect);
    slots_.video_detect->ReleaseDetector();
  }
  // Cleared even when the detach reports an error, so the next InitVideoRender performs a full
  // setup instead of returning early.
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
  // The processing plugin is prepared independently of the device, so an engine without an audio
  // device still gets it and this step answers 0.
  if (slots_.audio_process) slots_.audio_process->Create(c.audioSample, c.audioChannel);
  if (!slots_.audio_device) return result;
  SDK_LOGD(kTag, "InitAudioCapture() Init AudioCapture");
  avcore::AudioDeviceConfig device;
  device.sample_rate = c.audioSample;
  device.channels = c.audioChannel;
  device.audio_format = c.audioFormat;
  device.scene_mode = c.audioSceneMode;
  result = slots_.audio_device->InitDevice(device);
  if (result != 0) SDK_LOGE(kTag, "InitAudioCapture() init is fail. result: %d", result);
  return result;
}

// The device goes first because StartAudioCapture registered the processing plugin with it as a
// raw pointer, which must stay valid while the device can still use it.
int32_t NativeLivePusher::UninitAudioCapture() {
  if (ConfigSnapshot().videoOnly || (!slots_.audio_device && !slots_.audio_process)) return 0;
  SDK_LOGD(kTag, "UnInit audio capture");
  int32_t result = 0;
  if (slots_.audio_device) {
    DropDataTasks(kAudioDevice);
    result = slots_.audio_device->UnInitDevice();
  }
  SDK_LOGD(kTag, "UnInit audio process");
  if (slots_.audio_process) {
    DropDataTasks(kAudioProcess);
    slots_.audio_process->Destroy();
    // With a processing plugin present the answer is 0, whatever the device returned. A device
    // error reaches the caller only when there is no processing plugin.
    result = 0;
  }
  SDK_LOGI(kTag, "uninit audio capture result %d", result);
  return result;
}

// Capture and playout are requested separately, and each needs both plugins; with either missing,
// the step does nothing and answers 0. A failed capture start returns before playout is touched.
int32_t NativeLivePusher::StartAudioCapture(bool capture, bool playout) {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.videoOnly) return 0;
  int32_t result = 0;
  const bool both = slots_.audio_device && slots_.audio_process;
  if (capture && both) {
    SDK_LOGD(kTag, "StartAudioCapture() StartCapture");
    result = slots_.audio_device->StartCapture();
    if (result != 0) return result;
    slots_.audio_process->Create(c.audioSample, c.audioChannel);
    const int32_t source = slots_.audio_process->AddAudioSource(0, c.audioSceneMode);
    if (source < 0) return 0x10005005;
    // The id links the microphone to its source in the processing plugin. StopAudioCapture reads
    // it back from the device to remove that same source.
    slots_.audio_device->SetMicSourceId(source);
  }
  if (playout && both) {
    result = slots_.audio_device->RequestPlayout(avcore::kPlayoutUserMonitor);
    if (c.headSetOn) slots_.audio_process->SetHeadSetOn(true);
    // A non-owning pointer: the processing plugin must outlive its use by the device.
    slots_.audio_device->RegisterAudioPlayoutCallback(slots_.audio_process.get());
  }
  return result;
}

int32_t NativeLivePusher::StopAudioCapture() {
  if (ConfigSnapshot().videoOnly || !slots_.audio_device) return 0;
  slots_.audio_device->StopCapture();
  // Gives back the playout request made under the same user in StartAudioCapture. Its result is
  // the one returned; the result of StopCapture is not looked at.
  const int32_t result = slots_.audio_device->ReleasePlayout(avcore::kPlayoutUserMonitor);
  if (slots_.audio_process) {
    const int32_t source = slots_.audio_device->mic_source_id();
    // Runs after the capture has stopped. Resetting the id to kNoSource makes a second stop skip
    // the removal, so it cannot remove a source twice.
    if (source != avcore::AudioDevicePlugin::kNoSource) {
      slots_.audio_process->RemoveAudioSource(source);
      slots_.audio_device->SetMicSourceId(avcore::AudioDevicePlugin::kNoSource);
    }
  }
  return result;
}

// Called ahead of a plugin's teardown steps. An empty slot or a plugin without a task queue is
// skipped, so callers need no check of their own.
void NativeLivePusher::DropDataTasks(int32_t id) {
  auto plugin = PluginAt(id);
  if (plugin && plugin->GetTaskQueue()) plugin->GetTaskQueue()->ClearDataTasks();
}

}  // namespace engine
