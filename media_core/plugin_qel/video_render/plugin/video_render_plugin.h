// avcore::VideoRenderPlugin: the compositor between the capture-side plugins and the video
// encoder. Frames arrive through DataProcess, requests as direct calls; it composes each picture
// on its canvas, presents it on the preview window and hands the push picture on: drawn into the
// encoder's input surface, or read back into a CPU frame sent along its outgoing links.
//
// Thread contract: confined to the plugin's own queue thread, which is the only thread on which
// its EGL context is current. Invoked operations run there while the caller waits; posted ones
// run later and do nothing once the plugin is gone. SetOutputPaused, SetFrameRate, GetRenderFps
// and GetConsumingPerFrame may be called from any thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_VIDEO_RENDER_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_VIDEO_RENDER_PLUGIN_H_

#include <EGL/egl.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_render/canvas/canvas.h"
#include "media_core/plugin_qel/video_render/glxx/vorel_egl_context.h"
#include "media_core/plugin_qel/video_render/plugin/frame_pacer.h"
#include "media_core/plugin_qel/video_render/plugin/render_requests.h"
#include "media_core/plugin_qel/video_render/stage/video_render_context.h"
#include "media_core/plugin_qel/video_render/views/view_ops.h"

struct ANativeWindow;

namespace avcore {

// Events sent to the engine.
constexpr uint32_t kRenderFirstFrameEvent = 0x10004001;
constexpr uint32_t kRenderMissingTextureFrameEvent = 0x10004004;
// Codes of the encoder's ExEventMsg requests.
constexpr uint32_t kEncoderWindowEvent = 3;
constexpr uint32_t kEncoderUpdateEvent = 4;

class VideoRenderPlugin : public PluginInterface {
 public:
  static constexpr uint32_t kPluginId = 6;

  using SkipPredicates = std::map<int32_t, std::function<int32_t()>>;
  using MatrixProviders = std::map<int32_t, TextureMatrixReader>;

  explicit VideoRenderPlugin(MicroCoreHandler* handler, uint32_t id = kPluginId,
                             std::shared_ptr<TaskQueueMonitor> monitor = nullptr);
  ~VideoRenderPlugin() override;

  // Framework hooks (on the queue).
  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }

  // Life cycle (invoked).
  GLContext* CreateGLContext();
  // Creates the context sharing with shared (or none) and makes it current on its pbuffer; the
  // context handle, EGL_NO_CONTEXT on failure.
  EGLContext AttachGLContext(EGLContext shared);
  int32_t Initial(std::shared_ptr<RenderInitReq> request);
  int32_t Destroy();
  int32_t DetachGLContext();

  // Any thread.
  int32_t SetOutputPaused(int32_t value);
  int32_t SetFrameRate(int32_t fps);
  int32_t GetRenderFps() const { return fps_.load(std::memory_order_relaxed); }
  int32_t GetConsumingPerFrame() const { return static_cast<int32_t>(render_time_.mean()); }

  // Invoked; entries whose key is already present stay unchanged.
  int32_t SetUpdateTexImageCallbacks(const SkipPredicates& predicates);
  int32_t SetTransformMatrixCallbacks(const MatrixProviders& providers);
  // Posted.
  int32_t UpdateTextureFrame(std::shared_ptr<qel::VideoFrame> frame);

  // Windows, outputs, views and snapshots (invoked unless noted).
  // Takes over the caller's reference to window. 0, or 0x80000102 for a null window.
  int32_t SetDisplayWindow(ANativeWindow* window, int32_t flow_id);
  int32_t DestroyDisplayWindow();
  // The window stays the encoder's; 0 removes the encoder surface.
  int32_t SetOutputWindow(int64_t window);
  int32_t SetImageFormat(int32_t format);
  int32_t SetOutputResolution(int32_t width, int32_t height);
  int32_t ScreenSizeDoChange(int32_t width, int32_t height);
  int32_t SetDisplayMode(int32_t mode);
  int32_t SwitchPreviewMirror();
  int32_t SwitchOutputMirror();
  int32_t CreateTexture(int32_t format, uint32_t* out);
  int32_t DestroyTexture(uint32_t id);
  int32_t AddTextureView(int32_t* out);
  int32_t AddFrameView(bool flag, bool player_view, int32_t* out);
  int32_t SetCustomBeauty(std::shared_ptr<CustomFilter> filter);
  int32_t SetSnapshotCallback(std::shared_ptr<ISnapshotCallback> callback);
  // Posted: count snapshots, intervalMs apart, from now on; the posting result. A count outside
  // 0..kMaxSnapshots or a negative interval is refused at once with 0x80000102 and a log line.
  static constexpr int32_t kMaxSnapshots = 100;
  int32_t Snapshot(int32_t count, int32_t interval_ms);

  // The render state; for the plugin's queue thread only (tests reach it through an invoke).
  VideoRenderContext* context() { return context_.get(); }
  // A new view id from the plugin's counter (11 first; 99 is never handed out). Queue thread
  // only: every view of the plugin, overlays included, takes its id here.
  int32_t NextViewId();
  const FramePacer& pacer() const { return pacer_; }

 private:
  // Runs function on the queue under label and waits for its result.
  template <typename F>
  int32_t Invoke(const char* label, F&& function);
  int32_t Post(const char* label, std::function<void(VideoRenderPlugin*)> function);

  void InnerInitial(const RenderInitReq& request);
  int32_t InnerDestroy();
  int32_t AddVideoFrame(const std::shared_ptr<qel::VideoFrame>& frame);
  void RenderPass(int64_t ts, int64_t capture_time);
  void PushOutput(GLuint texture, int64_t ts, int64_t capture_time);
  void PresentPreview(bool main_only);
  void TakeDueSnapshot(int64_t ts);
  void RenderIdleFrame();
  void UpdateTextureFrameInner(const std::shared_ptr<qel::VideoFrame>& frame);
  void OnOutputFrame(std::unique_ptr<qel::VideoFrame> frame);
  void SendEvent(uint32_t code);
  int32_t SetImageFormatInner(int32_t format);
  int32_t SetOutputWindowInner(int64_t window);
  // The target view of a frame and whether it drives a pass.
  void ResolveTarget(const qel::VideoFrame& frame, int32_t* target, bool* drives) const;
  // The hooks of the frame's source: true when the frame is to be skipped; otherwise *has_matrix
  // tells whether the source's reader filled `matrix`.
  bool ApplySourceHooks(const qel::VideoFrame& frame, float (&matrix)[16], bool* has_matrix);
  TextureHook BeautyHook();
  TextureHookActive BeautyHookActive();
  bool Paused() const { return context_->output_state_.load(std::memory_order_acquire) != 0; }

  std::unique_ptr<VideoRenderContext> context_;
  std::vector<std::shared_ptr<PluginLinkInfo>> links_;  // queue only
  std::unique_ptr<VorelEGLContext> gl_context_;         // queue only
  FramePacer pacer_;
  RenderTimeAverager render_time_{200};
  std::atomic<int32_t> fps_{0};
  bool looper_registered_ = false;  // queue only
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_VIDEO_RENDER_PLUGIN_H_
