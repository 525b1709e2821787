/*
 * Looks up one method or field ID at a time, picking the static or instance JNI call by flag and
 * turning a failed lookup, a null environment or a null class into a null ID.
 */
#include "media_core/common/mrtc/jni/java_class_ids.h"

namespace mrtc_jni {
namespace {

template <typename T>
T ClearedIfMissing(JNIEnv* env, T id) {
  // The lookup is evaluated as the argument, so its exception, if there is one, is already pending
  // here.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return id;
}

}  // namespace

jmethodID LookUpMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                       bool is_static) {
  if (env == nullptr || clazz == nullptr) return nullptr;
  return ClearedIfMissing(env, is_static ? env->GetStaticMethodID(clazz, name, signature)
                                         : env->GetMethodID(clazz, name, signature));
}

jfieldID LookUpField(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                     bool is_static) {
  if (env == nullptr || clazz == nullptr) return nullptr;
  return ClearedIfMissing(env, is_static ? env->GetStaticFieldID(clazz, name, signature)
                                         : env->GetFieldID(clazz, name, signature));
}

}  // namespace mrtc_jni
