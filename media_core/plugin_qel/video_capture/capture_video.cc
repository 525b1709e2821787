#include "media_core/plugin_qel/video_capture/capture_video.h"

#include <cstdlib>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace {

constexpr char kTag[] = "CaptureVideo";
constexpr char kJniTag[] = "JNICapture";
constexpr char kPrefix[] = "capture video, ";

CaptureJniEnv& CameraJni() {
  static auto* env = new CaptureJniEnv(kJniTag, kPrefix);
  return *env;
}

struct CameraIds : CaptureMethodIds {
  jmethodID init = nullptr;
  jmethodID pause = nullptr;
  jmethodID resume = nullptr;
  jmethodID switch_camera = nullptr;
  jmethodID set_orientation = nullptr;
  jmethodID set_auto_focus = nullptr;
  jmethodID set_zoom = nullptr;
  jmethodID get_max_zoom = nullptr;
  jmethodID set_torch = nullptr;
  jmethodID get_video_handler = nullptr;
  jmethodID get_current_zoom = nullptr;
  jmethodID set_exposure = nullptr;
  jmethodID get_current_exposure = nullptr;
  jmethodID get_min_exposure = nullptr;
  jmethodID get_max_exposure = nullptr;
  jmethodID is_support_auto_focus = nullptr;
  jmethodID is_support_flash = nullptr;
  jmethodID get_supported_resolutions = nullptr;
  jmethodID get_supported_formats = nullptr;
};

constexpr mrtc_jni::MethodSlot<CameraIds> kCameraMethods[] = {
    {&CameraIds::init, "init", "(IIIIIIZZLandroid/content/Context;)V"},
    {&CameraIds::pause, "pause", "(Z)V"},
    {&CameraIds::resume, "resume", "()I"},
    {&CameraIds::switch_camera, "switchCamera", "()V"},
    {&CameraIds::set_orientation, "setOrientation", "(I)V"},
    {&CameraIds::set_auto_focus, "setAutoFocus", "(ZFF)V"},
    {&CameraIds::set_zoom, "setZoom", "(I)V"},
    {&CameraIds::get_max_zoom, "getMaxZoom", "()I"},
    {&CameraIds::set_torch, "setTorch", "(Z)V"},
    {&CameraIds::get_video_handler, "getVideoHandler", "()J"},
    {&CameraIds::get_current_zoom, "getCurrentZoom", "()I"},
    {&CameraIds::set_exposure, "setExposureCompensation", "(I)V"},
    {&CameraIds::get_current_exposure, "getCurrentExposureCompensation", "()I"},
    {&CameraIds::get_min_exposure, "getMinExposure", "()I"},
    {&CameraIds::get_max_exposure, "getMaxExposure", "()I"},
    {&CameraIds::is_support_auto_focus, "isSupportAutoFocus", "()Z"},
    {&CameraIds::is_support_flash, "isSupportFlash", "()Z"},
    {&CameraIds::get_supported_resolutions, "getSupportedResolutions", "(I)Ljava/lang/String;",
     true},
    {&CameraIds::get_supported_formats, "getSupportedFormats", "()Ljava/lang/String;", true},
};

// Filled once at load; a method the class lacks stays null and the operations using it answer
// "missing".
mrtc_jni::JavaClassIds<CameraIds>& CameraMethods() {
  static auto* ids = new mrtc_jni::JavaClassIds<CameraIds>();
  return *ids;
}

const CameraIds& Ids() { return CameraMethods().get(); }

jint JNICALL OnStarted(JNIEnv*, jobject) { return -1; }
jint JNICALL OnStopped(JNIEnv*, jobject) { return -1; }

