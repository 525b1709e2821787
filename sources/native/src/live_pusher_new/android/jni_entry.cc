// The library's load entry: keeps the VM, runs the JNI set-ups of the common runtime and the
// other bridges, caches the pusher class's callback and field IDs and registers its natives.
#include <jni.h>
#include <pthread.h>

#include <mutex>

#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/class_reference_holder.h"
#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/plugin_qel/cloud_config/cloud_config_jni.h"
#include "media_core/plugin_qel/live_player/live_player_plugin.h"
#include "media_core/plugin_qel/screen_capture/capture_screen.h"
#include "media_core/plugin_qel/video_capture/capture_video.h"
#include "platform/host/surface_texture/surface_texture_host.h"
#include "sources/native/src/live_pusher_new/android/bridges.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"

namespace live_jni {
namespace {

// Major version 1 in the high half and minor version 4 in the low half: JNI 1.4. GetEnv is asked
// for the same version that JNI_OnLoad reports back, so the two must change together.
constexpr jint kJniVersion = 0x10004;
constexpr const char* kPusherClass = "com/vorel/live/pusher/LivePusherJNI";

// Thread-specific slot whose non-null value marks a thread that AttachCurrentThreadEnv attached
// itself. Threads the VM already knew never get a value, so the exit hook does not run for them.
pthread_key_t g_env_key;
bool g_env_key_created = false;
std::mutex g_binding_mutex;

// Runs at the exit of a thread whose g_env_key slot is non-null. The VM requires an attached
// native thread to detach before it ends, and this hook spares the callers from doing it.
void DetachOnThreadExit(void* value) {
  JavaVM* vm = GetBinding().vm;
  if (value != nullptr && vm != nullptr) {
    vm->DetachCurrentThread();
    pthread_setspecific(g_env_key, nullptr);
  }
}

constexpr mrtc_jni::FieldSlot<PusherFields> kFields[] = {
    {&PusherFields::resolution_width, "resolutionWidth", "I"},
    {&PusherFields::resolution_height, "resolutionHeight", "I"},
    {&PusherFields::fps, "fps", "I"},
    {&PusherFields::bitrate, "bitrate", "I"},
    {&PusherFields::target_bitrate, "targetBitrate", "I"},
    {&PusherFields::min_bitrate, "minBitrate", "I"},
    {&PusherFields::initial_bitrate, "initialBitrate", "I"},
    {&PusherFields::audio_sample, "audioSample", "I"},
    {&PusherFields::audio_channel, "audioChannel", "I"},
    {&PusherFields::audio_profile, "audioProfile", "I"},
    {&PusherFields::audio_bit_rate, "audioBitRate", "I"},
    {&PusherFields::audio_scene_mode, "audioSceneMode", "I"},
    {&PusherFields::connect_retry_count, "connectRetryCount", "I"},
    {&PusherFields::connect_retry_interval, "connectRetryInterval", "I"},
    {&PusherFields::send_timeout, "sendTimeout", "I"},
    {&PusherFields::orientaion, "orientaion", "I"},
    {&PusherFields::custom_rotation, "customRotation", "I"},
    {&PusherFields::camera_position, "cameraPosition", "I"},
    {&PusherFields::push_mirror, "pushMirror", "Z"},
    {&PusherFields::preview_mirror, "previewMirror", "Z"},
    {&PusherFields::audio_only, "audioOnly", "Z"},
    {&PusherFields::video_only, "videoOnly", "Z"},
    {&PusherFields::auto_focus, "autoFocus", "Z"},
    {&PusherFields::package_name, "packageName", "Ljava/lang/String;", true},
    {&PusherFields::focus_by_sensor, "focusBySensor", "Z"},
    {&PusherFields::flash, "flash", "Z"},
    {&PusherFields::encoder_mode, "encoderMode", "I"},
    {&PusherFields::encoder_type, "encoderType", "I"},
    {&PusherFields::b_frames, "bFrames", "I"},
    {&PusherFields::audio_encoder_mode, "audioEncoderMode", "I"},
    {&PusherFields::video_format, "videoFormat", "I"},
    {&PusherFields::audio_format, "audioFormat", "I"},
    {&PusherFields::exposure, "exposure", "I"},
    {&PusherFields::use_oxu_player_for_bgm, "useOxuPlayerForBGM", "Z"},
    {&PusherFields::enable_narrowband_hd_for_screen_pusher, "enableNarrowbandHDForScreenPusher",
     "Z"},
    {&PusherFields::enable_crash_handler, "enableCrashHandler", "Z"},
    {&PusherFields::sdk_cache_path, "SDK_CACHE_PATH", "Ljava/lang/String;", true},
    {&PusherFields::gop, "gop", "I"},
    {&PusherFields::api_level, "apiLevel", "I"},
    {&PusherFields::pts_max_diff, "ptsMaxDiff", "J"},
    {&PusherFields::max_timeout_count, "maxTimeoutCount", "I"},
    {&PusherFields::max_video_list_size, "maxVideoListSize", "I"},
    {&PusherFields::drop_keep_video_list_size, "dropKeepVideoListSize", "I"},
    {&PusherFields::queue_size_need_bitrate_control, "queueSizeNeedBitrateControl", "I"},
    {&PusherFields::min_bitrate_control_interval, "minBitrateControlInterval", "I"},
    {&PusherFields::up_bps_request_free_duration, "upBpsRequestFreeDuration", "I"},
    {&PusherFields::rtmp_up_b_ps_min_free_precent, "rtmpUpBPsMinFreePrecent", "I"},
    {&PusherFields::need_up_bps_cache_size, "needUpBpsCacheSize", "I"},
    {&PusherFields::max_control_failed_time, "maxControlFailedTime", "I"},
    {&PusherFields::surface_cb_mode, "surfaceCbMode", "Z"},
    {&PusherFields::min_fps, "minFps", "I"},
    {&PusherFields::quality_mode, "qualityMode", "I"},
    {&PusherFields::enable_bitrate_control, "enableBitrateControl", "Z"},
    {&PusherFields::head_set_on, "headSetOn", "Z", true},
    {&PusherFields::sd_dir, "SD_DIR", "Ljava/lang/String;", true},
    {&PusherFields::context, "context", "Landroid/content/Context;"},
    {&PusherFields::media_projection_permission_result_data, "mediaProjectionPermissionResultData",
     "Landroid/content/Intent;"},
    {&PusherFields::enable_auto_resolution, "enableAutoResolution", "Z"},
    {&PusherFields::display_mode, "displayMode", "I"},
    {&PusherFields::require_gl_shared_context, "requireGLSharedContext", "Z"},
    {&PusherFields::audio_capture_withou_mix, "audioCaptureWithouMix", "Z"},
    {&PusherFields::native_handler, "mNativeHandler", "J"},
};

// A lookup that fails leaves NoSuchMethodError/NoSuchFieldError pending, which would poison the
// next JNI call; the name then stays out of the map and its user keeps the default.
bool ClearPending(JNIEnv* env) {
  // The result says whether an exception was pending, so a caller can clear and test in one step,
  // as JNI_OnLoad does after FindClass.
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// Signatures fix the arguments a caller must pass, since JNI's variadic calls are not checked by
// the compiler. onNotification, for instance, takes an int, a String, five ints, a long and two
// Strings, and returns an int.
constexpr mrtc_jni::MethodSlot<Binding> kMethods[] = {
    {&Binding::get_pusher_handler, "getPusherHandler", "()J"},
    {&Binding::on_notification, "onNotification",
     "(ILjava/lang/String;IIIIIJLjava/lang/String;Ljava/lang/String;)I"},
    {&Binding::custom_beauty_create, "customBeautyCreate", "()V"},
    {&Binding::custom_beauty_process, "customBeautyProcess", "(IIIJ)I"},
    {&Binding::custom_beauty_destroy, "customBeautyDestroy", "()V"},
    {&Binding::custom_detect_create, "customDetectCreate", "()V"},
    {&Binding::custom_detect_process, "customDetectProcess", "(JIIIIJ)J"},
    {&Binding::snapshot_callback, "snapshotCallback", "(Landroid/graphics/Bitmap;)V"},
    {&Binding::custom_detect_destroy, "customDetectDestroy", "()V"},
};

// Needs b.pusher_class to be set. The two FillSlots results are added into one count; the operands
// of + may be evaluated in either order, so method and field messages can appear in either order
// in the log.
void CacheIds(JNIEnv* env, Binding& b) {
  b.missing_members =
      mrtc_jni::FillSlots(env, b.pusher_class, kMethods, &b,
                          [](const char* name, const char* signature, const void* id) {
                            if (id == nullptr) {
                              SDK_LOGE("AndroidPusher", "method %s%s not found", name, signature);
                            }
                          }) +
      mrtc_jni::FillSlots(env, b.pusher_class, kFields, &b.fields,
                          [](const char* name, const char* signature, const void* id) {
                            if (id == nullptr) {
                              SDK_LOGE("AndroidPusher", "field %s %s not found", name, signature);
                            }
                          });
}

}  // namespace

// The local static is built once, even when threads race for the first call. It is allocated and
// never deleted, so a thread-exit hook that runs late in the process still finds the VM pointer.
Binding& GetBinding() {
  static Binding* binding = new Binding();
  return *binding;
}

JNIEnv* AttachCurrentThreadEnv() {
  JavaVM* vm = GetBinding().vm;
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  // A thread already known to the VM, such as a Java thread, leaves here with the key untouched.
  // Setting the key for it would make the exit hook detach a thread this code did not attach.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK) return env;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
  // The stored value just has to be non-null for the hook to fire. Without the key the attach
  // still succeeds, but nothing here detaches the thread later.
  if (g_env_key_created) pthread_setspecific(g_env_key, env);
  return env;
}

}  // namespace live_jni

// The order matters: the VM pointer comes first because AttachCurrentThreadEnv and the exit hook
// read it, then the thread key, then the other set-ups, and the pusher class last. A negative
// result makes the VM refuse the library.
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
    // The flag is set only after the key exists, because pthread_setspecific on a key that was
    // never created is invalid.
    if (pthread_key_create(&g_env_key, &DetachOnThreadExit) == 0) {
      g_env_key_created = true;
      // GetEnv has just succeeded on this thread, so this call returns early and leaves the key's
      // value unset here.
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
  // An exception left pending by the set-ups above would make later JNI calls such as FindClass
  // invalid.
  ClearPending(env);
  Load_CloudConfigJNI(vm);
  LoadSnapshotClasses(env);
  // Looked up during load because FindClass then uses the class loader that loads the library. On
  // a natively attached thread Android falls back to the system loader, which does not know
  // application classes.
  jclass local = env->FindClass(kPusherClass);
  // ClearPending stands first so that it runs even when local is null. Returning the version keeps
  // the library loaded for the bridges set up above, while the pusher class and its IDs stay null.
  if (ClearPending(env) || local == nullptr) return kJniVersion;
  // The local reference ends with this call. The global one keeps the class loaded, which in turn
  // keeps the cached method and field IDs valid.
  b.pusher_class = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  CacheIds(env, b);
  // RegisterNatives leaves an exception pending when a name or signature has no match in the
  // class. It is cleared and logged, and the library still loads.
  if (!RegisterPusherNatives(env, b.pusher_class)) {
    ClearPending(env);
    SDK_LOGE("AndroidPusher", "register natives of %s failed", kPusherClass);
  }
  return kJniVersion;
}
