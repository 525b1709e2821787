// avcore::VideoRenderContext: the render plugin's whole render state. The plugin makes one and
// reads and writes its fields on its queue thread; the few fields other threads touch are
// atomic. The canvas, the GL context and the surfaces are released by the plugin before the
// record is destroyed; the record owns only its maps and shared pointers.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIDEO_RENDER_CONTEXT_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIDEO_RENDER_CONTEXT_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "media_core/plugin_qel/video_render/glxx/gl_context.h"
#include "media_core/plugin_qel/video_render/stage/draw_bitmap.h"

struct ANativeWindow;

namespace avcore {

class Canvas;             // the stage the plugin composes on
class CustomFilter;       // the application's beauty filter
class ISnapshotCallback;  // receives snapshot frames
struct AdonsConfig;       // an animated sticker folder's description

// One mixed second stream, as the overlay requests record it.
struct MixFlowInfo {
  int32_t view_id_ = 0;
  int32_t layer_ = 0;
  int32_t format_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float x_ = 0.0f;  // from the bottom
  float y_ = 0.0f;
  float w_ = 0.0f;
  float h_ = 0.0f;
  int32_t reserved_ = 0;
  float aspect_ = 0.0f;
};

// Running mean of the render time over a window of samples.
struct RenderTimeAverage {
  int64_t mean_ = 0;
  int32_t remainder_ = 0;
  int32_t count_ = 0;
  int32_t window_ = 10;
};

class VideoRenderContext {
 public:
  VideoRenderContext();
  virtual ~VideoRenderContext();
  VideoRenderContext(const VideoRenderContext&) = delete;
  VideoRenderContext& operator=(const VideoRenderContext&) = delete;

  Canvas* canvas_ = nullptr;
  GLContext* gl_context_ = nullptr;
  WindowSurface* display_surface_ = nullptr;
  int32_t render_mode_ = 2;  // 2: frames drive drawing; 1: push-image mode
  ANativeWindow* display_window_ = nullptr;
  int64_t encoder_window_ = 0;
  WindowSurface* encoder_surface_ = nullptr;
  int32_t first_frame_sent_ = 0;
  std::atomic<int32_t> output_state_{0};  // 0 running, 1 paused
  int32_t next_view_id_ = 10;
  int32_t next_animation_id_ = 10;
  int32_t main_view_id_ = 0;
  int32_t next_mix_layer_ = 11;
  int32_t uninitialised_ = 1;
  int32_t fps_ = 0;
  int32_t frames_this_second_ = 0;
  int64_t last_fps_time_ = 0;
  RenderTimeAverage render_time_average_;
  // Source plugin id -> non-zero when the texture image could not be updated (skip the frame).
  std::map<int32_t, std::function<int32_t()>> skip_predicates_;
  // Source plugin id -> the reader of its texture's transform.
  std::map<int32_t, std::function<bool(float (&)[16])>> matrix_providers_;
  std::map<int32_t, MixFlowInfo> flows_by_view_id_;
  std::map<int32_t, MixFlowInfo> flows_by_layer_;
  std::map<int32_t, int32_t> sticker_preview_views_;       // sticker id -> preview view id
  std::map<int32_t, int32_t> sticker_push_animations_;     // sticker id -> push animation id
  std::map<int32_t, int32_t> sticker_preview_animations_;  // preview view id -> animation id
  int32_t output_format_ = 5;
  int32_t output_width_ = 0;
  int32_t output_height_ = 0;
  int32_t screen_width_ = 0;
  int32_t screen_height_ = 0;
  int64_t frame_interval_ = 0;
  int64_t pacer_credit_ = 0;
  int64_t last_paced_time_ = 0;
  std::shared_ptr<CustomFilter> beauty_filter_;
  // Sticker id -> its folder description (sole owner).
  std::unordered_map<int32_t, std::shared_ptr<AdonsConfig>> sticker_configs_;
  int32_t main_flow_layer_ = -1;
  int32_t main_flow_view_id_ = -1;
  float main_rect_[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // x, y (from the bottom), w, h
  int32_t mix_mode_ = 0;
  int32_t display_flow_id_ = 0;
  int32_t push_image_ids_[2] = {0, 0};
  std::shared_ptr<DrawBitmap> push_image_bitmap_;
  std::shared_ptr<ISnapshotCallback> snapshot_callback_;
  std::set<int64_t> pending_snapshots_;                // due times, microseconds of the wall clock
  std::map<int32_t, int32_t> sticker_snapshot_views_;  // sticker id -> snapshot view id
  std::map<int32_t, int32_t> sticker_snapshot_animations_;  // snapshot view id -> animation id
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIDEO_RENDER_CONTEXT_H_
