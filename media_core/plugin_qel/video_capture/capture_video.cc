#include "media_core/plugin_qel/video_capture/capture_video.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_capture/frame/video_frame.h"

namespace avcore {
namespace {

constexpr char kTag[] = "CaptureVideo";
constexpr char kJniTag[] = "JNICapture";
constexpr char kPrefix[] = "capture video, ";

CaptureJniEnv& CameraJni() {
  static auto* env = new CaptureJniEnv(kJniTag, kPrefix);
  return *env;
}

MethodMap& CameraMethods() {
  static auto* methods = new MethodMap();
  return *methods;
}

unsigned Hex(const void* pointer) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

struct MethodSpec {
  const char* key;
  const char* name;
  const char* signature;
  bool is_static;
};

constexpr MethodSpec kCameraMethods[] = {
    {"construct", "<init>", "(J)V", false},
    {"init", "init", "(IIIIIIZZLandroid/content/Context;)V", false},
    {"start", "start", "(I)I", false},
    {"pause", "pause", "(Z)V", false},
    {"resume", "resume", "()I", false},
    {"stop", "stop", "()V", false},
    {"destroy", "destroy", "()V", false},
    {"switchCamera", "switchCamera", "()V", false},
    {"setOrientation", "setOrientation", "(I)V", false},
    {"setAutoFocus", "setAutoFocus", "(ZFF)V", false},
    {"setZoom", "setZoom", "(I)V", false},
    {"getMaxZoom", "getMaxZoom", "()I", false},
    {"setTorch", "setTorch", "(Z)V", false},
    {"getVideoHandler", "getVideoHandler", "()J", false},
    {"getCurrentZoom", "getCurrentZoom", "()I", false},
    {"setExposureCompensation", "setExposureCompensation", "(I)V", false},
    {"getCurrentExposureCompensation", "getCurrentExposureCompensation", "()I", false},
    {"getMinExposure", "getMinExposure", "()I", false},
    {"getMaxExposure", "getMaxExposure", "()I", false},
    {"isSupportAutoFocus", "isSupportAutoFocus", "()Z", false},
    {"isSupportFlash", "isSupportFlash", "()Z", false},
    {"updateTexImage", "updateTexImage", "()I", false},
    {"getSupportedResolutions", "getSupportedResolutions", "(I)Ljava/lang/String;", true},
    {"getSupportedFormats", "getSupportedFormats", "()Ljava/lang/String;", true},
    {"isCapturing", "isCapturing", "()Z", false},
    {"getTransformMatrix", "getTransformMatrix", "([F)V", false},
};

// The bridges that take frames, with the number of callbacks running on each. The Java side
// only knows a bridge by its address, which may already be freed when a late frame arrives:
// an address is used only while it is open here.
struct OpenBridges {
  std::mutex mutex;
  std::condition_variable idle;
  std::map<const CaptureVideo*, int> in_flight;  // guarded by mutex
};

OpenBridges& Bridges() {
  static auto* bridges = new OpenBridges();
  return *bridges;
}

// The bridge whose callback runs on this thread, so that closing from within it does not wait
// for itself.
thread_local const CaptureVideo* t_delivering = nullptr;

void OpenBridge(const CaptureVideo* bridge) {
  std::lock_guard<std::mutex> lock(Bridges().mutex);
  Bridges().in_flight.emplace(bridge, 0);
}

// Holds an open bridge for one native call; bridge() is null when it was not (or is no longer)
// open, and the frame is then dropped.
class DeliveryScope {
 public:
  explicit DeliveryScope(CaptureVideo* bridge) {
    if (bridge == nullptr) return;
    std::lock_guard<std::mutex> lock(Bridges().mutex);
    auto it = Bridges().in_flight.find(bridge);
    if (it == Bridges().in_flight.end()) return;
    ++it->second;
    bridge_ = bridge;
    previous_ = t_delivering;
    t_delivering = bridge;
  }
  ~DeliveryScope() {
    if (bridge_ == nullptr) return;
    t_delivering = previous_;
    std::lock_guard<std::mutex> lock(Bridges().mutex);
    auto it = Bridges().in_flight.find(bridge_);
    if (it != Bridges().in_flight.end()) --it->second;
    Bridges().idle.notify_all();
  }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;
  CaptureVideo* bridge() const { return bridge_; }

