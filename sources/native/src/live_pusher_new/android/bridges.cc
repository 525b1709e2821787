/*
 * Carries calls from the engine into a Java object and turns engine statistics into text. A
 * callback gets the object as its void* user pointer, attaches its thread, calls one Java method
 * by the id kept in the binding and clears whatever that threw. Snapshots also build a Bitmap,
 * with classes that LoadSnapshotClasses must have found beforehand. RegisterBridges hands the
 * function tables and the object to the pusher; the two Format functions stand apart and only read
 * a LiveInfo.
 */
#include "sources/native/src/live_pusher_new/android/bridges.h"

#include <android/bitmap.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"
#include "sources/native/src/live_pusher_new/event_texts.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"

namespace live_jni {
namespace {

constexpr const char* kTag = "AndroidPusher";

// The environment and user object a bridge calls into; null when any part is missing.
JNIEnv* BridgeEnv(void* user, jmethodID method) {
  if (user == nullptr || method == nullptr || GetBinding().pusher_class == nullptr) return nullptr;
  // A JNIEnv is valid on one thread only, so it is asked for at each call instead of being kept.
  return AttachCurrentThreadEnv();
}

// Called after JNI calls that can throw: with an exception pending, few JNI functions may be
// called, and a native thread has no Java caller to receive it. ExceptionDescribe prints the trace
// before it is lost.
void ClearException(JNIEnv* env) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

void FilterCreate(void* user, void*) {
  JNIEnv* env = BridgeEnv(user, GetBinding().custom_beauty_create);
  if (env == nullptr) return;
  SDK_LOGD(kTag, "mediaPusher_createCustomBeauty");
  env->CallVoidMethod(static_cast<jobject>(user), GetBinding().custom_beauty_create);
  ClearException(env);
}

int32_t FilterProcess(int32_t texture, int32_t width, int32_t height, int64_t extra, void* user) {
  JNIEnv* env = BridgeEnv(user, GetBinding().custom_beauty_process);
  // Without an environment the answer is 0, not the input texture.
  if (env == nullptr) return 0;
  // The call is variadic, so the cast of extra fixes the 64-bit width that a Java long is read
  // with.
  const jint result =
      env->CallIntMethod(static_cast<jobject>(user), GetBinding().custom_beauty_process, texture,
                         width, height, static_cast<jlong>(extra));
  ClearException(env);
  return result;
}

void FilterDestroy(void* user) {
  JNIEnv* env = BridgeEnv(user, GetBinding().custom_beauty_destroy);
  if (env == nullptr) return;
  SDK_LOGD(kTag, "mediaPusher_destoryCustomBeauty");
  env->CallVoidMethod(static_cast<jobject>(user), GetBinding().custom_beauty_destroy);
  ClearException(env);
}

void DetectCreate(void* user) {
  JNIEnv* env = BridgeEnv(user, GetBinding().custom_detect_create);
  if (env == nullptr) return;
  SDK_LOGD(kTag, "mediaPusher_createCustomDetect");
  env->CallVoidMethod(static_cast<jobject>(user), GetBinding().custom_detect_create);
  ClearException(env);
}

int64_t DetectProcess(int64_t data, int32_t a, int32_t b, int32_t c, int32_t d, int64_t extra,
                      void* user) {
  JNIEnv* env = BridgeEnv(user, GetBinding().custom_detect_process);
  if (env == nullptr) return 0;
  SDK_LOGD(kTag, "mediaPusher_ProcessCustomDetect");
  const jlong result =
      env->CallLongMethod(static_cast<jobject>(user), GetBinding().custom_detect_process,
                          static_cast<jlong>(data), a, b, c, d, static_cast<jlong>(extra));
  ClearException(env);
  return result;
}

void DetectDestroy(void* user) {
  JNIEnv* env = BridgeEnv(user, GetBinding().custom_detect_destroy);
  if (env == nullptr) return;
  SDK_LOGD(kTag, "mediaPusher_destoryCustomDetect");
  env->CallVoidMethod(static_cast<jobject>(user), GetBinding().custom_detect_destroy);
  ClearException(env);
}

// What the snapshot bridge needs of the Java bitmap classes, found once at load (the render
// thread it runs on has no application class loader to find them with).
struct SnapshotClasses {
  // Global references, because local ones end with the native call that made them and cannot be
  // used on another thread.
  mrtc_jni::ScopedGlobalRef<jclass> bitmap;
  mrtc_jni::ScopedGlobalRef<jclass> config;
  mrtc_jni::ScopedGlobalRef<jstring> argb_name;
  jmethodID create_bitmap = nullptr;
  jmethodID config_value_of = nullptr;
};

// Written once by LoadSnapshotClasses before any other thread runs, only read afterwards.
SnapshotClasses* g_snapshot = nullptr;

// Makes an ARGB_8888 Bitmap of the picture's size, copies the pixels in and passes it to the Java
// callback. The picture is only borrowed and has to live no longer than this call. A failure on
// the way drops the snapshot.
void Snapshot(const avcore::SnapshotPicture* picture, void* user) {
  if (picture == nullptr || picture->pixels == nullptr) return;
  JNIEnv* env = BridgeEnv(user, GetBinding().snapshot_callback);
  if (env == nullptr || picture->width <= 0 || picture->height <= 0) return;
  SDK_LOGD(kTag, "mediaPusher_snapshot");
  const SnapshotClasses* classes = g_snapshot;
  if (classes == nullptr || classes->create_bitmap == nullptr ||
      classes->config_value_of == nullptr) {
    return;
  }
  jobject config = env->CallStaticObjectMethod(classes->config.get(), classes->config_value_of,
                                               classes->argb_name.get());
  ClearException(env);
  jobject bitmap = config != nullptr
                       ? env->CallStaticObjectMethod(classes->bitmap.get(), classes->create_bitmap,
                                                     picture->width, picture->height, config)
                       : nullptr;
  ClearException(env);
  if (bitmap == nullptr) {
    // Deleted by hand on each path: on an attached native thread no return to Java frees local
    // references, so they would pile up snapshot by snapshot.
    if (config != nullptr) env->DeleteLocalRef(config);
    return;
  }
  void* pixels = nullptr;
  const int locked = AndroidBitmap_lockPixels(env, bitmap, &pixels);
  if (locked < 0) {
    SDK_LOGE(kTag, "AndroidBitmap_lockPixels() failed ! error=%d", locked);
    env->DeleteLocalRef(bitmap);
    env->DeleteLocalRef(config);
    return;
  }
  // Copies the picture as one block, with 4 bytes a pixel and no gap between rows: 1280 x 720 is
  // 3686400 bytes. The source must hold that many, in R, G, B, A byte order, which is how
  // ARGB_8888 lies in memory. The casts come first so that the product is formed in size_t.
  std::memcpy(pixels, picture->pixels,
              static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height) * 4);
  AndroidBitmap_unlockPixels(env, bitmap);
  env->CallVoidMethod(static_cast<jobject>(user), GetBinding().snapshot_callback, bitmap);
  ClearException(env);
  env->DeleteLocalRef(bitmap);
  env->DeleteLocalRef(config);
}

}  // namespace

