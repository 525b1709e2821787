/*
 * Calls the native log entry through a JVM and compares the lines that reach LogCapture sinks. The
 * fixture finds the Java class, binds the native function to it and caches the method ID;
 * NativeLog then converts C strings and makes the call. The last test enters through Java methods
 * instead, so the lookup of the calling file and line is covered as well.
 */
#include "media_core/common/log/vorel_log_jni.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <string>

#include "tests/support/jvm_fixture.h"
#include "tests/support/log_capture.h"

namespace {

constexpr char kLogClass[] = "org/mrtc/utils/VorelLog";
// JNI descriptor for file, line, level, tag and message, returning void. Both registration and
// method lookup match it against the Java declaration, so the two must change together.
constexpr char kNativeLogSignature[] =
    "(Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;)V";

class VorelLogJniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = qx::test::JvmEnv();
    jclass local = env_->FindClass(kLogClass);
    // A failed FindClass leaves an exception pending, and most JNI calls are not allowed until it
    // is dealt with.
    QX_ASSERT_NO_JAVA_EXCEPTION(env_);
    ASSERT_NE(local, nullptr);
    // FindClass returns a local reference. The class is kept in a member, so it is promoted to a
    // global reference, which TearDown deletes.
    log_class_ = static_cast<jclass>(env_->NewGlobalRef(local));
    env_->DeleteLocalRef(local);
    const JNINativeMethod method = {
        const_cast<char*>("nativeLog"), const_cast<char*>(kNativeLogSignature),
        reinterpret_cast<void*>(&Java_org_mrtc_utils_VorelLog_nativeLog)};
    // Binds the function by address, so the JVM does not have to find the exported symbol in a
    // loaded library.
    ASSERT_EQ(env_->RegisterNatives(log_class_, &method, 1), JNI_OK);
    native_log_ = env_->GetStaticMethodID(log_class_, "nativeLog", kNativeLogSignature);
    ASSERT_NE(native_log_, nullptr);
  }

  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, and the class may not have been
    // stored by then.
    if (log_class_ != nullptr) env_->DeleteGlobalRef(log_class_);
  }

  // Calls the static native through the JVM; null texts stay null.
  void NativeLog(const char* file, int line, int level, const char* tag, const char* message) {
    jstring jfile = file ? env_->NewStringUTF(file) : nullptr;
    jstring jtag = tag ? env_->NewStringUTF(tag) : nullptr;
    jstring jmessage = message ? env_->NewStringUTF(message) : nullptr;
    env_->CallStaticVoidMethod(log_class_, native_log_, jfile, line, level, jtag, jmessage);
    QX_EXPECT_NO_JAVA_EXCEPTION(env_);
    // Local references created by native code that was not called from Java last until the thread
    // detaches, so loops over NativeLog would pile them up.
    for (jstring s : {jfile, jtag, jmessage}) {
      if (s != nullptr) env_->DeleteLocalRef(s);
    }
  }

  JNIEnv* env_ = nullptr;
  jclass log_class_ = nullptr;
  jmethodID native_log_ = nullptr;
};

TEST_F(VorelLogJniTest, LevelsAndNullTexts) {
  // Levels within 0..5 keep their severity; -1 and 6, the nearest values outside, become INFO, as
  // does 9. Directories are dropped, so "a/b/Cam.java" is logged as "Cam.java". The last row holds
  // two- and three-byte UTF-8 sequences, which JNI's modified UTF-8 encodes the same way, so the
  // bytes must come back unchanged.
  struct Case {
    const char* file;
    int level;
    const char* tag;
    const char* message;
    std::string expected;
  } cases[] = {
      {"Pusher.java", 3, "LivePusher", "started", "[INFO] (Pusher.java:12): LivePusher: started\n"},
      {"a/b/Cam.java", 0, "cam", "s", "[SENSITIVE] (Cam.java:12): cam: s\n"},
      {"C.java", 5, "t", "e", "[ERROR] (C.java:12): t: e\n"},
      {"C.java", 9, "t", "nine", "[INFO] (C.java:12): t: nine\n"},
      {"C.java", -1, "t", "minus", "[INFO] (C.java:12): t: minus\n"},
      {"C.java", 6, "t", "six", "[INFO] (C.java:12): t: six\n"},
      {"C.java", 4, nullptr, "m", "[WARNING] (C.java:12): LOG_TAG_ERROR: m\n"},
      {nullptr, 4, "t", "m", "[WARNING] (LOG_FILE_ERROR:12): t: m\n"},
      {"C.java", 4, "t", nullptr, "[WARNING] (C.java:12): t: LOG_LOG_ERROR\n"},
      {nullptr, 4, nullptr, nullptr,
       "[WARNING] (LOG_FILE_ERROR:12): LOG_TAG_ERROR: LOG_LOG_ERROR\n"},
      {"C.java", 3, "t", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac",
       "[INFO] (C.java:12): t: gr\xc3\xbc\xc3\x9f \xe2\x82\xac\n"},
  };
  qx::test::LogCapture sink(rtc::LS_SENSITIVE);
  for (const Case& c : cases) {
    NativeLog(c.file, 12, c.level, c.tag, c.message);
    EXPECT_EQ(sink.last(), c.expected);
  }
  // One line per call: last() alone would not notice a line logged twice.
  EXPECT_EQ(sink.count(), sizeof(cases) / sizeof(cases[0]));
}

