/*
 * Exercises the JVM fixture through static methods of a probe class: a call with arguments and a
 * result, attaching and detaching a second thread, and turning a pending exception into text. A
 * last test looks up a method of a logging class by its exact signature. The helpers check for a
 * pending exception after their lookups and calls, and release their local references on the
 * normal path.
 */
#include "tests/support/jvm_fixture.h"

#include <jni.h>

#include <string>
#include <thread>

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

// Calls qx.test.JvmProbe.describe(name, value) and returns its result.
std::string Describe(JNIEnv* env, const char* name, int value) {
  // With no Java caller on the stack, FindClass() uses the system class loader, which searches the
  // class path that holds the jar.
  jclass probe = env->FindClass("qx/test/JvmProbe");
  // Checked before the next JNI call because most JNI functions must not run with an exception
  // pending; the check also clears it.
  EXPECT_TRUE(NoJavaException(env));
  if (probe == nullptr) return "";
  jmethodID describe =
      env->GetStaticMethodID(probe, "describe", "(Ljava/lang/String;I)Ljava/lang/String;");
  EXPECT_TRUE(NoJavaException(env));
  if (describe == nullptr) return "";
  jstring arg = env->NewStringUTF(name);
  auto result = static_cast<jstring>(env->CallStaticObjectMethod(probe, describe, arg, value));
  EXPECT_TRUE(NoJavaException(env));
  std::string text;
  if (result != nullptr) {
    const char* chars = env->GetStringUTFChars(result, nullptr);
    text = chars;
    env->ReleaseStringUTFChars(result, chars);
    env->DeleteLocalRef(result);
  }
  // A native thread has no Java frame whose return would free these references, so they would
  // otherwise last until it detaches.
  env->DeleteLocalRef(arg);
  env->DeleteLocalRef(probe);
  return text;
}

TEST(JvmFixtureTest, CallsStaticMethodOfClassFromJar) {
  JNIEnv* env = JvmEnv();
  EXPECT_EQ(Describe(env, "frames", 21), "frames=42");

  JNIEnv* again = nullptr;
  ASSERT_EQ(Jvm()->GetEnv(reinterpret_cast<void**>(&again), JNI_VERSION_1_6), JNI_OK);
  EXPECT_EQ(again, env);
}

int LiveJavaThreads(JNIEnv* env) {
  jclass probe = env->FindClass("qx/test/JvmProbe");
  EXPECT_TRUE(NoJavaException(env));
  if (probe == nullptr) return -1;
  jmethodID live = env->GetStaticMethodID(probe, "liveThreads", "()I");
  EXPECT_TRUE(NoJavaException(env));
  int count = live != nullptr ? env->CallStaticIntMethod(probe, live) : -1;
  EXPECT_TRUE(NoJavaException(env));
  env->DeleteLocalRef(probe);
  return count;
}

TEST(JvmFixtureTest, AttachesOtherThreadsAndDetachesThemAtExit) {
  JNIEnv* main_env = JvmEnv();
  const int threads_before = LiveJavaThreads(main_env);
  JNIEnv* thread_env = nullptr;
  std::string result;
  int threads_while_attached = 0;
  std::thread worker([&] {
    thread_env = JvmEnv();
    result = Describe(thread_env, "worker", 5);
    threads_while_attached = LiveJavaThreads(thread_env);
  });
  // join() returns after the worker's thread-local destructors have run, and one of those detaches
  // it from the JVM. The live count below can therefore be back at its old value, and the captured
  // variables can be read without a lock.
  worker.join();
  EXPECT_NE(thread_env, nullptr);
  EXPECT_NE(thread_env, main_env);
  EXPECT_EQ(result, "worker=10");
  EXPECT_EQ(threads_while_attached, threads_before + 1);
  EXPECT_EQ(LiveJavaThreads(main_env), threads_before);
}

TEST(JvmFixtureTest, TakesPendingExceptionWithItsStackTrace) {
  JNIEnv* env = JvmEnv();
  jclass probe = env->FindClass("qx/test/JvmProbe");
  ASSERT_NE(probe, nullptr);
  jmethodID fail = env->GetStaticMethodID(probe, "fail", "(Ljava/lang/String;)V");
  ASSERT_NE(fail, nullptr);
  jstring message = env->NewStringUTF("boom");

  EXPECT_EQ(TakeJavaException(env), std::nullopt);
  env->CallStaticVoidMethod(probe, fail, message);
  std::optional<std::string> thrown = TakeJavaException(env);
  ASSERT_TRUE(thrown.has_value());
  EXPECT_NE(thrown->find("java.lang.IllegalStateException: boom"), std::string::npos) << *thrown;
  EXPECT_NE(thrown->find("qx.test.JvmProbe.fail"), std::string::npos) << *thrown;
  EXPECT_FALSE(env->ExceptionCheck());

  // Throws afresh, since TakeJavaException() cleared the first exception. The macro's own failure
  // is intercepted, and the exception has to be gone again afterwards.
  env->CallStaticVoidMethod(probe, fail, message);
  EXPECT_NONFATAL_FAILURE(QX_EXPECT_NO_JAVA_EXCEPTION(env), "IllegalStateException: boom");
  EXPECT_FALSE(env->ExceptionCheck());
  QX_EXPECT_NO_JAVA_EXCEPTION(env);
}

TEST(JvmFixtureTest, SdkLogClassDeclaresNativeEntry) {
  // The native side exports Java_org_mrtc_utils_VorelLog_nativeLog with this signature.
  JNIEnv* env = JvmEnv();
  jclass log = env->FindClass("org/mrtc/utils/VorelLog");
  QX_ASSERT_NO_JAVA_EXCEPTION(env);
  // The descriptor stands for (String, int, int, String, String) returning void; a change to any
  // of these in the Java class makes the lookup fail.
  jmethodID native_log = env->GetStaticMethodID(
      log, "nativeLog", "(Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;)V");
  QX_EXPECT_NO_JAVA_EXCEPTION(env);
  EXPECT_NE(native_log, nullptr);
}

}  // namespace
}  // namespace test
}  // namespace qx
