/*
 * Draws incoming video frames into one main picture and passes it on to the preview window, the
 * encoder or linked plugins, and snapshots. A frame enters through DataProcess, is loaded into its
 * view on the canvas and, if it drives the output, starts a RenderPass; in render mode 1 a looper
 * callback draws the push image instead. The state sits in context_, and calls that change the
 * canvas or GL objects reach the task queue through the blocking Invoke or the non-blocking Post.
 * Start with CreateGLContext, AttachGLContext, Initial, then the views; finish with Destroy,
 * DestroyDisplayWindow, DetachGLContext.
 */
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "android/native_window.h"
#include "media_core/common/base/recycled_blocks.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/views/view_ops.h"

namespace avcore {
namespace {

constexpr char kTag[] = "VideoRender";
// With this output format PushOutput draws straight into the encoder's surface, provided there is
// one; otherwise the picture goes through FetchOutputFrame.
constexpr int32_t kTextureFormatRgba = 13;
// Reserved object id on the canvas: NextViewId steps over it so that no input view can take it,
// and SwitchOutputMirror addresses it directly.
constexpr int32_t kReadBackRootId = 99;
// RenderPass tries this layer first; when drawing it returns 1 the push image stands in for the
// whole mixed picture.
constexpr int32_t kPushImageLayer = 10;

// Frames of these two formats are shown by their texture id, so they take the texture path in
// AddVideoFrame instead of an upload.
bool IsTextureFormat(int32_t format) { return format == TEXTURE_2D || format == TEXTURE_OES; }

}  // namespace

VideoRenderPlugin::VideoRenderPlugin(MicroCoreHandler* handler, uint32_t id,
                                     std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, id, "VideoRender", "vr", std::move(monitor), kQueueThreadFixed),
      context_(std::make_unique<VideoRenderContext>()) {
  context_->render_time_average_.window_ = 200;
}

// The canvas goes first and context_ last: the beauty hooks given to the canvas hold a raw pointer
// to the context, and the output callback holds a raw pointer to this plugin.
VideoRenderPlugin::~VideoRenderPlugin() {
  // Normally Destroy, DestroyDisplayWindow and DetachGLContext ran before; what is left is freed
  // without GL calls mattering (no context is current here).
  if (context_->canvas_ != nullptr) {
    delete context_->canvas_;
    context_->canvas_ = nullptr;
  }
  delete context_->display_surface_;
  context_->display_surface_ = nullptr;
  if (context_->display_window_ != nullptr) {
    ANativeWindow_release(context_->display_window_);
    context_->display_window_ = nullptr;
  }
  delete context_->encoder_surface_;
  context_->encoder_surface_ = nullptr;
  context_->push_image_bitmap_.reset();
  context_->gl_context_ = nullptr;
  gl_context_.reset();
  links_.clear();
  context_.reset();
}

// Runs the function on the plugin's task queue and blocks until it has finished. That wait is what
// lets callers capture locals and parameters by reference and read results from them afterwards.
template <typename F>
int32_t VideoRenderPlugin::Invoke(const char* label, F&& function) {
  return SerialTaskQueue::InvokeAndWait(GetTaskQueue(), label, RTC_FROM_HERE,
                                        std::forward<F>(function));
}

// Queues work without waiting. The task holds only a weak reference, so a queued task does not
// keep the plugin alive and does nothing if the plugin is gone when it runs. Captures must
// therefore own their data, as no caller is waiting to keep it valid.
int32_t VideoRenderPlugin::Post(const char* label,
                                std::function<void(VideoRenderPlugin*)> function) {
  std::weak_ptr<PluginInterface> weak = weak_from_this();
  return GetTaskQueue()->PostTask(
      CoreTask::Create(RTC_FROM_HERE, label, [weak, function = std::move(function)] {
        auto self = weak.lock();
        if (self == nullptr) return;
        function(static_cast<VideoRenderPlugin*>(self.get()));
      }));
}

// ---- framework hooks ----------------------------------------------------------------------

int32_t VideoRenderPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                       std::shared_ptr<PluginLinkInfo> /*link*/) {
  // The cast gives null both for null data and for data that is not a video frame, so both are
  // refused with the same code.
  auto frame = std::dynamic_pointer_cast<qel::VideoFrame>(data);
  if (frame == nullptr) return kMcNullArgument;
  return AddVideoFrame(frame);
}

// Follows the encoder's own changes of format and input window. It calls the Inner variants
// directly, because the blocking public versions would queue a task and wait for it from inside
// message handling.
int32_t VideoRenderPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg> msg) {
  SDK_LOGD(kTag, "plugin a msg process");
  if (msg == nullptr || msg->type != kPluginMsgExEvent) return 0;
  auto* event = dynamic_cast<ExEventMsg*>(msg.get());
  if (event == nullptr) return 0;
  if (event->code == kEncoderUpdateEvent) {
    SDK_LOGW(kTag, "receive encoder update event, init_type=%d, real_type=%d", event->value1,
             event->value2);
    SetImageFormatInner(event->value2);
  } else if (event->code == kEncoderWindowEvent) {
    SDK_LOGW(kTag, "receive encoder surface window update event, window=%lld",
             static_cast<long long>(event->value64));
    // A zero window is ignored here, whereas SetOutputWindow(0) called directly drops the encoder
    // surface.
    if (event->value64 != 0) SetOutputWindowInner(event->value64);
  }
  return 0;
}

