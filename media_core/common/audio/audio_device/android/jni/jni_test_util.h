// Helpers of the JNI back-end tests: the audio device's JVM object over the test process's
// JVM, calls of the Java stand-ins' host controls, and log-line lookups.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JNI_TEST_UTIL_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JNI_TEST_UTIL_H_

#include <jni.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"
#include "media_core/common/log/test_log_sink.h"
#include "tests/support/jvm_fixture.h"

namespace mrtc {
namespace test {

// Creates the JVM, attaches the calling thread and runs JVM::Initialize once per process, as
// the library's load entry does.
inline JNIEnv* AudioJvmEnv() {
  JNIEnv* env = qx::test::JvmEnv();
  static const bool initialized = [] {
    JVM::Initialize(qx::test::Jvm());
    return true;
  }();
  (void)initialized;
  return env;
}

// Calls a static void host control of a voiceengine class; `signature` and the arguments as
// for CallStaticVoidMethod.
template <typename... Args>
void CallHost(const char* clazz, const char* name, const char* signature, Args... args) {
  JNIEnv* env = AudioJvmEnv();
  const std::string full = std::string("org/mrtc/oxu/voiceengine/") + clazz;
  jclass c = env->FindClass(full.c_str());
  ASSERT_NE(nullptr, c) << full;
  jmethodID m = env->GetStaticMethodID(c, name, signature);
  ASSERT_NE(nullptr, m) << name;
  env->CallStaticVoidMethod(c, m, args...);
  QX_ASSERT_NO_JAVA_EXCEPTION(env);
  env->DeleteLocalRef(c);
}

inline jlong CallHostLong(const char* clazz, const char* name) {
  JNIEnv* env = AudioJvmEnv();
  const std::string full = std::string("org/mrtc/oxu/voiceengine/") + clazz;
  jclass c = env->FindClass(full.c_str());
  jmethodID m = env->GetStaticMethodID(c, name, "()J");
  jlong v = env->CallStaticLongMethod(c, m);
  env->DeleteLocalRef(c);
  return v;
}

inline jint CallHostInt(const char* clazz, const char* name) {
  JNIEnv* env = AudioJvmEnv();
  const std::string full = std::string("org/mrtc/oxu/voiceengine/") + clazz;
  jclass c = env->FindClass(full.c_str());
  jmethodID m = env->GetStaticMethodID(c, name, "()I");
  jint v = env->CallStaticIntMethod(c, m);
  env->DeleteLocalRef(c);
  return v;
}

inline int CountLines(const rtc::CapturingLogSink& sink, const std::string& text) {
  int n = 0;
  for (const std::string& line : sink.lines()) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

// Polls until `done` holds; false after a generous 20 s (a hang, not a speed limit).
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JNI_TEST_UTIL_H_
