// avcore::CaptureVideoPlugin: the pipeline's camera source. The engine drives it by direct calls
// on its own queue (initialise the camera bridge, start it on the render plugin's OES texture,
// pause, resume, stop, destroy, camera parameters and properties). Frames come back from the
// Java camera through the bridge on the Java delivery thread; each becomes a qel::VideoFrame
// stamped with this plugin's identity, the render view and the capture time, is counted for the
// frame rate and, while started, goes along every link at once, on that same thread.
//
// Threads: control operations and getters on the engine's queue; OnVideoData / DataProcess on
// the Java delivery thread; the two texture functions on the render plugin's GL thread. The
// status and counters are atomics; the link list and the bridge pointer are guarded by mutexes
// that are never held while a frame is sent or Java is called. CaptureDestory and the destructor
// return only after a frame in flight from the bridge has left the plugin; later frames are
// dropped.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_PLUGIN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/capture_config.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_capture/capture_video.h"

namespace avcore {

enum CaptureStatus : int32_t {
  kCaptureUninit = 0,
  kCaptureInited = 1,
  kCaptureBeforeStart = 2,
  kCaptureStarted = 3,
  kCaptureBeforePause = 4,
  kCapturePaused = 5,
  kCaptureBeforeStop = 6,
  kCaptureStopped = 7,
  kCaptureBeforeDestroy = 8,
};

// "UNINIT" ... "BEFORE_DESTROY"; "UNKNOWN_STATUS" outside the table.
const char* CaptureStatusName(int32_t status);

// Capture results and events (texts are the engine's).
constexpr int32_t kCaptureInvalidState = 0x10005001;
constexpr int32_t kCaptureCameraOpenFailed = 0x10005003;
constexpr int32_t kCaptureScreenStartFailed = 0x10005007;
constexpr int32_t kCaptureCloseCameraSuccess = 0x10005503;
constexpr int32_t kCaptureScreenStarted = 0x10005504;
constexpr int32_t kCaptureScreenStopped = 0x10005505;
// What the float getters answer without a camera: the float value of 0x10005000.
constexpr float kCaptureNoCameraValue = static_cast<float>(0x10005000);
// A frame refused for its format (or a buffer too short for it).
constexpr int32_t kCaptureFrameDropped = static_cast<int32_t>(0x80000106);

// The engine's camera setters.
struct CaptureCameraParam {
  int32_t op = 0;  // 0 switch, 1 auto focus, 2 focus on point, 3 zoom, 4 torch, 5 exposure,
                   // 9 orientation; others do nothing
  int32_t orientation = 0;
  float value = 0;
  float y = 0;
  bool flag = false;
};

class CaptureVideoContext {
 public:
  virtual ~CaptureVideoContext();
  std::atomic<int32_t> status_{kCaptureUninit};
  // Shared so that a texture function running on the GL thread keeps the bridge alive while
  // the engine destroys it; guarded by video_mutex_.
  std::shared_ptr<CaptureVideo> video_;
  std::mutex video_mutex_;
  std::atomic<int32_t> frame_interval_ms_{0};
  std::atomic<int64_t> fps_window_start_{0};
  std::atomic<int64_t> fps_window_count_{0};
  std::atomic<int32_t> fps_{0};
  std::atomic<int64_t> last_pts_{0};
  std::atomic<int32_t> view_id_{-1};

  std::shared_ptr<CaptureVideo> video() {
    std::lock_guard<std::mutex> lock(video_mutex_);
    return video_;
  }
};

class CaptureVideoPlugin : public PluginInterface {
 public:
  static constexpr uint32_t kDefaultId = 4;

  explicit CaptureVideoPlugin(MicroCoreHandler* handler, uint32_t id = kDefaultId,
                              std::shared_ptr<TaskQueueMonitor> monitor = nullptr);
  ~CaptureVideoPlugin() override;

  int32_t CaptureInit(const CaptureConfig* config);
  int32_t CaptureStart(int32_t texture_id, int32_t view_id);
  int32_t CaptureStop();
  int32_t CapturePause();
  int32_t CaptureResume();
  int32_t CaptureDestory();
  int32_t SetCameraParam(const CaptureCameraParam* param);
  float GetMaxZoom();
  float GetCurrentZoom();
  float GetCurrentExposure();
  float GetMinExposure();
  float GetMaxExposure();
  int32_t GetCameraSupportAutoFocus();
  int32_t GetCameraSupportFlash();
  int32_t IsCapturing();
  bool IsPaused() const;
  int32_t GetCaptureFps() const;
  int64_t GetLastFramePtsMs() const;
  void SetFrameRate(int32_t fps);
  // For the render plugin's GL thread; empty functions while kCaptureUninit.
  std::function<int()> GetUpdateTexImage();
  TextureMatrixReader GetTransformMatrix();

  // The bridge's frame callback; `owner` is this plugin.
  static void OnVideoData(std::shared_ptr<uint8_t> data, int size, void* owner, int64_t pts,
                          CaptureConfig* config);

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  int32_t status() const { return context_->status_.load(); }
  int32_t frame_interval_ms() const { return context_->frame_interval_ms_.load(); }
  // The bridge, for tests and the engine's inspection; may be null.
  std::shared_ptr<CaptureVideo> bridge() const { return context_->video(); }

 private:
  void SendCameraOpenFailed();
  using LinkList = std::vector<std::shared_ptr<PluginLinkInfo>>;
  // The links as they are now. A frame takes the list itself, not a copy: linking replaces it.
  std::shared_ptr<const LinkList> LinksCopy() const;

  const std::shared_ptr<CaptureVideoContext> context_;
  mutable std::mutex links_mutex_;
  std::shared_ptr<const LinkList> links_;  // guarded by links_mutex_; never changed in place
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_CAPTURE_VIDEO_PLUGIN_H_