// links_ does more than list receivers: while it is empty, RenderPass and RenderIdleFrame skip the
// push output altogether and only the preview is drawn.
int32_t VideoRenderPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  if (link != nullptr) links_.push_back(std::move(link));
  return 0;
}

int32_t VideoRenderPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  // Links are matched by pointer identity and one entry is removed per call; an unknown link is
  // ignored.
  for (auto it = links_.begin(); it != links_.end(); ++it) {
    if (*it == link) {
      links_.erase(it);
      break;
    }
  }
  return 0;
}

// ---- life cycle ---------------------------------------------------------------------------

GLContext* VideoRenderPlugin::CreateGLContext() {
  GLContext* result = nullptr;
  Invoke("CreateGLContext", [this, &result] {
    gl_context_ = std::make_unique<VorelEGLContext>();
    context_->gl_context_ = gl_context_.get();
    result = gl_context_.get();
    return 0;
  });
  return result;
}

// Creates the EGL context on the queue thread, since a context is current per thread and the
// drawing happens there. Returns EGL_NO_CONTEXT when CreateGLContext has not been called before.
EGLContext VideoRenderPlugin::AttachGLContext(EGLContext shared) {
  EGLContext result = EGL_NO_CONTEXT;
  Invoke("AttachGLContext", [this, shared, &result] {
    if (gl_context_ == nullptr) return -1;
    gl_context_->Create(shared);
    result = gl_context_->GetEGLContext();
    return 0;
  });
  return result;
}

// A null request is only logged and still returns 0, so the result does not tell the caller that
// nothing was set up.
int32_t VideoRenderPlugin::Initial(std::shared_ptr<RenderInitReq> request) {
  return Invoke("Initial", [this, request] {
    if (request == nullptr) {
      SDK_LOGE(kTag, "render init without a request");
      return 0;
    }
    InnerInitial(*request);
    return 0;
  });
}

void VideoRenderPlugin::InnerInitial(const RenderInitReq& request) {
  // CheckRenderer gets the level by pointer and may change it, so the canvas is built from this
  // copy and the request stays untouched.
  int32_t level = request.apiLevel;
  GlUtil::CheckRenderer(&level);
  if (context_->canvas_ != nullptr) {
    // A second Initial replaces the canvas rather than leaking it.
    context_->canvas_->Destroy();
    delete context_->canvas_;
  }
  auto* canvas = new Canvas(level, request.withPreviewRoot != 0);
  context_->canvas_ = canvas;
  context_->output_width_ = request.width;
  context_->output_height_ = request.height;
  canvas->SetSize(request.width, request.height);
  canvas->SetFormat(request.format);
  context_->output_format_ = request.format;
  SDK_LOGI(kTag, "render init with output width=%d, height=%d, format=%d", request.width,
           request.height, request.format);
  // The raw this is good for as long as the canvas exists, because the plugin owns the canvas and
  // deletes it before going away itself.
  canvas->SetOutputCallback(
      [this](std::unique_ptr<qel::VideoFrame> frame) { OnOutputFrame(std::move(frame)); });
  canvas->StartRendering();
  // The filter gets its GL side only here, so it has to be set with SetCustomBeauty before
  // Initial, and the GL context has to be attached before that.
  if (context_->beauty_filter_ != nullptr && gl_context_ != nullptr) {
    context_->beauty_filter_->Create(gl_context_->GetEGLContext());
  }
  canvas->PostOperation(std::make_unique<RenderOperation>(RENDER_OP_FLIP_Y, 3));
  // Registered once, even if Initial runs again without a Destroy. The weak pointer keeps the
  // queue from holding the plugin alive, and InnerDestroy unregisters with the same number 10.
  if (!looper_registered_) {
    std::weak_ptr<PluginInterface> weak = weak_from_this();
    GetTaskQueue()->RegisterLooper(10, [weak] {
      if (auto self = weak.lock()) static_cast<VideoRenderPlugin*>(self.get())->RenderIdleFrame();
    });
    looper_registered_ = true;
  }
  // Set last: AddVideoFrame, the idle pass and the screen calls check this flag before they use
  // the canvas.
  context_->uninitialised_ = 0;
}

int32_t VideoRenderPlugin::Destroy() {
  return Invoke("Destroy", [this] { return InnerDestroy(); });
}

// Tears down the canvas and stops the idle pass, but leaves the windows and the GL context to
// their own calls. The filter object is kept after its Destroy, so a later Initial can create it
// again.
int32_t VideoRenderPlugin::InnerDestroy() {
  if (context_->canvas_ != nullptr) {
    context_->canvas_->Destroy();
    delete context_->canvas_;
    context_->canvas_ = nullptr;
  }
  if (context_->beauty_filter_ != nullptr) context_->beauty_filter_->Destroy();
  context_->uninitialised_ = 1;
  SDK_LOGI(kTag, "render destroy, status=UNITED");
  context_->render_mode_ = 2;
  if (looper_registered_) {
    GetTaskQueue()->UnRegisterLooper(10);
    looper_registered_ = false;
  }
  return 0;
}

