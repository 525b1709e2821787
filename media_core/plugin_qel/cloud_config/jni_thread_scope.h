// JniThreadScope: gives the calling thread a JNI environment for the scope's lifetime only,
// attaching it under its own thread name when the VM did not know it and detaching it again at
// the end. The VM slot is set once at library load (before any scope is made) and only read
// afterwards. Thread-compatible: one scope belongs to one thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_JNI_THREAD_SCOPE_H_
#define MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_JNI_THREAD_SCOPE_H_

#include <jni.h>

namespace live_jni {

class JniThreadScope {
 public:
  JniThreadScope();
  ~JniThreadScope();
  JniThreadScope(const JniThreadScope&) = delete;
  JniThreadScope& operator=(const JniThreadScope&) = delete;

  static void SetJavaVM(JavaVM* vm);
  static JavaVM* GetJavaVM();

  JNIEnv* env() const { return env_; }
  bool IsValid() const { return env_ != nullptr; }

 private:
  JNIEnv* env_ = nullptr;
  bool attached_ = false;
};

}  // namespace live_jni

#endif  // MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_JNI_THREAD_SCOPE_H_
