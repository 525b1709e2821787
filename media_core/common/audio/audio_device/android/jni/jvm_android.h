// The JNI layer of the audio device's Java back ends: the process-wide mrtc::JVM with global
// references to the four Java helper classes (loaded once, on the library's loading thread),
// a scoped attach of the calling thread, a per-object JNI environment that registers natives,
// the registration that creates Java peers, a global reference that calls their methods, and
// checked wrappers of single JNI calls.
//
// Every failure here is a fatal check, except that JVM::environment() returns null for a
// thread that is not attached. JVM::Initialize runs once, on the loading thread; afterwards
// Instance(), environment(), ClassFromTable() and jni() may be called from any thread. A
// JNIEnvironment, NativeRegistration or GlobalRef keeps the JNIEnv* of the thread that made it
// and is thread-compatible.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JVM_ANDROID_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JVM_ANDROID_H_

#include <jni.h>

#include <memory>
#include <string>

namespace mrtc {

// The calling thread's environment, or null when it is not attached; any other answer of the
// VM is fatal.
JNIEnv* GetEnv(JavaVM* jvm);
// Checked lookups and references: a pending Java exception or a null result is fatal.
jmethodID GetMethodID(JNIEnv* jni, jclass c, const char* name, const char* signature);
jclass FindClass(JNIEnv* jni, const char* name);
jobject NewGlobalRef(JNIEnv* jni, jobject o);
void DeleteGlobalRef(JNIEnv* jni, jobject o);
// The native handle a Java peer receives in its constructor and hands back in its natives.
jlong PointerToJavaLong(const void* ptr);
template <typename T>
T* JavaLongToPointer(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}
// The calling thread's kernel thread id as decimal text.
std::string ThreadIdText();
// "@[tid=<id>]".
std::string ThreadInfoText();

// Attaches the calling thread for the object's lifetime when the VM did not know it yet.
class AttachCurrentThreadIfNeeded {
 public:
  AttachCurrentThreadIfNeeded();
  ~AttachCurrentThreadIfNeeded();
  AttachCurrentThreadIfNeeded(const AttachCurrentThreadIfNeeded&) = delete;
  AttachCurrentThreadIfNeeded& operator=(const AttachCurrentThreadIfNeeded&) = delete;

  bool attached() const { return attached_; }

 private:
  bool attached_ = false;
};

// A global reference to a Java object and checked calls of its methods.
class GlobalRef {
 public:
  GlobalRef(JNIEnv* jni, jobject object);
  ~GlobalRef();
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;

  jboolean CallBooleanMethod(jmethodID method_id, ...);
  jint CallIntMethod(jmethodID method_id, ...);
  void CallVoidMethod(jmethodID method_id, ...);
  jobject object() const { return j_object_; }

 private:
  JNIEnv* const jni_;
  const jobject j_object_;
};

// The natives registered for one class; also the handle for its method lookups. Destroying it
// leaves the natives registered for the life of the process.
class NativeRegistration {
 public:
  NativeRegistration(JNIEnv* jni, jclass clazz);
  ~NativeRegistration();
  NativeRegistration(const NativeRegistration&) = delete;
  NativeRegistration& operator=(const NativeRegistration&) = delete;

  jmethodID MethodId(const char* name, const char* signature);
  // A new Java object of the class through the constructor `name`/`signature`.
  std::unique_ptr<GlobalRef> NewObject(const char* name, const char* signature, ...);

 private:
  JNIEnv* const jni_;
  const jclass j_class_;
  JNIEnv* const jni_copy_;
};

// The JNI environment of the thread that made it.
class JNIEnvironment {
 public:
  explicit JNIEnvironment(JNIEnv* jni);
  ~JNIEnvironment();
  JNIEnvironment(const JNIEnvironment&) = delete;
  JNIEnvironment& operator=(const JNIEnvironment&) = delete;

  // Registers `methods` for the table class `name` (fatal when it is not in the table).
  std::unique_ptr<NativeRegistration> RegisterNatives(const char* name,
                                                      const JNINativeMethod* methods, int count);
  JNIEnv* jni() const { return jni_; }

 private:
  JNIEnv* const jni_;
};

class JVM {
 public:
  // Creates the instance and loads the four helper classes; a second call is fatal. The
  // calling thread must be attached.
  static void Initialize(JavaVM* jvm);
  // Null before Initialize.
  static JVM* Instance();

  // The calling thread's environment wrapper; null (with an error line) when the thread is not
  // attached.
  std::unique_ptr<JNIEnvironment> environment();
  // The global reference of the table class spelled exactly `name`; fatal for any other name.
  jclass ClassFromTable(const char* name);
  JNIEnv* jni() const { return GetEnv(jvm_); }
  JavaVM* jvm() const { return jvm_; }

 private:
  explicit JVM(JavaVM* jvm);
  ~JVM() = delete;

  JavaVM* const jvm_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JVM_ANDROID_H_
