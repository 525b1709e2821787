// Checked wrappers of single JNI calls: a pending Java exception after the call, or a missing
// result, is a fatal check naming the call ("error during GetMethodID: <name>"), with the
// exception described on stderr first. For code that treats such a failure as a broken
// contract with the Java side, which the library cannot recover from.
//
// Thread-safe: each call uses only the environment it is given, which must be the calling
// thread's.
#ifndef MEDIA_CORE_COMMON_MRTC_JNI_JNI_HELPERS_H_
#define MEDIA_CORE_COMMON_MRTC_JNI_JNI_HELPERS_H_

#include <jni.h>

#include <string>

#include "media_core/common/base/checks.h"

// Fatal when a Java exception is pending on jni; describes and clears it first so that the
// log shows it. Stream the call's name into it: MRTC_CHECK_JNI_EXCEPTION(jni) << "error during X";
#define MRTC_CHECK_JNI_EXCEPTION(jni) \
  RTC_CHECK(!jni->ExceptionCheck()) << (jni->ExceptionDescribe(), jni->ExceptionClear(), "")

namespace mrtc_jni {

jmethodID GetMethodID(JNIEnv* jni, jclass c, const std::string& name, const char* signature);
jmethodID GetStaticMethodID(JNIEnv* jni, jclass c, const char* name, const char* signature);
jfieldID GetFieldID(JNIEnv* jni, jclass c, const char* name, const char* signature);

// Field readers. GetObjectField is also fatal when the field holds null.
jobject GetObjectField(JNIEnv* jni, jobject object, jfieldID id);
jlong GetLongField(JNIEnv* jni, jobject object, jfieldID id);
jint GetIntField(JNIEnv* jni, jobject object, jfieldID id);
bool GetBooleanField(JNIEnv* jni, jobject object, jfieldID id);

void DeleteGlobalRef(JNIEnv* jni, jobject object);

// Element `index` of the array the enum's static values() returns (a local reference). The enum
// class is the preloaded one of that name (see class_reference_holder.h); an index out of range
// is fatal.
jobject JavaEnumFromIndex(JNIEnv* jni, const std::string& enum_class_name, int index);

// A local reference frame for the life of the object: every local reference made in its scope
// is released when it ends. Failing to push the frame is fatal.
class ScopedLocalRefFrame {
 public:
  explicit ScopedLocalRefFrame(JNIEnv* jni);
  ScopedLocalRefFrame(const ScopedLocalRefFrame&) = delete;
  ScopedLocalRefFrame& operator=(const ScopedLocalRefFrame&) = delete;
  ~ScopedLocalRefFrame();

 private:
  JNIEnv* const jni_;
};

}  // namespace mrtc_jni

#endif  // MEDIA_CORE_COMMON_MRTC_JNI_JNI_HELPERS_H_
