/*
 * Makes a JNI call, checks for a pending exception and then, where null would mean failure, checks
 * the result too. The exception check comes first so that the log describes the Java error instead
 * of just a null value. JavaEnumFromIndex() builds on these wrappers and on the preloaded classes,
 * so its enum class must have been loaded beforehand; ScopedLocalRefFrame pairs a push with a pop.
 */
#include "media_core/common/mrtc/jni/jni_helpers.h"

#include "media_core/common/mrtc/jni/class_reference_holder.h"

namespace mrtc_jni {

jmethodID GetMethodID(JNIEnv* jni, jclass c, const std::string& name, const char* signature) {
  jmethodID m = jni->GetMethodID(c, name.c_str(), signature);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetMethodID: " << name << ", " << signature;
  RTC_CHECK(m) << name << ", " << signature;
  return m;
}

jmethodID GetStaticMethodID(JNIEnv* jni, jclass c, const char* name, const char* signature) {
  jmethodID m = jni->GetStaticMethodID(c, name, signature);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetStaticMethodID: " << name << ", " << signature;
  RTC_CHECK(m) << name << ", " << signature;
  return m;
}

jfieldID GetFieldID(JNIEnv* jni, jclass c, const char* name, const char* signature) {
  jfieldID f = jni->GetFieldID(c, name, signature);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetFieldID: " << name << ", " << signature;
  RTC_CHECK(f) << name << ", " << signature;
  return f;
}

jobject GetObjectField(JNIEnv* jni, jobject object, jfieldID id) {
  jobject o = jni->GetObjectField(object, id);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetObjectField";
  RTC_CHECK(o) << "GetObjectField returned NULL";
  return o;
}

jlong GetLongField(JNIEnv* jni, jobject object, jfieldID id) {
  // A primitive has no value that marks failure, so only the exception check applies.
  jlong l = jni->GetLongField(object, id);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetLongField";
  return l;
}

jint GetIntField(JNIEnv* jni, jobject object, jfieldID id) {
  jint i = jni->GetIntField(object, id);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetIntField";
  return i;
}

bool GetBooleanField(JNIEnv* jni, jobject object, jfieldID id) {
  jboolean b = jni->GetBooleanField(object, id);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetBooleanField";
  return b != JNI_FALSE;
}

void DeleteGlobalRef(JNIEnv* jni, jobject object) {
  jni->DeleteGlobalRef(object);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during DeleteGlobalRef";
}

jobject JavaEnumFromIndex(JNIEnv* jni, const std::string& enum_class_name, int index) {
  jclass enum_class = FindClass(jni, enum_class_name.c_str());
  // For java/util/concurrent/TimeUnit this gives ()[Ljava/util/concurrent/TimeUnit;, a method
  // without parameters that returns an array of the enum.
  const std::string signature = "()[L" + enum_class_name + ";";
  jmethodID values_id = GetStaticMethodID(jni, enum_class, "values", signature.c_str());
  jobjectArray values =
      static_cast<jobjectArray>(jni->CallStaticObjectMethod(enum_class, values_id));
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during CallStaticObjectMethod";
  jobject element = jni->GetObjectArrayElement(values, index);
  MRTC_CHECK_JNI_EXCEPTION(jni) << "error during GetObjectArrayElement";
  // Only the array is released; the element has its own local reference, which the caller
  // receives.
  jni->DeleteLocalRef(values);
  return element;
}

ScopedLocalRefFrame::ScopedLocalRefFrame(JNIEnv* jni) : jni_(jni) {
  // PushLocalFrame answers 0 on success and a negative value on failure, hence the negation.
  RTC_CHECK(!jni_->PushLocalFrame(0)) << "Failed to PushLocalFrame";
}

// Passing null means no reference is carried over to the outer frame.
ScopedLocalRefFrame::~ScopedLocalRefFrame() { jni_->PopLocalFrame(nullptr); }

}  // namespace mrtc_jni