 private:
  CaptureVideo* bridge_ = nullptr;
  const CaptureVideo* previous_ = nullptr;
};

// The bridge address a Java camera object carries, from its getVideoHandler; null when there
// is none. Not to be used before a DeliveryScope found it open.
CaptureVideo* FindBridge(JNIEnv* env, jobject thiz) {
  jmethodID handler = CameraMethods().Get("getVideoHandler");
  if (env == nullptr || thiz == nullptr || handler == nullptr) return nullptr;
  const jlong address = env->CallLongMethod(thiz, handler);
  if (ClearJavaException(env, kTag, "getVideoHandler")) return nullptr;
  return reinterpret_cast<CaptureVideo*>(static_cast<intptr_t>(address));
}

CaptureConfig FrameDescription(jint camera_id, jint width, jint height, jint orientation) {
  CaptureConfig description;
  description.camera_id = camera_id;
  description.width = width;
  description.height = height;
  description.stride = width;
  description.fps = 25;
  description.orientation = orientation;
  description.custom_rotation = 0;
  description.auto_focus = true;
  description.texture_id = 0;
  return description;
}

jint JNICALL OnStarted(JNIEnv*, jobject) { return -1; }
jint JNICALL OnStopped(JNIEnv*, jobject) { return -1; }

jint JNICALL OnData(JNIEnv* env, jobject thiz, jbyteArray data, jlong pts, jint camera_id,
                    jint orientation, jint width, jint height, jint format) {
  DeliveryScope scope(FindBridge(env, thiz));
  CaptureVideo* bridge = scope.bridge();
  if (data == nullptr || bridge == nullptr) return -1;
  const int32_t length = ExpectedFrameLength(format, width, height);
  if (length <= 0) {
    // A size whose buffer length cannot be formed would make every later reader overrun.
    SDK_LOGE(kTag, "%sondata refused, width %d, height %d, format %d", kPrefix, width, height,
             format);
    return -1;
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  if (buffer == nullptr) return -1;
  std::memset(buffer, 0, static_cast<size_t>(length));
  const jsize available = env->GetArrayLength(data);
  const jsize copy = available < length ? available : length;
  env->GetByteArrayRegion(data, 0, copy, reinterpret_cast<jbyte*>(buffer));
  SDK_LOGD(kTag,
           "%sondata VideoPusherJNI,[CallBack] pts %lld, cameraId %d, orientation %d, width %d, "
           "heigth %d, format %d, _videoFrame 0x%x, len %d",
           kPrefix, static_cast<long long>(pts), camera_id, orientation, width, height, format,
           Hex(buffer), length);
  CaptureConfig description = FrameDescription(camera_id, width, height, orientation);
  description.format = format == 35 ? I420 : (format == 40 ? I444 : NV21);
  SDK_LOGD(kTag, "%sondata data rotation %d", kPrefix, orientation);
  if (bridge->callback() != nullptr && bridge->owner() != nullptr) {
    bridge->callback()(buffer, length, bridge->owner(), pts, &description);
  } else {
    std::free(buffer);
  }
  return 0;
}

jint JNICALL OnTexture(JNIEnv* env, jobject thiz, jlong pts, jint camera_id, jint rotation,
                       jint width, jint height, jint format) {
  DeliveryScope scope(FindBridge(env, thiz));
  CaptureVideo* bridge = scope.bridge();
  if (bridge == nullptr) return -1;
  CaptureConfig description = FrameDescription(camera_id, width, height, rotation);
  description.format = TEXTURE_OES;
  description.texture_id = bridge->texture_id();
  const int32_t length = ExpectedFrameLength(format, width, height);
  SDK_LOGD(kTag,
           "%sonTexture width[%d] height[%d] length[%d] rotation[%d] textureId[%d] cameraId[%d]",
           kPrefix, width, height, length, rotation, description.texture_id, camera_id);
  if (bridge->callback() != nullptr && bridge->owner() != nullptr) {
    bridge->callback()(nullptr, length, bridge->owner(), pts, &description);
  }
  return 0;
}

}  // namespace

JNIEnv* GetCaptureJNIEnv() { return CameraJni().Get(); }

int Load_CaptureVideoJNI(JavaVM* vm) {
  JNIEnv* env = CameraJni().Load(vm);
  if (env == nullptr) return -1;
  SDK_LOGD(kJniTag, "%sLoadClass, %s", kPrefix, kCameraClassName);
  jclass local = env->FindClass(kCameraClassName);
  SDK_LOGD(kJniTag, "%sLoadClass, %s, findClass 0x%x", kPrefix, kCameraClassName, Hex(local));
  if (local == nullptr) {
    env->ExceptionClear();
    SDK_LOGE(kJniTag, "RegisterNatives %s, error find class!", kCameraClassName);
    return -1;
  }
  auto* global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  SDK_LOGD(kJniTag, "%sLoadClass, %s, global ref 0x%x", kPrefix, kCameraClassName, Hex(global));
  PutCaptureClass(kCameraClassName, global);

  for (const MethodSpec& spec : kCameraMethods) {
    jmethodID id = nullptr;
    if (spec.is_static) {
      id = env->GetStaticMethodID(global, spec.name, spec.signature);
    } else {
      SDK_LOGD(kJniTag, "%sGetMethodID class 0x%x, name %s, signature %s", kPrefix, Hex(global),
               spec.name, spec.signature);
      id = env->GetMethodID(global, spec.name, spec.signature);
    }
    // A method the class lacks is not an error: the operations using it answer "missing".
    if (id == nullptr) env->ExceptionClear();
    SDK_LOGD(kJniTag, "%sGetMethodID class 0x%x, name %s, signature %s, id 0x%x", kPrefix,
             Hex(global), spec.name, spec.signature, Hex(id));
    CameraMethods().Put(spec.key, id);
  }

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
  if (env->RegisterNatives(global, kNatives, 4) != JNI_OK) {
    env->ExceptionClear();
    SDK_LOGE(kJniTag, "%sRegisterNatives %s, error !", kPrefix, kCameraClassName);
    return -1;
  }
  return 0;
}

CaptureVideo::CaptureVideo(void* owner, CaptureFrameCallback callback)
    : owner_(owner), callback_(callback) {
  SDK_LOGD(kTag, "%sCaptureVideo::CaptureVideo start", kPrefix);
  JNIEnv* env = GetCaptureJNIEnv();
  jclass clazz = GetCaptureClass(kCameraClassName);
  if (env == nullptr || clazz == nullptr) return;
  SDK_LOGD(kTag, "%sCaptureVideo::CaptureVideo find nativeVideoPusher, 0x%x", kPrefix, Hex(clazz));
  jmethodID construct = CameraMethods().Get("construct");
  if (construct == nullptr) {
    construct = env->GetMethodID(clazz, "<init>", "(J)V");
    if (construct == nullptr) env->ExceptionClear();
  }
  SDK_LOGD(kTag, "%sCaptureVideo::CaptureVideo find nativeVideoPusher, 0x%x, find construct 0x%x",
           kPrefix, Hex(clazz), Hex(construct));
  if (construct != nullptr) {
    // Open before Java knows the address: its camera may deliver from the constructor on.
    OpenBridge(this);
    jobject local =
        env->NewObject(clazz, construct, static_cast<jlong>(reinterpret_cast<intptr_t>(this)));
    if (!ClearJavaException(env, kTag, "QelVideoPusherJNI.<init>") && local != nullptr) {
      java_object_ = env->NewGlobalRef(local);
      env->DeleteLocalRef(local);
    }
  }
  SDK_LOGD(kTag,
           "%sCaptureVideo::CaptureVideo find nativeVideoPusher, 0x%x, find construct 0x%x, new "
           "object 0x%x",
           kPrefix, Hex(clazz), Hex(construct), Hex(java_object_));
  const MethodMap& m = CameraMethods();
  struct Slot {
    jmethodID* slot;
    const char* key;
    const char* log_name;
  } slots[] = {
      {&init_, "init", "init"},
      {&start_, "start", "start"},
      {&pause_, "pause", "pause"},
      {&resume_, "resume", "resume"},
      {&stop_, "stop", "stop"},
      {&destroy_, "destroy", "destroy"},
      {&switch_camera_, "switchCamera", "switchCamera"},
      {&set_orientation_, "setOrientation", "setOrientation"},
      {&set_auto_focus_, "setAutoFocus", "setAutoFocus"},
      {&set_zoom_, "setZoom", "setZoom"},
      {&get_max_zoom_, "getMaxZoom", "getMaxZoom"},
      {&set_torch_, "setTorch", "setTorch"},
      {&get_current_zoom_, "getCurrentZoom", "getCurrentZoom"},
      {&set_exposure_, "setExposureCompensation", "setExposureCompensation"},
      {&get_current_exposure_, "getCurrentExposureCompensation", "getCurrentExposureCompensation"},
      {&get_min_exposure_, "getMinExposure", "getMinExposure"},
      {&get_max_exposure_, "getMaxExposure", "getMaxExposure"},
      {&is_support_auto_focus_, "isSupportAutoFocus", "isSupportAutoFocus"},
      {&is_support_flash_, "isSupportFlash", "isSupportFlash"},
      {&update_tex_image_, "updateTexImage", "updateTexImage"},
      {&get_transform_matrix_, "getTransformMatrix", "mVideoPusherGetTransformMatrix"},
      {&is_capturing_, "isCapturing", "mVideoPusherIsCapturing"},
  };
  for (const Slot& s : slots) {
    *s.slot = m.Get(s.key);
    if (*s.slot != nullptr) {
      SDK_LOGD(kTag, "%sCaptureVideo::CaptureVideo find %s 0x%x", kPrefix, s.log_name,
               Hex(*s.slot));
    }
  }
}

CaptureVideo::~CaptureVideo() {
  CloseDelivery();
  ReleaseObject(GetCaptureJNIEnv());
}

jobject CaptureVideo::LocalObject(JNIEnv* env) const {
  std::lock_guard<std::mutex> lock(object_mutex_);
  if (env == nullptr || java_object_ == nullptr) return nullptr;
  return env->NewLocalRef(java_object_);
}

void CaptureVideo::ReleaseObject(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(object_mutex_);
  if (java_object_ == nullptr) return;
  if (env != nullptr) env->DeleteGlobalRef(java_object_);
  java_object_ = nullptr;
}

int CaptureVideo::CallInt(jmethodID method, const char* what) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (method == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  const jint result = env->CallIntMethod(java_object_, method);
  if (ClearJavaException(env, kTag, what)) return -1;
  return result;
}

int CaptureVideo::CallVoid(jmethodID method, const char* what) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (method == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  env->CallVoidMethod(java_object_, method);
  ClearJavaException(env, kTag, what);
  return 0;
}

bool CaptureVideo::CallBool(jmethodID method, bool missing, const char* what) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (method == nullptr || java_object_ == nullptr || env == nullptr) return missing;
  const jboolean result = env->CallBooleanMethod(java_object_, method);
  if (ClearJavaException(env, kTag, what)) return missing;
  return result == JNI_TRUE;
}

int CaptureVideo::Init(const CaptureConfig* config) {
  if (config != nullptr) config_ = *config;
  JNIEnv* env = GetCaptureJNIEnv();
  if (init_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sCaptureVideo::Init config  0x%x", kPrefix, Hex(config));
  env->CallVoidMethod(java_object_, init_, config_.camera_id, config_.width, config_.height,
                      config_.fps, config_.orientation, config_.custom_rotation,
                      static_cast<jboolean>(config_.surface_cb_mode),
                      static_cast<jboolean>(config_.focus_by_sensor), config_.context);
  if (ClearJavaException(env, kTag, "init")) return -1;
  SDK_LOGD(kTag, "%sCaptureVideo::Init config  0x%x done", kPrefix, Hex(config));
  return 0;
}

int CaptureVideo::Start() {
  JNIEnv* env = GetCaptureJNIEnv();
  if (start_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sCaptureVideo::Start, videoPusher 0x%x, start 0x%x", kPrefix, Hex(java_object_),
           Hex(start_));
  jint result = env->CallIntMethod(java_object_, start_, texture_id_.load());
  if (ClearJavaException(env, kTag, "start")) result = -1;
  if (config_.flash && set_torch_ != nullptr) {
    env->CallVoidMethod(java_object_, set_torch_, JNI_TRUE);
    ClearJavaException(env, kTag, "setTorch");
  }
  if (config_.auto_focus && set_auto_focus_ != nullptr) {
    env->CallVoidMethod(java_object_, set_auto_focus_, JNI_TRUE, 0.0f, 0.0f);
    ClearJavaException(env, kTag, "setAutoFocus");
  }
  return result;
}

int CaptureVideo::Pause() {
  JNIEnv* env = GetCaptureJNIEnv();
  if (pause_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sPause --> CallVoidMethod 0x%x", kPrefix, Hex(pause_));
  env->CallVoidMethod(java_object_, pause_, JNI_FALSE);
  ClearJavaException(env, kTag, "pause");
  return 0;
}

int CaptureVideo::Resume() {
  SDK_LOGD(kTag, "%sResume --> CallVoidMethod 0x%x", kPrefix, Hex(resume_));
  return CallInt(resume_, "resume");
}

int CaptureVideo::Stop() {
  SDK_LOGD(kTag, "%sStop --> CallVoidMethod 0x%x", kPrefix, Hex(stop_));
  return CallVoid(stop_, "stop");
}

void CaptureVideo::CloseDelivery() {
  OpenBridges& bridges = Bridges();
  std::unique_lock<std::mutex> lock(bridges.mutex);
  auto it = bridges.in_flight.find(this);
  if (it == bridges.in_flight.end()) return;
  const int own = t_delivering == this ? 1 : 0;
  bridges.idle.wait(lock, [&] { return it->second <= own; });
  bridges.in_flight.erase(it);
}

int CaptureVideo::Destroy() {
  // No frame reaches the owner once it is told the camera is destroyed, whether or not the
  // Java camera waits for its delivery thread.
  CloseDelivery();
  SDK_LOGD(kTag, "%sDestroy --> CallVoidMethod 0x%x", kPrefix, Hex(destroy_));
  const int result = CallVoid(destroy_, "destroy");
  if (result == 0) ReleaseObject(GetCaptureJNIEnv());
  return result;
}

int CaptureVideo::SwitchCamera() {
  SDK_LOGD(kTag, "%sSwitchCamera --> CallVoidMethod 0x%x", kPrefix, Hex(switch_camera_));
  return CallVoid(switch_camera_, "switchCamera");
}

void CaptureVideo::SetOrientation(int orientation) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (set_orientation_ == nullptr || java_object_ == nullptr || env == nullptr) return;
  SDK_LOGD(kTag, "%sSetOrientation --> CallVoidMethod 0x%x", kPrefix, Hex(set_orientation_));
  env->CallVoidMethod(java_object_, set_orientation_, orientation);
  ClearJavaException(env, kTag, "setOrientation");
}

int CaptureVideo::SetZoom(int zoom) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (set_zoom_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sSetZoom --> CallVoidMethod 0x%x, %d", kPrefix, Hex(set_zoom_), zoom);
  env->CallVoidMethod(java_object_, set_zoom_, zoom);
  ClearJavaException(env, kTag, "setZoom");
  return 0;
}

int CaptureVideo::SetExposure(int value) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (set_exposure_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sSetExposure --> CallVoidMethod 0x%x, %d", kPrefix, Hex(set_exposure_), value);
  env->CallVoidMethod(java_object_, set_exposure_, value);
  ClearJavaException(env, kTag, "setExposureCompensation");
  return 0;
}

int CaptureVideo::SetTorch(bool on) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (set_torch_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sSetTorch --> CallVoidMethod 0x%x, %d", kPrefix, Hex(set_torch_), on ? 1 : 0);
  env->CallVoidMethod(java_object_, set_torch_, static_cast<jboolean>(on));
  ClearJavaException(env, kTag, "setTorch");
  return 0;
}

int CaptureVideo::SetAutoFocus(bool on) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (set_auto_focus_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sSetAutoFocus --> CallVoidMethod 0x%x, %d", kPrefix, Hex(set_auto_focus_),
           on ? 1 : 0);
  env->CallVoidMethod(java_object_, set_auto_focus_, static_cast<jboolean>(on), 0.0f, 0.0f);
  ClearJavaException(env, kTag, "setAutoFocus");
  return 0;
}

int CaptureVideo::SetFocusOnPoint(bool on, float x, float y) {
  JNIEnv* env = GetCaptureJNIEnv();
  if (set_auto_focus_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "%sSetFocusOnPoint --> mVideoPusherSetAutoFoucus 0x%x, %d, %f, %f", kPrefix,
           Hex(set_auto_focus_), on ? 1 : 0, x, y);
  env->CallVoidMethod(java_object_, set_auto_focus_, static_cast<jboolean>(on), x, y);
  ClearJavaException(env, kTag, "setAutoFocus");
  return 0;
}

int CaptureVideo::GetMaxZoom() {
  SDK_LOGD(kTag, "%sGetMaxZoom --> CallIntMethod 0x%x", kPrefix, Hex(get_max_zoom_));
  return CallInt(get_max_zoom_, "getMaxZoom");
}

int CaptureVideo::GetCurrentZoom() {
  SDK_LOGD(kTag, "%sGetCurrentZoom --> CallIntMethod 0x%x", kPrefix, Hex(get_current_zoom_));
  return CallInt(get_current_zoom_, "getCurrentZoom");
}

int CaptureVideo::GetMinExposure() {
  SDK_LOGD(kTag, "%sGetMinExposure --> CallIntMethod 0x%x", kPrefix, Hex(get_min_exposure_));
  return CallInt(get_min_exposure_, "getMinExposure");
}

int CaptureVideo::GetMaxExposure() {
  SDK_LOGD(kTag, "%sGetMaxExposure --> CallIntMethod 0x%x", kPrefix, Hex(get_max_exposure_));
  return CallInt(get_max_exposure_, "getMaxExposure");
}

int CaptureVideo::GetCurrentExposure() {
  SDK_LOGD(kTag, "%sGetCurrentExposure --> CallIntMethod 0x%x", kPrefix,
           Hex(get_current_exposure_));
  return CallInt(get_current_exposure_, "getCurrentExposureCompensation");
}

int CaptureVideo::GetCameraSupportAutoFocus() {
  SDK_LOGD(kTag, "%sGetCameraSupportAutoFocus --> CallIntMethod 0x%x", kPrefix,
           Hex(is_support_auto_focus_));
  return CallBool(is_support_auto_focus_, true, "isSupportAutoFocus") ? 1 : 0;
}

int CaptureVideo::GetCameraSupportFlash() {
  SDK_LOGD(kTag, "%sGetCameraSupportFlash --> CallIntMethod 0x%x", kPrefix, Hex(is_support_flash_));
  return CallBool(is_support_flash_, true, "isSupportFlash") ? 1 : 0;
}

int CaptureVideo::IsCapturing() {
  JNIEnv* env = GetCaptureJNIEnv();
  jobject object = is_capturing_ != nullptr ? LocalObject(env) : nullptr;
  if (object == nullptr) return 0;
  const jboolean result = env->CallBooleanMethod(object, is_capturing_);
  const bool failed = ClearJavaException(env, kTag, "isCapturing");
  env->DeleteLocalRef(object);
  return !failed && result == JNI_TRUE ? 1 : 0;
}

int CaptureVideo::UpdateTexImage() {
  JNIEnv* env = GetCaptureJNIEnv();
  jobject object = update_tex_image_ != nullptr ? LocalObject(env) : nullptr;
  if (object == nullptr) return -1;
  jint result = env->CallIntMethod(object, update_tex_image_);
  if (ClearJavaException(env, kTag, "updateTexImage")) result = -1;
  env->DeleteLocalRef(object);
  return result;
}

float* CaptureVideo::GetTransformMatrix() {
  JNIEnv* env = GetCaptureJNIEnv();
  jobject object = get_transform_matrix_ != nullptr ? LocalObject(env) : nullptr;
  if (object == nullptr) return nullptr;
  jfloatArray array = env->NewFloatArray(16);
  if (array == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(object);
    return nullptr;
  }
  env->CallVoidMethod(object, get_transform_matrix_, array);
  float* matrix = nullptr;
  if (!ClearJavaException(env, kTag, "getTransformMatrix")) {
    matrix = static_cast<float*>(std::malloc(16 * sizeof(float)));
    if (matrix != nullptr) env->GetFloatArrayRegion(array, 0, 16, matrix);
  }
  env->DeleteLocalRef(array);
  env->DeleteLocalRef(object);
  return matrix;
}

}  // namespace avcore