jint JNICALL OnData(JNIEnv* env, jobject thiz, jbyteArray data, jlong pts, jint camera_id,
                    jint orientation, jint width, jint height, jint format) {
  CaptureBridge::Delivery scope(env, thiz, Ids().get_video_handler, kTag);
  CaptureBridge* bridge = scope.bridge();
  if (data == nullptr || bridge == nullptr) return -1;
  const int32_t length = ExpectedFrameLength(format, width, height);
  if (length <= 0) {
    // A size whose buffer length cannot be formed would make every later reader overrun.
    SDK_LOGE(kTag, "%sondata refused, width %d, height %d, format %d", kPrefix, width, height,
             format);
    return -1;
  }
  std::shared_ptr<uint8_t> block = bridge->frame_pool().Acquire(static_cast<size_t>(length));
  if (block == nullptr) return -1;
  uint8_t* buffer = block.get();
  const jsize available = env->GetArrayLength(data);
  const jsize copy = available < length ? available : length;
  env->GetByteArrayRegion(data, 0, copy, reinterpret_cast<jbyte*>(buffer));
  // Only what a short array leaves is cleared: a reused buffer must not show an older frame.
  if (copy < length) std::memset(buffer + copy, 0, static_cast<size_t>(length - copy));
  SDK_LOGD(kTag,
           "%sondata VideoPusherJNI,[CallBack] pts %lld, cameraId %d, orientation %d, width %d, "
           "heigth %d, format %d, _videoFrame 0x%x, len %d",
           kPrefix, static_cast<long long>(pts), camera_id, orientation, width, height, format,
           LogAddress(buffer), length);
  CaptureConfig description = CapturedFrameDescription(camera_id, width, height, orientation);
  description.format = format == 35 ? I420 : (format == 40 ? I444 : NV21);
  SDK_LOGD(kTag, "%sondata data rotation %d", kPrefix, orientation);
  if (bridge->callback() != nullptr && bridge->owner() != nullptr) {
    bridge->callback()(std::move(block), length, bridge->owner(), pts, &description);
  }
  return 0;
}

jint JNICALL OnTexture(JNIEnv* env, jobject thiz, jlong pts, jint camera_id, jint rotation,
                       jint width, jint height, jint format) {
  CaptureBridge::Delivery scope(env, thiz, Ids().get_video_handler, kTag);
  if (scope.bridge() == nullptr) return -1;
  return scope.bridge()->DeliverTexture(
      pts, CapturedFrameDescription(camera_id, width, height, rotation), format);
}

}  // namespace

JNIEnv* GetCaptureJNIEnv() { return CameraJni().Get(); }

int Load_CaptureVideoJNI(JavaVM* vm) {
  JNIEnv* env = CameraJni().Load(vm);
  if (env == nullptr) return -1;
  jclass clazz = LoadCaptureClass(env, kCameraClassName, kJniTag, kPrefix);
  if (clazz == nullptr) return -1;
  CameraMethods().Load(env, clazz, kCaptureMethodSlots<CameraIds>, kCameraMethods,
                       [](const char* name, const char* signature, const void* id) {
                         SDK_LOGD(kJniTag, "%sGetMethodID name %s, signature %s, id 0x%x", kPrefix,
                                  name, signature, LogAddress(id));
                       });
  static const JNINativeMethod kNatives[] = {
      {const_cast<char*>("onStarted"), const_cast<char*>("()I"),
       reinterpret_cast<void*>(&OnStarted)},
      {const_cast<char*>("onStopped"), const_cast<char*>("()I"),
       reinterpret_cast<void*>(&OnStopped)},
      {const_cast<char*>("onData"), const_cast<char*>("([BJIIIII)I"),
       reinterpret_cast<void*>(&OnData)},
      {const_cast<char*>("onTexture"), const_cast<char*>("(JIIIII)I"),
       reinterpret_cast<void*>(&OnTexture)},
  };
  return RegisterCaptureNatives(env, clazz, kNatives, 4, kCameraClassName, kJniTag, kPrefix) ? 0
                                                                                             : -1;
}

CaptureVideo::CaptureVideo(void* owner, CaptureFrameCallback callback)
    : CaptureBridge(&CameraJni(), kTag, kPrefix, owner, callback) {
  SDK_LOGD(kTag, "%sCaptureVideo::CaptureVideo start", kPrefix);
  CreateJavaObject(GetCaptureClass(kCameraClassName), Ids().construct, "QelVideoPusherJNI.<init>");
  SDK_LOGD(kTag, "%sCaptureVideo::CaptureVideo new object 0x%x", kPrefix,
           LogAddress(java_object()));
}

CaptureVideo::~CaptureVideo() = default;

int CaptureVideo::Init(const CaptureConfig* config) {
  set_config(config);
  const CaptureConfig& c = this->config();
  SDK_LOGD(kTag, "%sCaptureVideo::Init config  0x%x", kPrefix, LogAddress(config));
  return CallVoid(Ids().init, "init", true, c.camera_id, c.width, c.height, c.fps, c.orientation,
                  c.custom_rotation, static_cast<jboolean>(c.surface_cb_mode),
                  static_cast<jboolean>(c.focus_by_sensor), c.context);
}

int CaptureVideo::Start() {
  const CameraIds& ids = Ids();
  SDK_LOGD(kTag, "%sCaptureVideo::Start, videoPusher 0x%x, start 0x%x", kPrefix,
           LogAddress(java_object()), LogAddress(ids.start));
  Call call(*this, ids.start);
  if (!call) return -1;
  const int result = CallInt(ids.start, "start", texture_id());
  if (config().flash && ids.set_torch != nullptr) {
    CallVoid(ids.set_torch, "setTorch", false, JNI_TRUE);
  }
  if (config().auto_focus && ids.set_auto_focus != nullptr) {
    CallVoid(ids.set_auto_focus, "setAutoFocus", false, JNI_TRUE, 0.0f, 0.0f);
  }
  return result;
}

