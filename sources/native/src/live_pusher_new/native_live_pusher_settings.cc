// The settings, information and bridge operations of the engine. They run on the calling Java
// thread: plugin references are taken under slots_.mutex and configuration fields under
// config_mutex_, and no lock is held while a plugin is called.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "media_core/common/log/file_log_adapter.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/audio_device/audio_device_plugin.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "media_core/plugin_qel/custom/custom_video_plugin.h"
#include "media_core/plugin_qel/live_player/live_player_plugin.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"
#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"
#include "media_core/plugin_qel/video_detect/video_detect_plugin.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "media_core/plugin_qel/video_render/overlay/render_overlays.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"

namespace engine {
namespace {

// Turns the application's setting, query and input calls into a check of the engine's state, an
// update of the stored configuration and a call on the plugin concerned. A request that fails the
// check leaves the configuration alone, and one that finds its plugin absent usually ends quietly.
// Work on state that belongs to the engine queue, such as the bitrate monitor, the playout users
// and the file log, is posted there instead of done in place. Custom pictures are wrapped in a
// record and queued to the custom video plugin, while custom sound goes straight to the audio
// process plugin.
constexpr const char* kTag = "LivePush";

// Negative readings become 0, so -5 gives 0 and 25 stays 25. The upper end is not limited, so a
// caller must first scale its value to one that fits in 32 bits.
int32_t Clamp0(int64_t value) { return value < 0 ? 0 : static_cast<int32_t>(value); }

}  // namespace

// ---- camera ----------------------------------------------------------------------------------

int32_t NativeLivePusher::CameraRequest(const char* name, int32_t op, int32_t orientation,
                                        float value, float y, bool flag) {
  // Packs one camera operation into a single parameter record, where op decides which of the other
  // fields count. The callers here use 0 to switch, 1 for auto focus, 2 for a focus point, 3 for
  // zoom, 4 for flash, 5 for exposure and 9 for orientation. Without a camera nothing is sent and
  // the answer is 0.
  auto camera = Camera();
  if (!camera) return 0;
  avcore::CaptureCameraParam param;
  param.op = op;
  param.orientation = orientation;
  param.value = value;
  param.y = y;
  param.flag = flag;
  const int32_t result = camera->SetCameraParam(&param);
  SDK_LOGD(kTag, "%s() return %d", name, result);
  return result;
}

// The shared gate of the camera setters: the engine must be initialised and not audio only, and
// with needs_preview also in the previewing state. It logs the refusal under the caller's name, so
// the callers only have to return kInvalidState.
bool NativeLivePusher::CameraOpAllowed(const char* name, bool needs_preview) {
  const bool allowed =
      inited() && !ConfigSnapshot().audioOnly && (!needs_preview || state() == kStatePreviewing);
  if (!allowed) SDK_LOGE(kTag, "%s() invalid state", name);
  return allowed;
}

int32_t NativeLivePusher::SwitchCamera() {
  SDK_LOGI(kTag, "SwitchCamera()");
  if (!CameraOpAllowed("SwitchCamera", true)) return kInvalidState;
  // Tested before the configuration is touched, so that without a camera the stored position does
  // not turn while no camera has switched.
  if (!Camera()) return 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // The position is 0 or 1 and each call swaps them: 1 - 0 gives 1, and 1 - 1 gives 0 again. Any
    // other stored value would never come back into that pair.
    config_->cameraPosition = 1 - config_->cameraPosition;
  }
  const int32_t result = CameraRequest("SwitchCamera", 0, 0, 0, 0, false);
  // The other camera's picture comes mirrored the other way: both mirrors turn with it, so what
  // the user sees stays as it was.
  auto render = Render();
  // In surfaceCbMode the render's mirrors are left alone. The stored pushMirror and previewMirror
  // do not change here either, so SetPushMirror and SetPreviewMirror go on comparing with what the
  // application last asked for.
  if (render && !ConfigSnapshot().surfaceCbMode) {
    render->SwitchOutputMirror();
    render->SwitchPreviewMirror();
  }
  return result;
}

int32_t NativeLivePusher::SetCameraAutoFocus(bool on) {
  if (!CameraOpAllowed("SetCameraAutoFocus", true)) return kInvalidState;
  if (!Camera()) return 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_->autoFocus = on;
  }
  // The on/off state travels in the record's flag field; the numeric fields stay 0 for this
  // operation.
  return CameraRequest("SetCameraAutoFocus", 1, 0, 0, 0, on);
}

int32_t NativeLivePusher::SetCameraFocusOnPoint(bool auto_focus, float x, float y) {
  SDK_LOGI(kTag, "SetCameraFocusOnPoint() x=%f, y=%f, autoFocus=%d", x, y, auto_focus ? 1 : 0);
  if (!CameraOpAllowed("SetCameraFocusOnPoint", true)) return kInvalidState;
  // The point shares the generic record: x goes into the value field and y into its own field,
  // while flag tells whether auto focus is wanted. Nothing is stored in the configuration.
  return CameraRequest("SetCameraFocusOnPoint", 2, 0, x, y, auto_focus);
}

int32_t NativeLivePusher::SetCameraZoom(float zoom) {
  SDK_LOGI(kTag, "SetCameraZoom() zoom=%f", zoom);
  // Zoom is the one camera setter that does not insist on the previewing state; an initialised
  // engine that is not audio only is enough.
  if (!CameraOpAllowed("SetCameraZoom", false)) return kInvalidState;
  return CameraRequest("SetCameraZoom", 3, 0, zoom, 0, false);
}

int32_t NativeLivePusher::SetCameraExposure(float exposure) {
  SDK_LOGI(kTag, "SetCameraExposure() exposure=%f", exposure);
  if (!CameraOpAllowed("SetCameraExposure", true)) return kInvalidState;
  return CameraRequest("SetCameraExposure", 5, 0, exposure, 0, false);
}

int32_t NativeLivePusher::SetFlash(bool on) {
  SDK_LOGI(kTag, "SetFlash() flash=%d", on ? 1 : 0);
  if (!CameraOpAllowed("SetFlash", true)) return kInvalidState;
  if (!Camera()) return 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_->flash = on;
  }
  return CameraRequest("SetFlash", 4, 0, 0, 0, on);
}

int32_t NativeLivePusher::SetScreenOrientation(int32_t orientation) {
  SDK_LOGI(kTag, "SetScreenOrientation() orientation=%d", orientation);
  if (!CameraOpAllowed("SetScreenOrientation", true)) return kInvalidState;
  return CameraRequest("SetScreenOrientation", 9, orientation, 0, 0, false);
}

// The camera getters answer 0 when refused or without a camera.
float NativeLivePusher::CameraValue(float (avcore::CaptureVideoPlugin::*getter)()) {
  // All five float getters come through here and differ only in the plugin method they name. No
  // refusal is logged, so a caller cannot tell a refused 0 from a camera that really reports 0.
  if (!inited() || state() != kStatePreviewing || ConfigSnapshot().audioOnly) return 0;
  auto camera = Camera();
  // The local reference keeps the plugin alive during the call, even if the engine drops it from
  // its slot meanwhile.
  return camera ? ((*camera).*getter)() : 0.0f;
}

