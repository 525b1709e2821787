#include "media_core/plugin_qel/cloud_config/jni_thread_scope.h"

#include <sys/prctl.h>

#include <cstdio>

namespace live_jni {
namespace {

constexpr jint kJniVersion = 0x10004;
JavaVM* g_scope_vm = nullptr;

}  // namespace

void JniThreadScope::SetJavaVM(JavaVM* vm) { g_scope_vm = vm; }
JavaVM* JniThreadScope::GetJavaVM() { return g_scope_vm; }

JniThreadScope::JniThreadScope() {
  if (g_scope_vm == nullptr) return;
  if (g_scope_vm->GetEnv(reinterpret_cast<void**>(&env_), kJniVersion) == JNI_OK) return;
  env_ = nullptr;
  char name[17] = {};
  if (prctl(PR_GET_NAME, name) != 0) std::snprintf(name, sizeof(name), "%s", "<name unknown>");
  JavaVMAttachArgs args{kJniVersion, name, nullptr};
  if (g_scope_vm->AttachCurrentThread(reinterpret_cast<void**>(&env_), &args) == JNI_OK) {
    attached_ = true;
  } else {
    env_ = nullptr;
  }
}

JniThreadScope::~JniThreadScope() {
  if (attached_) g_scope_vm->DetachCurrentThread();
}

}  // namespace live_jni
