// avcore::Canvas: the stage on which the render plugin composes every picture. It owns the
// shader library, the animation engine, the render targets, the built-in views (1 preview,
// 2 push picture, 3 snapshot, 99 read-back converter) and one view group per layer, and runs
// the render operations posted to it.
//
// PostOperation may run on any thread (a lock-free stack). Everything else is confined to the
// render plugin's thread with the EGL context current; the canvas has no lock.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_CANVAS_CANVAS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_CANVAS_CANVAS_H_

#include <GLES2/gl2.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "media_core/plugin_qel/items/frame_buffer_pool.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_render/animation/anim_engine.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/glxx/shader/shader_library.h"
#include "media_core/plugin_qel/video_render/stage/object_map.h"
#include "media_core/plugin_qel/video_render/stage/view.h"
#include "media_core/plugin_qel/video_render/stage/view_group.h"

namespace avcore {

class Canvas {
 public:
  // Receives every output frame and owns it from then on.
  using OutputCallback = std::function<void(std::unique_ptr<qel::VideoFrame>)>;

  // Display modes.
  static constexpr int32_t kFit = 1;
  static constexpr int32_t kFill = 2;
  // Fixed view ids.
  static constexpr int32_t kDisplayViewId = 1;
  static constexpr int32_t kOutputViewId = 2;
  static constexpr int32_t kSnapshotViewId = 3;
  static constexpr int32_t kConversionViewId = 99;

  // No GL work happens here.
  Canvas(int32_t api_level, bool has_display_view);
  // Runs Destroy when it has not run (the context must then be current).
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Gives every GL object and view back.
  void Destroy();
  // Starts the animation engine; depth test and face culling off.
  void StartRendering();
  void SetSize(int32_t width, int32_t height);
  void SetDisplaySize(int32_t width, int32_t height);
  void SetDisplayMode(int32_t mode);
  void SetFormat(int32_t format) { format_ = format; }
  void SetOutputCallback(OutputCallback callback) { output_callback_ = std::move(callback); }
  void SetDisplayViewOwnProjection(bool own);
  void SetOutputViewOwnProjection(bool own);
  void SetGroupVisible(int32_t layer, bool visible);

  // Queued for the next prepareRender. Any thread.
  void PostOperation(std::unique_ptr<RenderOperation> op);
  // Runs op now: a routed operation gives its view's result (3 when the view is gone), a canvas
  // code 2, any other code 3. A handler that keeps the operation takes it out of op.
  int32_t ExecuteOperation(std::unique_ptr<RenderOperation>& op);

  // Sizes the main target, runs the queued operations in posting order and advances the
  // animations. 0.
  int32_t prepareRender(int64_t timestamp);
  // *texture = the main target's texture (0 when there is none).
  void BindMainTarget(GLuint* texture, bool clear);
  void UnbindMainTarget();
  // 1 when the group exists, is visible and was drawn; else 0.
  int32_t DrawGroup(int32_t layer, int64_t ts, float x, float y, float w, float h, float aspect);
  // 0, or 6 when group 0 does not exist.
  int32_t DrawBaseGroup(int64_t ts, float x, float y, float w, float h);
  void DrawGroupToDisplay(int32_t layer, int64_t ts, float w, float h, float aspect);
  void DrawToDisplay();
  void DrawToEncoderSurface(GLuint texture, int64_t ts, int64_t stamp);
  void FetchOutputFrame(GLuint texture, int64_t ts, int64_t stamp);
  // An RGBA frame (format 4, top row first) of the snapshot size as the preview shows the
  // picture; null while the snapshot size is not known.
  std::unique_ptr<qel::VideoFrame> Snapshot(int64_t ts);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t display_width() const { return display_width_; }
  int32_t display_height() const { return display_height_; }
  int32_t format() const { return format_; }
  int32_t display_mode() const { return display_mode_; }
  const int32_t* display_viewport() const { return display_viewport_; }
  const int32_t* snapshot_viewport() const { return snapshot_viewport_; }
  int32_t snapshot_width() const { return snapshot_width_; }
  int32_t snapshot_height() const { return snapshot_height_; }
  std::shared_ptr<View> FindView(int32_t id) const { return view_map_.Get(id).lock(); }
  std::shared_ptr<ViewGroup> FindGroup(int32_t layer) const;
  bool HasAnimation(int32_t id) const { return !animation_map_.Get(id).expired(); }
  AnimEngineSync* animation_engine() const { return animation_engine_.get(); }
  RenderTarget* main_target() const { return main_target_.get(); }
  RenderTarget* output_target() const { return output_target_.get(); }
  // Where the read-back push frames' buffers come from and go back to.
  const qel::FrameBufferPool& read_back_pool() const { return *read_back_pool_; }
  RenderTarget* snapshot_target() const { return snapshot_target_.get(); }
  View* conversion_view() const { return conversion_view_.get(); }

 private:
  // One per posted operation (a camera texture posts three per frame): recycled storage.
  struct OpNode {
    static void* operator new(size_t bytes) { return avbase::AllocateRecycled(bytes); }
    static void operator delete(void* block, size_t bytes) noexcept {
      avbase::FreeRecycled(block, bytes);
    }
    RenderOperation* op;
    OpNode* next;
  };

  void ComputeLayout();
  void CreateView(std::unique_ptr<RenderOperation>& op);
  void RemoveView(const RenderOperation& op);
  void StartAnimation(std::unique_ptr<RenderOperation>& op);
  // Renders a present, visible group in draw mode 1 over the current target at the canvas size.
  void DrawOverlay(int32_t layer, int64_t ts);
  std::shared_ptr<View> MakeBuiltInView(int32_t id);
  // The output frame to the callback, or freed when there is none.
  void Emit(std::unique_ptr<qel::VideoFrame> frame);

  int32_t display_width_ = 0;
  int32_t display_height_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t target_width_ = 0;
  int32_t target_height_ = 0;
  int32_t api_level_;
  int32_t format_ = 5;
  std::shared_ptr<View> display_view_;
  std::shared_ptr<View> output_view_;
  std::shared_ptr<View> conversion_view_;
  bool conversion_is_nv12_ = false;
  std::unique_ptr<AnimEngineSync> animation_engine_;
  std::unique_ptr<RenderTarget> main_target_;
  std::unique_ptr<RenderTarget> output_target_;
  std::shared_ptr<qel::FrameBufferPool> read_back_pool_ = qel::FrameBufferPool::Create();
  std::unique_ptr<ShaderLibrary> shader_library_;
  ObjectMap<View> view_map_;
  Animation::Map animation_map_;
  OutputCallback output_callback_;
  std::map<int32_t, std::shared_ptr<ViewGroup>> groups_;
  std::atomic<OpNode*> pending_ops_{nullptr};
  int32_t display_mode_ = kFill;
  int32_t display_viewport_[4] = {0, 0, 0, 0};
  std::shared_ptr<View> snapshot_view_;
  std::unique_ptr<RenderTarget> snapshot_target_;
  int32_t snapshot_width_ = 0;
  int32_t snapshot_height_ = 0;
  int32_t snapshot_viewport_[4] = {0, 0, 0, 0};
  bool has_display_view_;
  bool destroyed_ = false;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_CANVAS_CANVAS_H_