float NativeLivePusher::GetCameraMaxZoom() {
  return CameraValue(&avcore::CaptureVideoPlugin::GetMaxZoom);
}
float NativeLivePusher::GetCameraCurrentZoom() {
  return CameraValue(&avcore::CaptureVideoPlugin::GetCurrentZoom);
}
float NativeLivePusher::GetCameraExposure() {
  return CameraValue(&avcore::CaptureVideoPlugin::GetCurrentExposure);
}
float NativeLivePusher::GetCameraMinExposure() {
  return CameraValue(&avcore::CaptureVideoPlugin::GetMinExposure);
}
float NativeLivePusher::GetCameraMaxExposure() {
  return CameraValue(&avcore::CaptureVideoPlugin::GetMaxExposure);
}

bool NativeLivePusher::IsCameraSupportAutoFocus() {
  SDK_LOGI(kTag, "IsCameraSupportAutoFocus()");
  // Unlike the float getters, this does not look at audioOnly. When there is no camera the null
  // test below already makes the answer false.
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "IsCameraSupportAutoFocus() return invalid param");
    return false;
  }
  auto camera = Camera();
  const bool result = camera && camera->GetCameraSupportAutoFocus() != 0;
  SDK_LOGI(kTag, "IsCameraSupportAutoFocus() result %d", result ? 1 : 0);
  return result;
}

bool NativeLivePusher::IsCameraSupportFlash() {
  SDK_LOGI(kTag, "IsCameraSupportFlash()");
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "IsCameraSupportFlash() return invalid param");
    return false;
  }
  auto camera = Camera();
  const bool result = camera && camera->GetCameraSupportFlash() != 0;
  SDK_LOGI(kTag, "IsCameraSupportFlash() result %d", result ? 1 : 0);
  return result;
}

// ---- mirrors, mute, bitrates, resolution, surface ------------------------------------------

void NativeLivePusher::SetPushMirror(bool mirror) {
  SDK_LOGI(kTag, "SetPushMirror() mirror=%d", mirror ? 1 : 0);
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "StartPush() return invalid param");
    return;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioOnly) return;
    // The render can only toggle its mirror, not set it, so it must be called on a real change
    // alone. With true stored and true asked for again, an unconditional call would turn the
    // mirror off.
    changed = config_->pushMirror != mirror;
    config_->pushMirror = mirror;
  }
  int32_t result = 0;
  // The lock is already released here; changed carries the decision out of the locked block so the
  // render is called without holding config_mutex_.
  if (changed) {
    if (auto render = Render()) result = render->SwitchOutputMirror();
  }
  SDK_LOGI(kTag, "SetPushMirror() result %d", result);
}

void NativeLivePusher::SetPreviewMirror(bool mirror) {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetPreviewMirror() return invalid param");
    return;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioOnly) return;
    // Same compare-then-toggle rule as the push mirror, but kept in a flag of its own, so the
    // preview can be mirrored while the pushed picture is not.
    changed = config_->previewMirror != mirror;
    config_->previewMirror = mirror;
  }
  int32_t result = 0;
  if (changed) {
    if (auto render = Render()) result = render->SwitchPreviewMirror();
  }
  SDK_LOGI(kTag, "SetPreviewMirror() result %d", result);
}

int32_t NativeLivePusher::SetMute(bool mute) {
  SDK_LOGI(kTag, "SetMute() mute=%d", mute ? 1 : 0);
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetMute() return invalid param");
    return kInvalidState;
  }
  // A video-only engine has no sound to mute and answers as for a wrong state, before any plugin
  // is taken.
  if (ConfigSnapshot().videoOnly) return kInvalidState;
  const AudioPlugins audio = TakeAudioPlugins();
  int32_t result = 0;
  if (audio.device) {
    // The device takes a fixed array of three numbers, with the mute flag first as 1 or 0. Its
    // answer is the one returned to the caller; the audio process plugin's SetMute adds nothing to
    // it.
    const int64_t request[3] = {mute ? 1 : 0, 0, 0};
    result = audio.device->ParamReq(request);
  }
  // The mute flag is stored only when there is an audio process plugin to apply it. Device and
  // process are told separately, so either may be absent.
  if (audio.process) {
    {
      std::lock_guard<std::mutex> lock(config_mutex_);
      config_->mute = mute;
    }
    audio.process->SetMute(mute);
  }
  return result;
}

void NativeLivePusher::SetMaxVideoBitrate(int32_t kbps) {
  SDK_LOGI(kTag, "SetMaxVideoBitrate() maxBitrate=%d", kbps);
  // The three live bitrate setters work only while pushing. At other times they log a warning and
  // change neither the configuration nor the encoder.
  if (!IsPushing() || !inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetMaxVideoBitrate() return invalid param");
    return;
  }
  int32_t current = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioOnly) return;
    config_->targetBitrate = kbps;
    // The encoder restarts from the middle of the range rather than from its current rate. With a
    // stored minimum of 400 and a new maximum of 1200 it is set to (1200 + 400) / 2 = 800 kbit/s,
    // with 1200 as its ceiling.
    current = (kbps + config_->minBitrate) / 2;
  }
  const int32_t result = UpdateEncoderBitrate(current, kbps);
  // A copy made on the calling thread, so the task on the engine queue reads fixed values and does
  // not need config_mutex_. The shared pointer keeps the copy alive until the task has run.
  auto snapshot = std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot());
  // The monitor belongs to the engine queue.
  Post("SetMaxVideoBitrate", [this, snapshot] { bitrate_monitor_->SetConfig(snapshot); });
  SDK_LOGI(kTag, "SetMaxVideoBitrate() result %d", result);
}

void NativeLivePusher::SetMinVideoBitrate(int32_t kbps) {
  SDK_LOGI(kTag, "SetMinVideoBitrate() minBitrate=%d", kbps);
  if (!IsPushing() || !inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetMinVideoBitrate() return invalid param");
    return;
  }
  int32_t target = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioOnly) return;
    config_->minBitrate = kbps;
    target = config_->targetBitrate;
  }
  // The counterpart of the maximum setter, again aiming at the middle: a new minimum of 600 under
  // a stored maximum of 1200 gives 900 kbit/s. The minimum itself is not passed to the encoder; it
  // reaches the bitrate monitor through the snapshot below.
  const int32_t result = UpdateEncoderBitrate((kbps + target) / 2, target);
  auto snapshot = std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot());
  Post("SetMinVideoBitrate", [this, snapshot] { bitrate_monitor_->SetConfig(snapshot); });
  SDK_LOGI(kTag, "SetMinVideoBitrate() result %d", result);
}