void LoadSnapshotClasses(JNIEnv* env) {
  // A second call does nothing, so the pointer that Snapshot reads never changes once set.
  if (g_snapshot != nullptr) return;
  auto* classes = new SnapshotClasses();
  jclass bitmap = env->FindClass("android/graphics/Bitmap");
  ClearException(env);
  jclass config = env->FindClass("android/graphics/Bitmap$Config");
  ClearException(env);
  jstring name = env->NewStringUTF("ARGB_8888");
  classes->bitmap = mrtc_jni::ScopedGlobalRef<jclass>(env, bitmap);
  classes->config = mrtc_jni::ScopedGlobalRef<jclass>(env, config);
  classes->argb_name = mrtc_jni::ScopedGlobalRef<jstring>(env, name);
  classes->create_bitmap =
      mrtc_jni::LookUpMethod(env, bitmap, "createBitmap",
                             "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;", true);
  classes->config_value_of = mrtc_jni::LookUpMethod(
      env, config, "valueOf", "(Ljava/lang/String;)Landroid/graphics/Bitmap$Config;", true);
  // The holder has its own references by now, so the local ones can go. It is published below even
  // if a lookup failed, and Snapshot's null tests then apply.
  if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
  if (config != nullptr) env->DeleteLocalRef(config);
  if (name != nullptr) env->DeleteLocalRef(name);
  // The holder lives for the process, as the classes do.
  g_snapshot = classes;
}

