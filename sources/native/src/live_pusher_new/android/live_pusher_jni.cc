// The natives of com/vorel/live/pusher/LivePusherJNI. Each finds its engine through the Java
// object's getPusherHandler, converts the Java arguments and calls one engine operation; with
// no engine (a handle of 0) it returns its null-handle result and calls nothing.
#include <android/native_window.h>
#include <android/native_window_jni.h>
#include <jni.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "media_core/common/audio/audio_encoder/aac/audio_encoder_mediacodec_aac.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "sources/native/src/live_pusher_new/android/bridges.h"
#include "sources/native/src/live_pusher_new/android/config_reader.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"

using engine::NativeLivePusher;

namespace live_jni {
namespace {

constexpr const char* kTag = "AndroidPusher";

// Gives the engine pointer held as a jlong on the Java side, or null when the method ID is
// missing, the Java call throws or the handle is 0. The pointer is borrowed: it stays valid until
// unInitLive deletes the engine, so callers use it for the current call and do not store it.
NativeLivePusher* GetPusher(JNIEnv* env, jobject thiz) {
  const Binding& b = GetBinding();
  if (b.get_pusher_handler == nullptr) {
    SDK_LOGE(kTag, "getPusherHandler failed ,cannot find getPusherHandler");
    return nullptr;
  }
  const jlong handle = env->CallLongMethod(thiz, b.get_pusher_handler);
  // The result of a call that threw is meaningless, and the pending exception would make the next
  // JNI call invalid. It is therefore cleared and treated as having no engine.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  // The step through intptr_t narrows the 64-bit Java value to the pointer width, which matters on
  // 32-bit devices. A handle of 0 becomes a null pointer.
  return reinterpret_cast<NativeLivePusher*>(static_cast<intptr_t>(handle));
}

using Chars = mrtc_jni::ScopedUtfChars;

// A window with the size read when it was obtained. The defaults, null and 0 x 0, are what the
// engine receives when Java passes no surface.
struct Window {
  ANativeWindow* window = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// The native window of a Java surface; false when the surface gives none.
bool WindowOf(JNIEnv* env, jobject surface, Window* out) {
  // ANativeWindow_fromSurface returns the window with a reference acquired for the caller. This
  // helper does not release it, so each caller must either pass the window on or call
  // ANativeWindow_release.
  out->window = ANativeWindow_fromSurface(env, surface);
  if (out->window == nullptr) return false;
  out->width = ANativeWindow_getWidth(out->window);
  out->height = ANativeWindow_getHeight(out->window);
  return true;
}

// A copy of `size` bytes at a native address; null when the address or size is unusable.
uint8_t* CopyBlock(jlong address, jint size) {
  // Rejecting sizes of zero and below comes before the cast to size_t, where -1 would turn into a
  // huge length. That the address really has `size` readable bytes cannot be checked here; it is
  // the Java caller's duty.
  if (address == 0 || size <= 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (copy != nullptr) {
    std::memcpy(copy, reinterpret_cast<const void*>(static_cast<intptr_t>(address)),
                static_cast<size_t>(size));
  }
  return copy;
}

// A copy of the whole array (the array is never pinned); *length receives its length.
uint8_t* CopyArray(JNIEnv* env, jbyteArray array, jint* length) {
  *length = 0;
  // *length is already 0 at this point, so on every early return the caller sees a null copy
  // together with a length of 0.
  if (array == nullptr) return nullptr;
  const jsize n = env->GetArrayLength(array);
  if (n <= 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), 1));
  if (copy == nullptr) return nullptr;
  // The region is exactly the array's own length, so the call stays within bounds. It copies into
  // our buffer, and there is no array pointer to release afterwards.
  env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(copy));
  *length = n;
  return copy;
}

// The Java size argument, but never more than was copied: a size larger than the array would
// make the engine read past the copy.
jint Bounded(jint size, jint copied) { return size < copied ? size : copied; }

// ---- initialisation ----

void OnRelease(void* config_ptr, void* user) {
  SDK_LOGD(kTag, "mediaPusher_uninit");
  // The engine may call this on a thread the VM does not know, so the environment is obtained by
  // attaching when needed. Without an environment no reference can be dropped and the function
  // gives up.
  JNIEnv* env = AttachCurrentThreadEnv();
  if (env == nullptr) return;
  auto* config = static_cast<avcore::LivePusherConfig*>(config_ptr);
  if (config != nullptr) {
    if (config->context != nullptr) env->DeleteGlobalRef(config->context);
    if (config->mediaProjectionPermissionResultData != nullptr) {
      env->DeleteGlobalRef(config->mediaProjectionPermissionResultData);
    }
    // Cleared after the deletes so that the record no longer holds dead references; the null
    // checks above then skip them if the same record comes by again.
    config->context = nullptr;
    config->mediaProjectionPermissionResultData = nullptr;
  }
  // `user` is the global reference to the Java pusher made in initLive. Once it is gone, no
  // callback may use it any more.
  if (user != nullptr) env->DeleteGlobalRef(static_cast<jobject>(user));
}

jstring getNativeSDKVersion(JNIEnv* env, jobject) { return env->NewStringUTF(engine::kSdkVersion); }

// Writes the engine pointer, or 0 for none, into the Java object's mNativeHandler field. When the
// field was not found at load the call does nothing, since SetLongField must not get a null ID.
void SetHandle(JNIEnv* env, jobject thiz, jlong value) {
  const Binding& b = GetBinding();
  const jfieldID id = b.fields.native_handler;
  if (id == nullptr) return;
  env->SetLongField(thiz, id, value);
  // The field ID is printed through unsigned, so on 64-bit devices the log shows just its low 32
  // bits; the handle itself is printed in full.
  SDK_LOGD(kTag, "mediaPusher_prepare fields find native handler 0x%x, set long %" PRId64,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)), static_cast<int64_t>(value));
}