void NativeLivePusher::SetVideoBitrate(int32_t kbps) {
  SDK_LOGI(kTag, "SetVideoBitrate() bitrate=%d", kbps);
  if (!IsPushing() || !inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetMinVSetVideoBitrateideoBitrate() return invalid param");
    return;
  }
  int32_t target = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioOnly) return;
    // Despite its name, initialBitrate is also rewritten during a push. The encoder is set to
    // exactly this rate, while its ceiling stays the stored targetBitrate.
    config_->initialBitrate = kbps;
    target = config_->targetBitrate;
  }
  const int32_t result = UpdateEncoderBitrate(kbps, target);
  SDK_LOGI(kTag, "SetVideoBitrate() result %d", result);
}

void NativeLivePusher::SetVideoBitrateRange(int32_t min_kbps, int32_t target_kbps,
                                            int32_t max_kbps) {
  constexpr char kRequest[] = "setLiveVideoBitrateRange";
  // The encoder takes its rate in bits per second as a 32-bit unsigned number; a larger rate
  // would wrap round to a small one.
  constexpr int64_t kMaxKbps = std::numeric_limits<uint32_t>::max() / 1000;
  // The lower bound INT32_MIN lets zero and negative numbers through, because they mean "leave
  // this one as it is" further down. At the top, 4294967 kbit/s still fits as 4294967000 bit/s,
  // whereas 4294968 would wrap round to 704 bit/s.
  if (!InRange(kRequest, "minimum kbit/s", min_kbps, INT32_MIN, kMaxKbps) ||
      !InRange(kRequest, "bitrate kbit/s", target_kbps, INT32_MIN, kMaxKbps) ||
      !InRange(kRequest, "maximum kbit/s", max_kbps, INT32_MIN, kMaxKbps)) {
    return;
  }
  int32_t min_now = 0, max_now = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    min_now = config_->minBitrate;
    max_now = config_->targetBitrate;
  }
  // The range is judged as it will stand after the call, with stored values in place of those left
  // out. With a stored minimum of 600, asking for minimum 0 and maximum 500 compares 600 with 500
  // and is refused before anything has changed.
  const int32_t min_then = min_kbps > 0 ? min_kbps : min_now;
  const int32_t max_then = max_kbps > 0 ? max_kbps : max_now;
  if (min_then > max_then) {
    ReportRefused(kRequest, "minimum " + std::to_string(min_then) + " kbit/s above maximum " +
                                std::to_string(max_then) + " kbit/s");
    return;
  }
  // The order matters: the minimum and maximum setters each move the encoder to the middle of the
  // range, so the wanted rate must come last or it would be overwritten. Each setter checks the
  // pushing state again for itself.
  if (min_kbps > 0) SetMinVideoBitrate(min_kbps);
  if (max_kbps > 0) SetMaxVideoBitrate(max_kbps);
  if (target_kbps > 0) SetVideoBitrate(target_kbps);
}

int32_t NativeLivePusher::UpdateEncoderBitrate(int32_t kbps, int32_t max_kbps) {
  // Both rates are in kbit/s: first the rate to use now, then the ceiling. Without an encoder it
  // answers 0, so the setters still finish normally and the stored values stay.
  auto encoder = Taken(slots_.video_encoder);
  return encoder ? encoder->UpdateConfigReq(kbps, max_kbps) : 0;
}

void NativeLivePusher::ChangeResolution(int32_t width, int32_t height) {
  SDK_LOGI(kTag, "ChangeResolution() width=%d, height=%d", width, height);
  // Allowed before the preview starts as well as during it. Without plugins the call then only
  // stores the size.
  const int32_t s = state();
  if (!inited() || (s != kStateInitialised && s != kStatePreviewing)) {
    SDK_LOGE(kTag, "ChangeResolution() invalid state");
    return;
  }
  if (width < 0 || height < 0) {
    SDK_LOGE(kTag, "ChangeResolution() invalied param");
    ReportRefused("changeNativeResolution", "negative width or height");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // The configured resolution and the encoding size are kept equal; GetLiveInfo reports the
    // encoding pair, so changing only one pair would make the information disagree with the
    // setting.
    config_->resolutionWidth = width;
    config_->resolutionHeight = height;
    config_->videoEncodingWidht = width;
    config_->videoEncodingHeight = height;
  }
  auto render = Render();
  if (render) {
    // Data tasks waiting for the render are dropped before the size changes, so that pictures
    // queued under the old size are not drawn into the new one.
    DropDataTasks(kVideoRender);
    render->SetOutputResolution(width, height);
  }
  if (auto detect = Taken(slots_.video_detect)) detect->SetOutputSize(width, height);
  auto encoder = Taken(slots_.video_encoder);
  // Only in encoderMode 0 does the render draw straight into the encoder's input surface. During a
  // push that surface is asked for and attached again once the render has its new size; the
  // pointer crosses the render's interface as a 64-bit integer.
  if (encoder && render && IsPushing() && ConfigSnapshot().encoderMode == 0) {
    render->SetOutputWindow(
        static_cast<int64_t>(reinterpret_cast<intptr_t>(encoder->GetInputSurface())));
  }
  SDK_LOGD(kTag, "ChangeResolution return");
}

void NativeLivePusher::NotifySurfaceCreate(void* surface, int32_t width, int32_t height) {
  SDK_LOGI(kTag, "NotifySurfaceCreate() surface=%p, width=%d, height=%d", surface, width, height);
  const int32_t s = state();
  if (surface == nullptr || !inited() || (s != kStateInitialised && s != kStatePreviewing) ||
      ConfigSnapshot().audioOnly) {
    SDK_LOGE(kTag, "NotifySurfaceCreate() invalid state");
    // The caller hands over its window reference with the call, so a refusal has to give it back
    // here or the window would leak.
    ReleaseWindow(surface);
    return;
  }
  // The engine keeps the caller's reference as its preview window (for a later preview) and
  // gives the render one of its own.
  AdoptPreviewWindow(surface);
  int32_t result = 0;
  if (auto render = Render()) {
    // The render learns the screen size before it receives the window, so the size is known when
    // the window is set. With no render yet, the window simply stays with the engine.
    render->ScreenSizeDoChange(width, height);
    // Must follow the adoption above, since it hands out a reference to the window just adopted.
    // Without a window the render is left as it is and the result counts as 0.
    ANativeWindow* window = PreviewWindowForRender();
    result = window != nullptr ? render->SetDisplayWindow(window, 0) : 0;
  }
  SDK_LOGI(kTag, "NotifySurfaceCreate() result %d", result);
}

void NativeLivePusher::NotifySurfaceChanged(int32_t width, int32_t height) {
  SDK_LOGI(kTag, "NotifySurfaceChanged() width=%d, height=%d", width, height);
  const int32_t s = state();
  if (!inited() || (s != kStateInitialised && s != kStatePreviewing) ||
      ConfigSnapshot().audioOnly) {
    SDK_LOGE(kTag, "NotifySurfaceChanged() invalid state");
    return;
  }
  auto render = Render();
  const int32_t result = render ? render->ScreenSizeDoChange(width, height) : 0;
  SDK_LOGI(kTag, "NotifySurfaceChanged() result %d", result);
}