// Belongs at the end of the shutdown, since Destroy and DestroyDisplayWindow still work with the
// context. The object itself stays, which lets AttachGLContext create the context again.
int32_t VideoRenderPlugin::DetachGLContext() {
  return Invoke("DetachGLContext", [this] {
    if (gl_context_ != nullptr) gl_context_->Destroy();
    return 0;
  });
}

// Stores the value atomically without going through the queue, so the call never waits behind a
// frame that is being drawn.
int32_t VideoRenderPlugin::SetOutputPaused(int32_t value) {
  context_->output_state_.store(value, std::memory_order_release);
  return 0;
}

int32_t VideoRenderPlugin::SetFrameRate(int32_t fps) {
  pacer_.SetFrameRate(fps);
  SDK_LOGI(kTag, "set frame rate fps=%d, frame_interval=%d", fps,
           static_cast<int32_t>(pacer_.frame_interval()));
  return 0;
}

// The predicates are keyed by source plugin id. Insertion leaves an existing key as it is, so the
// first predicate registered for a source stays in force; the matrix providers below follow the
// same rule.
int32_t VideoRenderPlugin::SetUpdateTexImageCallbacks(const SkipPredicates& predicates) {
  return Invoke("SetUpdateTexImageCallbacks", [this, &predicates] {
    for (const auto& entry : predicates) context_->skip_predicates_.insert(entry);
    return 0;
  });
}

int32_t VideoRenderPlugin::SetTransformMatrixCallbacks(const MatrixProviders& providers) {
  return Invoke("SetTransformMatrixCallbacks", [this, &providers] {
    for (const auto& entry : providers) context_->matrix_providers_.insert(entry);
    return 0;
  });
}

// ---- frame path ---------------------------------------------------------------------------

void VideoRenderPlugin::ResolveTarget(const qel::VideoFrame& frame, int32_t* target,
                                      bool* drives) const {
  // A frame whose view id belongs to a mix flow goes to that flow's view; any other frame goes to
  // the main view, the one added last.
  auto flow = context_->flows_by_view_id_.find(frame.view_id_);
  const bool is_flow = flow != context_->flows_by_view_id_.end();
  *target = is_flow ? flow->second.view_id_ : context_->main_view_id_;
  // Just one source may drive, or each input would start its own pass. In mix mode 2 that is the
  // main flow: with main_flow_view_id_ 5, a frame mapped to view 5 draws and one mapped to view 6
  // only updates its view. In other modes the frames outside any flow drive.
  if (context_->mix_mode_ == 2) {
    *drives = is_flow && flow->second.view_id_ == context_->main_flow_view_id_;
  } else {
    *drives = !is_flow;
  }
}

// Asks the callbacks registered for the frame's source. Returns true when the skip predicate gives
// a non-zero answer, and the caller then drops the frame; the matrix provider is not consulted in
// that case. The matrix may be used only if has_matrix is set.
bool VideoRenderPlugin::ApplySourceHooks(const qel::VideoFrame& frame, float (&matrix)[16],
                                         bool* has_matrix) {
  *has_matrix = false;
  auto skip = context_->skip_predicates_.find(frame.source_plugin_id_);
  if (skip != context_->skip_predicates_.end() && skip->second && skip->second() != 0) {
    return true;
  }
  auto provider = context_->matrix_providers_.find(frame.source_plugin_id_);
  if (provider != context_->matrix_providers_.end() && provider->second) {
    *has_matrix = provider->second(matrix);
  }
  return false;
}

