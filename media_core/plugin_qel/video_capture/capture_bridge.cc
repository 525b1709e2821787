#include "media_core/plugin_qel/video_capture/capture_bridge.h"

#include <condition_variable>
#include <map>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace {

// The bridges that take frames, with the number of callbacks running on each. An address is
// used only while it is open here and not closing: a closing bridge takes no new callback, so
// that a Java thread delivering without pause cannot keep its closing waiting.
struct OpenBridge {
  int in_flight = 0;
  bool closing = false;
};
struct OpenBridges {
  std::mutex mutex;
  std::condition_variable idle;
  std::map<const CaptureBridge*, OpenBridge> open;  // guarded by mutex
};

OpenBridges& Bridges() {
  static auto* bridges = new OpenBridges();
  return *bridges;
}

// The bridge whose callback runs on this thread, so that closing from within it does not wait
// for itself.
thread_local const CaptureBridge* t_delivering = nullptr;

// The bridge address a Java capture object carries; null when there is none. Not to be
// dereferenced before the registry found it open.
CaptureBridge* NamedBridge(JNIEnv* env, jobject thiz, jmethodID handle_getter, const char* tag) {
  if (env == nullptr || thiz == nullptr || handle_getter == nullptr) return nullptr;
  const jlong address = env->CallLongMethod(thiz, handle_getter);
  if (ClearJavaException(env, tag, "handle getter")) return nullptr;
  return reinterpret_cast<CaptureBridge*>(static_cast<intptr_t>(address));
}

}  // namespace

unsigned LogAddress(const void* pointer) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

CaptureBridge::Delivery::Delivery(JNIEnv* env, jobject thiz, jmethodID handle_getter,
                                  const char* tag) {
  CaptureBridge* named = NamedBridge(env, thiz, handle_getter, tag);
  if (named == nullptr) return;
  std::lock_guard<std::mutex> lock(Bridges().mutex);
  auto it = Bridges().open.find(named);
  if (it == Bridges().open.end() || it->second.closing) return;
  ++it->second.in_flight;
  bridge_ = named;
  previous_ = t_delivering;
  t_delivering = named;
}

CaptureBridge::Delivery::~Delivery() {
  if (bridge_ == nullptr) return;
  t_delivering = previous_;
  std::lock_guard<std::mutex> lock(Bridges().mutex);
  auto it = Bridges().open.find(bridge_);
  if (it != Bridges().open.end()) --it->second.in_flight;
  Bridges().idle.notify_all();
}

CaptureBridge::CaptureBridge(CaptureJniEnv* jni, const char* tag, const char* prefix, void* owner,
                             CaptureFrameCallback callback)
    : jni_(jni), tag_(tag), prefix_(prefix), owner_(owner), callback_(callback) {}

CaptureBridge::~CaptureBridge() {
  CloseDelivery();
  ReleaseObject();
  // No matrix read is running: its caller holds the bridge.
  if (matrix_array_ != nullptr) {
    if (JNIEnv* env = jni_->Get()) env->DeleteGlobalRef(matrix_array_);
  }
}

void CaptureBridge::CloseDelivery() {
  OpenBridges& bridges = Bridges();
  std::unique_lock<std::mutex> lock(bridges.mutex);
  auto it = bridges.open.find(this);
  if (it == bridges.open.end()) return;
  it->second.closing = true;
  const int own = t_delivering == this ? 1 : 0;
  bridges.idle.wait(lock, [&] { return it->second.in_flight <= own; });
  bridges.open.erase(it);
}

void CaptureBridge::CreateJavaObject(jclass clazz, jmethodID construct, const char* what) {
  JNIEnv* env = jni_->Get();
  if (env == nullptr || clazz == nullptr || construct == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(Bridges().mutex);
    Bridges().open.emplace(this, OpenBridge());
  }
  jobject local =
      env->NewObject(clazz, construct, static_cast<jlong>(reinterpret_cast<intptr_t>(this)));
  if (ClearJavaException(env, tag_, what) || local == nullptr) return;
  std::lock_guard<std::mutex> lock(object_mutex_);
  java_object_ = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
}

void CaptureBridge::ReleaseObject() {
  std::lock_guard<std::mutex> lock(object_mutex_);
  if (java_object_ == nullptr) return;
  if (JNIEnv* env = jni_->Get()) env->DeleteGlobalRef(java_object_);
  java_object_ = nullptr;
}

CaptureBridge::Call::Call(const CaptureBridge& bridge, jmethodID method) {
  if (method == nullptr) return;
  env_ = bridge.jni_->Get();
  if (env_ == nullptr) return;
  std::lock_guard<std::mutex> lock(bridge.object_mutex_);
  if (bridge.java_object_ != nullptr) object_ = env_->NewLocalRef(bridge.java_object_);
}

