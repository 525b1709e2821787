// avcore::ScreenCapturePlugin: the pipeline's screen source for a screen push. Its control
// operations run on its own queue (the caller waits). While started, a 10 ms looper on that
// queue pumps one OES texture frame per frame interval to the render plugin whether or not Java
// reported new content; frames Java reports through onTexture are sent as well, on the Java
// delivery thread.
//
// Threads: control operations, link hooks and the pump on the plugin's queue; OnVideoData /
// SendVideoData on the Java delivery thread; the texture functions on the render plugin's GL
// thread. The link crosses threads only through the handover under link_mutex_ (the queue side
// replaces link_ and raises link_changed_, the delivery side copies it into capture_link_); the
// counters shared by the pump and the delivery path are atomics.
#ifndef MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_SCREEN_CAPTURE_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_SCREEN_CAPTURE_PLUGIN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/screen_capture/capture_screen.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"

namespace avcore {

class ScreenCapturePlugin : public PluginInterface {
 public:
  static constexpr uint32_t kDefaultId = 10;
  static constexpr int32_t kPumpPeriodMs = 10;

  // The pump reads the wall time of `clock` (the real-time clock when null; it outlives the
  // plugin); tests inject their own and drive PumpTick themselves.
  explicit ScreenCapturePlugin(MicroCoreHandler* handler, uint32_t id = kDefaultId,
                               std::shared_ptr<TaskQueueMonitor> monitor = nullptr,
                               const mrtc::Clock* clock = nullptr);
  ~ScreenCapturePlugin() override;

  int32_t InitCap(const CaptureConfig* config);
  int32_t Start(int32_t texture_id, int32_t view_id);
  int32_t Stop();
  int32_t UnInitCap();
  void SetFrameRate(int32_t fps);
  std::function<int()> GetUpdateTexImage();
  TextureMatrixReader GetTransformMatrix();

  // The looper body (on the plugin's queue).
  void PumpTick();
  // The bridge's frame callback; `owner` is this plugin.
  static void OnVideoData(std::shared_ptr<uint8_t> data, int size, void* owner, int64_t pts,
                          CaptureConfig* config);

  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  int32_t status() const { return status_.load(); }
  int32_t fps() const { return fps_.load(); }
  std::shared_ptr<CaptureScreen> bridge();

 private:
  int32_t CaptureInit(const CaptureConfig& config);
  int32_t CaptureStart(int32_t texture_id, int32_t view_id);
  int32_t CaptureStop();
  int32_t CaptureDestory();
  void SendVideoData(std::shared_ptr<uint8_t> data, int size, int64_t pts,
                     const CaptureConfig* config);
  void CountFrame(int64_t time_us);
  void SendEvent(int64_t code);

  const mrtc::Clock* const clock_;
  std::mutex link_mutex_;
  std::shared_ptr<PluginLinkInfo> link_;          // guarded by link_mutex_
  std::shared_ptr<PluginLinkInfo> capture_link_;  // Java delivery thread only
  std::atomic<bool> link_changed_{false};
  std::atomic<int32_t> status_{kCaptureUninit};
  std::mutex screen_mutex_;
  std::shared_ptr<CaptureScreen> screen_;  // guarded by screen_mutex_
  std::atomic<int32_t> frame_interval_ms_{50};
  std::atomic<int32_t> interval_credit_ms_{50};
  std::atomic<int64_t> last_frame_us_{0};
  std::atomic<int64_t> fps_window_start_{0};
  std::atomic<int64_t> fps_window_count_{0};
  std::atomic<int32_t> fps_{0};
  std::atomic<int64_t> last_pts_{0};
  std::atomic<int32_t> view_id_{-1};
  std::atomic<int32_t> texture_id_{0};
  int32_t width_ = 0;   // plugin queue only
  int32_t height_ = 0;  // plugin queue only
  int64_t tick_interval_ms_ = 40;
  int64_t last_tick_ms_ = 0;      // plugin queue only
  bool pump_registered_ = false;  // plugin queue only
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_SCREEN_CAPTURE_SCREEN_CAPTURE_PLUGIN_H_