// Turns one event into an onNotification call: the text comes from the code, the numbers and two
// strings from data. An event is dropped when object, class or method is missing, or the thread
// cannot be attached. The int that Java returns is ignored.
void OnPusherEvent(int code, avcore::LivePusherCallbackData& data, void* user) {
  const Binding& b = GetBinding();
  if (user == nullptr || b.pusher_class == nullptr || b.on_notification == nullptr) return;
  JNIEnv* env = AttachCurrentThreadEnv();
  if (env == nullptr) return;
  jstring text = env->NewStringUTF(engine::EventText(static_cast<uint32_t>(code)));
  jstring text1 = env->NewStringUTF(data.text1.c_str());
  jstring text2 = env->NewStringUTF(data.text2.c_str());
  // Variadic, so number, order and width of the arguments have to match the Java signature;
  // value64 is cast to jlong for the long.
  env->CallIntMethod(static_cast<jobject>(user), b.on_notification, code, text, data.value1,
                     data.value2, data.value3, data.value4, data.value5,
                     static_cast<jlong>(data.value64), text1, text2);
  ClearException(env);
  // This runs on a native thread that may stay attached, where local references last until
  // deleted.
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(text1);
  env->DeleteLocalRef(text2);
}

avcore::CustomFilterCallbacks FilterBridge() {
  avcore::CustomFilterCallbacks filter;
  filter.create = &FilterCreate;
  filter.process = &FilterProcess;
  filter.destroy = &FilterDestroy;
  return filter;
}

avcore::CustomDetectorCallbacks DetectorBridge() {
  avcore::CustomDetectorCallbacks detector;
  detector.create = &DetectCreate;
  detector.process = &DetectProcess;
  detector.destroy = &DetectDestroy;
  return detector;
}

engine::SnapshotFunction SnapshotBridge() { return &Snapshot; }

// The pusher gets user as a raw pointer, and no reference is taken here. It has to be a global
// reference that outlives the pusher's last callback, since the bridges use it on other threads.
void RegisterBridges(engine::NativeLivePusher* pusher, jobject user) {
  pusher->RegisterCustomFilterCallbacks(FilterBridge(), user);
  pusher->RegisterCustomDetectorCallbacks(DetectorBridge(), user);
  pusher->RegisterSnapshotCallback(SnapshotBridge(), user);
}

std::string FormatPerformanceInfo(const engine::LiveInfo& i) {
  char buffer[2048];
  // Cuts a 64-bit count to the int that %d reads: 4294967301 becomes 5.
  auto lo = [](int64_t v) { return static_cast<int32_t>(v); };
  // Conversions and fields pair up by position alone. A new label needs its field at the same
  // place in the list, a 64-bit one with PRId64 or through lo, or the values after it shift.
  // snprintf cuts the text at 2047 characters.
  std::snprintf(
      buffer, sizeof(buffer),
      "mAudioEncodeBitrate:%d|mVideoEncodeBitrate:%d|mVideoEncodingGopSize:%d|"
      "mAudioUploadBitrate:%d|mVideoUploadBitrate:%d|mAudioPacketsInBuffer:%d|"
      "mVideoPacketsInBuffer:%d|mVideoEncodedFps:%d|mVideoUploadedFps:%d|mVideoCaptureFps:%d|"
      "mCurrentlyUploadedVideoFramePts:%" PRId64 "|mCurrentlyUploadedAudioFramePts:%" PRId64
      "|mPreviousKeyFramePts:%" PRId64
      "|mTotalFramesOfEncodedVideo:%d|"
      "mTotalTimeOfEncodedVideo:%" PRId64 "|mTotalSizeOfUploadedPackets:%" PRId64
      "|mTotalTimeOfPublishing:%" PRId64
      "|mTotalFramesOfVideoUploaded:%d|"
      "mDropDurationOfVideoFrames:%d|mVideoDurationFromeCaptureToUpload:%d|"
      "mAudioDurationFromeCaptureToUpload:%d|mLastVideoFramePTSInQueue:%" PRId64
      "|mLastAudioFramePTSInQueue:%" PRId64 "|mAvPTSInterval:%" PRId64
      "|mMaxVideoPacketSize:%d|mMaxAudioPacketSize:%d|mMaxQueueBufferingSize:%d|"
      "mCurrentUploadingPacketSize:%d|mTotalNetworkReconnectedTimes:%d|"
      "mTotalNetworkDisconnectedTimes:%d|mTotalDroppedTimes:%d|"
      "mAudioUploadingPacketsPerSecond:%d|mVideoRenderingFPS:%d|mPresetVideoEncoderFPS:%d|"
      "mPresetVideoEncoderMode:%d|mPresetVideoEncoderBitrate:%d|mAudioEncodingSampleRate:%d|"
      "mTotalCachePacketsSizeInQueue:%d|mAudioFramesInEncoderQueue:%d|"
      "mVideoFramesInEncoderQueue:%d|mVideoFramesInRenderQueue:%d|"
      "mVideoRenderConsumingTimePerFrame:%d|mAudioEncodeFps:%d|mTotalDroppedAudioFrames:%d|"
      "mVideoCapturePts:%" PRId64 "|mAudioCapturePts:%" PRId64 "|mAudioPts:%" PRId64
      "|mVideoPts:%" PRId64 "|mAudioPushPts:%" PRId64 "|mVideoPushPts:%" PRId64
      "|mLatestAudioBitrate:%d|mLatestVideoBitrate:%d|mSocketSendTime:%d|mSocketBufferSize:%d|"
      "mAudioRecvSize:%" PRId64 "|mAudioSendSize:%" PRId64 "|mAudioSrcSendSize:%" PRId64
      "|getAllPastTime:%" PRId64
      "|mRtt:%d|mVideoLostRate:%d|mAudioLostRate:%d|mVideoReSendBitRate:%d|"
      "mAudioReSendBitRate:%d|mVideoEncodingWidth:%d|mVideoEncodingWidth:%d|"
      "mVideoEncodingHeight:%d|mAudioCapturingSampleRate:%d",
      i.f4, i.f8, i.f12, i.f27, i.f28, lo(i.f29), lo(i.f30), i.f9, i.f32, i.f3, i.f34, i.f33, i.f41,
      i.f14, i.f15, i.f44, i.f45, lo(i.f46), lo(i.f48), lo(i.f56), lo(i.f55), i.f42, i.f43, i.f58,
      i.f61, i.f60, i.f59, i.f57, i.f54, i.f53, i.f52, i.f31, i.f24, i.f21, i.f17, i.f16, i.f5,
      i.f62, i.f22, i.f23, i.f25, i.f26, i.f5, lo(i.f49), i.f36, i.f35, i.f37, i.f38, i.f39, i.f40,
      i.f69, i.f68, i.f71, i.f70, i.f72, i.f73, i.f74, i.f75, i.f63, i.f64, i.f65, i.f66, i.f67,
      i.f10, i.f11, i.f12, i.f2);
  return buffer;
}