// Creates the engine and returns its pointer as the handle, or 0 on refusal or failure. `custom`
// selects InitStream, for streams fed by the application, instead of InitWithConfig. From here on
// two global references exist beyond those in the config, or rather one for the pusher object and
// up to two in the record, and each path must release them once.
jlong initLive(JNIEnv* env, jobject thiz, jboolean custom) {
  SDK_LOGD(kTag, "mediaPusher_initLive custom %d", custom ? 1 : 0);
  static std::once_flag codec_jni_once;
  // The codec's JNI set-up runs once per process, on the first initLive, whatever pusher object
  // makes the call. A pending exception is cleared so that the JNI calls below remain valid.
  std::call_once(codec_jni_once, [env] {
    avbase::InitAudioCodecJni(env);
    if (env->ExceptionCheck()) env->ExceptionClear();
  });
  if (GetPusher(env, thiz) != nullptr) {
    // A second engine would take the handle and leave the first running with nobody to stop it.
    SDK_LOGE(kTag, "mediaPusher_initLive refused: already initialised, call unInitLive first");
    return 0;
  }
  avcore::LivePusherConfig config;
  ReadConfig(env, thiz, &config);
  auto* pusher = new NativeLivePusher();
  // The field is set before initialisation starts, so it already holds the engine while InitStream
  // or InitWithConfig runs. The failure path below has to take it back.
  SetHandle(env, thiz, static_cast<jlong>(reinterpret_cast<intptr_t>(pusher)));
  // `thiz` is a local reference that ends with this call. The event and release callbacks get this
  // pointer later, possibly on other threads, which takes a global reference.
  jobject user = env->NewGlobalRef(thiz);
  // The cache path is handed over through a static method, ahead of initialisation, so it is in
  // place when the engine starts up.
  NativeLivePusher::SetSdkCachePath(config.SDK_CACHE_PATH);
  int32_t result;
  if (custom) {
    result = pusher->InitStream(config, &OnPusherEvent, &OnRelease, user);
  } else {
    result = pusher->InitWithConfig(config, &OnPusherEvent, &OnRelease, user);
    // The bridges are set up on the regular path only, and only once initialisation succeeded; the
    // custom path goes without them.
    if (result == 0) RegisterBridges(pusher, user);
  }
  if (result != 0) {
    // A failed initialisation must not leave Java a handle: the engine is destroyed here (its
    // release callback drops the references), and Java gets 0.
    SDK_LOGE(kTag, "mediaPusher_initLive init failed 0x%x", result);
    SetHandle(env, thiz, 0);
    // Has to be asked before the delete, as the engine cannot be queried afterwards. True means
    // the engine will call OnRelease itself; false means nobody will, so OnRelease is called
    // directly below. Mixing up the two cases would either delete the references twice or keep the
    // Java object alive for good.
    const bool engine_releases = pusher->release_pending();
    delete pusher;
    if (!engine_releases) OnRelease(&config, user);
    return 0;
  }
  return static_cast<jlong>(reinterpret_cast<intptr_t>(pusher));
}

// Takes the engine down in three steps: UnInit while the object is whole, then the Java field to
// 0, then the delete. Without an engine it does nothing, so a second call after a finished one
// finds a handle of 0 and returns.
void unInitLive(JNIEnv* env, jobject thiz) {
  SDK_LOGD(kTag, "mediaPusher_unInit");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->UnInit();
  // Java must not find the freed engine through its field afterwards.
  SetHandle(env, thiz, 0);
  delete pusher;
}

// ---- life cycle ----

jint startLivePreview(JNIEnv* env, jobject thiz, jobject surface, jboolean sync, jboolean stream) {
  SDK_LOGD(kTag, "mediaPusher_startPreview surface 0x%x",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(surface)));
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  Window w;
  // A null surface is allowed and keeps the window null with size 0 x 0. A surface that is given
  // but yields no window is an error, and the engine is not called.
  if (surface != nullptr && !WindowOf(env, surface, &w)) return -1;
  // `stream` selects the preview of the custom stream, which has no synchronous variant, so `sync`
  // is ignored there.
  if (stream) return pusher->StartPreviewStream(w.window, w.width, w.height);
  return pusher->StartPreview(w.window, w.width, w.height, sync);
}

