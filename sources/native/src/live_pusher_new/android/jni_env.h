// The pusher binding's process-wide JNI state: the Java VM, the pusher class and the IDs of its
// callbacks and configuration fields, filled once by JNI_OnLoad and only read afterwards (so
// reads need no lock), plus the two ways a native thread gets its JNI environment.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_JNI_ENV_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_JNI_ENV_H_

#include <jni.h>

#include <map>
#include <string>

#include "media_core/plugin_qel/cloud_config/jni_thread_scope.h"

namespace live_jni {

struct Binding {
  JavaVM* vm = nullptr;
  jclass pusher_class = nullptr;  // global reference
  std::map<std::string, jclass> classes;
  std::map<std::string, jmethodID> methods;
  std::map<std::string, jfieldID> fields;
  jmethodID on_notification = nullptr;
  jmethodID custom_beauty_create = nullptr;
  jmethodID custom_beauty_process = nullptr;
  jmethodID custom_beauty_destroy = nullptr;
  jmethodID custom_detect_create = nullptr;
  jmethodID custom_detect_process = nullptr;
  jmethodID custom_detect_destroy = nullptr;
  jmethodID snapshot_callback = nullptr;
};

Binding& GetBinding();

// The calling thread's environment; a thread that was not attached is attached (without a name)
// and stays attached until it ends, when the thread-exit hook detaches it. Null without a VM or
// when the attach fails.
JNIEnv* AttachCurrentThreadEnv();

// Registers the 85 natives of the pusher class; true when the class is non-null and
// RegisterNatives succeeded.
bool RegisterPusherNatives(JNIEnv* env, jclass clazz);
int NativeMethodCount();

}  // namespace live_jni

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_JNI_ENV_H_
