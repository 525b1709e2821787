#include "media_core/plugin_qel/screen_capture/capture_screen.h"

#include <cstdlib>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_capture/frame/video_frame.h"

namespace avcore {
namespace {

constexpr char kTag[] = "CaptureScreen";
constexpr char kJniTag[] = "JNICapture";

CaptureJniEnv& ScreenJni() {
  static auto* env = new CaptureJniEnv("TAG_JNI_CAPTURE", "");
  return *env;
}

MethodMap& ScreenMethods() {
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
};

constexpr MethodSpec kScreenMethods[] = {
    {"construct", "<init>", "(J)V"},
    {"init", "init", "(IIIIILandroid/content/Intent;Landroid/content/Context;)V"},
    {"start", "start", "(I)I"},
    {"stop", "stop", "()V"},
    {"destroy", "destroy", "()V"},
    {"updateTexImage", "updateTexImage", "()I"},
    {"getTransformMatrix", "getTransformMatrix", "([F)V"},
    {"isCapturing", "isCapturing", "()Z"},
    {"getScreenHandler", "getScreenHandler", "()J"},
};

jint JNICALL OnScreenTexture(JNIEnv* env, jobject thiz, jlong pts, jint width, jint height,
                             jint rotation, jint format) {
  jmethodID handler = ScreenMethods().Get("getScreenHandler");
  if (env == nullptr || thiz == nullptr || handler == nullptr) return -1;
  const jlong address = env->CallLongMethod(thiz, handler);
  if (ClearJavaException(env, kTag, "getScreenHandler")) return -1;
  auto* bridge = reinterpret_cast<CaptureScreen*>(static_cast<intptr_t>(address));
  if (bridge == nullptr) return -1;
  CaptureConfig description;
  description.camera_id = 0;
  description.width = width;
  description.height = height;
  description.stride = width;
  description.fps = 25;
  description.orientation = rotation;
  description.custom_rotation = 0;
  description.format = TEXTURE_OES;
  description.auto_focus = true;
  description.texture_id = bridge->texture_id();
  const int32_t length = ExpectedFrameLength(format, width, height);
  SDK_LOGD(kTag,
           "capture screen, onTexture width[%d] height[%d] length[%d] rotation[%d] textureId[%d]",
           width, height, length, rotation, description.texture_id);
  if (bridge->callback() != nullptr && bridge->owner() != nullptr) {
    bridge->callback()(nullptr, length, bridge->owner(), pts, &description);
  }
  return 0;
}

}  // namespace

JNIEnv* GetCaptureScreenJNIEnv() { return ScreenJni().Get(); }

int Load_CaptureScreenJNI(JavaVM* vm) {
  JNIEnv* env = ScreenJni().Load(vm);
  if (env == nullptr) return -1;
  SDK_LOGD(kJniTag, "LoadClass, %s", kScreenClassName);
  jclass local = env->FindClass(kScreenClassName);
  SDK_LOGD(kJniTag, "LoadClass, %s, findClass 0x%x", kScreenClassName, Hex(local));
  if (local == nullptr) {
    env->ExceptionClear();
    SDK_LOGE(kJniTag, "RegisterNatives %s, error find class!", kScreenClassName);
    return -1;
  }
  auto* global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  SDK_LOGD(kJniTag, "LoadClass, %s, global ref 0x%x", kScreenClassName, Hex(global));
  PutCaptureClass(kScreenClassName, global);
  for (const MethodSpec& spec : kScreenMethods) {
    SDK_LOGD(kJniTag, "GetMethodID class 0x%x, name %s, signature %s", Hex(global), spec.name,
             spec.signature);
    jmethodID id = env->GetMethodID(global, spec.name, spec.signature);
    if (id == nullptr) env->ExceptionClear();
    ScreenMethods().Put(spec.key, id);
  }
  static const JNINativeMethod kNatives[] = {
      {const_cast<char*>("onTexture"), const_cast<char*>("(JIIII)I"),
       reinterpret_cast<void*>(&OnScreenTexture)},
  };
  if (env->RegisterNatives(global, kNatives, 1) != JNI_OK) {
    env->ExceptionClear();
    SDK_LOGE(kJniTag, "RegisterNatives %s, error !", kScreenClassName);
    return -1;
  }
  return 0;
}

CaptureScreen::CaptureScreen(void* owner, CaptureFrameCallback callback)
    : owner_(owner), callback_(callback) {
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen start");
  JNIEnv* env = GetCaptureScreenJNIEnv();
  jclass clazz = GetCaptureClass(kScreenClassName);
  if (env == nullptr || clazz == nullptr) return;
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find nativeScreenPusher, 0x%x", Hex(clazz));
  jmethodID construct = ScreenMethods().Get("construct");
  if (construct == nullptr) {
    construct = env->GetMethodID(clazz, "<init>", "(J)V");
    if (construct == nullptr) env->ExceptionClear();
  }
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find nativeScreenPusher, 0x%x, find construct 0x%x",
           Hex(clazz), Hex(construct));
  if (construct != nullptr) {
    jobject local =
        env->NewObject(clazz, construct, static_cast<jlong>(reinterpret_cast<intptr_t>(this)));
    if (!ClearJavaException(env, kTag, "ScreenPusherJNI.<init>") && local != nullptr) {
      java_object_ = env->NewGlobalRef(local);
      env->DeleteLocalRef(local);
    }
  }
  SDK_LOGD(kTag,
           "CaptureScreen::CaptureScreen find nativeScreenPusher, 0x%x, find construct 0x%x, new "
           "object 0x%x",
           Hex(clazz), Hex(construct), Hex(java_object_));
  const MethodMap& m = ScreenMethods();
  init_ = m.Get("init");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find init 0x%x", Hex(init_));
  start_ = m.Get("start");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find start 0x%x", Hex(start_));
  stop_ = m.Get("stop");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find stop 0x%x", Hex(stop_));
  destroy_ = m.Get("destroy");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find destroy 0x%x", Hex(destroy_));
  update_tex_image_ = m.Get("updateTexImage");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find updateTexImage 0x%x", Hex(update_tex_image_));
  get_transform_matrix_ = m.Get("getTransformMatrix");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find mScreenPusherGetTransformMatrix 0x%x",
           Hex(get_transform_matrix_));
  is_capturing_ = m.Get("isCapturing");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen find mScreenPusherIsCapturing 0x%x",
           Hex(is_capturing_));
}