// Loads a frame into its view and, if the frame drives the output, draws a pass and updates the
// statistics. Dropped frames return 0 too; only a driving frame that reaches the end is reported
// to the guard as consumed.
int32_t VideoRenderPlugin::AddVideoFrame(const std::shared_ptr<qel::VideoFrame>& frame) {
  ConsumeStateGuard guard(MonitorConsumeCallback(GetTaskQueue(), frame->type));
  if (context_->uninitialised_ == 1 || context_->canvas_ == nullptr) {
    SDK_LOGW(kTag, "add video frame=%p failure, invalid render status=UNITED",
             static_cast<void*>(frame.get()));
    return 0;
  }
  if (frame->update_texture_) UpdateTextureFrame(frame);
  const int64_t start_us = GetTimestampUs();
  int32_t target = 0;
  bool drives = false;
  ResolveTarget(*frame, &target, &drives);
  Canvas* canvas = context_->canvas_;
  const int32_t format = static_cast<int32_t>(frame->format_);
  const bool paused = Paused();

  if (IsTextureFormat(format) && frame->texture_id_ >= 1) {
    float matrix[16] = {};
    bool has_matrix = false;
    // The hooks come before the pause and pacing checks, so a source's callbacks run even for a
    // frame that is then dropped, and a skipped frame does not reach the pacer.
    if (ApplySourceHooks(*frame, matrix, &has_matrix)) return 0;
    // Only driving frames are paced. The others just refresh their view and are drawn by whichever
    // pass comes next.
    if (paused || (drives && pacer_.Check(pacer_.frame_interval(), frame->pts_) == 1)) return 0;
    const float aspect =
        frame->height_ > 0 ? static_cast<float>(frame->width_) / static_cast<float>(frame->height_)
                           : 0.0f;
    // Width over height, for example 1280 by 720 gives about 1.78; a height of 0 gives 0 rather
    // than a division by zero. These operations are posted and take effect in the pass that
    // follows.
    canvas->PostOperation(
        std::make_unique<RenderOpFloat2>(RENDER_OP_SET_ASPECT, target, aspect, 0.5f));
    if (has_matrix) canvas->PostOperation(std::make_unique<RenderOpMatrix>(target, matrix));
    canvas->PostOperation(
        std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE, target, frame->texture_id_));
  } else if (frame->size_ >= 1 || frame->plane_sizes_[0] >= 1) {
    if (paused || (drives && pacer_.Check(pacer_.frame_interval(), frame->pts_) == 1)) return 0;
    // The operation receives a raw pointer to the frame, so it is executed at once, while the
    // caller's shared pointer still holds the frame.
    std::unique_ptr<RenderOperation> op = std::make_unique<RenderOpSetFrame>(target, frame.get());
    canvas->ExecuteOperation(op);
  }

  if (drives && context_->render_mode_ == 2) RenderPass(frame->pts_, frame->capture_time_ms_);
  if (drives) {
    context_->frames_this_second_ += 1;
    const int64_t now = GetTimestampMs();
    // The rate is a plain count of driving frames in a span just over one second, not divided by
    // its length. Frames 33 ms apart close the span at 1023 ms with the 31st frame, so 31 is
    // reported. The render time is sampled from that one frame only.
    if (now - context_->last_fps_time_ > 1000) {
      context_->last_fps_time_ = now;
      fps_.store(context_->frames_this_second_, std::memory_order_relaxed);
      context_->fps_ = context_->frames_this_second_;
      context_->frames_this_second_ = 0;
      const int64_t elapsed = now - start_us / 1000;
      render_time_.AddSample(elapsed);
      context_->render_time_average_.mean_ = render_time_.mean();
      context_->render_time_average_.count_ = render_time_.count();
      SDK_LOGD(kTag, "render st fps %d waste %lld ms", context_->fps_,
               static_cast<long long>(elapsed));
    }
    // Sent once for each display window: DestroyDisplayWindow clears the flag, so the event comes
    // again after the window is gone.
    if (context_->first_frame_sent_ == 0) {
      SendEvent(kRenderFirstFrameEvent);
      context_->first_frame_sent_ = 1;
    }
    guard.SetState(kConsumeStateConsumed);
  }
  return 0;
}

void VideoRenderPlugin::SendEvent(uint32_t code) {
  MicroCoreHandler* h = GetHandler();
  if (h == nullptr) return;
  h->SendExternMsg(std::make_shared<ExEventMsg>(code, 0, 0, 0, 0, 0, 0, "", ""));
}

// Composes one picture at time ts and delivers it. The main picture is drawn into a texture first;
// push output, preview and snapshot follow in that order, and the push output has to run while the
// texture is still the bound target.
void VideoRenderPlugin::RenderPass(int64_t ts, int64_t capture_time) {
  Canvas* canvas = context_->canvas_;
  canvas->prepareRender(ts);
  GLuint texture = 0;
  canvas->BindMainTarget(&texture, false);
  const bool push_image = canvas->DrawGroup(kPushImageLayer, ts, 0, 0, 1, 1, 0) == 1;
  if (!push_image) {
    const float* rect = context_->main_rect_;
    float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    // When a flow is the main one, its rectangle replaces the default one for the base group. The
    // loop below then leaves that layer out, otherwise it would be drawn a second time.
    if (context_->main_flow_layer_ >= 1) {
      auto flow = context_->flows_by_layer_.find(context_->main_flow_layer_);
      if (flow != context_->flows_by_layer_.end()) {
        x = flow->second.x_;
        y = flow->second.y_;
        w = flow->second.w_;
        h = flow->second.h_;
      }
    }
    canvas->DrawBaseGroup(ts, x, y, w, h);
    for (const auto& entry : context_->flows_by_layer_) {
      if (entry.first == context_->main_flow_layer_) continue;
      const MixFlowInfo& flow = entry.second;
      canvas->DrawGroup(entry.first, ts, flow.x_, flow.y_, flow.w_, flow.h_, flow.aspect_);
    }
  }
  canvas->SetDisplayViewOwnProjection(push_image);
  canvas->SetOutputViewOwnProjection(push_image);
  if (!links_.empty()) PushOutput(texture, ts, capture_time);
  canvas->UnbindMainTarget();
  PresentPreview(false);
  TakeDueSnapshot(ts);
}

// Draws into the encoder's input surface or reads the picture back. Read-back frames return
// through OnOutputFrame, which also serves format 13 while no encoder surface exists.
void VideoRenderPlugin::PushOutput(GLuint texture, int64_t ts, int64_t capture_time) {
  Canvas* canvas = context_->canvas_;
  if (context_->output_format_ == kTextureFormatRgba && context_->encoder_surface_ != nullptr &&
      gl_context_ != nullptr) {
    gl_context_->MakeCurrent(context_->encoder_surface_);
    // The time has to be set before SwapBuffers, as it applies to the buffer that the swap hands
    // to the encoder. Framebuffer 0 is the window surface that was just made current.
    gl_context_->SetPresentationTime(context_->encoder_surface_, ts);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    canvas->DrawToEncoderSurface(texture, ts, capture_time);
    gl_context_->SwapBuffers(context_->encoder_surface_);
  } else {
    canvas->FetchOutputFrame(texture, ts, capture_time);
  }
}

