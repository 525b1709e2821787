// The native side of the SDK's Java camera class com/vorel/component/capture/QelVideoPusherJNI:
// the load-time set-up (class and method lookup, native registration), avcore::CaptureVideo,
// which owns one Java camera object and calls its methods, and the natives through which the
// Java object delivers frames to the bridge's frame callback.
//
// Thread contract: the operations of CaptureVideo run on the thread of whoever drives the camera
// plugin (the engine's queue), UpdateTexImage, GetTransformMatrix and IsCapturing also on the
// render plugin's GL thread. Those three take their own local reference to the Java object under
// object_mutex_, so Destroy releasing the bridge's global reference meanwhile never leaves them
// calling through a freed one; they answer "missing" once it is gone. The natives run on the Java
// delivery threads and read only the callback, the owner and texture_id_, which are set before
// start is called.
//
// Delivery and destruction: the Java camera may call a native at any moment, on a thread of its
// own, up to (and, for a camera that does not wait for its thread, after) destroy. A native
// finds its bridge in a registry of open bridges and holds it there while the callback runs;
// CloseDelivery takes the bridge out and waits for the callbacks in flight. So a frame racing
// a destruction is either delivered before CloseDelivery returns or dropped, and neither the
// bridge nor its owner is touched afterwards.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_H_

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media_core/plugin_qel/video_capture/capture_jni.h"

namespace avcore {

constexpr char kCameraClassName[] = "com/vorel/component/capture/QelVideoPusherJNI";

// Once, from the library's load hook: looks up the camera class and its methods and registers
// the four natives. 0 on success; -1 when the environment or the class is missing or the
// registration fails (logged).
int Load_CaptureVideoJNI(JavaVM* vm);

// The calling thread's JNI environment on the camera bridge's VM (attaching when needed).
JNIEnv* GetCaptureJNIEnv();

class CaptureVideo : public ICapture {
 public:
  CaptureVideo(void* owner, CaptureFrameCallback callback);
  ~CaptureVideo() override;
  CaptureVideo(const CaptureVideo&) = delete;
  CaptureVideo& operator=(const CaptureVideo&) = delete;

  // Each answers -1 and calls nothing when its method id, the Java object or the thread's JNI
  // environment is missing.
  int Init(const CaptureConfig* config) override;
  // start(texture_id_), then setTorch(true) when flash is configured and setAutoFocus(true, 0, 0)
  // when auto focus is; the answer of start.
  int Start() override;
  int Pause() override;
  int Resume() override;
  int Stop() override;
  // CloseDelivery, destroy, then releases the Java object.
  int Destroy() override;
  // Stops handing frames to the callback: waits until callbacks in flight on other threads
  // have returned, and drops every later one. Idempotent; the destructor calls it too. Called
  // from within the callback itself, it waits only for the other threads.
  void CloseDelivery();
  int SwitchCamera();
  void SetOrientation(int orientation);
  int SetZoom(int zoom);
  int SetExposure(int value);
  int SetTorch(bool on);
  int SetAutoFocus(bool on);
  int SetFocusOnPoint(bool on, float x, float y);
  int GetMaxZoom();
  int GetCurrentZoom();
  int GetMinExposure();
  int GetMaxExposure();
  int GetCurrentExposure();
  // 1 when Java says true, else 0; 1 when the method or the object is missing.
  int GetCameraSupportAutoFocus();
  int GetCameraSupportFlash();
  // 1 when capturing; 0 when not or when the method or object is missing.
  int IsCapturing();
  int UpdateTexImage();
  // 16 floats in a malloc'ed block the caller frees; null when unavailable.
  float* GetTransformMatrix();

  void* owner() const { return owner_; }
  CaptureFrameCallback callback() const { return callback_; }
  void set_texture_id(int texture_id) { texture_id_.store(texture_id); }
  int texture_id() const { return texture_id_.load(); }
  jobject java_object() const {
    std::lock_guard<std::mutex> lock(object_mutex_);
    return java_object_;
  }
  const CaptureConfig& config() const { return config_; }

 private:
  // A local reference to the Java object for a call from any thread (the caller deletes it);
  // null once the object is released.
  jobject LocalObject(JNIEnv* env) const;
  // Drops the global reference (under object_mutex_).
  void ReleaseObject(JNIEnv* env);
  int CallInt(jmethodID method, const char* what);
  int CallVoid(jmethodID method, const char* what);
  bool CallBool(jmethodID method, bool missing, const char* what);

  void* const owner_;
  const CaptureFrameCallback callback_;
  // Written only on the driving thread, and only under the mutex; read there freely and
  // elsewhere under the mutex.
  mutable std::mutex object_mutex_;
  jobject java_object_ = nullptr;
  jmethodID init_ = nullptr;
  jmethodID start_ = nullptr;
  jmethodID pause_ = nullptr;
  jmethodID resume_ = nullptr;
  jmethodID stop_ = nullptr;
  jmethodID destroy_ = nullptr;
  jmethodID switch_camera_ = nullptr;
  jmethodID set_orientation_ = nullptr;
  jmethodID set_auto_focus_ = nullptr;
  jmethodID set_zoom_ = nullptr;
  jmethodID get_max_zoom_ = nullptr;
  jmethodID set_torch_ = nullptr;
  jmethodID get_current_zoom_ = nullptr;
  jmethodID set_exposure_ = nullptr;
  jmethodID get_current_exposure_ = nullptr;
  jmethodID get_min_exposure_ = nullptr;
  jmethodID get_max_exposure_ = nullptr;
  jmethodID is_support_auto_focus_ = nullptr;
  jmethodID is_support_flash_ = nullptr;
  jmethodID update_tex_image_ = nullptr;
  jmethodID is_capturing_ = nullptr;
  jmethodID get_transform_matrix_ = nullptr;
  CaptureConfig config_;
  std::atomic<int> texture_id_{-1};
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_H_