jint stopLivePreview(JNIEnv* env, jobject thiz) {
  SDK_LOGD(kTag, "mediaPusher_stopPreview");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->StopPreview();
}

// `stream` picks StartPushStream, for which `sync` has no effect; otherwise StartPush receives it.
// The result is the engine's own code, with -1 standing for a missing engine.
jint startLivePush(JNIEnv* env, jobject thiz, jstring url, jboolean sync, jboolean stream) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  Chars chars(env, url);
  // The URL goes into the log through MaskUrl, not as it is, because push URLs commonly carry
  // credentials. or_default supplies an empty string for a null URL, since a formatted string must
  // not be null, while the engine below gets the plain get().
  SDK_LOGD(kTag, "mediaPusher_startPush handler 0x%x, url %s",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pusher)),
           engine::MaskUrl(chars.or_default("")).c_str());
  if (stream) return pusher->StartPushStream(chars.get());
  return pusher->StartPush(chars.get(), sync);
}

jint stopLivePush(JNIEnv* env, jobject thiz) {
  SDK_LOGD(kTag, "mediaPusher_stopPush");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  SDK_LOGD(kTag, "mediaPusher_stopPush, call pusher, StopPush");
  return pusher->StopPush();
}

jint restartLivePush(JNIEnv* env, jobject thiz, jobject surface, jboolean sync, jint delay) {
  SDK_LOGD(kTag, "mediaPusher_restartPush");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  Window w;
  // Same rule as in startLivePreview: no surface means a null window of 0 x 0, an unusable surface
  // means -1 before the running push is touched.
  if (surface != nullptr && !WindowOf(env, surface, &w)) return -1;
  return pusher->Restart(w.window, w.width, w.height, sync, delay);
}

jint reconnectLive(JNIEnv* env, jobject thiz, jstring url, jboolean sync) {
  SDK_LOGD(kTag, "mediaPusher_reconnect");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // The characters are held by this local object, so the pointer from get() is meant for the
  // duration of the call and not beyond it.
  Chars chars(env, url);
  return pusher->ReconnectPush(chars.get(), sync);
}

void pauseLive(JNIEnv* env, jobject thiz) {
  SDK_LOGD(kTag, "mediaPusher_pause");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->Pause();
}

void resumeLive(JNIEnv* env, jobject thiz, jboolean sync) {
  SDK_LOGD(kTag, "mediaPusher_resume");
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->Resume(sync);
}

// ---- watermarks and images ----

void addLiveWaterMark(JNIEnv* env, jobject thiz, jstring path, jfloat x, jfloat y, jfloat w,
                      jfloat h) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  Chars chars(env, path);
  pusher->AddWaterMark(chars.get(), x, y, w, h);
}
void setNativeWatermarkVisible(JNIEnv* env, jobject thiz, jboolean visible) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetWaterMarkVisible(visible);
}
jint addNativeAddons(JNIEnv* env, jobject thiz, jstring path, jlong start, jlong duration, jfloat x,
                     jfloat y, jfloat w, jfloat h, jint rotation, jboolean flip) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // `start` and `duration` are Java longs and go through unchanged. On success the result is what
  // Java later passes to removeNativeAddons as the id.
  Chars chars(env, path);
  return pusher->AddAnimatedImages(chars.get(), start, duration, x, y, w, h, rotation, flip);
}
void removeNativeAddons(JNIEnv* env, jobject thiz, jint id) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->RemoveAnimatedImages(id);
}
void addNativePushImage(JNIEnv* env, jobject thiz, jstring first, jstring second) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  // Both strings are converted before the engine call and live in separate objects until it
  // returns, so neither pointer goes stale while the other is read.
  Chars a(env, first);
  Chars b(env, second);
  pusher->AddPushImage(a.get(), b.get());
}
void removeNativePushImage(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->RemovePushImage();
}

// ---- camera, video and surface ----