// Shows either the whole picture or, when SetDisplayWindow gave a flow id of 1 or more, that
// single flow. The idle pass sets main_only and so ignores the flow id.
void VideoRenderPlugin::PresentPreview(bool main_only) {
  if (Paused() || context_->display_surface_ == nullptr || gl_context_ == nullptr) return;
  Canvas* canvas = context_->canvas_;
  const int32_t flow_id = context_->display_flow_id_;
  if (main_only || flow_id < 1) {
    gl_context_->MakeCurrent(context_->display_surface_);
    canvas->DrawToDisplay();
  } else {
    auto flow = context_->flows_by_view_id_.find(flow_id);
    // With an unknown flow nothing is swapped, so the window keeps its previous picture.
    if (flow == context_->flows_by_view_id_.end()) return;
    gl_context_->MakeCurrent(context_->display_surface_);
    const int64_t m = links_.empty() ? 4 : 6;
    canvas->DrawGroupToDisplay(flow->second.layer_, m, 1, 1, flow->second.aspect_);
  }
  gl_context_->SwapBuffers(context_->display_surface_);
  canvas->UnbindMainTarget();
}

// Takes at most one snapshot per pass, so due times closer together than the passes are served by
// successive passes. ts is a frame's pts and the due times come from GetTimestampUs, so both must
// be on the same clock.
void VideoRenderPlugin::TakeDueSnapshot(int64_t ts) {
  auto& pending = context_->pending_snapshots_;
  if (pending.empty() || ts < *pending.begin()) return;
  if (context_->snapshot_callback_ != nullptr) {
    auto frame = context_->canvas_->Snapshot(ts);
    if (frame != nullptr) context_->snapshot_callback_->OnSnapshot(std::move(frame));
  }
  // The due time is used up even without a callback or when no frame came back; a missed snapshot
  // is not tried again.
  pending.erase(pending.begin());
}

void VideoRenderPlugin::OnOutputFrame(std::unique_ptr<qel::VideoFrame> frame) {
  if (frame == nullptr || links_.empty()) return;
  // One push frame per pass: its control block is recycled like the frame itself.
  std::shared_ptr<qel::VideoFrame> shared(frame.release(), std::default_delete<qel::VideoFrame>(),
                                          avbase::RecyclingAllocator<qel::VideoFrame>());
  // All links receive the same frame object, which is freed when the last holder lets go of it.
  for (const auto& link : links_) link->SendData(shared);
}

// Called by the looper and active only in render mode 1. It draws the push image without any
// incoming frame, using the current time as both timestamp and capture time.
void VideoRenderPlugin::RenderIdleFrame() {
  if (context_->render_mode_ != 1 || context_->uninitialised_ != 0 ||
      context_->canvas_ == nullptr) {
    return;
  }
  const int64_t now = GetTimestampUs();
  if (context_->render_mode_ != 1) return;
  // The interval is in the microseconds of now: 200000 is 200 ms, or about five pictures a second.
  if (pacer_.Check(200000, now) == 1) return;
  Canvas* canvas = context_->canvas_;
  canvas->prepareRender(now);
  GLuint texture = 0;
  canvas->BindMainTarget(&texture, true);
  if (texture < 1) return;
  canvas->DrawGroup(kPushImageLayer, now, 0, 0, 1, 1, 0);
  canvas->SetDisplayViewOwnProjection(true);
  canvas->SetOutputViewOwnProjection(true);
  if (!links_.empty()) PushOutput(texture, now, now);
  canvas->UnbindMainTarget();
  PresentPreview(true);
}

int32_t VideoRenderPlugin::UpdateTextureFrame(std::shared_ptr<qel::VideoFrame> frame) {
  return Post("UpdateTextureFrame",
              [frame](VideoRenderPlugin* self) { self->UpdateTextureFrameInner(frame); });
}

// Puts a texture frame into its view without starting a pass, even when the frame would drive. The
// operations are executed at once, so the view already has the new texture when the next pass
// draws it.
void VideoRenderPlugin::UpdateTextureFrameInner(const std::shared_ptr<qel::VideoFrame>& frame) {
  if (context_->uninitialised_ == 1 || context_->canvas_ == nullptr) {
    SDK_LOGD(kTag, "AddVideoFrameReq ignore frame");
    return;
  }
  if (frame == nullptr) {
    SendEvent(kRenderMissingTextureFrameEvent);
    return;
  }
  const int32_t format = static_cast<int32_t>(frame->format_);
  if (!IsTextureFormat(format)) return;
  float matrix[16] = {};
  bool has_matrix = false;
  if (ApplySourceHooks(*frame, matrix, &has_matrix)) return;
  if (Paused()) return;
  int32_t target = 0;
  bool drives = false;
  ResolveTarget(*frame, &target, &drives);
  Canvas* canvas = context_->canvas_;
  const float aspect = frame->height_ > 0
                           ? static_cast<float>(frame->width_) / static_cast<float>(frame->height_)
                           : 0.0f;
  std::unique_ptr<RenderOperation> op =
      std::make_unique<RenderOpFloat2>(RENDER_OP_SET_ASPECT, target, aspect, 0.5f);
  canvas->ExecuteOperation(op);
  if (has_matrix) {
    op = std::make_unique<RenderOpMatrix>(target, matrix);
    canvas->ExecuteOperation(op);
  }
  if (format == TEXTURE_2D) {
    op = std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE_2D, target, 1);
    canvas->ExecuteOperation(op);
  }
  op = std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE, target, frame->texture_id_);
  canvas->ExecuteOperation(op);
}

