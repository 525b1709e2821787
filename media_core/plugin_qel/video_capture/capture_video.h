// The native side of the SDK's Java camera class com/vorel/component/capture/QelVideoPusherJNI:
// the load-time set-up (class and method lookup, native registration), avcore::CaptureVideo,
// which owns one Java camera object and calls its methods, and the natives through which the
// Java object delivers frames to the bridge's frame callback.
//
// Thread contract and the guard against callbacks on a freed bridge: see capture_bridge.h.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_H_

#include <jni.h>

#include "media_core/plugin_qel/video_capture/capture_bridge.h"

namespace avcore {

constexpr char kCameraClassName[] = "com/vorel/component/capture/QelVideoPusherJNI";

// Once, from the library's load hook: looks up the camera class and its methods and registers
// the four natives. 0 on success; -1 when the environment or the class is missing or the
// registration fails (logged).
int Load_CaptureVideoJNI(JavaVM* vm);

// The calling thread's JNI environment on the camera bridge's VM (attaching when needed).
JNIEnv* GetCaptureJNIEnv();

class CaptureVideo : public CaptureBridge {
 public:
  CaptureVideo(void* owner, CaptureFrameCallback callback);
  ~CaptureVideo() override;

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
  // Copies the 16 floats of the latched image's transform into `matrix`; false (`matrix`
  // untouched) when unavailable.
  bool GetTransformMatrix(float (&matrix)[16]);
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_H_
