#include "media_core/common/mrtc/jni/jvm.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <cstdio>

#include "media_core/common/base/checks.h"
#include "media_core/common/base/platform_thread_types.h"

namespace mrtc_jni {
namespace {

JavaVM* g_jvm = nullptr;

pthread_once_t g_jni_ptr_once = PTHREAD_ONCE_INIT;
// Key for the JNIEnv* of threads this file attached. Its destructor detaches them, so a native
// thread never ends attached (the VM would wait for it at shutdown).
pthread_key_t g_jni_ptr;

// Runs at thread exit for threads whose slot holds an environment.
void ThreadDestructor(void* prev_jni_ptr) {
  JNIEnv* env = GetEnv();
  RTC_CHECK(prev_jni_ptr == env) << "Detaching from another thread: " << prev_jni_ptr << ":" << env;
  const jint status = g_jvm->DetachCurrentThread();
  RTC_CHECK(status == JNI_OK) << "Failed to detach thread: " << status;
  RTC_CHECK(!GetEnv()) << "Detaching was a successful no-op???";
}

void CreateJNIPtrKey() { RTC_CHECK(!pthread_key_create(&g_jni_ptr, &ThreadDestructor)); }

std::string KernelThreadName() {
  // The kernel keeps at most 15 characters and the terminating zero.
  char name[17] = {0};
  if (prctl(PR_GET_NAME, name) != 0) {
    return "<noname>";
  }
  return name;
}

}  // namespace

jint InitGlobalJniVariables(JavaVM* jvm) {
  RTC_CHECK(!g_jvm) << "InitGlobalJniVariables!";
  g_jvm = jvm;
  RTC_CHECK(g_jvm) << "InitGlobalJniVariables handed NULL?";
  RTC_CHECK(!pthread_once(&g_jni_ptr_once, &CreateJNIPtrKey));
  return JNI_VERSION_1_6;
}

JavaVM* GetJVM() { return g_jvm; }

JNIEnv* GetEnv() {
  RTC_CHECK(g_jvm) << "GetEnv before InitGlobalJniVariables";
  void* env = nullptr;
  const jint status = g_jvm->GetEnv(&env, JNI_VERSION_1_6);
  RTC_CHECK(((env != nullptr) && (status == JNI_OK)) ||
            ((env == nullptr) && (status == JNI_EDETACHED)))
      << "Unexpected GetEnv return: " << status << ":" << env;
  return static_cast<JNIEnv*>(env);
}

std::string JavaThreadNameForCurrentThread() {
  char id[32];
  std::snprintf(id, sizeof(id), "%ld", static_cast<long>(rtc::CurrentThreadId()));
  return KernelThreadName() + " - " + id;
}

JNIEnv* AttachCurrentThreadIfNeeded() {
  JNIEnv* jni = GetEnv();
  if (jni) {
    return jni;
  }
  RTC_CHECK(!pthread_getspecific(g_jni_ptr)) << "TLS has a JNIEnv* but not attached?";

  std::string name = JavaThreadNameForCurrentThread();
  JavaVMAttachArgs args;
  args.version = JNI_VERSION_1_6;
  args.name = &name[0];
  args.group = nullptr;
  // Android's jni.h types the first argument JNIEnv**, the JDK's void**.
#if defined(__ANDROID__)
  JNIEnv* env = nullptr;
  const jint status = g_jvm->AttachCurrentThread(&env, &args);
#else
  void* env = nullptr;
  const jint status = g_jvm->AttachCurrentThread(&env, &args);
#endif
  RTC_CHECK(status == JNI_OK) << "Failed to attach thread";
  RTC_CHECK(env) << "AttachCurrentThread handed back NULL!";
  jni = static_cast<JNIEnv*>(env);
  RTC_CHECK(!pthread_setspecific(g_jni_ptr, jni));
  return jni;
}

}  // namespace mrtc_jni