CaptureScreen::~CaptureScreen() {
  if (java_object_ != nullptr) {
    if (JNIEnv* env = GetCaptureScreenJNIEnv()) env->DeleteGlobalRef(java_object_);
    java_object_ = nullptr;
  }
}

int CaptureScreen::Init(const CaptureConfig* config) {
  if (config != nullptr) config_ = *config;
  JNIEnv* env = GetCaptureScreenJNIEnv();
  if (init_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "CaptureScreen::Init config  0x%x", Hex(config));
  env->CallVoidMethod(java_object_, init_, config_.camera_id, config_.width, config_.height,
                      config_.fps, config_.orientation, config_.intent, config_.context);
  if (ClearJavaException(env, kTag, "init")) return -1;
  SDK_LOGD(kTag, "CaptureScreen::Init config  0x%x done", Hex(config));
  return 0;
}

int CaptureScreen::Start() {
  JNIEnv* env = GetCaptureScreenJNIEnv();
  if (start_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "CaptureScreen::Start, screenPusher 0x%x, start 0x%x", Hex(java_object_),
           Hex(start_));
  const jint result = env->CallIntMethod(java_object_, start_, texture_id_.load());
  if (ClearJavaException(env, kTag, "start")) return -1;
  return result;
}

int CaptureScreen::Pause() { return -1; }
int CaptureScreen::Resume() { return -1; }

int CaptureScreen::Stop() {
  JNIEnv* env = GetCaptureScreenJNIEnv();
  if (stop_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  env->CallVoidMethod(java_object_, stop_);
  ClearJavaException(env, kTag, "stop");
  SDK_LOGD(kTag, "Stop --> CallVoidMethod 0x%x", Hex(stop_));
  return 0;
}

int CaptureScreen::Destroy() {
  JNIEnv* env = GetCaptureScreenJNIEnv();
  if (destroy_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  env->CallVoidMethod(java_object_, destroy_);
  ClearJavaException(env, kTag, "destroy");
  SDK_LOGD(kTag, "Destroy --> CallVoidMethod 0x%x", Hex(destroy_));
  env->DeleteGlobalRef(java_object_);
  java_object_ = nullptr;
  return 0;
}

int CaptureScreen::UpdateTexImage() {
  JNIEnv* env = GetCaptureScreenJNIEnv();
  if (update_tex_image_ == nullptr || java_object_ == nullptr || env == nullptr) return -1;
  SDK_LOGD(kTag, "UpdateTexImage --> CallIntMethod 0x%x", Hex(update_tex_image_));
  const jint result = env->CallIntMethod(java_object_, update_tex_image_);
  if (ClearJavaException(env, kTag, "updateTexImage")) return -1;
  return result;
}

float* CaptureScreen::GetTransformMatrix() {
  JNIEnv* env = GetCaptureScreenJNIEnv();
  if (get_transform_matrix_ == nullptr || java_object_ == nullptr || env == nullptr) {
    return nullptr;
  }
  SDK_LOGD(kTag, "GetTransformMatrix --> CallIntMethod 0x%x", Hex(get_transform_matrix_));
  jfloatArray array = env->NewFloatArray(16);
  if (array == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  env->CallVoidMethod(java_object_, get_transform_matrix_, array);
  float* matrix = nullptr;
  if (!ClearJavaException(env, kTag, "getTransformMatrix")) {
    matrix = static_cast<float*>(std::malloc(16 * sizeof(float)));
    if (matrix != nullptr) env->GetFloatArrayRegion(array, 0, 16, matrix);
  }
  env->DeleteLocalRef(array);
  return matrix;
}

}  // namespace avcore