void NativeLivePusher::NotifySurfaceDestroy() {
  const int32_t s = state();
  if (!inited() || (s != kStateInitialised && s != kStatePreviewing) ||
      ConfigSnapshot().audioOnly) {
    SDK_LOGE(kTag, "NotifySurfaceDestroy() invalid state");
    return;
  }
  auto render = Render();
  // Only the render's display window is taken down here; the stored configuration is not touched.
  // Without a render the result is 0.
  const int32_t result = render ? render->DestroyDisplayWindow() : 0;
  SDK_LOGI(kTag, "NotifySurfaceDestroy() result %d", result);
}

void NativeLivePusher::AddSeiInfo(const char* data, int32_t size, int32_t repeat, int32_t delay,
                                  bool key_frame_only, bool g_delay) {
  SDK_LOGI(kTag, "AddSeiInfo() info=%p, size=%d, repeat=%d, delay=%d, keyFrameOnly=%d, GDelay=%d",
           static_cast<const void*>(data), size, repeat, delay, key_frame_only ? 1 : 0,
           g_delay ? 1 : 0);
  if (!inited() || state() != kStatePreviewing || ConfigSnapshot().audioOnly) {
    SDK_LOGE(kTag, "AddSeiInfo() invalid state");
    return;
  }
  if (data == nullptr || size <= 0) {
    SDK_LOGE(kTag, "AddSeiInfo() SEI info is null");
    return;
  }
  // The caller keeps its own buffer, while the pusher may read the bytes after this call has
  // returned, so they are copied. The copy comes from malloc to match the std::free at the end of
  // this function.
  auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (copy == nullptr) {
    SDK_LOGE(kTag, "AddSeiInfo() malloc fail");
    return;
  }
  std::memcpy(copy, data, static_cast<size_t>(size));
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp;
  std::shared_ptr<avcore::QuorPusherPlugin> quor;
  {
    // Both pushers are copied under one lock, so the choice between them rests on the same moment
    // and the chosen one stays alive during its call.
    std::lock_guard<std::mutex> lock(slots_.mutex);
    rtmp = slots_.rtmp_pusher;
    quor = slots_.quor_pusher;
  }
  // The pusher owns the copy from here on, whether it takes it or not.
  if (push_url().compare(0, 4, "quor") == 0 && quor) {
    // The URL's first four characters choose the pusher. The comparison also works on a shorter or
    // empty URL, which simply does not match. This pusher is not given g_delay.
    quor->AddSeiInfo(copy, size, repeat, delay, key_frame_only);
    return;
  }
  // Reached for any other URL, and also for a "quor" one when that pusher does not exist.
  if (rtmp) {
    rtmp->AddSeiInfo(copy, size, repeat, delay, key_frame_only, g_delay);
    return;
  }
  // No pusher took the copy over, so this function still owns it and must free it.
  std::free(copy);
}

void NativeLivePusher::Snapshot(int32_t count, int32_t interval_ms) {
  SDK_LOGI(kTag, "Snapshot() count=%d, interval=%d", count, interval_ms);
  // The previewing state is not required. An interval of 0 is accepted, but at least one picture
  // must be asked for.
  if (!inited() || count < 1 || interval_ms < 0) {
    SDK_LOGE(kTag, "Snapshot() return invalid param");
    ReportRefused("snapshotNative", "count below 1 or negative interval");
    return;
  }
  // The render delivers the pictures through the snapshot callback it was given.
  if (auto render = Render()) render->Snapshot(count, interval_ms);
}

// ---- information -----------------------------------------------------------------------------

int32_t NativeLivePusher::GetLiveInfo(LiveInfo* info) {
  // The record is filled in place, and fields whose plugin is absent are not written. The caller
  // must therefore pass a record that is already initialised, or old values will show through.
  if (info == nullptr || !inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "GetLiveInfo() return invalid param");
    return kInvalidState;
  }
  // One copy serves all the configuration fields below, so they come from the same moment even if
  // a setter runs meanwhile.
  const avcore::LivePusherConfig c = ConfigSnapshot();
  info->f1 = IsPushing() ? 1 : 0;
  auto screen = Taken(slots_.screen_capture);
  // The capture rate comes from the screen only when the screen is really being pushed; a screen
  // plugin that merely exists falls through to the camera. The last frame time is filled in for
  // the camera alone.
  if (screen && c.IsScreenPush()) {
    info->f3 = Clamp0(screen->fps());
  } else if (auto camera = Camera()) {
    info->f3 = Clamp0(camera->GetCaptureFps());
    info->f36 = camera->GetLastFramePtsMs();
  }
  // Unset values are reported as defaults instead of 0: fewer than 2 channels reads as 1, and a
  // profile or gop below 1 reads as 2.
  info->f6 = c.audioChannel < 2 ? 1 : c.audioChannel;
  info->f7 = c.audioProfile < 1 ? 2 : c.audioProfile;
  info->f12 = c.gop < 1 ? 2 : c.gop;
  // The encoder kinds as the information text names them: software H.264 (video) and
  // software AAC (audio) are 1.
  info->f17 = c.encoderMode != 0 ? 1 : 0;
  info->f18 = c.encoderMode == 0 && c.encoderType == 1 ? 1 : 0;
  info->f19 = c.bFrames;
  info->f20 = c.audioEncoderMode == 0 ? 1 : 0;
  info->f10 = c.videoEncodingWidht;
  info->f11 = c.videoEncodingHeight;
  if (auto audio_encoder = Taken(slots_.audio_encoder)) {
    // Index 0 is the configured bit/s times 1000; the record holds kbit/s.
    const int64_t bitrate = audio_encoder->getAudioEncoderInfo(0);
    // Two divisions by 1000 undo the factor and then turn bit/s into kbit/s: 128000 bit/s arrives
    // as 128000000 and is stored as 128.
    info->f4 = bitrate < -999 ? 0 : Clamp0(bitrate / 1000 / 1000);
    info->f5 = Clamp0(audio_encoder->getAudioEncoderInfo(1));
  }
  if (auto video_encoder = Taken(slots_.video_encoder)) {
    // The encoder's numbers are fetched as one record, so the rate, the counters and the elapsed
    // time belong together. The elapsed microseconds are stored as milliseconds, with a negative
    // time becoming 0.
    const avcore::EncoderRealtimeInfo e = video_encoder->GetEncoderRealtimeInfo();
    info->f8 = Clamp0(e.encode_bitrate / 1000);
    info->f9 = Clamp0(e.encode_fps);
    info->f13 = Clamp0(e.last_qp);
    info->f14 = Clamp0(e.frames_total);
    info->f15 = e.elapsed_us < 0 ? 0 : e.elapsed_us / 1000;
    info->f16 = Clamp0(e.bitrate_kbps);
    info->f21 = Clamp0(e.fps);
  }
  // Taken before the monitor lock, so that slots_.mutex is released again before monitor_.mutex is
  // acquired and the two are not nested here.
  auto render = Render();
  int64_t stats[kPluginSlots][8];
  {
    std::lock_guard<std::mutex> stats_lock(monitor_.mutex);
    info->f22 = Clamp0(monitor_.audio_encoder_backlog);
    info->f23 = Clamp0(monitor_.encoder_backlog);
    // A live render is asked for its rate directly; the monitor's last sample stands in only when
    // there is no render.
    info->f24 = Clamp0(render ? render->GetRenderFps() : monitor_.render_fps);
    info->f25 = Clamp0(monitor_.render_backlog);
    info->f26 = Clamp0(monitor_.render_ms_per_frame);
    // Copied out whole, so the queue text can be put together below after the lock is released and
    // from one set of samples.
    std::memcpy(stats, monitor_.queue_stats, sizeof(stats));
  }
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    rtmp = slots_.rtmp_pusher;
  }
  const std::string url = push_url();
  // Only the first four characters are compared, so a scheme that merely begins with "rtmp"
  // matches too. For other URLs the upload fields keep what the caller passed in.
  if (rtmp && url.compare(0, 4, "rtmp") == 0) {
    // The context belongs to the pusher and is read through a reference; the local shared pointer
    // is what keeps it alive while the fields are copied.
    const auto& ctx = rtmp->context();
    info->f27 = Clamp0(rtmp->GetAudioUploadBitrate() / 1000);
    info->f28 = Clamp0(rtmp->GetVideoUploadBitrate() / 1000);
    info->f29 = ctx.audio_queue_length;
    info->f30 = ctx.video_queue_length;
    info->f41 = ctx.last_key_frame_pts;
    info->f44 = ctx.bytes_sent;
    info->f46 = ctx.video_packets_sent;
    info->f47 = ctx.audio_packets_sent;
    info->f48 = ctx.video_packets_dropped;
    info->f49 = ctx.audio_packets_dropped;
    info->f52 = ctx.drop_count;
    info->f53 = ctx.reconnect_attempts;
    info->f54 = ctx.reconnect_count;
    info->f58 = ctx.audio_video_pts_diff;
    info->f60 = ctx.max_audio_packet_size;
    info->f61 = ctx.max_video_packet_size;
    info->f70 = rtmp->GetSocketBufferSize();
    info->f71 = rtmp->GetSendTimeDelay();
  }
  // Queue text: per plugin its name, ",m" and the sampled counters.
  static const char* kSegments[6] = {"arem:", "vrem:", "acon:", "vcon:", "apro:", "vpro:"};
  std::string text;
  for (int32_t id = 0; id < kPluginSlots; ++id) {
    auto plugin = PluginAt(id);
    if (!plugin) continue;
    // Nothing separates the parts. A plugin named "render" with the second counter enabled at 4
    // and two waiting commands gives "render,mvrem:4cmd:2".
    text += plugin->GetName() + ",m";
    for (int k = 0; k < 6; ++k) {
      // An enabled counter is written even at 0, while the two below appear only when above 0. An
      // empty queue thus stays visible without filling the text with idle command counts.
      if (monitor_.queue_stats_enabled[id][k]) text += kSegments[k] + std::to_string(stats[id][k]);
    }
    if (stats[id][6] > 0) text += "cmd:" + std::to_string(stats[id][6]);
    if (stats[id][7] > 0) text += "if:" + std::to_string(stats[id][7]);
  }
  info->queue_text = text;
  return 0;
}