void setLiveScreenOrientation(JNIEnv* env, jobject thiz, jint orientation) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetScreenOrientation(orientation);
}
void notifyLiveSurfaceChanged(JNIEnv* env, jobject thiz, jobject surface, jint orientation) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  Window w;
  // Here a null surface is ignored, unlike in startLivePreview: there would be no size to report.
  if (surface == nullptr || !WindowOf(env, surface, &w)) return;
  // Just the size is needed, so the reference acquired by WindowOf is returned at once. The width
  // and height were already copied into `w` and remain usable.
  ANativeWindow_release(w.window);
  // The new size is reported before the orientation, so the engine handles the orientation with
  // the current surface size.
  pusher->NotifySurfaceChanged(w.width, w.height);
  pusher->SetScreenOrientation(orientation);
}
void notifyLiveSurfaceDestroy(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->NotifySurfaceDestroy();
}
void notifyLiveSurfaceRecreate(JNIEnv* env, jobject thiz, jobject surface) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  Window w;
  if (surface == nullptr || !WindowOf(env, surface, &w)) return;
  // The window itself is passed on with its acquired reference, so it is not released here, in
  // contrast to notifyLiveSurfaceChanged.
  pusher->NotifySurfaceCreate(w.window, w.width, w.height);
}
jint switchLiveCamera(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->SwitchCamera();
}
jint setLiveCameraFocus(JNIEnv* env, jobject thiz, jboolean auto_focus, jfloat x, jfloat y) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // Two engine calls for one Java call: the focus mode is set first, then the point. Java sees the
  // second result only; the mode is sent even when setting the point fails.
  pusher->SetCameraAutoFocus(auto_focus);
  return pusher->SetCameraFocusOnPoint(auto_focus, x, y);
}
jint setLiveCameraZoom(JNIEnv* env, jobject thiz, jfloat zoom) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->SetCameraZoom(zoom);
}
jint getLiveCameraMaxZoom(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // Java gets an integer, so a fractional zoom loses its fraction: 2.8 arrives as 2. The current
  // zoom and the exposure getters below convert in the same way.
  return static_cast<jint>(pusher->GetCameraMaxZoom());
}
jint getLiveCameraCurrentZoom(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return static_cast<jint>(pusher->GetCameraCurrentZoom());
}
jint setLiveCameraExposure(JNIEnv* env, jobject thiz, jint exposure) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // Java passes whole exposure steps and the engine takes a float; the widening is exact for the
  // small values such steps have.
  return pusher->SetCameraExposure(static_cast<float>(exposure));
}
jint getLiveCameraCurrentExposure(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return static_cast<jint>(pusher->GetCameraExposure());
}
jint getLiveCameraMinExposure(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return static_cast<jint>(pusher->GetCameraMinExposure());
}
jint getLiveCameraMaxExposure(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return static_cast<jint>(pusher->GetCameraMaxExposure());
}
jint setLiveMute(JNIEnv* env, jobject thiz, jboolean mute) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->SetMute(mute);
}
jint setLiveFlash(JNIEnv* env, jobject thiz, jboolean on) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->SetFlash(on);
}
void setLivePusherMirror(JNIEnv* env, jobject thiz, jboolean mirror) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetPushMirror(mirror);
}
void setLivePreviewMirror(JNIEnv* env, jobject thiz, jboolean mirror) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetPreviewMirror(mirror);
}
void setLiveVideoBitrateRange(JNIEnv* env, jobject thiz, jint min, jint target, jint max) {
  // Logged before the engine lookup, so the request shows up in the log even when there is no
  // engine to apply it. The order throughout is minimum, target, maximum.
  SDK_LOGD(kTag, "mediaPusher_setPushVideoBitrate, min=%d, bitrate=%d, max=%d", min, target, max);
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetVideoBitrateRange(min, target, max);
}
void addNativeSeiInfo(JNIEnv* env, jobject thiz, jstring info, jint repeat, jint delay,
                      jboolean key_frame_only, jboolean g_delay) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  Chars chars(env, info);
  SDK_LOGD(kTag, "mediaPusher_addSeiInfo handler 0x%x, info %s",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pusher)), chars.or_default(""));
  // get() is null for a null Java string, so strlen is guarded and the length becomes 0. The
  // length counts UTF-8 bytes, not characters: a text of three two-byte characters gives 6.
  const char* data = chars.get();
  pusher->AddSeiInfo(data, data != nullptr ? static_cast<int32_t>(std::strlen(data)) : 0, repeat,
                     delay, key_frame_only, g_delay);
}
void changeNativeResolution(JNIEnv* env, jobject thiz, jint width, jint height) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->ChangeResolution(width, height);
}
void snapshotNative(JNIEnv* env, jobject thiz, jint count, jint interval) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->Snapshot(count, interval);
}

// ---- status and information ----

jboolean isLivePushing(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return JNI_FALSE;
  // The engine's answer is mapped to the JNI constants. A missing engine reads as false, so Java
  // cannot tell "not pushing" from "not initialised" by this result.
  return pusher->IsPushing() ? JNI_TRUE : JNI_FALSE;
}
jboolean isLiveNetworkPushing(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return JNI_FALSE;
  return pusher->IsNetworkPushing() ? JNI_TRUE : JNI_FALSE;
}
jboolean isLiveSupportAutoFocus(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return JNI_FALSE;
  return pusher->IsCameraSupportAutoFocus() ? JNI_TRUE : JNI_FALSE;
}
jboolean isLiveSupportFlash(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return JNI_FALSE;
  return pusher->IsCameraSupportFlash() ? JNI_TRUE : JNI_FALSE;
}
jstring getLivePerformanceInfo(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  // Without an engine Java gets an empty string instead of null, so it can use the result without
  // a null check. The same holds for the two getters below.
  if (pusher == nullptr) return env->NewStringUTF("");
  engine::LiveInfo info;
  // The engine fills a local LiveInfo and the formatter turns it into text, so the string is a
  // snapshot of this moment. getLivePusherInfo takes the same data through another formatter.
  pusher->GetLiveInfo(&info);
  return env->NewStringUTF(FormatPerformanceInfo(info).c_str());
}
jstring getLivePusherInfo(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return env->NewStringUTF("");
  engine::LiveInfo info;
  pusher->GetLiveInfo(&info);
  return env->NewStringUTF(FormatPusherInfo(info).c_str());
}
jstring getLiveTraceId(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return env->NewStringUTF("");
  std::string id = pusher->GetTraceId();
  // The id is limited to 1023 bytes: one of 1500 bytes is cut to its first 1023, a shorter one
  // passes unchanged.
  if (id.size() > 1023) id.resize(1023);
  return env->NewStringUTF(id.c_str());
}