// ---- windows and outputs ------------------------------------------------------------------

int32_t VideoRenderPlugin::SetDisplayWindow(ANativeWindow* window, int32_t flow_id) {
  return Invoke("SetDisplayWindow", [this, window, flow_id] {
    SDK_LOGD(kTag, "RenderSetDisplayWindowReq window %p", static_cast<void*>(window));
    if (window == nullptr) return kMcNullArgument;
    context_->display_flow_id_ = flow_id;
    if (window == context_->display_window_) {
      if (context_->display_surface_ != nullptr) {
        SDK_LOGW(kTag, "RenderSetDisplayWindowReq window ignore");
        // The caller handed us another reference to the window we already hold.
        ANativeWindow_release(window);
        return 0;
      }
      // The window is kept but has no surface (making one failed): try again with it.
      ANativeWindow_release(window);
    } else {
      // The old surface is destroyed before its window is released, because the surface draws into
      // that window.
      if (context_->display_surface_ != nullptr && gl_context_ != nullptr) {
        gl_context_->DestroyWindowSurface(context_->display_surface_);
      }
      if (context_->display_window_ != nullptr) ANativeWindow_release(context_->display_window_);
      context_->display_window_ = window;
    }
    // The window has already been stored, so a later call with the same window, once a GL context
    // exists, creates the surface then.
    if (gl_context_ == nullptr) {
      SDK_LOGE(kTag, "RenderSetDisplayWindowReq without a GL context");
      return 0;
    }
    context_->display_surface_ = gl_context_->CreateWindowSurface(window);
    gl_context_->MakeCurrent(context_->display_surface_);
    return 0;
  });
}

int32_t VideoRenderPlugin::DestroyDisplayWindow() {
  return Invoke("DestroyDisplayWindow", [this] {
    if (context_->display_surface_ != nullptr && gl_context_ != nullptr) {
      gl_context_->DestroyWindowSurface(context_->display_surface_);
    }
    if (gl_context_ != nullptr) gl_context_->MakeCurrent(nullptr);
    if (context_->display_window_ != nullptr) {
      ANativeWindow_release(context_->display_window_);
      context_->display_window_ = nullptr;
    }
    context_->first_frame_sent_ = 0;
    SDK_LOGW(kTag, "render destroy display window");
    return 0;
  });
}

int32_t VideoRenderPlugin::SetOutputWindow(int64_t window) {
  return Invoke("SetOutputWindow", [this, window] { return SetOutputWindowInner(window); });
}

// Replaces the encoder's surface; 0 only removes it. The window arrives as an integer holding an
// ANativeWindow pointer, and unlike the display window no reference to it is taken or released
// here, so its owner must keep it valid while it is in use.
int32_t VideoRenderPlugin::SetOutputWindowInner(int64_t window) {
  context_->encoder_window_ = window;
  SDK_LOGW(kTag, "encoder window %ld", static_cast<long>(window));
  if (context_->encoder_surface_ != nullptr && gl_context_ != nullptr) {
    gl_context_->DestroyWindowSurface(context_->encoder_surface_);
    // Not left current on a surface that is gone.
    gl_context_->MakeCurrent(context_->display_surface_);
    SDK_LOGW(kTag, "delete encoder surface");
  }
  if (window != 0 && gl_context_ != nullptr) {
    context_->encoder_surface_ =
        gl_context_->CreateWindowSurface(reinterpret_cast<ANativeWindow*>(window));
    SDK_LOGW(kTag, "new encoder surface");
  }
  return 0;
}

int32_t VideoRenderPlugin::SetImageFormat(int32_t format) {
  return Invoke("SetImageFormat", [this, format] { return SetImageFormatInner(format); });
}

// A change that arrives while paused or before Initial is dropped, not remembered, and 0 is
// returned all the same; the caller has to send it again. SetOutputResolution behaves alike.
int32_t VideoRenderPlugin::SetImageFormatInner(int32_t format) {
  SDK_LOGI(kTag, "SetImageFormat");
  if (!Paused() && context_->canvas_ != nullptr) {
    context_->output_format_ = format;
    context_->canvas_->SetFormat(format);
  } else {
    SDK_LOGD(kTag, "SetImageFormat ignore by state != RENDER_STATE_INITED");
  }
  return 0;
}

