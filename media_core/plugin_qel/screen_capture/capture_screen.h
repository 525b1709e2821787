// The native side of the SDK's Java screen-capture class
// com/vorel/component/capture/ScreenPusherJNI, built like the camera bridge: load-time lookup
// and registration of its one native, and avcore::CaptureScreen, which owns one Java object.
//
// Thread contract, and the guard that keeps late Java callbacks off a freed bridge: see
// media_core/plugin_qel/video_capture/capture_bridge.h.
#ifndef MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_CAPTURE_SCREEN_H_
#define MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_CAPTURE_SCREEN_H_

#include <jni.h>

#include "media_core/plugin_qel/video_capture/capture_bridge.h"

namespace avcore {

constexpr char kScreenClassName[] = "com/vorel/component/capture/ScreenPusherJNI";

// Once, from the library's load hook. 0, or -1 when the environment or the class is missing or
// the registration fails (logged).
int Load_CaptureScreenJNI(JavaVM* vm);

// The calling thread's JNI environment on the screen bridge's VM (attaching when needed).
JNIEnv* GetCaptureScreenJNIEnv();

class CaptureScreen : public CaptureBridge {
 public:
  CaptureScreen(void* owner, CaptureFrameCallback callback);
  ~CaptureScreen() override;

  // Each answers -1 and calls nothing when its method id, the Java object or the thread's JNI
  // environment is missing.
  int Init(const CaptureConfig* config) override;
  int Start() override;
  // The Java class has no pause or resume: always -1.
  int Pause() override;
  int Resume() override;
  int Stop() override;
  // CloseDelivery, destroy, then releases the Java object.
  int Destroy() override;
  int UpdateTexImage();
  // Copies the 16 floats of the latched image's transform into `matrix`; false (`matrix`
  // untouched) when unavailable.
  bool GetTransformMatrix(float (&matrix)[16]);
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_CAPTURE_SCREEN_H_