std::string NativeLivePusher::GetTraceId() { return std::string(); }

// ---- audio settings ---------------------------------------------------------------------------
// They run on the caller's thread: the plugins are taken under the slot lock, so a release on the
// engine queue cannot free one under a call (the call then reaches a plugin that refuses it).

NativeLivePusher::AudioPlugins NativeLivePusher::TakeAudioPlugins() const {
  // Device and process are read under one lock, so the pair belongs to the same moment. Either may
  // be null, and each caller tests the ones it uses.
  std::lock_guard<std::mutex> lock(slots_.mutex);
  return AudioPlugins{slots_.audio_device, slots_.audio_process};
}

void NativeLivePusher::SetHeadSet(bool on) {
  SDK_LOGI(kTag, "SetHeadSet() on=%d", on ? 1 : 0);
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetHeadSet() return invalid param");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // Leaving here, still inside the lock, keeps a video-only engine from storing a headset state
    // or reaching the audio process plugin.
    if (config_->videoOnly) return;
    config_->headSetOn = on;
  }
  const AudioPlugins audio = TakeAudioPlugins();
  if (audio.process) audio.process->SetHeadSetOn(on);
  SDK_LOGI(kTag, "SetHeadSet() return VOREL_COMMON_RETURN_SUCCESS");
}

void NativeLivePusher::SetAppBackgroundState(bool background) {
  SDK_LOGI(kTag, "SetAppBackgroundState %d", background ? 1 : 0);
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "SetAppBackgroundState() return invalid param");
    return;
  }
  const AudioPlugins audio = TakeAudioPlugins();
  if (audio.device) audio.device->SetAppBackgroundState(background);
}

void NativeLivePusher::SetCaptureAudioVolume(int32_t volume) {
  SDK_LOGI(kTag, "SetCaptureAudioVolume() v=%d", volume);
  // The mixer's volume steps; it would ignore a negative one and take 10 for a larger one.
  if (!InRange("setNativeCaptureAudioVolume", "volume", volume, 0,
               avcore::AudioProcessPlugin2::kMaxVolume))
    return;
  const AudioPlugins audio = TakeAudioPlugins();
  if (!inited() || state() != kStatePreviewing || !audio.device) {
    SDK_LOGW(kTag, "SetCaptureAudioVolume() return invalid param");
    return;
  }
  // The mixer keeps a volume per source, so the device is needed for the microphone's source id
  // even though the process plugin does the work.
  if (audio.process) audio.process->SetVolume(audio.device->mic_source_id(), volume);
}

void NativeLivePusher::SetBackgroundMusicVolume(int32_t volume) {
  SDK_LOGI(kTag, "SetBackgroundMusicVolume() v=%d", volume);
  if (!InRange("setNativeBackgroundMusicVolume", "volume", volume, 0,
               avcore::AudioProcessPlugin2::kMaxVolume))
    return;
  const AudioPlugins audio = TakeAudioPlugins();
  if (!inited() || state() != kStatePreviewing || !audio.process) {
    SDK_LOGW(kTag, "SetBackgroundMusicVolume() return invalid state");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // Stored even when no music is playing, so that the wish is not lost for want of a source.
    config_->bgmVolume = volume;
  }
  auto player = Player();
  // A negative id means there is no music source in the mixer, either because there is no player
  // or because it has not got one. The volume then stays in the configuration only.
  const int32_t source = player ? player->bgm_source_id() : -1;
  if (source >= 0) audio.process->SetVolume(source, volume);
}

void NativeLivePusher::setEarsBack(bool on) {
  SDK_LOGI(kTag, "setEarsBack() on=%d", on ? 1 : 0);
  const AudioPlugins audio = TakeAudioPlugins();
  if (!inited() || state() != kStatePreviewing || !audio.process) {
    SDK_LOGW(kTag, "setEarsBack() return invalid state");
    return;
  }
  audio.process->SetEarBackOn(on);
  // The device's playout users are kept on the engine queue.
  if (audio.device) {
    // The task holds its own reference to the device, so the plugin outlives a release that
    // happens before the task runs. Monitoring counts as one playout user, which is requested on
    // switching on and given back on switching off.
    Post("setEarsBack", [device = audio.device, on] {
      if (on) {
        device->RequestPlayout(avcore::kPlayoutUserMonitor);
      } else {
        device->ReleasePlayout(avcore::kPlayoutUserMonitor);
      }
    });
  }
}