int32_t VideoRenderPlugin::SetOutputResolution(int32_t width, int32_t height) {
  return Invoke("SetOutputResolution", [this, width, height] {
    SDK_LOGD(kTag, "RenderSetOutputResolution");
    if (!Paused() && context_->canvas_ != nullptr) {
      context_->output_width_ = width;
      context_->output_height_ = height;
      context_->canvas_->SetSize(width, height);
    } else {
      SDK_LOGD(kTag, "RenderSetOutputResolution ignore by state != RENDER_STATE_INITED");
    }
    return 0;
  });
}

int32_t VideoRenderPlugin::ScreenSizeDoChange(int32_t width, int32_t height) {
  return Invoke("ScreenSizeDoChange", [this, width, height] {
    // Unlike the output settings this also works while paused; it only needs an initialised
    // canvas.
    if (context_->uninitialised_ == 0 && context_->canvas_ != nullptr) {
      context_->canvas_->SetDisplaySize(width, height);
      context_->screen_width_ = width;
      context_->screen_height_ = height;
    }
    SDK_LOGI(kTag, "render screen size change width=%d, height=%d", width, height);
    return 0;
  });
}

int32_t VideoRenderPlugin::SetDisplayMode(int32_t mode) {
  SDK_LOGI(kTag, "VideoRenderService set display mode %d", mode);
  return Invoke("SetDisplayMode", [this, mode] {
    if (context_->uninitialised_ == 0 && context_->canvas_ != nullptr) {
      context_->canvas_->SetDisplayMode(mode);
    }
    return 0;
  });
}

int32_t VideoRenderPlugin::SwitchPreviewMirror() {
  return Invoke("SwitchPreviewMirror", [this] {
    SDK_LOGW(kTag, "RenderSwitchPreviewMirrorReq switch preview mirror");
    if (Paused()) {
      SDK_LOGW(kTag, "RenderSwitchPreviewMirrorReq ignore by state != RENDER_STATE_INITED");
      return 0;
    }
    if (context_->canvas_ == nullptr) return 0;
    context_->canvas_->PostOperation(std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 1));
    context_->canvas_->PostOperation(std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 3));
    return 0;
  });
}

int32_t VideoRenderPlugin::SwitchOutputMirror() {
  return Invoke("SwitchOutputMirror", [this] {
    SDK_LOGW(kTag, "RenderSwitchOutputMirrorReq switch output mirror");
    if (Paused()) {
      SDK_LOGW(kTag, "RenderSwitchOutputMirrorReq ignore by state != RENDER_STATE_INITED");
      return kMcNullArgument;
    }
    if (context_->canvas_ == nullptr) return 0;
    // Both objects are flipped together, so the output has the same mirroring whether it is drawn
    // to the encoder surface or read back.
    context_->canvas_->PostOperation(std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 2));
    context_->canvas_->PostOperation(
        std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, kReadBackRootId));
    return 0;
  });
}

// Makes an empty texture without storage. It needs the GL context current on the queue thread; a
// format other than TEXTURE_OES gives a 2D texture.
int32_t VideoRenderPlugin::CreateTexture(int32_t format, uint32_t* out) {
  return Invoke("CreateTexture", [format, out] {
    const GLenum target = format == TEXTURE_OES ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(target, id);
    // The default minifying filter expects mipmaps, without which the texture could not be
    // sampled, and external textures accept only clamping to the edge.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
    if (out != nullptr) *out = id;
    return 0;
  });
}

int32_t VideoRenderPlugin::DestroyTexture(uint32_t id) {
  return Invoke("DestroyTexture", [id] {
    if (id != 0) {
      GlUtil::DeleteTextures(&id, 1);
      SDK_LOGW(kTag, "delete texture %u", id);
    }
    SDK_LOGW(kTag, "detach GLContext");
    return 0;
  });
}

// ---- input views --------------------------------------------------------------------------

int32_t VideoRenderPlugin::NextViewId() {
  int32_t id = context_->next_view_id_ + 1;
  // Steps over the reserved id: after 98 the candidate 99 becomes 100, and the call after that
  // returns 101.
  if (id == kReadBackRootId) id = kReadBackRootId + 1;
  context_->next_view_id_ = id;
  return id;
}

TextureHookActive VideoRenderPlugin::BeautyHookActive() {
  // The engine always sets its filter holder, callbacks or not: without a process callback the
  // hook hands the texture back and the pass that would feed it is skipped.
  VideoRenderContext* context = context_.get();
  return [context] {
    return context->beauty_filter_ != nullptr && context->beauty_filter_->Processes();
  };
}

// The hook holds the bare context pointer, which outlives the canvas that keeps the hook. The aux
// pointer is not dereferenced; its value is passed to the filter as a 64-bit integer.
TextureHook VideoRenderPlugin::BeautyHook() {
  // The filter is looked up at each call: the application may set or change it later.
  VideoRenderContext* context = context_.get();
  return [context](int32_t texture, int32_t width, int32_t height, void* aux) {
    if (context->beauty_filter_ == nullptr) return texture;
    return context->beauty_filter_->Process(texture, width, height,
                                            static_cast<int64_t>(reinterpret_cast<intptr_t>(aux)));
  };
}

