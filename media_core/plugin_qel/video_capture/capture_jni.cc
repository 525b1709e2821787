#include "media_core/plugin_qel/video_capture/capture_jni.h"

#include "media_core/common/base/platform_thread_types.h"
#include "media_core/common/log/sdk_log.h"

namespace avcore {
namespace {

struct DetachContext {
  JavaVM* vm;
  const char* tag;
  const char* prefix;
};

std::mutex& ClassMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::map<std::string, jclass>& ClassMap() {
  static auto* classes = new std::map<std::string, jclass>();
  return *classes;
}

}  // namespace

JNIEnv* CaptureJniEnv::Load(JavaVM* vm) {
  vm_.store(vm);
  JNIEnv* env = nullptr;
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    SDK_LOGE(tag_, "%sFailed to get the environment using GetEnv()", prefix_);
    return nullptr;
  }
  if (!key_ready_.load()) {
    if (pthread_key_create(&key_, &CaptureJniEnv::DetachThread) != 0) {
      SDK_LOGE(tag_, "%sJNI-Error initializing pthread key.", prefix_);
    } else {
      key_ready_.store(true);
      Get();
    }
  }
  return env;
}

JNIEnv* CaptureJniEnv::Get() {
  JavaVM* vm = vm_.load();
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK) return env;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
  if (key_ready_.load()) {
    // The thread-specific value carries what the destructor needs, since it runs without us.
    pthread_setspecific(key_, new DetachContext{vm, tag_, prefix_});
  }
  return env;
}

void CaptureJniEnv::DetachThread(void* value) {
  auto* context = static_cast<DetachContext*>(value);
  if (context == nullptr) return;
  context->vm->DetachCurrentThread();
  SDK_LOGD(context->tag, "%sJNI_ThreadDestroyed: Thread destroyed pid= %d \n", context->prefix,
           static_cast<int>(rtc::CurrentThreadId()));
  delete context;
}

void PutCaptureClass(const std::string& name, jclass global_class) {
  std::lock_guard<std::mutex> lock(ClassMutex());
  ClassMap()[name] = global_class;
}

jclass GetCaptureClass(const std::string& name) {
  std::lock_guard<std::mutex> lock(ClassMutex());
  auto it = ClassMap().find(name);
  return it == ClassMap().end() ? nullptr : it->second;
}

void MethodMap::Put(const std::string& name, jmethodID id) {
  std::lock_guard<std::mutex> lock(mutex_);
  ids_[name] = id;
}

jmethodID MethodMap::Get(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ids_.find(name);
  return it == ids_.end() ? nullptr : it->second;
}

int32_t ExpectedFrameLength(int32_t android_format, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return -1;
  const int64_t pixels = int64_t{width} * height;
  const int64_t length = android_format == 40 ? pixels * 3 : pixels * 3 / 2;
  if (length > INT32_MAX) return -1;
  return static_cast<int32_t>(length);
}

bool ClearJavaException(JNIEnv* env, const char* tag, const char* what) {
  if (env == nullptr || !env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  SDK_LOGE(tag, "java exception in %s", what);
  return true;
}

}  // namespace avcore