// ---- logs and audio settings ----

void setNativeLogLevel(JNIEnv* env, jobject thiz, jint level) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetLogLevel(level);
}
void setNativeLogDirPath(JNIEnv* env, jobject thiz, jstring path, jint size) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  Chars chars(env, path);
  // An empty string replaces a null path here, whereas most string natives pass the null through.
  // `size` is forwarded unchanged.
  pusher->SetLogDirPath(chars.or_default(""), size);
}
void setNativeHeadSet(JNIEnv* env, jobject thiz, jboolean on) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetHeadSet(on);
}
void setNativeAppBackgroundState(JNIEnv* env, jobject thiz, jboolean background) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetAppBackgroundState(background);
}
void setNativeBackgroundMusicVolume(JNIEnv* env, jobject thiz, jint volume) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetBackgroundMusicVolume(volume);
}
void setNativeCaptureAudioVolume(JNIEnv* env, jobject thiz, jint volume) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetCaptureAudioVolume(volume);
}
void setNativeEarsBack(JNIEnv* env, jobject thiz, jboolean on) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->setEarsBack(on);
}
void setNativeDenoise(JNIEnv* env, jobject thiz, jboolean on) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->setDenoise(on);
}
void setNativeQualityMode(JNIEnv* env, jobject thiz, jint mode) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->setQualityMode(mode);
}
void setNativeDisplayMode(JNIEnv* env, jobject thiz, jint mode) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetDisplayMode(mode);
}

// ---- background music ----

void startNativeBGMAsync(JNIEnv* env, jobject thiz, jstring path) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  Chars chars(env, path);
  // The path goes through as get() returns it, null included.
  pusher->startBGMAsync(chars.get());
}
void stopNativeBGM(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  // One message before and one after the call bracket stopBGM, so a stop that hangs shows in the
  // log as a first line without its "done".
  SDK_LOGD(kTag, "mediaPusher_stopBGM find handler  0x%x",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pusher)));
  pusher->stopBGM();
  SDK_LOGD(kTag, "mediaPusher_stopBGM find handler  0x%x done",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pusher)));
}
void pauseNativeBGM(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->pauseBGM();
}
void resumeNativeBGM(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->resumeBGM();
}
void setNativeBGMLoop(JNIEnv* env, jobject thiz, jboolean loop) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->setBGMLoop(loop);
}

// ---- screen-camera mix and mixed streams ----

