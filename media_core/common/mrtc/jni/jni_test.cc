// The JNI environment against the real JVM of the test fixture.
#include <pthread.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/base/platform_thread_types.h"
#include "media_core/common/mrtc/jni/class_reference_holder.h"
#include "media_core/common/mrtc/jni/jni_helpers.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "tests/support/jvm_fixture.h"

namespace mrtc_jni {
namespace {

// Loaded on top of the defaults, so neither may repeat one: TimeUnit serves the enum tests, Thread
// the thread-name helpers.
const std::vector<std::string> kExtraClasses = {"java/util/concurrent/TimeUnit",
                                                "java/lang/Thread"};

// The one set-up of the process, as the library's load entry does it.
jint g_init_version = 0;

// Brings up the VM pointer and the class holder on the first call; later calls only hand back the
// fixture's environment. The guard is needed because the tests of one process share these globals,
// and a second InitGlobalJniVariables() or LoadGlobalClassReferenceHolder() is fatal.
JNIEnv* InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_init_version = InitGlobalJniVariables(qx::test::Jvm());
    LoadGlobalClassReferenceHolder(qx::test::JvmEnv(), kExtraClasses);
  });
  return qx::test::JvmEnv();
}

std::string JavaString(JNIEnv* env, jstring text) {
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string result(chars);
  env->ReleaseStringUTFChars(text, chars);
  return result;
}

// Asks Java itself for the name, through Thread.currentThread().getName(), so that it can be
// compared with the name computed natively. The result is a std::string and outlives the frame
// that frees the Java references.
std::string CurrentJavaThreadName(JNIEnv* env) {
  ScopedLocalRefFrame frame(env);
  jclass thread_class = GetClass("java/lang/Thread");
  jobject thread = env->CallStaticObjectMethod(
      thread_class, GetStaticMethodID(env, thread_class, "currentThread", "()Ljava/lang/Thread;"));
  jstring name = static_cast<jstring>(env->CallObjectMethod(
      thread, GetMethodID(env, thread_class, "getName", "()Ljava/lang/String;")));
  return JavaString(env, name);
}

// Names of every live Java thread.
std::set<std::string> JavaThreadNames(JNIEnv* env) {
  ScopedLocalRefFrame frame(env);
  jclass thread_class = GetClass("java/lang/Thread");
  jobject traces = env->CallStaticObjectMethod(
      thread_class, GetStaticMethodID(env, thread_class, "getAllStackTraces", "()Ljava/util/Map;"));
  // The method IDs come from the runtime class of the returned object, so the map and set classes
  // need not be preloaded.
  jclass map_class = env->GetObjectClass(traces);
  jobject keys =
      env->CallObjectMethod(traces, GetMethodID(env, map_class, "keySet", "()Ljava/util/Set;"));
  jclass set_class = env->GetObjectClass(keys);
  jobjectArray threads = static_cast<jobjectArray>(
      env->CallObjectMethod(keys, GetMethodID(env, set_class, "toArray", "()[Ljava/lang/Object;")));
  QX_EXPECT_NO_JAVA_EXCEPTION(env);
  jmethodID get_name = GetMethodID(env, thread_class, "getName", "()Ljava/lang/String;");
  // A set folds equal names together, so count() on the result answers 0 or 1 however many threads
  // share a name.
  std::set<std::string> names;
  for (jsize i = 0; i < env->GetArrayLength(threads); ++i) {
    jobject thread = env->GetObjectArrayElement(threads, i);
    names.insert(JavaString(env, static_cast<jstring>(env->CallObjectMethod(thread, get_name))));
    env->DeleteLocalRef(thread);
  }
  return names;
}

class JniTest : public ::testing::Test {
 protected:
  void SetUp() override { env_ = InitOnce(); }
  JNIEnv* env_ = nullptr;
};

TEST_F(JniTest, InitAnswersJni16AndKnowsAttachedThreads) {
  // 65542 is 0x00010006, the value of JNI_VERSION_1_6: 1 * 65536 + 6.
  EXPECT_EQ(65542, g_init_version);
  EXPECT_EQ(qx::test::Jvm(), GetJVM());
  EXPECT_EQ(env_, GetEnv());
  EXPECT_EQ(env_, AttachCurrentThreadIfNeeded());
}

