// What the camera and screen capture bridges share: the Java capture object a bridge owns, the
// calls into it, and the guard that keeps Java's callbacks off a bridge that is being freed.
//
// Thread contract: the operations run on the thread of whoever drives the capture plugin (the
// engine's or the plugin's queue); UpdateTexImage, GetTransformMatrix and IsCapturing also on
// the render plugin's GL thread. Every call takes its own local reference to the Java object
// under object_mutex_, so Destroy releasing the bridge's global reference meanwhile never leaves
// a call going through a freed one: it answers "missing" once the object is gone. The natives
// run on the Java delivery threads and read only the callback, the owner and texture_id_, which
// are set before start is called.
//
// Delivery and destruction: the Java object may call a native at any moment, on a thread of its
// own, up to (and, for one that does not wait for its thread, after) destroy. It knows its
// bridge only by the address it was made with, which may already be freed. A native therefore
// finds its bridge in a registry of open bridges and holds it there while the callback runs
// (Delivery); CloseDelivery refuses new callbacks, waits for those in flight and takes the
// bridge out. So a frame racing a destruction is either delivered before CloseDelivery returns
// or dropped, and neither the bridge nor its owner is touched afterwards.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_BRIDGE_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_BRIDGE_H_

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "media_core/plugin_qel/items/frame_buffer_pool.h"
#include "media_core/plugin_qel/video_capture/capture_jni.h"

namespace avcore {

// The methods both Java capture classes have, with the same signatures. A bridge's own ID
// struct derives from this one and loads kCaptureMethodSlots before its own table.
struct CaptureMethodIds {
  jmethodID construct = nullptr;
  jmethodID start = nullptr;
  jmethodID stop = nullptr;
  jmethodID destroy = nullptr;
  jmethodID update_tex_image = nullptr;
  jmethodID get_transform_matrix = nullptr;
  jmethodID is_capturing = nullptr;
};

template <typename Ids>
constexpr mrtc_jni::MethodSlot<Ids> kCaptureMethodSlots[] = {
    {&Ids::construct, "<init>", "(J)V"},
    {&Ids::start, "start", "(I)I"},
    {&Ids::stop, "stop", "()V"},
    {&Ids::destroy, "destroy", "()V"},
    {&Ids::update_tex_image, "updateTexImage", "()I"},
    {&Ids::get_transform_matrix, "getTransformMatrix", "([F)V"},
    {&Ids::is_capturing, "isCapturing", "()Z"},
};

class CaptureBridge : public ICapture {
 public:
  // CloseDelivery, then releases the Java object.
  ~CaptureBridge() override;
  CaptureBridge(const CaptureBridge&) = delete;
  CaptureBridge& operator=(const CaptureBridge&) = delete;

  // Stops handing frames to the callback: waits until callbacks in flight on other threads
  // have returned, and drops every later one. Idempotent. Called from within the callback
  // itself, it waits only for the other threads.
  void CloseDelivery();

  void* owner() const { return owner_; }
  CaptureFrameCallback callback() const { return callback_; }
  // Where the buffers of delivered frames come from: one per frame in flight, reused once the
  // frames made of them are let go.
  qel::FrameBufferPool& frame_pool() const { return *frame_pool_; }
  void set_texture_id(int texture_id) { texture_id_.store(texture_id); }
  int texture_id() const { return texture_id_.load(); }
  // The bridge's global reference; null once the object is released.
  jobject java_object() const {
    std::lock_guard<std::mutex> lock(object_mutex_);
    return java_object_;
  }
  const CaptureConfig& config() const { return config_; }

  // Holds, for the scope of one native call, the bridge that the Java object `thiz` names
  // through its handle getter (a ()J method). bridge() is null when the object names none or a
  // bridge that is not (or no longer) open: the frame is then to be dropped.
  class Delivery {
   public:
    Delivery(JNIEnv* env, jobject thiz, jmethodID handle_getter, const char* tag);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    CaptureBridge* bridge() const { return bridge_; }

   private:
    CaptureBridge* bridge_ = nullptr;
    const CaptureBridge* previous_ = nullptr;
  };

  // Hands a texture frame to the callback: `description` with the bridge's texture id, and the
  // byte count a buffer of `format` would have. 0.
  int DeliverTexture(jlong pts, CaptureConfig description, jint format);