void pauseLiveScreenCapture(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->PauseScreenCapture();
}
jint resumeLiveScreenCapture(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  // The result without an engine is 0 here, while most other int natives use -1. Java code that
  // tests this value depends on the difference.
  if (pusher == nullptr) return 0;
  return pusher->ResumeScreenCapture();
}
jint screenCaptureStartCamera(JNIEnv* env, jobject thiz, jobject surface) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // A null surface is a valid request to start the camera without a window. It is kept apart from
  // a surface that gives no window, which returns -1 below.
  if (surface == nullptr) return pusher->StartScreenCameraCapture(nullptr, 0, 0);
  Window w;
  if (!WindowOf(env, surface, &w)) return -1;
  return pusher->StartScreenCameraCapture(w.window, w.width, w.height);
}
void screenSetScreenOrientation(JNIEnv* env, jobject thiz, jint orientation) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetScreenCaptureOrientation(orientation);
}
void screenCaptureStopCamera(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->StopScreenCameraCapture();
}
jint screenCaptureStartMix(JNIEnv* env, jobject thiz, jfloat x, jfloat y, jfloat w, jfloat h) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // x, y, w and h are floats passed on without any check or conversion, so the range is for the
  // engine to judge. The same goes for the other position natives.
  return pusher->StartScreenCameraMix(x, y, w, h);
}
void screenCaptureStopMix(JNIEnv* env, jobject thiz) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->StopScreenCameraMix();
}
jint mixVideoRequireMain(JNIEnv* env, jobject thiz, jint id, jboolean main) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->MixVideoRequireMain(id, main);
}
void mixVideoMirror(JNIEnv* env, jobject thiz, jint id, jboolean mirror) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->MixVideoMirror(id, mirror);
}
jint mixVideoChangePosition(JNIEnv* env, jobject thiz, jint id, jfloat x, jfloat y, jfloat w,
                            jfloat h) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  return pusher->MixVideoChangePosition(id, x, y, w, h);
}
jint addNativeMixVideo(JNIEnv* env, jobject thiz, jint i1, jint i2, jint i3, jint i4, jfloat x,
                       jfloat y, jfloat w, jfloat h, jboolean adjust) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // The numbered arguments map out of order: i1 is the rotation, i2 the width, i3 the height and
  // i4 the format. A call with 90, 1280, 720 and a format gives rotation 90, width and stride 1280
  // and height 720.
  MixVideoStreamInfo info;
  info.width = i2;
  info.height = i3;
  // The stride equals the width, so this entry describes rows without padding.
  info.stride = i2;
  // Java has no argument for the frame rate; every stream added here is announced with 25.
  info.fps = 25;
  info.format = i4;
  info.rotation = i1;
  info.x = x;
  info.y = y;
  info.w = w;
  info.h = h;
  info.adjust = adjust;
  // The result names the stream: Java passes it as the id to the input, position, mirror and
  // remove calls.
  return pusher->AddMixVideoStream(info);
}
void removeNativeMixVideo(JNIEnv* env, jobject thiz, jint id) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->RemoveMixVideoStream(id);
}
void inputNativeMixVideoPtr(JNIEnv* env, jobject thiz, jint id, jlong address, jint i1, jint i2,
                            jint i3, jint size, jlong pts, jint last) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  // The frame is copied because the memory at `address` belongs to the caller, who may reuse it
  // once this call returns. An unusable address or size drops the frame silently.
  uint8_t* copy = CopyBlock(address, size);
  if (copy == nullptr) return;
  // The heap copy goes to the engine with the call and is not freed here. Note the order: Java
  // gives i1 to i3 before the size and pts, the engine takes them after.
  pusher->InputMixVideoStreamData(id, copy, size, pts, i1, i2, i3, last);
}
void inputNativeMixVideoData(JNIEnv* env, jobject thiz, jint id, jbyteArray data, jint i1, jint i2,
                             jint i3, jint size, jlong pts, jint last) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  jint copied = 0;
  uint8_t* copy = CopyArray(env, data, &copied);
  if (copy == nullptr) return;
  // The size is capped by what was copied: a size of 4096 with a 1000-byte array becomes 1000,
  // while a size of 600 stays 600 although the whole array was copied.
  pusher->InputMixVideoStreamData(id, copy, Bounded(size, copied), pts, i1, i2, i3, last);
}
void inputNativeMixTexture(JNIEnv* env, jobject thiz, jint i1, jint i2, jint i3, jint i4, jlong pts,
                           jint last) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  // The engine takes pts in third place, between i2 and i3. All the other values are ints and
  // convert silently, so swapped arguments would still compile.
  pusher->InputMixTextureStream(i1, i2, pts, i3, i4, last);
}
jint addNativeMixAudio(JNIEnv* env, jobject thiz, jint channels, jint format, jint sample_rate) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return -1;
  // The order changes from channels, format, sample rate in Java to format, sample rate, channels
  // in the engine. For stereo at 44100 the Java call starts with 2 and the engine call ends with
  // it.
  return pusher->AddMixAudioStream(format, sample_rate, channels);
}
void removeNativeMixAudio(JNIEnv* env, jobject thiz, jint ssrc) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->RemoveMixAudioStream(ssrc);
}
jboolean inputNativeMixAudioPtr(JNIEnv* env, jobject thiz, jint id, jlong address, jint size,
                                jlong pts) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return JNI_FALSE;
  uint8_t* copy = CopyBlock(address, size);
  if (copy == nullptr) return JNI_FALSE;
  // The lowest bit alone decides: 1 and 3 give JNI_TRUE, 0 and 2 give JNI_FALSE. A missing engine
  // or a failed copy also reads as false.
  return (pusher->InputMixAudioStreamData(id, copy, size, pts) & 1) == 1 ? JNI_TRUE : JNI_FALSE;
}
jboolean inputNativeMixAudioData(JNIEnv* env, jobject thiz, jint id, jbyteArray data, jint size,
                                 jlong pts) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return JNI_FALSE;
  jint copied = 0;
  uint8_t* copy = CopyArray(env, data, &copied);
  // Logged before the null check, so a missing or empty array is visible as framelen 0 next to the
  // size Java claimed.
  SDK_LOGE("[audio]", "mediaPusher_inputMixAudioStreamData, size %d, framelen %d", size, copied);
  if (copy == nullptr) return JNI_FALSE;
  const int32_t result = pusher->InputMixAudioStreamData(id, copy, Bounded(size, copied), pts);
  return (result & 1) == 1 ? JNI_TRUE : JNI_FALSE;
}
void setNativeMainStreamPosition(JNIEnv* env, jobject thiz, jfloat x, jfloat y, jfloat w,
                                 jfloat h) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  pusher->SetMainPosition(x, y, w, h);
}