int CaptureVideo::Pause() {
  SDK_LOGD(kTag, "%sPause --> CallVoidMethod 0x%x", kPrefix, LogAddress(Ids().pause));
  return CallVoid(Ids().pause, "pause", false, JNI_FALSE);
}

int CaptureVideo::Resume() {
  SDK_LOGD(kTag, "%sResume --> CallVoidMethod 0x%x", kPrefix, LogAddress(Ids().resume));
  return CallInt(Ids().resume, "resume");
}

int CaptureVideo::Stop() {
  SDK_LOGD(kTag, "%sStop --> CallVoidMethod 0x%x", kPrefix, LogAddress(Ids().stop));
  return CallVoid(Ids().stop, "stop", false);
}

int CaptureVideo::Destroy() { return DestroyThrough(Ids().destroy); }

int CaptureVideo::SwitchCamera() {
  SDK_LOGD(kTag, "%sSwitchCamera --> CallVoidMethod 0x%x", kPrefix,
           LogAddress(Ids().switch_camera));
  return CallVoid(Ids().switch_camera, "switchCamera", false);
}

void CaptureVideo::SetOrientation(int orientation) {
  SDK_LOGD(kTag, "%sSetOrientation --> CallVoidMethod 0x%x", kPrefix,
           LogAddress(Ids().set_orientation));
  CallVoid(Ids().set_orientation, "setOrientation", false, orientation);
}

int CaptureVideo::SetZoom(int zoom) {
  SDK_LOGD(kTag, "%sSetZoom --> CallVoidMethod 0x%x, %d", kPrefix, LogAddress(Ids().set_zoom),
           zoom);
  return CallVoid(Ids().set_zoom, "setZoom", false, zoom);
}

int CaptureVideo::SetExposure(int value) {
  SDK_LOGD(kTag, "%sSetExposure --> CallVoidMethod 0x%x, %d", kPrefix,
           LogAddress(Ids().set_exposure), value);
  return CallVoid(Ids().set_exposure, "setExposureCompensation", false, value);
}

int CaptureVideo::SetTorch(bool on) {
  SDK_LOGD(kTag, "%sSetTorch --> CallVoidMethod 0x%x, %d", kPrefix, LogAddress(Ids().set_torch),
           on ? 1 : 0);
  return CallVoid(Ids().set_torch, "setTorch", false, static_cast<jboolean>(on));
}

int CaptureVideo::SetAutoFocus(bool on) { return SetFocusOnPoint(on, 0.0f, 0.0f); }

int CaptureVideo::SetFocusOnPoint(bool on, float x, float y) {
  SDK_LOGD(kTag, "%sSetFocusOnPoint --> mVideoPusherSetAutoFoucus 0x%x, %d, %f, %f", kPrefix,
           LogAddress(Ids().set_auto_focus), on ? 1 : 0, x, y);
  return CallVoid(Ids().set_auto_focus, "setAutoFocus", false, static_cast<jboolean>(on), x, y);
}

int CaptureVideo::GetMaxZoom() { return CallInt(Ids().get_max_zoom, "getMaxZoom"); }

int CaptureVideo::GetCurrentZoom() { return CallInt(Ids().get_current_zoom, "getCurrentZoom"); }

int CaptureVideo::GetMinExposure() { return CallInt(Ids().get_min_exposure, "getMinExposure"); }

int CaptureVideo::GetMaxExposure() { return CallInt(Ids().get_max_exposure, "getMaxExposure"); }

int CaptureVideo::GetCurrentExposure() {
  return CallInt(Ids().get_current_exposure, "getCurrentExposureCompensation");
}

int CaptureVideo::GetCameraSupportAutoFocus() {
  return CallBool(Ids().is_support_auto_focus, true, "isSupportAutoFocus") ? 1 : 0;
}

int CaptureVideo::GetCameraSupportFlash() {
  return CallBool(Ids().is_support_flash, true, "isSupportFlash") ? 1 : 0;
}

int CaptureVideo::IsCapturing() { return IsCapturingThrough(Ids().is_capturing); }

int CaptureVideo::UpdateTexImage() { return UpdateTexImageThrough(Ids().update_tex_image); }

bool CaptureVideo::GetTransformMatrix(float (&matrix)[16]) {
  return TransformMatrixThrough(Ids().get_transform_matrix, matrix);
}

}  // namespace avcore
