/*
 * Keeps one process-wide JVM object and a table of global class references, and wraps JNI calls so
 * that a pending Java exception ends in a fatal check. JVM::Initialize fills the table first;
 * after that a thread attaches itself, asks for its environment, registers natives on a table
 * class and creates Java peers through the registration. The wrappers store the JNIEnv* they were
 * made with, which is valid on that thread only, so they must be used and destroyed there.
 */
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"

#include <android/log.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "media_core/common/base/checks.h"
#include "media_core/common/base/platform_thread_types.h"

#define ALOGD(...) __android_log_print(ANDROID_LOG_DEBUG, "JVM", __VA_ARGS__)
#define ALOGE(...) __android_log_print(ANDROID_LOG_ERROR, "JVM", __VA_ARGS__)

// The comma expression prints and clears the pending exception before it yields a string, so
// callers can stream their own text after the macro.
#define CHECK_EXCEPTION(jni) \
  RTC_CHECK(!jni->ExceptionCheck()) << (jni->ExceptionDescribe(), jni->ExceptionClear(), "")

namespace mrtc {

namespace {

JVM* g_jvm = nullptr;

// Written only by Initialize, read afterwards without a lock.
struct LoadedClass {
  const char* name;
  jclass clazz;
};
// ClassFromTable finds only the classes listed here, so a new Java helper class needs an entry
// before natives can be registered for it.
LoadedClass g_loaded_classes[] = {
    {"org/mrtc/oxu/voiceengine/BuildInfo", nullptr},
    {"org/mrtc/oxu/voiceengine/MrtcAudioManager", nullptr},
    {"org/mrtc/oxu/voiceengine/MrtcAudioRecord", nullptr},
    {"org/mrtc/oxu/voiceengine/MrtcAudioTrack", nullptr},
};

void LoadClasses(JNIEnv* jni) {
  ALOGD("LoadClasses");
  for (auto& c : g_loaded_classes) {
    jclass local_ref = FindClass(jni, c.name);
    ALOGD("name: %s", c.name);
    CHECK_EXCEPTION(jni) << "Error during FindClass: " << c.name;
    RTC_CHECK(local_ref) << c.name;
    // A local reference is valid only on this thread and until its native frame ends. The global
    // one lets other threads use the class later, where FindClass may search a class loader that
    // does not know the application's classes.
    jclass global_ref = reinterpret_cast<jclass>(jni->NewGlobalRef(local_ref));
    CHECK_EXCEPTION(jni) << "Error during NewGlobalRef: " << c.name;
    RTC_CHECK(global_ref) << c.name;
    c.clazz = global_ref;
  }
}

}  // namespace

JNIEnv* GetEnv(JavaVM* jvm) {
  void* env = nullptr;
  jint status = jvm->GetEnv(&env, JNI_VERSION_1_6);
  // Just two answers are accepted: an environment with JNI_OK, or null with JNI_EDETACHED.
  // Anything else, such as an unsupported JNI version, is fatal, so callers may read null as "not
  // attached".
  RTC_CHECK(((env != NULL) && (status == JNI_OK)) || ((env == NULL) && (status == JNI_EDETACHED)))
      << "Unexpected GetEnv return: " << status << ":" << env;
  return reinterpret_cast<JNIEnv*>(env);
}

jmethodID GetMethodID(JNIEnv* jni, jclass c, const char* name, const char* signature) {
  jmethodID m = jni->GetMethodID(c, name, signature);
  CHECK_EXCEPTION(jni) << "Error during GetMethodID: " << name << ", " << signature;
  RTC_CHECK(m) << name << ", " << signature;
  return m;
}

jclass FindClass(JNIEnv* jni, const char* name) {
  jclass c = jni->FindClass(name);
  CHECK_EXCEPTION(jni) << "Error during FindClass: " << name;
  RTC_CHECK(c) << name;
  return c;
}

jobject NewGlobalRef(JNIEnv* jni, jobject o) {
  jobject ret = jni->NewGlobalRef(o);
  CHECK_EXCEPTION(jni) << "Error during NewGlobalRef";
  RTC_CHECK(ret);
  return ret;
}

void DeleteGlobalRef(JNIEnv* jni, jobject o) {
  jni->DeleteGlobalRef(o);
  CHECK_EXCEPTION(jni) << "Error during DeleteGlobalRef";
}

jlong PointerToJavaLong(const void* ptr) {
  // Going through intptr_t keeps the conversion reversible where pointers have 32 bits: 0x80000000
  // widens to 0xFFFFFFFF80000000, and JavaLongToPointer cuts it back to 0x80000000.
  return static_cast<jlong>(reinterpret_cast<intptr_t>(ptr));
}

std::string ThreadIdText() {
  const int thread_id = static_cast<int>(rtc::CurrentThreadId());
  char buf[21];
  // snprintf returns the length the full text needs, so the comparison detects truncation. The
  // longest 32-bit int, "-2147483648", takes 11 characters plus the terminator and fits in 21.
  RTC_CHECK(snprintf(buf, sizeof(buf), "%i", thread_id) < static_cast<int>(sizeof(buf)))
      << "Thread id is bigger than uint64??";
  return std::string(buf);
}

std::string ThreadInfoText() { return "@[tid=" + ThreadIdText() + "]"; }

AttachCurrentThreadIfNeeded::AttachCurrentThreadIfNeeded() : attached_(false) {
  ALOGD("AttachCurrentThreadIfNeeded::ctor%s", ThreadInfoText().c_str());
  JVM* instance = JVM::Instance();
  JavaVM* jvm = instance ? instance->jvm() : nullptr;
  RTC_CHECK(jvm);
  if (GetEnv(jvm) == nullptr) {
    ALOGD("Attaching thread to JVM");
    JNIEnv* jni = nullptr;
    jint ret = jvm->AttachCurrentThread(reinterpret_cast<void**>(&jni), nullptr);
    // Set only when this object did the attaching. A nested object on the same thread finds an
    // environment, keeps false and leaves the detaching to the outer one.
    attached_ = (ret == JNI_OK);
  }
}

AttachCurrentThreadIfNeeded::~AttachCurrentThreadIfNeeded() {
  ALOGD("AttachCurrentThreadIfNeeded::dtor%s", ThreadInfoText().c_str());
  if (attached_) {
    ALOGD("Detaching thread from JVM");
    // Detaches whichever thread runs the destructor, so the object must die on the thread that
    // built it, after everything there that still uses its JNIEnv*.
    jint res = JVM::Instance()->jvm()->DetachCurrentThread();
    RTC_CHECK(res == JNI_OK) << "DetachCurrentThread failed: " << res;
  }
}

GlobalRef::GlobalRef(JNIEnv* jni, jobject object)
    : jni_(jni), j_object_(NewGlobalRef(jni, object)) {
  ALOGD("GlobalRef::ctor%s", ThreadInfoText().c_str());
}

GlobalRef::~GlobalRef() {
  ALOGD("GlobalRef::dtor%s", ThreadInfoText().c_str());
  DeleteGlobalRef(jni_, j_object_);
}

jboolean GlobalRef::CallBooleanMethod(jmethodID method_id, ...) {
  va_list args;
  va_start(args, method_id);
  // Variadic arguments cannot be passed on to another variadic function, hence the V form with a
  // va_list. Arguments must match the Java signature exactly, as nothing checks them here.
  jboolean res = jni_->CallBooleanMethodV(j_object_, method_id, args);
  va_end(args);
  // The result means nothing while an exception is pending, so the check comes before the return.
  RTC_CHECK(!jni_->ExceptionCheck()) << (jni_->ExceptionDescribe(), jni_->ExceptionClear(), "")
                                     << "Error during CallBooleanMethod";
  return res;
}

jint GlobalRef::CallIntMethod(jmethodID method_id, ...) {
  va_list args;
  va_start(args, method_id);
  jint res = jni_->CallIntMethodV(j_object_, method_id, args);
  va_end(args);
  RTC_CHECK(!jni_->ExceptionCheck())
      << (jni_->ExceptionDescribe(), jni_->ExceptionClear(), "") << "Error during CallIntMethod";
  return res;
}

void GlobalRef::CallVoidMethod(jmethodID method_id, ...) {
  va_list args;
  va_start(args, method_id);
  jni_->CallVoidMethodV(j_object_, method_id, args);
  va_end(args);
  RTC_CHECK(!jni_->ExceptionCheck())
      << (jni_->ExceptionDescribe(), jni_->ExceptionClear(), "") << "Error during CallVoidMethod";
}

// The class reference is borrowed: RegisterNatives passes the table's global reference, which the
// destructor therefore does not release.
NativeRegistration::NativeRegistration(JNIEnv* jni, jclass clazz)
    : jni_(jni), j_class_(clazz), jni_copy_(jni) {
  ALOGD("NativeRegistration::ctor%s", ThreadInfoText().c_str());
}

NativeRegistration::~NativeRegistration() {
  ALOGD("NativeRegistration::dtor%s", ThreadInfoText().c_str());
  // The natives stay registered: a Java thread may still be on its way into one.
  RTC_CHECK(!jni_copy_->ExceptionCheck())
      << (jni_copy_->ExceptionDescribe(), jni_copy_->ExceptionClear(), "")
      << "Error during UnregisterNatives";
}

jmethodID NativeRegistration::MethodId(const char* name, const char* signature) {
  return GetMethodID(jni_, j_class_, name, signature);
}

std::unique_ptr<GlobalRef> NativeRegistration::NewObject(const char* name, const char* signature,
                                                         ...) {
  ALOGD("NativeRegistration::NewObject%s", ThreadInfoText().c_str());
  va_list args;
  va_start(args, signature);
  jobject obj = jni_->NewObjectV(j_class_, GetMethodID(jni_, j_class_, name, signature), args);
  va_end(args);
  RTC_CHECK(!jni_->ExceptionCheck())
      << (jni_->ExceptionDescribe(), jni_->ExceptionClear(), "") << "Error during NewObjectV";
  // The global reference must exist before the local one is deleted, or the new object could be
  // collected in between.
  std::unique_ptr<GlobalRef> ref(new GlobalRef(jni_, obj));
  // The peer lives on through the global reference alone.
  jni_->DeleteLocalRef(obj);
  return ref;
}

JNIEnvironment::JNIEnvironment(JNIEnv* jni) : jni_(jni) {
  ALOGD("JNIEnvironment::ctor%s", ThreadInfoText().c_str());
}

JNIEnvironment::~JNIEnvironment() { ALOGD("JNIEnvironment::dtor%s", ThreadInfoText().c_str()); }

std::unique_ptr<NativeRegistration> JNIEnvironment::RegisterNatives(const char* name,
                                                                    const JNINativeMethod* methods,
                                                                    int count) {
  ALOGD("JNIEnvironment::RegisterNatives(%s)", name);
  jclass clazz = JVM::Instance()->ClassFromTable(name);
  // The binding belongs to the class, not to one native object, so registering the same class
  // again replaces the function pointers for all its instances. Callbacks tell objects apart by
  // the handle Java passes.
  jni_->RegisterNatives(clazz, methods, count);
  RTC_CHECK(!jni_->ExceptionCheck())
      << (jni_->ExceptionDescribe(), jni_->ExceptionClear(), "") << "Error during RegisterNatives";
  return std::unique_ptr<NativeRegistration>(new NativeRegistration(jni_, clazz));
}

void JVM::Initialize(JavaVM* jvm) {
  ALOGD("JVM::Initialize%s", ThreadInfoText().c_str());
  RTC_CHECK(!g_jvm);
  // g_jvm is assigned after the constructor has loaded the classes, so code run from there must
  // not rely on Instance(), which is still null.
  g_jvm = new JVM(jvm);
}

JVM* JVM::Instance() { return g_jvm; }

JVM::JVM(JavaVM* jvm) : jvm_(jvm) {
  ALOGD("JVM::JVM%s", ThreadInfoText().c_str());
  // jni() reads jvm_, which the initializer list has already set; a detached thread stops here,
  // before any class lookup.
  RTC_CHECK(jni()) << "AttachCurrentThread() must be called on this thread.";
  LoadClasses(jni());
}

std::unique_ptr<JNIEnvironment> JVM::environment() {
  ALOGD("JVM::environment%s", ThreadInfoText().c_str());
  // The lookup is repeated on each call because the environment differs from thread to thread.
  JNIEnv* jni = GetEnv(jvm_);
  if (!jni) {
    ALOGE("AttachCurrentThread() has not been called on this thread.");
    return std::unique_ptr<JNIEnvironment>();
  }
  return std::unique_ptr<JNIEnvironment>(new JNIEnvironment(jni));
}

jclass JVM::ClassFromTable(const char* name) {
  for (const auto& c : g_loaded_classes) {
    // Compares the text, not the pointers, so callers may pass their own copy of the name with the
    // same slashes.
    if (strcmp(c.name, name) == 0) return c.clazz;
  }
  RTC_CHECK(false) << "Unable to find class in lookup table name=" << name;
  return nullptr;
}

}  // namespace mrtc