TEST_F(VorelLogJniTest, SinksStillFilterByThreshold) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  NativeLog("C.java", 1, 3, "t", "info");
  // 99 falls back to INFO, which is 3 and so below this sink's threshold of 4.
  NativeLog("C.java", 1, 99, "t", "info too");
  EXPECT_EQ(sink.count(), 0u);
  NativeLog("C.java", 1, 4, "t", "warning");
  EXPECT_EQ(sink.count(), 1u);
}

TEST_F(VorelLogJniTest, LongMessagePassesWhole) {
  qx::test::LogCapture sink(rtc::LS_SENSITIVE);
  // Far beyond the 2047 characters SdkLogPrintf keeps; this path streams the message without a
  // fixed buffer.
  const std::string message(20000, 'm');
  NativeLog("C.java", 1, 3, "t", message.c_str());
  EXPECT_EQ(sink.last(), "[INFO] (C.java:1): t: " + message + "\n");
}

// The whole road: Java code calls VorelLog.w, which finds its caller's file and line and calls
// the native.
TEST_F(VorelLogJniTest, JavaCallerReachesTheFunnel) {
  jclass caller = env_->FindClass("qx/test/foundation/VorelLogCaller");
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  ASSERT_NE(caller, nullptr);
  jmethodID log_warning =
      env_->GetStaticMethodID(caller, "logWarning", "(Ljava/lang/String;Ljava/lang/String;)V");
  ASSERT_NE(log_warning, nullptr);
  qx::test::LogCapture sink(rtc::LS_SENSITIVE);
  jstring tag = env_->NewStringUTF("JavaTag");
  jstring message = env_->NewStringUTF("from java");
  env_->CallStaticVoidMethod(caller, log_warning, tag, message);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  ASSERT_EQ(sink.count(), 1u);
  // "[WARNING] (VorelLogCaller.java:<line>): JavaTag: from java\n" with a positive line.
  const std::string line = sink.last();
  // The line number depends on the Java source, so the text around it is compared exactly and the
  // digits between are checked separately.
  const std::string head = "[WARNING] (VorelLogCaller.java:";
  const std::string tail = "): JavaTag: from java\n";
  // Being strictly longer leaves at least one character between head and tail, which keeps the
  // substr calls in range and gives number[0] a digit to test.
  ASSERT_GT(line.size(), head.size() + tail.size()) << line;
  EXPECT_EQ(line.substr(0, head.size()), head) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << line;
  // Digits without a leading zero make a positive number.
  EXPECT_NE(number[0], '0') << line;

  // Called straight from native code, VorelLog finds no Java caller and passes a null file.
  jmethodID info =
      env_->GetStaticMethodID(log_class_, "i", "(Ljava/lang/String;Ljava/lang/String;)V");
  ASSERT_NE(info, nullptr);
  env_->CallStaticVoidMethod(log_class_, info, tag, message);
  QX_ASSERT_NO_JAVA_EXCEPTION(env_);
  EXPECT_EQ(sink.last(), "[INFO] (LOG_FILE_ERROR:0): JavaTag: from java\n");
  env_->DeleteLocalRef(tag);
  env_->DeleteLocalRef(message);
  env_->DeleteLocalRef(caller);
}

}  // namespace