// ---- custom stream input ----

void inputNativeStreamVideoPtr(JNIEnv* env, jobject thiz, jlong address, jint i1, jint i2, jint i3,
                               jint size, jlong pts, jint last) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  uint8_t* copy = CopyBlock(address, size);
  if (copy == nullptr) return;
  // Works like inputNativeMixVideoPtr but without a stream id, as it feeds the main custom stream.
  // The copy is handed over and not freed here.
  pusher->InputStreamVideoData(copy, size, pts, i1, i2, i3, last);
}
void inputNativeStreamVideoData(JNIEnv* env, jobject thiz, jbyteArray data, jint i1, jint i2,
                                jint i3, jint size, jlong pts, jint last) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  jint copied = 0;
  uint8_t* copy = CopyArray(env, data, &copied);
  if (copy == nullptr) return;
  // As for the mixed streams, the length is the smaller of Java's size and the bytes copied, so
  // the engine is never told of more data than the buffer holds.
  pusher->InputStreamVideoData(copy, Bounded(size, copied), pts, i1, i2, i3, last);
}
void inputNativeStreamTexture(JNIEnv* env, jobject thiz, jint i1, jint i2, jint i3, jint i4,
                              jlong j1, jint i5, jlong j2) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  // The long j1 moves from fifth to second place and the long j2 stays last; the ints keep their
  // order. Since the numeric types convert into each other, the compiler would not notice a
  // mix-up.
  pusher->InputStreamTexture(i1, j1, i2, i3, i4, i5, j2);
}
void inputNativeStreamAudioPtr(JNIEnv* env, jobject thiz, jlong address, jint size, jint i2,
                               jint i3, jlong pts) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  uint8_t* copy = CopyBlock(address, size);
  if (copy == nullptr) return;
  // i2 and i3 keep their order and are passed unchecked; the size was validated in CopyBlock,
  // which refuses zero and negative values.
  pusher->InputStreamAudioData(copy, size, i2, i3, pts);
}
void inputNativeStreamAudioData(JNIEnv* env, jobject thiz, jbyteArray data, jint size, jint i2,
                                jint i3, jlong pts) {
  NativeLivePusher* pusher = GetPusher(env, thiz);
  if (pusher == nullptr) return;
  jint copied = 0;
  uint8_t* copy = CopyArray(env, data, &copied);
  if (copy == nullptr) return;
  // The array variant differs from the pointer one in that the real length is known, so the size
  // can be capped by it.
  pusher->InputStreamAudioData(copy, Bounded(size, copied), i2, i3, pts);
}

// The Java method name is made from the C++ function name, so renaming a function here breaks its
// binding unless the Java method is renamed too. The const_casts serve JNI headers that declare
// the members as plain char*.
#define NATIVE(name, signature) \
  { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(&name) }