// The lvect text checks f17 first: with f17 == 1 it says h264_soft even if f18 == 1; f18 counts
// only otherwise, and h264_hard is the rest.
std::string FormatPusherInfo(const engine::LiveInfo& i) {
  char buffer[2048];
  // n is the length the full text needs, which can exceed the buffer; lvpt and laect are written
  // as a constant 0.
  int n = std::snprintf(
      buffer, sizeof(buffer),
      "lisp:%d,lvsr:%d,lvbr:%d,lvcfps:%d,lvfps:%d,lvw:%d,lvh:%d,lasr:%d,labr:%d,laspr:%d,"
      "lach:%d,laprf:%d,ldvf:%" PRId64 ",ldaf:%" PRId64 ",luvf:%" PRId64 ",luaf:%" PRId64
      ",llvf:%" PRId64 ",llaf:%" PRId64 ",ltgop:%d,lcrtr:%d,ldisc:%d,lvfq:%" PRId64 ",lafq:%" PRId64
      ",lmxvp:%d,lmxap:%d,lvcud:%" PRId64 ",lacud:%" PRId64 ",lvupts:%" PRId64 ",laupts:%" PRId64
      ",lvps:%d,laps:%d,lttus:%" PRId64 ",ltsus:%" PRId64 ",lvaint:%" PRId64 ",lkpts:%" PRId64
      ",lvgs:%d,lvqp:%d,lvpt:0,lvet:%" PRId64
      ",lvect:%s,lvebn:%d,laect:0,"
      "lbfn:%s,lrtt:%d,lvls:%d,lals:%d,lvrsr:%d,larsr:%d",
      i.f1, i.f28, i.f8, i.f3, i.f9, i.f10, i.f11, i.f27, i.f4, i.f5, i.f6, i.f7, i.f48, i.f49,
      i.f46, i.f47, i.f50, i.f51, i.f52, i.f54, i.f53, i.f30, i.f29, i.f60, i.f61, i.f56, i.f55,
      i.f34, i.f33, i.f32, i.f31, i.f45, i.f44, i.f58, i.f41, i.f12, i.f13, i.f15,
      i.f17 == 1 ? "h264_soft" : (i.f18 == 1 ? "h265_hard" : "h264_hard"), i.f19,
      i.f20 == 1 ? "aac_soft" : "aac_hard", i.f63, i.f64, i.f65, i.f66, i.f67);
  // Appends queue_text over the terminator, only if the first part fitted. With n = 600 the text
  // starts at byte 600 and has 1448 bytes left, terminator included; a longer one is cut.
  if (n > 0 && n < static_cast<int>(sizeof(buffer)) && !i.queue_text.empty()) {
    std::snprintf(buffer + n, sizeof(buffer) - static_cast<size_t>(n), "%s", i.queue_text.c_str());
  }
  return buffer;
}

}  // namespace live_jni