int32_t VideoRenderPlugin::AddTextureView(int32_t* out) {
  return Invoke("AddTextureView", [this, out] {
    // Failures return 0 as well, so -1 in out is how the caller sees that no view was made.
    if (out != nullptr) *out = -1;
    SDK_LOGW(kTag, "RenderAddTextureViewReq");
    if (Paused()) {
      SDK_LOGW(kTag, "RenderAddTextureViewReq ignore by state != RENDER_STATE_INITED");
      return 0;
    }
    Canvas* canvas = context_->canvas_;
    if (canvas == nullptr) return 0;
    const int32_t id = NextViewId();
    // The new view becomes the target for frames that belong to no flow; an earlier main view
    // stays on the canvas but gets no more of them.
    context_->main_view_id_ = id;
    std::unique_ptr<RenderOperation> create =
        std::make_unique<RenderOperation>(RENDER_OP_CREATE_CAMERA_VIEW);
    create->object_id_ = id;
    create->layer_ = 0;
    // Made now rather than at the next pass: the first frame after this call is uploaded into
    // the view at once, and would be lost (a black push picture) if the view did not exist yet.
    canvas->ExecuteOperation(create);
    // The hook is attached only if a filter is set at this moment. Replacing the filter later
    // works, but a first filter set after the view was made is not used by that view.
    if (context_->beauty_filter_ != nullptr) {
      canvas->PostOperation(
          std::make_unique<RenderOpTextureHook>(id, BeautyHook(), BeautyHookActive()));
    }
    if (out != nullptr) *out = id;
    return 0;
  });
}

// Adds a main view for pixel frames. Unlike AddTextureView it leaves out untouched on failure, and
// a paused call returns kMcNullArgument while a missing canvas returns 0.
int32_t VideoRenderPlugin::AddFrameView(bool /*flag*/, bool player_view, int32_t* out) {
  return Invoke("AddFrameView", [this, player_view, out] {
    SDK_LOGD(kTag, "RenderAddFrameViewReq");
    if (Paused()) {
      SDK_LOGW(kTag, "RenderAddFrameViewReq ignore by state != RENDER_STATE_INITED");
      return kMcNullArgument;
    }
    Canvas* canvas = context_->canvas_;
    if (canvas == nullptr) return 0;
    const int32_t id = NextViewId();
    context_->main_view_id_ = id;
    std::unique_ptr<RenderOperation> create = std::make_unique<RenderOperation>(
        player_view ? RENDER_OP_CREATE_PLAYER_VIEW : RENDER_OP_CREATE_VIDEO_VIEW);
    create->object_id_ = id;
    create->layer_ = 0;
    // Made now, as for the texture view: the next frame is uploaded into it at once.
    canvas->ExecuteOperation(create);
    if (context_->beauty_filter_ != nullptr) {
      // No flip comes with the hook: the filter hands back its picture the way it received it
      // (the input texture itself while the application gives no process callback), so a flip
      // here would turn every pushed picture upside down.
      canvas->PostOperation(
          std::make_unique<RenderOpTextureHook>(id, BeautyHook(), BeautyHookActive()));
    }
    if (!player_view) {
      canvas->PostOperation(std::make_unique<RenderOperation>(RENDER_OP_FLIP_Y, id));
    }
    if (out != nullptr) *out = id;
    // Starts the frame rate span now, so the first reported count does not cover the time before
    // the view existed.
    context_->last_fps_time_ = GetTimestampMs();
    return 0;
  });
}

// Only stores the filter; its GL side is created in InnerInitial and the hook is attached when a
// view is added, so this call belongs before both.
int32_t VideoRenderPlugin::SetCustomBeauty(std::shared_ptr<CustomFilter> filter) {
  return Invoke("SetCustomBeauty", [this, filter] {
    context_->beauty_filter_ = filter;
    return 0;
  });
}

int32_t VideoRenderPlugin::SetSnapshotCallback(std::shared_ptr<ISnapshotCallback> callback) {
  return Invoke("SetSnapshotCallback", [this, callback] {
    context_->snapshot_callback_ = callback;
    return 0;
  });
}

// Schedules count snapshots, the first due at once. The range check runs on the caller's thread,
// and a count of 0 is accepted and schedules nothing.
int32_t VideoRenderPlugin::Snapshot(int32_t count, int32_t interval_ms) {
  if (count < 0 || count > kMaxSnapshots || interval_ms < 0) {
    // Each due time is kept until a pass takes it: an unbounded count would grow the set without
    // end and keep the render taking snapshots for ever.
    SDK_LOGW(kTag, "Snapshot refused, count %d interval %d ms (at most %d snapshots)", count,
             interval_ms, kMaxSnapshots);
    return kMcNullArgument;
  }
  return Post("Snapshot", [count, interval_ms](VideoRenderPlugin* self) {
    const int64_t now = GetTimestampUs();
    for (int32_t i = 0; i < count; ++i) {
      // Milliseconds become microseconds: a count of 3 at 500 ms gives now, now + 500000 and now +
      // 1000000. The cast comes first so that the whole product is computed in 64 bits.
      self->context_->pending_snapshots_.insert(now + static_cast<int64_t>(i) * interval_ms * 1000);
    }
  });
}

}  // namespace avcore