TEST_F(JniTest, PreloadsDefaultAndExtraClasses) {
  std::vector<std::string> names = DefaultClassNames();
  ASSERT_EQ(10u, names.size());
  EXPECT_EQ("android/graphics/SurfaceTexture", names.front());
  EXPECT_EQ("java/util/LinkedHashMap", names.back());
  names.insert(names.end(), kExtraClasses.begin(), kExtraClasses.end());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    jclass global = GetClass(name);
    ASSERT_NE(nullptr, global);
    EXPECT_EQ(JNIGlobalRefType, env_->GetObjectRefType(global));
    // FindClass() hands out the stored handle itself, so plain equality holds here; a fresh JNI
    // lookup gives a different reference to the same class, which needs IsSameObject().
    EXPECT_EQ(global, FindClass(env_, name.c_str()));
    jclass looked_up = env_->FindClass(name.c_str());
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
    EXPECT_TRUE(env_->IsSameObject(global, looked_up));
    env_->DeleteLocalRef(looked_up);
  }
}

TEST_F(JniTest, NativeThreadIsAttachedUnderItsNameAndDetachedAtExit) {
  std::string java_name;
  std::string expected_name;
  std::thread native([&] {
    // 13 characters, within the kernel's limit of 15, so the name is not cut and expected_name can
    // use it whole.
    pthread_setname_np(pthread_self(), "qx-native-one");
    EXPECT_EQ(nullptr, GetEnv());
    JNIEnv* env = AttachCurrentThreadIfNeeded();
    ASSERT_NE(nullptr, env);
    EXPECT_EQ(env, GetEnv());
    EXPECT_EQ(env, AttachCurrentThreadIfNeeded());  // no second attach
    expected_name = "qx-native-one - " + std::to_string(rtc::CurrentThreadId());
    EXPECT_EQ(expected_name, JavaThreadNameForCurrentThread());
    java_name = CurrentJavaThreadName(env);
    EXPECT_EQ(1u, JavaThreadNames(env).count(expected_name));
  });
  native.join();
  EXPECT_EQ(expected_name, java_name);
  // pthread_join returns after the thread's exit hooks ran, so the VM has let it go.
  EXPECT_EQ(0u, JavaThreadNames(env_).count(expected_name));
}

TEST_F(JniTest, ThreadAttachedElsewhereIsLeftAlone) {
  std::thread native([] {
    JavaVM* jvm = qx::test::Jvm();
    void* own_env = nullptr;
    ASSERT_EQ(JNI_OK, jvm->AttachCurrentThread(&own_env, nullptr));
    // GetEnv() already finds an environment, so the call returns before it stores anything in the
    // thread's exit slot.
    EXPECT_EQ(own_env, AttachCurrentThreadIfNeeded());
    // The thread detaches itself; had the call above claimed it, the exit hook would find a
    // detached thread and stop the process.
    EXPECT_EQ(JNI_OK, jvm->DetachCurrentThread());
  });
  native.join();
}

TEST_F(JniTest, FieldAndMethodWrappers) {
  ScopedLocalRefFrame frame(env_);
  jclass integer_class = GetClass("java/lang/Integer");
  jmethodID value_of = GetStaticMethodID(env_, integer_class, "valueOf", "(I)Ljava/lang/Integer;");
  jobject boxed = env_->CallStaticObjectMethod(integer_class, value_of, 1234);
  EXPECT_EQ(1234, env_->CallIntMethod(boxed, GetMethodID(env_, integer_class, "intValue", "()I")));
  // Reads the private field holding the number; JNI field lookup does not apply Java's access
  // rules.
  EXPECT_EQ(1234, GetIntField(env_, boxed, GetFieldID(env_, integer_class, "value", "I")));

  jclass long_class = GetClass("java/lang/Long");
  // The value needs more than 32 bits, so a read cut to int width would give a different number.
  jobject boxed_long = env_->CallStaticObjectMethod(
      long_class, GetStaticMethodID(env_, long_class, "valueOf", "(J)Ljava/lang/Long;"),
      static_cast<jlong>(-5000000000LL));
  EXPECT_EQ(-5000000000LL,
            GetLongField(env_, boxed_long, GetFieldID(env_, long_class, "value", "J")));

  jclass boolean_class = GetClass("java/lang/Boolean");
  jfieldID true_id = env_->GetStaticFieldID(boolean_class, "TRUE", "Ljava/lang/Boolean;");
  jobject boxed_true = env_->GetStaticObjectField(boolean_class, true_id);
  EXPECT_TRUE(GetBooleanField(env_, boxed_true, GetFieldID(env_, boolean_class, "value", "Z")));

  jclass string_class = GetClass("java/lang/String");
  jstring text = env_->NewStringUTF("abc");
  // The field is looked up as a byte array, with one byte per character for Latin-1 text such as
  // "abc", hence length 3.
  jobject bytes = GetObjectField(env_, text, GetFieldID(env_, string_class, "value", "[B"));
  EXPECT_EQ(3, env_->GetArrayLength(static_cast<jarray>(bytes)));

  jobject global = env_->NewGlobalRef(text);
  DeleteGlobalRef(env_, global);
  QX_EXPECT_NO_JAVA_EXCEPTION(env_);
}

