// Helpers of the JNI back-end tests: the audio device's JVM object over the test process's
// JVM, calls of the Java stand-ins' host controls, and the record and track fixture.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JNI_TEST_UTIL_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JNI_TEST_UTIL_H_

#include <jni.h>

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/backend_test_util.h"
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/log_capture.h"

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

// The fixture of the Java record and track tests: the device under test attached to a device
// buffer that feeds a counting transport. SetUpJava sets the Java stand-in's host controls
// before the device is built.
template <typename Device>
class AudioJniDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = AudioJvmEnv();
    SetUpJava();
    device_buffer_.RegisterAudioCallback(&transport_);
    device_ = std::make_unique<Device>();
    device_->AttachAudioBuffer(&device_buffer_);
  }
  void TearDown() override {
    device_.reset();
    device_buffer_.UnRegisterAudioCallback(&transport_);
  }
  virtual void SetUpJava() = 0;

  JNIEnv* env_ = nullptr;
  qx::test::LogCapture sink_{rtc::LS_INFO};
  AudioDeviceBuffer device_buffer_{std::make_unique<ManualTaskRunner>()};
  CountingTransport transport_;
  std::unique_ptr<Device> device_;
};

}  // namespace test
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JNI_TEST_UTIL_H_