void NativeLivePusher::setDenoise(bool on) {
  SDK_LOGI(kTag, "setDenoise() on=%d", on ? 1 : 0);
  const AudioPlugins audio = TakeAudioPlugins();
  if (!inited() || state() != kStatePreviewing || !audio.process) {
    SDK_LOGW(kTag, "setDenoise() return invalid state");
    return;
  }
  audio.process->SetDenoise(on);
  SDK_LOGI(kTag, "setDenoise() return VOREL_COMMON_RETURN_SUCCESS");
}

void NativeLivePusher::SetDisplayMode(int32_t mode) {
  SDK_LOGI(kTag, "SetDisplayMode() mode=%d", mode);
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGE(kTag, "SetDisplayMode() return invalid state");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (config_->audioOnly) return;
    // Stored before the render is called, so the mode is kept even when no render exists to apply
    // it.
    config_->displayMode = mode;
  }
  if (auto render = Render()) render->SetDisplayMode(mode);
  SDK_LOGI(kTag, "SetDisplayMode() return VOREL_COMMON_RETURN_SUCCESS");
}

void NativeLivePusher::SetLogLevel(int32_t level) {
  // Any other level would map to the funnel's lowest severity and log everything, sensitive
  // lines too.
  if (!InRange("setNativeLogLevel", "level", level, 1, 7)) return;
  // The file-log slot belongs to the engine queue.
  Post("SetLogLevel", [this, level] {
    // log_level_ is compared and written only inside this queued task, which is why it needs no
    // lock. Asking again for the level already set skips the file log and just logs the current
    // values.
    if (level != log_level_) {
      log_level_ = level;
      SetFileLogLevel(GetFileLogAdapterSlot(), level);
    }
    SDK_LOGI(kTag, "init log level in=%d, work=%d, level=%s", level, GetWorkLogLevel(),
             LogLevelName(level));
  });
}

// ---- left-open operations: each forwards to a plugin that is not part of this library yet,
// so each checks the engine and reports the missing component -----------------------------------

namespace {

void ReportMissing(const char* name) {
  SDK_LOGW(kTag, "%s() the component is not part of this library, ignored", name);
}

// Overlay pictures and music are named by the application; a name that cannot be read is its
// mistake, told back at once instead of being lost on a plugin queue.
bool Readable(const char* path) {
  // The order of the tests protects the call: null and empty names are ruled out before access()
  // sees the path. The same test serves folders, for which it asks only for read permission.
  return path != nullptr && *path != '\0' && access(path, R_OK) == 0;
}

}  // namespace

std::shared_ptr<avcore::VideoRenderPlugin> NativeLivePusher::Render() const {
  // Returns a counted copy, so the caller may use the render after the lock is gone and after the
  // engine has dropped its own reference.
  std::lock_guard<std::mutex> lock(slots_.mutex);
  return slots_.video_render;
}

std::shared_ptr<avcore::LivePlayerPlugin> NativeLivePusher::Player() const {
  std::lock_guard<std::mutex> lock(slots_.mutex);
  return slots_.live_player;
}

std::shared_ptr<avcore::VideoRenderPlugin> NativeLivePusher::RenderFor(const char* name) const {
  // A null result stands for two cases, an engine that is not initialised and a render that does
  // not exist. The callers answer kInvalidState for both, but only the first is logged.
  if (!inited()) {
    SDK_LOGE(kTag, "%s() return invalid state", name);
    return nullptr;
  }
  return Render();
}

std::shared_ptr<avcore::LivePlayerPlugin> NativeLivePusher::PlayerFor(const char* name) const {
  // The player's counterpart of RenderFor, with the same double meaning of null for the music
  // calls below.
  if (!inited()) {
    SDK_LOGE(kTag, "%s() return invalid state", name);
    return nullptr;
  }
  return Player();
}

int32_t NativeLivePusher::AddWaterMark(const char* path, float x, float y, float w, float h) {
  auto render = RenderFor("AddWaterMark");
  if (!render) return kInvalidState;
  if (!Readable(path)) {
    SDK_LOGE(kTag, "AddWaterMark() return invalid param");
    ReportRefused("addLiveWaterMark", "picture not readable");
    return kInvalidParam;
  }
  auto request = std::make_shared<avcore::RenderAddWatermarkReq>();
  request->path = path;
  request->x = x;
  request->y = y;
  request->w = w;
  request->h = h;
  // The overlay helper works on the raw pointer and does not own the render; the local shared
  // pointer keeps it alive until the call returns.
  const int32_t result = avcore::RenderOverlays(render.get()).AddWatermark(request);
  if (result != 0) ReportRefused("addLiveWaterMark", "picture too large to draw");
  return result;
}

int32_t NativeLivePusher::SetWaterMarkVisible(bool visible) {
  auto render = RenderFor("SetWaterMarkVisible");
  if (!render) return kInvalidState;
  return avcore::RenderOverlays(render.get()).SetWaterMarkVisible(visible);
}

int32_t NativeLivePusher::AddAnimatedImages(const char* path, int64_t start, int64_t duration,
                                            float x, float y, float w, float h, int32_t rotation,
                                            bool flip) {
  auto render = RenderFor("AddAnimatedImages");
  if (!render) return kInvalidState;
  if (!Readable(path)) {
    SDK_LOGE(kTag, "AddAnimatedImages() return invalid param");
    ReportRefused("addNativeAddons", "folder not readable");
    return kInvalidParam;
  }
  auto request = std::make_shared<avcore::RenderAddDynamicAdonsReq>();
  request->path = path;
  request->startTime = start;
  request->duration = duration;
  request->x = x;
  request->y = y;
  request->w = w;
  request->h = h;
  request->rotation = rotation;
  request->flip = flip ? 1 : 0;
  // The caller gets this id, not the result code, and needs it to remove the pictures later. It
  // starts at -1 so that a call which assigns no id is recognised as a failure.
  int32_t id = -1;
  const int32_t result = avcore::RenderOverlays(render.get()).AddDynamicAdons(request, &id);
  SDK_LOGI(kTag, "AddAnimatedImages() result %d, id %d", result, id);
  if (result != 0 || id < 0) ReportRefused("addNativeAddons", "no usable sticker there");
  return id;
}

int32_t NativeLivePusher::RemoveAnimatedImages(int32_t id) {
  auto render = RenderFor("RemoveAnimatedImages");
  if (!render) return kInvalidState;
  return avcore::RenderOverlays(render.get()).RemoveDynamicAdons(id);
}

