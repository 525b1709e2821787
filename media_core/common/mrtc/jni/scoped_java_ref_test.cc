// The JNI toolkit's holders and typed ID slots against the real JVM of the test fixture.
#include "media_core/common/mrtc/jni/scoped_java_ref.h"

#include <thread>
#include <utility>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "tests/support/jvm_fixture.h"

namespace mrtc_jni {
namespace {

// The text holds a two-byte character (c3 a9), so a holder that cut or re-encoded bytes would fail
// here. The space after \xa9 also ends the hex escape, which would otherwise take in a following
// digit.
TEST(ScopedUtfCharsTest, TextNullAndFallback) {
  JNIEnv* env = qx::test::JvmEnv();
  jstring text = env->NewStringUTF("caf\xc3\xa9 1");
  {
    // JNI needs the jstring again to release the characters, so the inner scope ends the holder
    // while `text` is still a live local reference. Deleting `text` first would leave the
    // destructor with a dead handle.
    ScopedUtfChars chars(env, text);
    EXPECT_STREQ("caf\xc3\xa9 1", chars.get());
    EXPECT_EQ("caf\xc3\xa9 1", chars.str());
    EXPECT_STREQ("caf\xc3\xa9 1", chars.or_default("x"));
  }
  ScopedUtfChars none(env, nullptr);
  EXPECT_EQ(nullptr, none.get());
  EXPECT_EQ("", none.str());
  EXPECT_STREQ("LOG_FILE_ERROR", none.or_default("LOG_FILE_ERROR"));
  EXPECT_EQ("caf\xc3\xa9 1", JavaToStdString(env, text));
  EXPECT_EQ("", JavaToStdString(env, nullptr));
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(text);
}

TEST(ScopedGlobalRefTest, OwnsMovesAndDeletes) {
  JNIEnv* env = qx::test::JvmEnv();
  jstring local = env->NewStringUTF("held");
  ScopedGlobalRef<jstring> held(env, local);
  // With the local reference gone, the checks below can pass only if the holder has a reference of
  // its own.
  env->DeleteLocalRef(local);
  ASSERT_TRUE(held);
  // A plain copy of the handle, kept to ask the VM about the reference after the holders have
  // given it up.
  const jstring raw = held.get();
  EXPECT_EQ(JNIGlobalRefType, env->GetObjectRefType(raw));
  EXPECT_EQ("held", JavaToStdString(env, raw));

  ScopedGlobalRef<jstring> moved(std::move(held));
  EXPECT_FALSE(held);  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  // The same handle value shows that the move handed the reference over instead of making a second
  // one.
  EXPECT_EQ(raw, moved.get());
  ScopedGlobalRef<jstring> assigned;
  assigned = std::move(moved);
  EXPECT_EQ(raw, assigned.get());
  EXPECT_EQ(JNIGlobalRefType, env->GetObjectRefType(raw));
  assigned.reset();
  EXPECT_FALSE(assigned);
  // Asked before any other global reference is made, since a VM may hand the freed slot out again.
  EXPECT_EQ(JNIInvalidRefType, env->GetObjectRefType(raw));

  ScopedGlobalRef<> empty(env, nullptr);
  EXPECT_FALSE(empty);
}

// A holder released on a thread the VM never saw deletes its reference there and leaves the
// thread as it found it.
TEST(ScopedGlobalRefTest, DeletedOnAnUnattachedThread) {
  JNIEnv* env = qx::test::JvmEnv();
  jstring local = env->NewStringUTF("elsewhere");
  ScopedGlobalRef<jstring> held(env, local);
  env->DeleteLocalRef(local);
  const jstring raw = held.get();
  std::thread native([&] {
    held.reset();
    void* thread_env = nullptr;
    // JNI_EDETACHED means that the attachment needed for the deletion was undone before reset()
    // returned.
    EXPECT_EQ(JNI_EDETACHED, qx::test::Jvm()->GetEnv(&thread_env, JNI_VERSION_1_6));
  });
  native.join();
  // Only the join above makes this check meaningful: by then the deletion has finished on the
  // other thread.
  EXPECT_EQ(JNIInvalidRefType, env->GetObjectRefType(raw));
}

struct IntegerIds {
  jmethodID int_value = nullptr;
  jmethodID value_of = nullptr;
  jmethodID misspelt = nullptr;
  jfieldID value = nullptr;
  jfieldID max_value = nullptr;
};

// Each row names the member to fill, the Java name and the JNI signature; a trailing true marks a
// static member. Integer has no method "intValeu", so that row exercises a failed lookup.
constexpr MethodSlot<IntegerIds> kIntegerMethods[] = {
    {&IntegerIds::int_value, "intValue", "()I"},
    {&IntegerIds::value_of, "valueOf", "(I)Ljava/lang/Integer;", true},
    {&IntegerIds::misspelt, "intValeu", "()I"},
};
constexpr FieldSlot<IntegerIds> kIntegerFields[] = {
    {&IntegerIds::value, "value", "I"},
    {&IntegerIds::max_value, "MAX_VALUE", "I", true},
};

TEST(JavaClassIdsTest, FilledAtLoadWithMissingMembersLeftNull) {
  JNIEnv* env = qx::test::JvmEnv();
  JavaClassIds<IntegerIds> ids;
  EXPECT_EQ(nullptr, ids.get().int_value);  // before the load: all empty

  jclass integer = env->FindClass("java/lang/Integer");
  int logged = 0;
  // A lambda without captures can't reach `logged`, but it can name a static local, so the count
  // goes through this pointer.
  static int* g_logged = nullptr;
  g_logged = &logged;
  EXPECT_EQ(1, ids.Load(env, integer, kIntegerMethods, kIntegerFields,
                        [](const char*, const char*, const void*) { ++*g_logged; }));
  // Five calls match the 3 method rows plus the 2 field rows, so the row that fails is reported as
  // well.
  EXPECT_EQ(5, logged);
  EXPECT_FALSE(env->ExceptionCheck());  // the missing method's error does not stay pending
  const IntegerIds& got = ids.get();
  EXPECT_EQ(nullptr, got.misspelt);
  // Fatal on purpose of order: calling through a null method ID below would bring down the VM, not
  // just fail the test.
  ASSERT_NE(nullptr, got.value_of);
  jobject boxed = env->CallStaticObjectMethod(integer, got.value_of, 4321);
  EXPECT_EQ(4321, env->CallIntMethod(boxed, got.int_value));
  EXPECT_EQ(4321, env->GetIntField(boxed, got.value));
  EXPECT_EQ(2147483647, env->GetStaticIntField(integer, got.max_value));

  // A second load keeps the first IDs.
  JavaClassIds<IntegerIds> methods_only;
  EXPECT_EQ(1, methods_only.Load(env, integer, kIntegerMethods));
  EXPECT_EQ(nullptr, methods_only.get().value);
  // This load brings the field table for the first time, yet it returns 0 and `value` stays null.
  // Both tables therefore have to be given in the first load.
  EXPECT_EQ(0, methods_only.Load(env, integer, kIntegerMethods, kIntegerFields));
  EXPECT_EQ(nullptr, methods_only.get().value);
  env->DeleteLocalRef(boxed);
  env->DeleteLocalRef(integer);
}

}  // namespace
}  // namespace mrtc_jni