 protected:
  // `jni` is the bridge's view of the VM; `tag` and `prefix` start its log lines.
  CaptureBridge(CaptureJniEnv* jni, const char* tag, const char* prefix, void* owner,
                CaptureFrameCallback callback);

  // Opens delivery (Java may deliver from its constructor on), then makes the Java object
  // through `construct` ((J)V) with the bridge address. Leaves java_object() null when the
  // environment, the class or the constructor is missing or the constructor throws.
  void CreateJavaObject(jclass clazz, jmethodID construct, const char* what);
  void set_config(const CaptureConfig* config) {
    if (config != nullptr) config_ = *config;
  }
  const char* tag() const { return tag_; }
  const char* prefix() const { return prefix_; }

  // The calling thread's environment and a local reference to the Java object, for one call;
  // false (and nothing to call) when the method, the environment or the object is missing.
  class Call {
   public:
    Call(const CaptureBridge& bridge, jmethodID method);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const { return object_ != nullptr; }
    JNIEnv* env() const { return env_; }
    jobject object() const { return object_; }

   private:
    JNIEnv* env_ = nullptr;
    jobject object_ = nullptr;
  };

  // The int a Java method answers; -1 when it is missing or throws.
  template <typename... Args>
  int CallInt(jmethodID method, const char* what, Args... args) {
    Call call(*this, method);
    if (!call) return -1;
    const jint result = call.env()->CallIntMethod(call.object(), method, args...);
    return ClearJavaException(call.env(), tag_, what) ? -1 : result;
  }
  // 0 once a void Java method ran (a Java exception is logged and cleared; with `checked` it
  // answers -1); -1 when it is missing.
  template <typename... Args>
  int CallVoid(jmethodID method, const char* what, bool checked, Args... args) {
    Call call(*this, method);
    if (!call) return -1;
    call.env()->CallVoidMethod(call.object(), method, args...);
    return ClearJavaException(call.env(), tag_, what) && checked ? -1 : 0;
  }
  // What a boolean Java method answers; `missing` when it is missing or throws.
  bool CallBool(jmethodID method, bool missing, const char* what);

  // The shared texture calls: updateTexImage's answer (-1 when missing), getTransformMatrix's
  // 16 floats copied into `matrix` (false, `matrix` untouched, when the method or the object is
  // missing or Java throws), isCapturing as 1 or 0 (0 when missing).
  int UpdateTexImageThrough(jmethodID method);
  bool TransformMatrixThrough(jmethodID method, float (&matrix)[16]);
  int IsCapturingThrough(jmethodID method);

  // CloseDelivery, then `destroy`; releases the Java object once destroy was called. The
  // answer of CallVoid.
  int DestroyThrough(jmethodID destroy);

 private:
  void ReleaseObject();

  CaptureJniEnv* const jni_;
  const char* const tag_;
  const char* const prefix_;
  void* const owner_;
  const CaptureFrameCallback callback_;
  const std::shared_ptr<qel::FrameBufferPool> frame_pool_ = qel::FrameBufferPool::Create();
  // Written only on the driving thread, and only under the mutex.
  mutable std::mutex object_mutex_;
  jobject java_object_ = nullptr;
  CaptureConfig config_;
  std::atomic<int> texture_id_{-1};
  // The Java array getTransformMatrix fills, made on first use and kept for the bridge's life
  // (a global reference), so reading a texture frame's matrix makes no garbage. Its user holds
  // the mutex; a caller that finds it held makes an array of its own instead of waiting.
  std::mutex matrix_mutex_;
  jfloatArray matrix_array_ = nullptr;
};

// A frame's description as the natives build it: the given size (stride = width), camera and
// orientation, 25 fps, no custom rotation, auto focus on, no texture.
CaptureConfig CapturedFrameDescription(jint camera_id, jint width, jint height, jint orientation);

// Once per bridge class, at load, with the loading thread's environment: finds the class and
// keeps a global reference (also put in the shared class map); null when it is missing (logged).
jclass LoadCaptureClass(JNIEnv* env, const char* class_name, const char* tag, const char* prefix);
// Registers the class's natives; false when that fails (logged).
bool RegisterCaptureNatives(JNIEnv* env, jclass clazz, const JNINativeMethod* natives, int count,
                            const char* class_name, const char* tag, const char* prefix);

// An address as the bridges' log lines print it.
unsigned LogAddress(const void* pointer);

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_BRIDGE_H_
