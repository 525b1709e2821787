#include "media_core/common/mrtc/jni/scoped_java_ref.h"

#include <utility>

namespace mrtc_jni {

ScopedUtfChars::ScopedUtfChars(JNIEnv* env, jstring text) : env_(env), text_(text) {
  if (env_ != nullptr && text_ != nullptr) chars_ = env_->GetStringUTFChars(text_, nullptr);
}

ScopedUtfChars::~ScopedUtfChars() {
  if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
}

std::string JavaToStdString(JNIEnv* env, jstring text) { return ScopedUtfChars(env, text).str(); }

ScopedGlobalRefBase::ScopedGlobalRefBase(JNIEnv* env, jobject object) {
  if (env == nullptr || object == nullptr) return;
  if (env->GetJavaVM(&vm_) != JNI_OK) {
    vm_ = nullptr;
    return;
  }
  object_ = env->NewGlobalRef(object);
}

ScopedGlobalRefBase::ScopedGlobalRefBase(ScopedGlobalRefBase&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), vm_(std::exchange(other.vm_, nullptr)) {}

ScopedGlobalRefBase& ScopedGlobalRefBase::operator=(ScopedGlobalRefBase&& other) noexcept {
  if (this != &other) {
    reset();
    object_ = std::exchange(other.object_, nullptr);
    vm_ = std::exchange(other.vm_, nullptr);
  }
  return *this;
}

void ScopedGlobalRefBase::reset() {
  jobject object = std::exchange(object_, nullptr);
  if (object == nullptr || vm_ == nullptr) return;
  JNIEnv* env = nullptr;
  if (vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
    env->DeleteGlobalRef(object);
    return;
  }
  // A thread the VM does not know: attach it for the deletion only, rather than leak the
  // reference (and the object it keeps alive) for the life of the process.
  if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
  env->DeleteGlobalRef(object);
  vm_->DetachCurrentThread();
}

}  // namespace mrtc_jni
