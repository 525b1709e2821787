// What the camera and screen capture bridges share: the capture source interface, the frame
// callback, the per-bridge JNI environment (its own Java VM pointer and a thread key whose
// destructor detaches threads the bridge attached) and the process-wide class map.
//
// The class map and the method maps are written once when the library is loaded and only read
// afterwards; they are guarded by a mutex anyway, so a late load (tests) cannot race a reader.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_JNI_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_JNI_H_

#include <jni.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media_core/plugin_qel/items/capture_config.h"

namespace avcore {

// A capture source driven through a Java capture object. Each operation answers 0 on success.
class ICapture {
 public:
  virtual ~ICapture() = default;
  virtual int Init(const CaptureConfig* config) = 0;
  virtual int Start() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual int Stop() = 0;
  virtual int Destroy() = 0;
};

// A delivered frame: the bytes (a buffer of the bridge's frame pool, which gets it back when the
// last holder lets go; ownership passes to the callee; null for textures), their count, the
// owner given to the bridge, the pts in microseconds and the frame's description (valid only
// during the call).
using CaptureFrameCallback = void (*)(std::shared_ptr<uint8_t> data, int size, void* owner,
                                      int64_t pts, CaptureConfig* config);

// One bridge's view of the Java VM. Thread-safe.
class CaptureJniEnv {
 public:
  // `prefix` starts the bridge's log lines ("capture video, " for the camera).
  CaptureJniEnv(const char* tag, const char* prefix) : tag_(tag), prefix_(prefix) {}

  // Stores the VM, checks the loading thread's environment and creates the thread key; returns
  // the loading thread's environment, or null when GetEnv failed (logged).
  JNIEnv* Load(JavaVM* vm);
  // The calling thread's environment, attaching it (and keying it for detach at thread exit)
  // when needed; null without a VM or when the attach fails.
  JNIEnv* Get();
  JavaVM* vm() const { return vm_.load(); }

 private:
  static void DetachThread(void* value);

  const char* const tag_;
  const char* const prefix_;
  std::atomic<JavaVM*> vm_{nullptr};
  pthread_key_t key_{};
  std::atomic<bool> key_ready_{false};
};

// The class map shared by both bridges: class name -> global class reference.
void PutCaptureClass(const std::string& name, jclass global_class);
jclass GetCaptureClass(const std::string& name);

// A method map of one bridge: name -> method id, filled at load.
class MethodMap {
 public:
  void Put(const std::string& name, jmethodID id);
  // 0 for a name that was not found.
  jmethodID Get(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, jmethodID> ids_;
};

// Bytes of a frame of `width` x `height` in the Android image format: 40 (YUV_444_888) three per
// pixel, every other code (35 YUV_420_888, 17 NV21, unlisted) 3/2 per pixel. -1 when the size is
// not positive or the length would not fit a 32-bit count.
int32_t ExpectedFrameLength(int32_t android_format, int32_t width, int32_t height);

// Clears a pending Java exception (logged with `what`); true when there was one. The bridges
// never leave one pending for their caller.
bool ClearJavaException(JNIEnv* env, const char* tag, const char* what);

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_JNI_H_
