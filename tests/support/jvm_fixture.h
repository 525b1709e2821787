// The embedded JVM of a test process.
//
// One JVM per process (JNI allows no more), created on first use with the project's jar on the
// class path. Under ctest every test runs in its own process, so each test gets a fresh JVM.
// Thread-safe: Jvm() and JvmEnv() may be called from any thread; a thread that JvmEnv()
// attaches is detached again when it exits.
//
// Options: -Djava.class.path=<the jar built from java/>, -XX:+UseSerialGC and -Xmx512m (many
// test processes run side by side); QX_JVM_CHECK_JNI=1 in the environment adds -Xcheck:jni.
// The JVM keeps its own signal handlers (no -Xrs). Under the sanitizers the test needs
// ASAN_OPTIONS=handle_segv=0:detect_leaks=0 and the libjvm TSan suppressions, which
// cmake/Testing.cmake sets for tests labelled jvm.
#ifndef TESTS_SUPPORT_JVM_FIXTURE_H_
#define TESTS_SUPPORT_JVM_FIXTURE_H_

#include <jni.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace qx {
namespace test {

// The process's JVM, created on the first call. Never null: when the JVM cannot be created the
// reason goes to stderr and the process aborts, which fails the running test.
JavaVM* Jvm();

// The JNI environment of the calling thread, creating the JVM and attaching the thread when
// needed. Never null; aborts like Jvm(). The environment is only valid on the calling thread.
JNIEnv* JvmEnv();

// Path of the jar on the class path.
const char* JavaJarPath();

// When a Java exception is pending on env: clears it and returns its description (the
// Throwable's stack trace as printStackTrace() prints it, or at least its toString()).
// Returns nullopt when none is pending.
std::optional<std::string> TakeJavaException(JNIEnv* env);

// Success when no Java exception is pending; otherwise clears it and fails with its
// description. Use through the macros below.
::testing::AssertionResult NoJavaException(JNIEnv* env);

}  // namespace test
}  // namespace qx

#define QX_EXPECT_NO_JAVA_EXCEPTION(env) EXPECT_TRUE(::qx::test::NoJavaException(env))
#define QX_ASSERT_NO_JAVA_EXCEPTION(env) ASSERT_TRUE(::qx::test::NoJavaException(env))

#endif  // TESTS_SUPPORT_JVM_FIXTURE_H_
