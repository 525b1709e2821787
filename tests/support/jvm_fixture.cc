#include "tests/support/jvm_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifndef QX_JAVA_JAR
#error "QX_JAVA_JAR must name the jar built from java/"
#endif

namespace qx {
namespace test {
namespace {

JavaVM* g_jvm = nullptr;
std::once_flag g_jvm_once;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "jvm_fixture: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void CreateJvm() {
  std::vector<std::string> options = {
      std::string("-Djava.class.path=") + QX_JAVA_JAR,
      // Many test processes run side by side; one GC thread and a bounded heap keep each small.
      "-XX:+UseSerialGC",
      "-Xmx512m",
      // No /tmp/hsperfdata_<user>/<pid> file, which a test process that ends without
      // destroying the JVM would leave behind.
      "-XX:-UsePerfData",
  };
  const char* check = std::getenv("QX_JVM_CHECK_JNI");
  if (check != nullptr && std::strcmp(check, "1") == 0) {
    options.push_back("-Xcheck:jni");
  }
  std::vector<JavaVMOption> jvm_options(options.size());
  for (size_t i = 0; i < options.size(); ++i) {
    jvm_options[i].optionString = const_cast<char*>(options[i].c_str());
    jvm_options[i].extraInfo = nullptr;
  }
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_6;
  args.nOptions = static_cast<jint>(jvm_options.size());
  args.options = jvm_options.data();
  args.ignoreUnrecognized = JNI_FALSE;

  JavaVM* jvm = nullptr;
  JNIEnv* env = nullptr;
  jint rc = JNI_CreateJavaVM(&jvm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) {
    Die("JNI_CreateJavaVM failed with " + std::to_string(rc) + " (class path " + QX_JAVA_JAR + ")");
  }
  g_jvm = jvm;
}

// Detaches a thread that JvmEnv() attached when that thread ends, so the JVM does not keep a
// Java thread for every native thread a test started.
class AttachedThread {
 public:
  ~AttachedThread() {
    if (attached_) g_jvm->DetachCurrentThread();
  }
  void MarkAttached() { attached_ = true; }

 private:
  bool attached_ = false;
};

thread_local AttachedThread t_attached;

// What thrown.printStackTrace() prints, so the cause chain is there too; empty when any step
// of that throws in turn. Leaves no exception pending.
std::string StackTraceOf(JNIEnv* env, jthrowable thrown) {
  // Local references are released together with the frame.
  if (env->PushLocalFrame(16) != JNI_OK) {
    env->ExceptionClear();
    return "";
  }
  auto failed = [env] {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
  };
  std::string text;
  do {
    jclass writer_class = env->FindClass("java/io/StringWriter");
    if (failed()) break;
    jclass printer_class = env->FindClass("java/io/PrintWriter");
    if (failed()) break;
    jclass throwable_class = env->FindClass("java/lang/Throwable");
    if (failed()) break;
    jmethodID writer_init = env->GetMethodID(writer_class, "<init>", "()V");
    if (failed()) break;
    jmethodID printer_init = env->GetMethodID(printer_class, "<init>", "(Ljava/io/Writer;)V");
    if (failed()) break;
    jmethodID flush = env->GetMethodID(printer_class, "flush", "()V");
    if (failed()) break;
    jmethodID print =
        env->GetMethodID(throwable_class, "printStackTrace", "(Ljava/io/PrintWriter;)V");
    if (failed()) break;
    jmethodID to_string = env->GetMethodID(writer_class, "toString", "()Ljava/lang/String;");
    if (failed()) break;
    jobject writer = env->NewObject(writer_class, writer_init);
    if (failed()) break;
    jobject printer = env->NewObject(printer_class, printer_init, writer);
    if (failed()) break;
    env->CallVoidMethod(thrown, print, printer);
    if (failed()) break;
    env->CallVoidMethod(printer, flush);
    if (failed()) break;
    auto str = static_cast<jstring>(env->CallObjectMethod(writer, to_string));
    if (failed() || str == nullptr) break;
    const char* chars = env->GetStringUTFChars(str, nullptr);
    if (failed() || chars == nullptr) break;
    text = chars;
    env->ReleaseStringUTFChars(str, chars);
  } while (false);
  env->PopLocalFrame(nullptr);
  return text;
}

}  // namespace

JavaVM* Jvm() {
  std::call_once(g_jvm_once, CreateJvm);
  return g_jvm;
}

JNIEnv* JvmEnv() {
  JavaVM* jvm = Jvm();
  JNIEnv* env = nullptr;
  jint rc = jvm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (rc == JNI_OK) return env;
  if (rc != JNI_EDETACHED) Die("GetEnv failed with " + std::to_string(rc));
  rc = jvm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  if (rc != JNI_OK) Die("AttachCurrentThread failed with " + std::to_string(rc));
  t_attached.MarkAttached();
  return env;
}

const char* JavaJarPath() { return QX_JAVA_JAR; }

std::optional<std::string> TakeJavaException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return std::nullopt;
  env->ExceptionClear();
  std::string text = StackTraceOf(env, thrown);
  if (text.empty()) {
    // Describing it the Java way failed too (out of memory, say): let the JVM print it.
    env->Throw(thrown);
    env->ExceptionDescribe();  // prints and clears
    text = "(Java exception, described on stderr)";
  }
  env->DeleteLocalRef(thrown);
  return text;
}

::testing::AssertionResult NoJavaException(JNIEnv* env) {
  std::optional<std::string> thrown = TakeJavaException(env);
  if (!thrown) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pending Java exception:\n" << *thrown;
}

}  // namespace test
}  // namespace qx