TEST_F(JniTest, JavaEnumFromIndex) {
  ScopedLocalRefFrame frame(env_);
  jclass time_unit = GetClass("java/util/concurrent/TimeUnit");
  jmethodID name_id = GetMethodID(env_, time_unit, "name", "()Ljava/lang/String;");
  const char* const expected[] = {"NANOSECONDS", "MICROSECONDS", "MILLISECONDS", "SECONDS"};
  // Indexes follow the declaration order that values() returns, so 0 is NANOSECONDS and 3 is
  // SECONDS.
  for (int index = 0; index < 4; ++index) {
    jobject element = JavaEnumFromIndex(env_, "java/util/concurrent/TimeUnit", index);
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(expected[index],
              JavaString(env_, static_cast<jstring>(env_->CallObjectMethod(element, name_id))));
  }
}

TEST_F(JniTest, LocalRefFrameReleasesItsReferences) {
  jobject inner = nullptr;
  {
    ScopedLocalRefFrame frame(env_);
    // The handle is kept past the block, but only its reference type is queried there, never the
    // string.
    inner = env_->NewStringUTF("inside");
    EXPECT_EQ(JNILocalRefType, env_->GetObjectRefType(inner));
  }
  EXPECT_EQ(JNIInvalidRefType, env_->GetObjectRefType(inner));
}

// Death tests start a fresh copy of this binary (its own JVM) for each statement: forking a
// process with a running JVM is not safe.
class JniDeathTest : public ::testing::Test {
 protected:
  // Leaves InitOnce() to the statements, so that each can start from unset globals and choose its
  // own set-up.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(JniDeathTest, MisuseIsFatal) {
  EXPECT_DEATH(
      {
        InitOnce();
        GetClass("com/example/NotLoaded");
      },
      "Unexpected GetClass\\(\\) call for: com/example/NotLoaded");
  // InitOnce() has stored the VM, so the second call stops at its first check, whose text is the
  // failed condition.
  EXPECT_DEATH(
      {
        InitOnce();
        InitGlobalJniVariables(qx::test::Jvm());
      },
      "Check failed: !g_jvm");
  // Without InitOnce() the first check passes on the unset global, and the one after the
  // assignment reports the null.
  EXPECT_DEATH(InitGlobalJniVariables(nullptr), "InitGlobalJniVariables handed NULL\\?");
  EXPECT_DEATH(
      {
        JNIEnv* env = InitOnce();
        LoadGlobalClassReferenceHolder(env);
      },
      "Check failed: g_class_reference_holder == nullptr");
  // The lookup throws NoSuchMethodError, so the exception check fires before the null check on the
  // ID.
  EXPECT_DEATH(
      {
        JNIEnv* env = InitOnce();
        GetMethodID(env, GetClass("java/lang/String"), "noSuchMethod", "()V");
      },
      "error during GetMethodID: noSuchMethod");
  // TimeUnit has far fewer than 100 constants, so Java raises an out-of-bounds exception that the
  // helper turns fatal.
  EXPECT_DEATH(
      {
        JNIEnv* env = InitOnce();
        JavaEnumFromIndex(env, "java/util/concurrent/TimeUnit", 99);
      },
      "error during GetObjectArrayElement");
}

TEST_F(JniDeathTest, BadClassListsAreFatal) {
  // Calls the two set-up functions directly, because InitOnce() always passes kExtraClasses.
  EXPECT_DEATH(
      {
        InitGlobalJniVariables(qx::test::Jvm());
        LoadGlobalClassReferenceHolder(qx::test::JvmEnv(), {"com/example/Missing"});
      },
      "error during FindClass: com/example/Missing");
  // java/lang/String is among the defaults, which load first, so the extra entry is the second
  // insertion and fails.
  EXPECT_DEATH(
      {
        InitGlobalJniVariables(qx::test::Jvm());
        LoadGlobalClassReferenceHolder(qx::test::JvmEnv(), {"java/lang/String"});
      },
      "Duplicate class name: java/lang/String");
}

}  // namespace
}  // namespace mrtc_jni