// The VM matches entries by name and signature, but the cast to void* hides the C++ parameter list
// from the compiler. Each signature must therefore be kept in step by hand: "(IJIIIIJI)V" stands
// for id, address, i1, i2, i3, size, pts and last, after the implicit env and object.
const JNINativeMethod kNatives[] = {
    NATIVE(getNativeSDKVersion, "()Ljava/lang/String;"),
    NATIVE(initLive, "(Z)J"),
    NATIVE(startLivePreview, "(Landroid/view/Surface;ZZ)I"),
    NATIVE(stopLivePreview, "()I"),
    NATIVE(startLivePush, "(Ljava/lang/String;ZZ)I"),
    NATIVE(stopLivePush, "()I"),
    NATIVE(restartLivePush, "(Landroid/view/Surface;ZI)I"),
    NATIVE(reconnectLive, "(Ljava/lang/String;Z)I"),
    NATIVE(pauseLive, "()V"),
    NATIVE(resumeLive, "(Z)V"),
    NATIVE(unInitLive, "()V"),
    NATIVE(addLiveWaterMark, "(Ljava/lang/String;FFFF)V"),
    NATIVE(setNativeWatermarkVisible, "(Z)V"),
    NATIVE(addNativeAddons, "(Ljava/lang/String;JJFFFFIZ)I"),
    NATIVE(removeNativeAddons, "(I)V"),
    NATIVE(addNativePushImage, "(Ljava/lang/String;Ljava/lang/String;)V"),
    NATIVE(removeNativePushImage, "()V"),
    NATIVE(setLiveScreenOrientation, "(I)V"),
    NATIVE(notifyLiveSurfaceChanged, "(Landroid/view/Surface;I)V"),
    NATIVE(notifyLiveSurfaceDestroy, "()V"),
    NATIVE(notifyLiveSurfaceRecreate, "(Landroid/view/Surface;)V"),
    NATIVE(switchLiveCamera, "()I"),
    NATIVE(setLiveCameraFocus, "(ZFF)I"),
    NATIVE(setLiveCameraZoom, "(F)I"),
    NATIVE(getLiveCameraMaxZoom, "()I"),
    NATIVE(getLiveCameraCurrentZoom, "()I"),
    NATIVE(setLiveCameraExposure, "(I)I"),
    NATIVE(getLiveCameraCurrentExposure, "()I"),
    NATIVE(getLiveCameraMinExposure, "()I"),
    NATIVE(getLiveCameraMaxExposure, "()I"),
    NATIVE(setLiveMute, "(Z)I"),
    NATIVE(setLiveFlash, "(Z)I"),
    NATIVE(setLivePusherMirror, "(Z)V"),
    NATIVE(setLivePreviewMirror, "(Z)V"),
    NATIVE(setLiveVideoBitrateRange, "(III)V"),
    NATIVE(addNativeSeiInfo, "(Ljava/lang/String;IIZZ)V"),
    NATIVE(changeNativeResolution, "(II)V"),
    NATIVE(snapshotNative, "(II)V"),
    NATIVE(isLivePushing, "()Z"),
    NATIVE(isLiveNetworkPushing, "()Z"),
    NATIVE(isLiveSupportAutoFocus, "()Z"),
    NATIVE(isLiveSupportFlash, "()Z"),
    NATIVE(getLivePerformanceInfo, "()Ljava/lang/String;"),
    NATIVE(getLivePusherInfo, "()Ljava/lang/String;"),
    NATIVE(getLiveTraceId, "()Ljava/lang/String;"),
    NATIVE(setNativeLogLevel, "(I)V"),
    NATIVE(setNativeLogDirPath, "(Ljava/lang/String;I)V"),
    NATIVE(setNativeHeadSet, "(Z)V"),
    NATIVE(setNativeAppBackgroundState, "(Z)V"),
    NATIVE(setNativeBackgroundMusicVolume, "(I)V"),
    NATIVE(setNativeCaptureAudioVolume, "(I)V"),
    NATIVE(setNativeEarsBack, "(Z)V"),
    NATIVE(setNativeDenoise, "(Z)V"),
    NATIVE(setNativeQualityMode, "(I)V"),
    NATIVE(setNativeDisplayMode, "(I)V"),
    NATIVE(startNativeBGMAsync, "(Ljava/lang/String;)V"),
    NATIVE(stopNativeBGM, "()V"),
    NATIVE(pauseNativeBGM, "()V"),
    NATIVE(resumeNativeBGM, "()V"),
    NATIVE(setNativeBGMLoop, "(Z)V"),
    NATIVE(pauseLiveScreenCapture, "()V"),
    NATIVE(resumeLiveScreenCapture, "()I"),
    NATIVE(screenCaptureStartCamera, "(Landroid/view/Surface;)I"),
    NATIVE(screenSetScreenOrientation, "(I)V"),
    NATIVE(screenCaptureStopCamera, "()V"),
    NATIVE(screenCaptureStartMix, "(FFFF)I"),
    NATIVE(screenCaptureStopMix, "()V"),
    NATIVE(mixVideoRequireMain, "(IZ)I"),
    NATIVE(mixVideoMirror, "(IZ)V"),
    NATIVE(mixVideoChangePosition, "(IFFFF)I"),
    NATIVE(addNativeMixVideo, "(IIIIFFFFZ)I"),
    NATIVE(removeNativeMixVideo, "(I)V"),
    NATIVE(inputNativeMixVideoPtr, "(IJIIIIJI)V"),
    NATIVE(inputNativeMixVideoData, "(I[BIIIIJI)V"),
    NATIVE(inputNativeMixTexture, "(IIIIJI)V"),
    NATIVE(addNativeMixAudio, "(III)I"),
    NATIVE(removeNativeMixAudio, "(I)V"),
    NATIVE(inputNativeMixAudioPtr, "(IJIJ)Z"),
    NATIVE(inputNativeMixAudioData, "(I[BIJ)Z"),
    NATIVE(setNativeMainStreamPosition, "(FFFF)V"),
    NATIVE(inputNativeStreamVideoPtr, "(JIIIIJI)V"),
    NATIVE(inputNativeStreamVideoData, "([BIIIIJI)V"),
    NATIVE(inputNativeStreamTexture, "(IIIIJIJ)V"),
    NATIVE(inputNativeStreamAudioPtr, "(JIIIJ)V"),
    NATIVE(inputNativeStreamAudioData, "([BIIIJ)V"),
};

}  // namespace

// Derived from the table, so a new entry is counted and registered without a second change.
int NativeMethodCount() { return static_cast<int>(sizeof(kNatives) / sizeof(kNatives[0])); }

bool RegisterPusherNatives(JNIEnv* env, jclass clazz) {
  if (clazz == nullptr) return false;
  // The call may leave an exception pending when it fails; it is not cleared here, and JNI_OnLoad
  // does so after a false result.
  return env->RegisterNatives(clazz, kNatives, NativeMethodCount()) >= 0;
}

}  // namespace live_jni
