// The native side of the SDK's Java screen-capture class
// com/vorel/component/capture/ScreenPusherJNI, built like the camera bridge: load-time lookup
// and registration of its one native, and avcore::CaptureScreen, which owns one Java object.
//
// Thread contract: the operations run on the screen plugin's queue (the texture functions on
// the render plugin's GL thread); the native runs on the Java delivery thread and reads only the
// callback, the owner and texture_id_, which are set before start is called.
#ifndef MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_CAPTURE_SCREEN_H_
#define MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_CAPTURE_SCREEN_H_

#include <jni.h>

#include <atomic>

#include "media_core/plugin_qel/video_capture/capture_jni.h"

namespace avcore {

constexpr char kScreenClassName[] = "com/vorel/component/capture/ScreenPusherJNI";

// Once, from the library's load hook. 0, or -1 when the environment or the class is missing or
// the registration fails (logged).
int Load_CaptureScreenJNI(JavaVM* vm);

// The calling thread's JNI environment on the screen bridge's VM (attaching when needed).
JNIEnv* GetCaptureScreenJNIEnv();

class CaptureScreen : public ICapture {
 public:
  CaptureScreen(void* owner, CaptureFrameCallback callback);
  ~CaptureScreen() override;
  CaptureScreen(const CaptureScreen&) = delete;
  CaptureScreen& operator=(const CaptureScreen&) = delete;

  // Each answers -1 and calls nothing when its method id, the Java object or the thread's JNI
  // environment is missing.
  int Init(const CaptureConfig* config) override;
  int Start() override;
  // The Java class has no pause or resume: always -1.
  int Pause() override;
  int Resume() override;
  int Stop() override;
  int Destroy() override;
  int UpdateTexImage();
  // 16 floats in a malloc'ed block the caller frees; null when unavailable.
  float* GetTransformMatrix();

  void* owner() const { return owner_; }
  CaptureFrameCallback callback() const { return callback_; }
  void set_texture_id(int texture_id) { texture_id_.store(texture_id); }
  int texture_id() const { return texture_id_.load(); }
  jobject java_object() const { return java_object_; }

 private:
  void* const owner_;
  const CaptureFrameCallback callback_;
  jobject java_object_ = nullptr;
  jmethodID init_ = nullptr;
  jmethodID start_ = nullptr;
  jmethodID stop_ = nullptr;
  jmethodID destroy_ = nullptr;
  jmethodID update_tex_image_ = nullptr;
  jmethodID get_transform_matrix_ = nullptr;
  jmethodID is_capturing_ = nullptr;
  jmethodID pause_ = nullptr;   // never filled: the class has none
  jmethodID resume_ = nullptr;  // never filled: the class has none
  CaptureConfig config_;
  std::atomic<int> texture_id_{-1};
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_CAPTURE_SCREEN_H_
