// Test helpers for the encoders over the Java stand-in of MediaCodecVideoEncoder: the process's
// JNI set-up, the stand-in's host fault switches and test frames (the recording callback is the
// encoder tests' own, in testing/recording_callback.h).
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ANDROID_MEDIACODEC_TEST_UTIL_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ANDROID_MEDIACODEC_TEST_UTIL_H_

#include <jni.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/jni/class_reference_holder.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/common/video/video_encoder/android/mediacodec_video_encoder.h"
#include "media_core/common/video/video_encoder/testing/recording_callback.h"
#include "media_core/common/video/video_encoder/video_encoder.h"
#include "tests/support/jvm_fixture.h"

namespace avbase {
namespace test {

// InitGlobalJniVariables and the class holder, once per process, with the encoder's classes as
// the library's load entry passes them.
inline JNIEnv* InitJniOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    mrtc_jni::InitGlobalJniVariables(qx::test::Jvm());
    std::vector<std::string> extra;
    const std::vector<std::string>& defaults = mrtc_jni::DefaultClassNames();
    for (const char* name : {kMediaCodecVideoEncoderClass, kMediaCodecOutputBufferInfoClass,
                             kMediaCodecVideoCodecTypeClass}) {
      if (std::find(defaults.begin(), defaults.end(), name) == defaults.end()) {
        extra.push_back(name);
      }
    }
    mrtc_jni::LoadGlobalClassReferenceHolder(qx::test::JvmEnv(), extra);
  });
  return qx::test::JvmEnv();
}

// The stand-in's static host fields.
class HostCodec {
 public:
  static void Reset() {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, "resetHostFaults", "()V"));
  }
  static void SetBool(const char* name, bool value) {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    env->SetStaticBooleanField(c, env->GetStaticFieldID(c, name, "Z"), value);
  }
  static void SetInt(const char* name, int value) {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    env->SetStaticIntField(c, env->GetStaticFieldID(c, name, "I"), value);
  }
  static int GetInt(const char* name) {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    return env->GetStaticIntField(c, env->GetStaticFieldID(c, name, "I"));
  }
  // A String field's value ("" when null).
  static std::string GetString(const char* name) {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    jstring value = static_cast<jstring>(
        env->GetStaticObjectField(c, env->GetStaticFieldID(c, name, "Ljava/lang/String;")));
    if (value == nullptr) return "";
    const char* chars = env->GetStringUTFChars(value, nullptr);
    std::string out = chars != nullptr ? chars : "";
    if (chars != nullptr) env->ReleaseStringUTFChars(value, chars);
    env->DeleteLocalRef(value);
    return out;
  }
  // An AtomicInteger field's value.
  static int Counter(const char* name) {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    jobject counter = env->GetStaticObjectField(
        c, env->GetStaticFieldID(c, name, "Ljava/util/concurrent/atomic/AtomicInteger;"));
    jclass counter_class = env->GetObjectClass(counter);
    const int value = env->CallIntMethod(counter, env->GetMethodID(counter_class, "get", "()I"));
    env->DeleteLocalRef(counter_class);
    env->DeleteLocalRef(counter);
    return value;
  }
  static std::vector<int> LastInitArgs() {
    JNIEnv* env = InitJniOnce();
    jclass c = mrtc_jni::GetClass(kMediaCodecVideoEncoderClass);
    jintArray array = static_cast<jintArray>(
        env->GetStaticObjectField(c, env->GetStaticFieldID(c, "hostLastInitArgs", "[I")));
    std::vector<int> out(static_cast<size_t>(env->GetArrayLength(array)));
    if (!out.empty()) env->GetIntArrayRegion(array, 0, static_cast<jsize>(out.size()), out.data());
    env->DeleteLocalRef(array);
    return out;
  }
};

// An I420 frame (format 0) over one malloc block with a moving ramp, at index * 40 ms.
inline std::shared_ptr<VideoFrame> MakeI420Frame(int width, int height, int index) {
  const int chroma_w = (width + 1) / 2;
  const int chroma_h = (height + 1) / 2;
  const int size = width * height + 2 * chroma_w * chroma_h;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      buffer[y * width + x] = static_cast<uint8_t>(x + y + index * 4);
    }
  }
  memset(buffer + width * height, 128, static_cast<size_t>(2 * chroma_w * chroma_h));
  uint8_t* u = buffer + width * height;
  uint8_t* v = u + chroma_w * chroma_h;
  const int64_t ts_us = 1000000 + static_cast<int64_t>(index) * 40000;
  auto frame = std::make_shared<VideoFrame>(buffer, buffer, u, v, size, width, chroma_w, chroma_w,
                                            width, height, 0, ts_us / 1000, ts_us, 0, 0, "");
  return frame;
}

}  // namespace test
}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ANDROID_MEDIACODEC_TEST_UTIL_H_
