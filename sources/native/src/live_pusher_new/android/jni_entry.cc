// The library's load entry: keeps the VM, runs the JNI set-ups of the common runtime and the
// other bridges, caches the pusher class's callback and field IDs and registers its natives.
#include <jni.h>
#include <pthread.h>

#include <mutex>

#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/class_reference_holder.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/plugin_qel/cloud_config/cloud_config_jni.h"
#include "media_core/plugin_qel/live_player/live_player_plugin.h"
#include "media_core/plugin_qel/screen_capture/capture_screen.h"
#include "media_core/plugin_qel/video_capture/capture_video.h"
#include "platform/host/surface_texture/surface_texture_host.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"

namespace live_jni {
namespace {

constexpr jint kJniVersion = 0x10004;
constexpr const char* kPusherClass = "com/vorel/live/pusher/LivePusherJNI";

pthread_key_t g_env_key;
bool g_env_key_created = false;
std::mutex g_binding_mutex;

void DetachOnThreadExit(void* value) {
  JavaVM* vm = GetBinding().vm;
  if (value != nullptr && vm != nullptr) {
    vm->DetachCurrentThread();
    pthread_setspecific(g_env_key, nullptr);
  }
}

struct FieldSpec {
  const char* name;
  const char* signature;
  bool is_static;
};

constexpr FieldSpec kFields[] = {
    {"resolutionWidth", "I", false},
    {"resolutionHeight", "I", false},
    {"fps", "I", false},
    {"bitrate", "I", false},
    {"targetBitrate", "I", false},
    {"minBitrate", "I", false},
    {"initialBitrate", "I", false},
    {"audioSample", "I", false},
    {"audioChannel", "I", false},
    {"audioProfile", "I", false},
    {"audioBitRate", "I", false},
    {"audioSceneMode", "I", false},
    {"connectRetryCount", "I", false},
    {"connectRetryInterval", "I", false},
    {"sendTimeout", "I", false},
    {"orientaion", "I", false},
    {"customRotation", "I", false},
    {"cameraPosition", "I", false},
    {"pushMirror", "Z", false},
    {"previewMirror", "Z", false},
    {"audioOnly", "Z", false},
    {"videoOnly", "Z", false},
    {"autoFocus", "Z", false},
    {"packageName", "Ljava/lang/String;", true},
    {"focusBySensor", "Z", false},
    {"flash", "Z", false},
    {"encoderMode", "I", false},
    {"encoderType", "I", false},
    {"bFrames", "I", false},
    {"audioEncoderMode", "I", false},
    {"videoFormat", "I", false},
    {"audioFormat", "I", false},
    {"exposure", "I", false},
    {"useOxuPlayerForBGM", "Z", false},
    {"enableNarrowbandHDForScreenPusher", "Z", false},
    {"enableCrashHandler", "Z", false},
    {"SDK_CACHE_PATH", "Ljava/lang/String;", true},
    {"gop", "I", false},
    {"apiLevel", "I", false},
    {"ptsMaxDiff", "J", false},
    {"maxTimeoutCount", "I", false},
    {"maxVideoListSize", "I", false},
    {"dropKeepVideoListSize", "I", false},
    {"queueSizeNeedBitrateControl", "I", false},
    {"minBitrateControlInterval", "I", false},
    {"upBpsRequestFreeDuration", "I", false},
    {"rtmpUpBPsMinFreePrecent", "I", false},
    {"needUpBpsCacheSize", "I", false},
    {"maxControlFailedTime", "I", false},
    {"surfaceCbMode", "Z", false},
    {"minFps", "I", false},
    {"qualityMode", "I", false},
    {"enableBitrateControl", "Z", false},
    {"headSetOn", "Z", true},
    {"SD_DIR", "Ljava/lang/String;", true},
    {"context", "Landroid/content/Context;", false},
    {"mediaProjectionPermissionResultData", "Landroid/content/Intent;", false},
    {"enableAutoResolution", "Z", false},
    {"displayMode", "I", false},
    {"requireGLSharedContext", "Z", false},
    {"audioCaptureWithouMix", "Z", false},
    {"mNativeHandler", "J", false},
};

// A lookup that fails leaves NoSuchMethodError/NoSuchFieldError pending, which would poison the
// next JNI call; the name then stays out of the map and its user keeps the default.
bool ClearPending(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

void CacheMethods(JNIEnv* env, Binding& b) {
  struct MethodSpec {
    const char* name;
    const char* signature;
    jmethodID* slot;
  } specs[] = {
      {"getPusherHandler", "()J", nullptr},
      {"onNotification", "(ILjava/lang/String;IIIIIJLjava/lang/String;Ljava/lang/String;)I",
       &b.on_notification},
      {"customBeautyCreate", "()V", &b.custom_beauty_create},
      {"customBeautyProcess", "(IIIJ)I", &b.custom_beauty_process},
      {"customBeautyDestroy", "()V", &b.custom_beauty_destroy},
      {"customDetectCreate", "()V", &b.custom_detect_create},
      {"customDetectProcess", "(JIIIIJ)J", &b.custom_detect_process},
      {"snapshotCallback", "(Landroid/graphics/Bitmap;)V", &b.snapshot_callback},
      {"customDetectDestroy", "()V", &b.custom_detect_destroy},
  };
  for (const auto& spec : specs) {
    jmethodID id = env->GetMethodID(b.pusher_class, spec.name, spec.signature);
    if (ClearPending(env) || id == nullptr) {
      SDK_LOGE("AndroidPusher", "method %s%s not found", spec.name, spec.signature);
      continue;
    }
    b.methods[spec.name] = id;
    if (spec.slot != nullptr) *spec.slot = id;
  }
}

void CacheFields(JNIEnv* env, Binding& b) {
  for (const auto& spec : kFields) {
    jfieldID id = spec.is_static ? env->GetStaticFieldID(b.pusher_class, spec.name, spec.signature)
                                 : env->GetFieldID(b.pusher_class, spec.name, spec.signature);
    if (ClearPending(env) || id == nullptr) {
      SDK_LOGE("AndroidPusher", "field %s %s not found", spec.name, spec.signature);
      continue;
    }
    b.fields[spec.name] = id;
  }
}

}  // namespace

Binding& GetBinding() {
  static Binding* binding = new Binding();
  return *binding;
}

JNIEnv* AttachCurrentThreadEnv() {
  JavaVM* vm = GetBinding().vm;
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK) return env;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
  if (g_env_key_created) pthread_setspecific(g_env_key, env);
  return env;
}

}  // namespace live_jni

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  using namespace live_jni;
  Binding& b = GetBinding();
  b.vm = vm;
  JNIEnv* env = nullptr;
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_binding_mutex);
    if (pthread_key_create(&g_env_key, &DetachOnThreadExit) == 0) {
      g_env_key_created = true;
      AttachCurrentThreadEnv();
    }
  }
  mrtc_jni::InitGlobalJniVariables(vm);
  mrtc_jni::LoadGlobalClassReferenceHolder(env,
                                           {"org/mrtc/oxu/MediaCodecVideoEncoder",
                                            "org/mrtc/oxu/MediaCodecVideoEncoder$OutputBufferInfo",
                                            "org/mrtc/oxu/MediaCodecVideoEncoder$VideoCodecType"});
  // The bridges' set-ups; their results are not examined (a bridge without its Java class
  // simply stays unusable).
  static std::once_flag audio_jvm_once;
  std::call_once(audio_jvm_once, [vm] { mrtc::JVM::Initialize(vm); });
  avcore::Load_CaptureVideoJNI(vm);
  avcore::Load_CaptureScreenJNI(vm);
  avcore::RegisterBGMPlayerNatives(env);
  // The host platform layer's stand-in of the camera texture's producer.
  qx_host_surface_texture_register(env);
  ClearPending(env);
  Load_CloudConfigJNI(vm);
  jclass local = env->FindClass(kPusherClass);
  if (ClearPending(env) || local == nullptr) return kJniVersion;
  b.pusher_class = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  b.classes[kPusherClass] = b.pusher_class;
  CacheMethods(env, b);
  CacheFields(env, b);
  if (!RegisterPusherNatives(env, b.pusher_class)) {
    ClearPending(env);
    SDK_LOGE("AndroidPusher", "register natives of %s failed", kPusherClass);
  }
  return kJniVersion;
}