CaptureBridge::Call::~Call() {
  if (object_ != nullptr) env_->DeleteLocalRef(object_);
}

bool CaptureBridge::CallBool(jmethodID method, bool missing, const char* what) {
  Call call(*this, method);
  if (!call) return missing;
  const jboolean result = call.env()->CallBooleanMethod(call.object(), method);
  if (ClearJavaException(call.env(), tag_, what)) return missing;
  return result == JNI_TRUE;
}

int CaptureBridge::UpdateTexImageThrough(jmethodID method) {
  SDK_LOGD(tag_, "%sUpdateTexImage --> CallIntMethod 0x%x", prefix_, LogAddress(method));
  return CallInt(method, "updateTexImage");
}

bool CaptureBridge::TransformMatrixThrough(jmethodID method, float (&matrix)[16]) {
  Call call(*this, method);
  if (!call) return false;
  JNIEnv* env = call.env();
  std::unique_lock<std::mutex> shared(matrix_mutex_, std::try_to_lock);
  if (shared.owns_lock() && matrix_array_ == nullptr) {
    if (jfloatArray made = env->NewFloatArray(16)) {
      matrix_array_ = static_cast<jfloatArray>(env->NewGlobalRef(made));
      env->DeleteLocalRef(made);
    } else {
      env->ExceptionClear();
    }
  }
  jfloatArray array = shared.owns_lock() ? matrix_array_ : nullptr;
  jfloatArray local = nullptr;
  if (array == nullptr) {
    local = env->NewFloatArray(16);
    if (local == nullptr) {
      env->ExceptionClear();
      return false;
    }
    array = local;
  }
  env->CallVoidMethod(call.object(), method, array);
  const bool filled = !ClearJavaException(env, tag_, "getTransformMatrix");
  if (filled) env->GetFloatArrayRegion(array, 0, 16, matrix);
  if (local != nullptr) env->DeleteLocalRef(local);
  return filled;
}

int CaptureBridge::IsCapturingThrough(jmethodID method) {
  return CallBool(method, false, "isCapturing") ? 1 : 0;
}

int CaptureBridge::DestroyThrough(jmethodID destroy) {
  // No frame reaches the owner once it is told the capture is destroyed, whether or not the
  // Java object waits for its delivery thread.
  CloseDelivery();
  SDK_LOGD(tag_, "%sDestroy --> CallVoidMethod 0x%x", prefix_, LogAddress(destroy));
  const int result = CallVoid(destroy, "destroy", false);
  if (result == 0) ReleaseObject();
  return result;
}

int CaptureBridge::DeliverTexture(jlong pts, CaptureConfig description, jint format) {
  description.format = TEXTURE_OES;
  description.texture_id = texture_id();
  const int32_t length = ExpectedFrameLength(format, description.width, description.height);
  SDK_LOGD(tag_,
           "%sonTexture width[%d] height[%d] length[%d] rotation[%d] textureId[%d] cameraId[%d]",
           prefix_, description.width, description.height, length, description.orientation,
           description.texture_id, description.camera_id);
  if (callback_ != nullptr && owner_ != nullptr) {
    callback_(nullptr, length, owner_, pts, &description);
  }
  return 0;
}

CaptureConfig CapturedFrameDescription(jint camera_id, jint width, jint height, jint orientation) {
  CaptureConfig description;
  description.camera_id = camera_id;
  description.width = width;
  description.height = height;
  description.stride = width;
  description.fps = 25;
  description.orientation = orientation;
  description.custom_rotation = 0;
  description.auto_focus = true;
  description.texture_id = 0;
  return description;
}

jclass LoadCaptureClass(JNIEnv* env, const char* class_name, const char* tag, const char* prefix) {
  SDK_LOGD(tag, "%sLoadClass, %s", prefix, class_name);
  jclass local = env->FindClass(class_name);
  SDK_LOGD(tag, "%sLoadClass, %s, findClass 0x%x", prefix, class_name, LogAddress(local));
  if (local == nullptr) {
    env->ExceptionClear();
    SDK_LOGE(tag, "RegisterNatives %s, error find class!", class_name);
    return nullptr;
  }
  auto* global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  SDK_LOGD(tag, "%sLoadClass, %s, global ref 0x%x", prefix, class_name, LogAddress(global));
  PutCaptureClass(class_name, global);
  return global;
}

bool RegisterCaptureNatives(JNIEnv* env, jclass clazz, const JNINativeMethod* natives, int count,
                            const char* class_name, const char* tag, const char* prefix) {
  if (env->RegisterNatives(clazz, natives, count) == JNI_OK) return true;
  env->ExceptionClear();
  SDK_LOGE(tag, "%sRegisterNatives %s, error !", prefix, class_name);
  return false;
}

}  // namespace avcore