int32_t NativeLivePusher::AddPushImage(const char* first, const char* second) {
  auto render = RenderFor("AddPushImage");
  if (!render) return kInvalidState;
  // Either picture may be left out, but one must be given and each given one must be readable.
  const bool has_first = first != nullptr && *first != '\0';
  const bool has_second = second != nullptr && *second != '\0';
  // Checked for both pictures before the request is built, so one bad name refuses the whole call
  // instead of showing half of the pair.
  if ((!has_first && !has_second) || (has_first && !Readable(first)) ||
      (has_second && !Readable(second))) {
    SDK_LOGE(kTag, "AddPushImage() return invalid param");
    ReportRefused("addNativePushImage", "no readable picture given");
    return kInvalidParam;
  }
  // Both pictures fill the whole output.
  auto request = std::make_shared<avcore::RenderSetImageReq>();
  if (has_first) request->path1 = first;
  if (has_second) request->path2 = second;
  // The position is the picture's centre as a fraction of the output: a centre of 0.5 with a size
  // of 1.0 reaches from 0 to 1 on both axes.
  request->x = 0.5f;
  request->y = 0.5f;
  request->w = 1.0f;
  request->h = 1.0f;
  const int32_t result = avcore::RenderOverlays(render.get()).SetImage(request);
  if (result != 0) ReportRefused("addNativePushImage", "picture too large to draw");
  return result;
}

int32_t NativeLivePusher::RemovePushImage() {
  auto render = RenderFor("RemovePushImage");
  if (!render) return kInvalidState;
  // A request without pictures drops both.
  return avcore::RenderOverlays(render.get())
      .SetImage(std::make_shared<avcore::RenderSetImageReq>());
}

int32_t NativeLivePusher::startBGMAsync(const char* path) {
  auto player = PlayerFor("startBGMAsync");
  if (!player) return kInvalidState;
  if (path == nullptr || *path == '\0') {
    SDK_LOGE(kTag, "startBGMAsync() return invalid param");
    return kInvalidParam;
  }
  // The player is given the sample rate and channel count of the engine's own configuration, so
  // the music can be delivered in the format the push uses.
  const avcore::LivePusherConfig c = ConfigSnapshot();
  const int32_t result = player->Start(path, c.useOxuPlayerForBGM, c.audioSample, c.audioChannel);
  SDK_LOGI(kTag, "startBGMAsync() result %d", result);
  return result;
}

int32_t NativeLivePusher::stopBGM() {
  auto player = PlayerFor("stopBGM");
  if (!player) return kInvalidState;
  return player->Stop();
}

int32_t NativeLivePusher::pauseBGM() {
  auto player = PlayerFor("pauseBGM");
  if (!player) return kInvalidState;
  return player->Pause();
}

int32_t NativeLivePusher::resumeBGM() {
  auto player = PlayerFor("resumeBGM");
  if (!player) return kInvalidState;
  return player->Resume();
}

int32_t NativeLivePusher::setBGMLoop(bool loop) {
  auto player = PlayerFor("setBGMLoop");
  if (!player) return kInvalidState;
  return player->LoopReq(loop);
}

void NativeLivePusher::PauseScreenCapture() { ReportMissing("PauseScreenCapture"); }
int32_t NativeLivePusher::ResumeScreenCapture() {
  ReportMissing("ResumeScreenCapture");
  return kFailed;
}
int32_t NativeLivePusher::StartScreenCameraCapture(void*, int32_t, int32_t) {
  ReportMissing("StartScreenCameraCapture");
  return kFailed;
}
void NativeLivePusher::SetScreenCaptureOrientation(int32_t) {
  ReportMissing("SetScreenCaptureOrientation");
}
void NativeLivePusher::StopScreenCameraCapture() { ReportMissing("StopScreenCameraCapture"); }
int32_t NativeLivePusher::StartScreenCameraMix(float, float, float, float) {
  ReportMissing("StartScreenCameraMix");
  return kFailed;
}
void NativeLivePusher::StopScreenCameraMix() { ReportMissing("StopScreenCameraMix"); }
// The id is the view id that AddMixVideoStream returned.
int32_t NativeLivePusher::MixVideoRequireMain(int32_t id, bool main) {
  auto render = RenderFor("MixVideoRequireMain");
  if (!render) return kInvalidState;
  return avcore::RenderOverlays(render.get()).MixFlowReqMain(id, main);
}
void NativeLivePusher::MixVideoMirror(int32_t, bool) { ReportMissing("MixVideoMirror"); }
int32_t NativeLivePusher::MixVideoChangePosition(int32_t id, float x, float y, float w, float h) {
  auto render = RenderFor("MixVideoChangePosition");
  if (!render) return kInvalidState;
  return avcore::RenderOverlays(render.get()).MixFlowPosChange(id, x, y, w, h);
}

int32_t NativeLivePusher::AddMixVideoStream(const MixVideoStreamInfo& info) {
  auto render = RenderFor("AddMixVideoStream");
  if (!render) return kInvalidState;
  avcore::RenderMixFlowReq request;
  request.textureId = info.texture_id;
  request.format = info.format;
  request.width = info.width;
  request.height = info.height;
  request.x = info.x;
  request.y = info.y;
  request.w = info.w;
  request.h = info.h;
  request.adjust = info.adjust ? 1 : 0;
  // Whether the view exists is judged by this id and not by the call's return value, so it must
  // start out negative.
  int32_t view_id = -1;
  avcore::RenderOverlays(render.get()).CreateRenderMixFlowView(&request, &view_id);
  // The stream's pictures carry the view id, under which the custom plugin knows the stream.
  if (view_id >= 0) {
    // The view has to exist first, because its id is the key under which the custom plugin is told
    // of the stream. If no view was made, the plugin never hears of it and -1 is returned.
    if (auto custom = CustomVideo()) custom->InitReq(view_id, &info);
  }
  SDK_LOGI(kTag, "AddMixVideoStream() view id %d", view_id);
  return view_id;
}

void NativeLivePusher::RemoveMixVideoStream(int32_t id) {
  if (!inited()) {
    SDK_LOGE(kTag, "RemoveMixVideoStream() return invalid state");
    return;
  }
  // Taken down in the reverse order of adding: the custom plugin forgets the stream first, so it
  // stops feeding the view before the render destroys it.
  if (auto custom = CustomVideo()) custom->UnInitReq(id);
  if (auto render = Render()) avcore::RenderOverlays(render.get()).DestroyRenderMixFlowView(id);
}

std::shared_ptr<avcore::CustomVideoPlugin> NativeLivePusher::CustomVideo() const {
  std::lock_guard<std::mutex> lock(slots_.mutex);
  return slots_.custom_video;
}

void NativeLivePusher::SendCustomPicture(std::shared_ptr<qel::CustomVideoFrame> picture) {
  // An engine that is not initialised and a missing plugin end the same way, with the picture
  // dropped and nothing logged.
  auto custom = inited() ? CustomVideo() : nullptr;
  if (!custom) return;  // the record frees the bytes
  // The picture is moved into the queue, so the record and its bytes belong to the plugin's task
  // from here on.
  core_handler_.SendData(custom, std::move(picture));
}

void NativeLivePusher::InputMixVideoStreamData(int32_t id, uint8_t* data, int32_t size, int64_t pts,
                                               int32_t width, int32_t height, int32_t stride,
                                               int32_t rotation) {
  // Takes over the caller's buffer: the record frees it, whether the picture is delivered or
  // dropped. The caller must not touch or free data afterwards. The stream id tells the plugin
  // which view the picture is for, with 0 as the main one.
  auto picture = std::make_shared<qel::CustomVideoFrame>();
  picture->data = data;
  picture->size = size;
  picture->pts = pts;
  picture->width = width;
  picture->height = height;
  picture->stride = stride;
  picture->rotation = rotation;
  picture->stream_id = id;
  SendCustomPicture(std::move(picture));
}

void NativeLivePusher::InputMixTextureStream(int32_t id, int32_t texture, int64_t pts,
                                             int32_t width, int32_t height, int32_t rotation) {
  // The texture variant carries only an id in place of bytes, so size and stride stay at the
  // record's defaults and no buffer changes hands.
  auto picture = std::make_shared<qel::CustomVideoFrame>();
  picture->texture_id = texture;
  picture->pts = pts;
  picture->width = width;
  picture->height = height;
  picture->rotation = rotation;
  picture->stream_id = id;
  SendCustomPicture(std::move(picture));
}

int32_t NativeLivePusher::AddMixAudioStream(int32_t, int32_t, int32_t) {
  ReportMissing("AddMixAudioStream");
  return kFailed;
}
void NativeLivePusher::RemoveMixAudioStream(int32_t) { ReportMissing("RemoveMixAudioStream"); }
int32_t NativeLivePusher::InputMixAudioStreamData(int32_t, uint8_t* data, int32_t, int64_t) {
  // The caller gives up its block with this call, so it is freed here.
  std::free(data);
  return 0;
}
void NativeLivePusher::SetMainPosition(float x, float y, float w, float h) {
  if (!inited()) {
    SDK_LOGE(kTag, "SetMainPosition() return invalid state");
    // An unpositioned render is not an error here: without one the request just ends.
    return;
  }
  // View id 0 is the main picture.
  if (auto render = Render()) avcore::RenderOverlays(render.get()).MixFlowPosChange(0, x, y, w, h);
}

// The main custom stream is stamped on arrival with the clock the camera frames and the mixed
// sound carry, whatever clock the application's own timestamps count in: otherwise its
// pictures would sit apart from the sound on the push's time line.
void NativeLivePusher::InputStreamVideoData(uint8_t* data, int32_t size, int64_t /*pts*/,
                                            int32_t width, int32_t height, int32_t stride,
                                            int32_t rotation) {
  // Pictures in memory come as 32-bit RGB (3, 4), I420 (5), NV21 (7) or NV12 (8); any other
  // configured videoFormat would give a black push without a word.
  const int32_t format = ConfigSnapshot().videoFormat;
  if (format != 3 && format != 4 && format != 5 && format != 7 && format != 8) {
    // This path returns before any record exists to own the buffer, so it must be freed by hand.
    std::free(data);
    // The exchange returns the old value and sets the flag in one step, so the refusal is reported
    // once and not for each picture, even if two threads deliver at the same time.
    if (!custom_format_refused_.exchange(true)) {
      ReportRefused("inputNativeStreamVideoData",
                    "videoFormat " + std::to_string(format) +
                        " is no picture format in memory (3, 4, 5 I420, 7 NV21, 8 NV12)");
    }
    return;
  }
  InputMixVideoStreamData(0, data, size, ::GetTimestampUs(), width, height, stride, rotation);
}

void NativeLivePusher::InputStreamTexture(int32_t texture, int64_t /*pts*/, int32_t width,
                                          int32_t height, int32_t rotation, int32_t, int64_t) {
  // Texture pictures skip the videoFormat check, which concerns only pictures in memory, and share
  // stream 0 with them. The clock is read in microseconds.
  InputMixTextureStream(0, texture, ::GetTimestampUs(), width, height, rotation);
}

void NativeLivePusher::InputStreamAudioData(uint8_t* data, int32_t size, int32_t sample_rate,
                                            int32_t channels, int64_t /*pts*/) {
  // A negative id means that no custom sound source is set up. The block is then treated like one
  // without an audio process plugin: freed without a report.
  const int32_t source = custom_audio_source_.load(std::memory_order_acquire);
  auto process = source >= 0 && inited() ? TakeAudioPlugins().process : nullptr;
  // Interleaved 16-bit PCM of whole sample frames only.
  if (!process || size <= 0 || sample_rate <= 0 || channels < 1 || channels > 2 ||
      size % (2 * channels) != 0) {
    // The block still belongs to this function on refusal. A frame takes 2 bytes per channel, so
    // in stereo 4096 bytes pass as 1024 frames, while 4098 leave a remainder of 2 and are refused.
    std::free(data);
    // Told once: a wrong format comes with every block.
    if (process && !custom_pcm_refused_.exchange(true)) {
      ReportRefused("inputNativeStreamAudioData",
                    "not whole 16-bit frames of 1 or 2 channels at a positive rate (size " +
                        std::to_string(size) + ", rate " + std::to_string(sample_rate) +
                        ", channels " + std::to_string(channels) + ")");
    }
    return;
  }
  // Stamped at delivery on the engine's clock, as the microphone's blocks and the app's pictures
  // are: the app's own times share no clock with them.
  const int64_t now = ::GetTimestampUs();
  // The frame takes over the buffer, so it is not freed here. The sample count is per channel:
  // 4096 bytes in stereo give 4096 / 4 = 1024. The source id tells the mixer whose sound this is.
  auto frame = std::make_shared<avbase::AudioFrame>(data, size, 1, channels, sample_rate,
                                                    size / (2 * channels), source, now, now, now);
  // Enters by the same method name as recorded sound and runs on the calling thread, without a
  // queue of the engine in between.
  process->OnRecordedFrame(std::make_shared<qel::QELAudioFrame>(std::move(frame)));
}

// ---- bridges ----------------------------------------------------------------------------------

int32_t NativeLivePusher::RegisterCustomFilterCallbacks(
    const avcore::CustomFilterCallbacks& callbacks, void* user) {
  // Having no filter bridge is not an error: the callbacks are then not kept anywhere and the
  // answer is still kOk, so kOk alone does not prove that they are registered.
  if (!custom_filter_) return kOk;
  return custom_filter_->SetCallbacks(callbacks, user);
}

int32_t NativeLivePusher::RegisterCustomDetectorCallbacks(
    const avcore::CustomDetectorCallbacks& callbacks, void* user) {
  // Follows the filter's rule: without a detector bridge the call answers kOk and does nothing.
  if (!custom_detector_) return kOk;
  return custom_detector_->SetCallbacks(callbacks, user);
}

int32_t NativeLivePusher::RegisterSnapshotCallback(SnapshotFunction callback, void* user) {
  // The answer is kOk in either case. Pictures requested through Snapshot() reach the application
  // by way of the function set here, together with its user pointer.
  if (snapshot_callback_) snapshot_callback_->Set(callback, user);
  return kOk;
}

}  // namespace engine
