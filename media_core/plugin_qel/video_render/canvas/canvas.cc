/*
 * Keeps the views, layer groups, animations and GL targets of one picture and draws them to the
 * display, an encoder surface or CPU frames. Other threads hand in operations through a lock-free
 * list; prepareRender empties it on the render thread, then advances the animations, so drawing
 * sees their results. The main target exists only after SetSize and a following prepareRender, and
 * the drawing methods sample its texture or the one they are given. Groups are found by layer
 * number, and fixed layers serve as overlays for each output. The drawing methods and Destroy need
 * the GL context current.
 */
#include "media_core/plugin_qel/video_render/canvas/canvas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/video_render/stage/basic_view.h"
#include "media_core/plugin_qel/video_render/stage/image_view.h"
#include "media_core/plugin_qel/video_render/views/adapt_view.h"
#include "media_core/plugin_qel/video_render/views/effect_view.h"
#include "media_core/plugin_qel/video_render/views/rgb2nv12_view.h"
#include "media_core/plugin_qel/video_render/views/video_view.h"

namespace avcore {
namespace {

constexpr char kTag[] = "Canvas";
// Largest difference between two aspect ratios that the layout still ignores: 1280 x 720 (1.778)
// and 1279 x 720 (1.776) count as alike.
constexpr float kAspectTolerance = 0.01f;

// Has to stay in step with NewViewFor: a code listed only there never reaches it, and one listed
// only here makes CreateView return without a view.
bool IsCreateViewCode(int32_t code) {
  switch (code) {
    case RENDER_OP_CREATE_CAMERA_VIEW:
    case RENDER_OP_CREATE_BASIC_VIEW:
    case RENDER_OP_CREATE_PLAYER_VIEW:
    case RENDER_OP_CREATE_VIDEO_VIEW:
    case RENDER_OP_CREATE_PARTICLE_VIEW:
    case RENDER_OP_CREATE_IMAGE_VIEW:
    case RENDER_OP_CREATE_ADAPT_VIEW:
      return true;
    default:
      return false;
  }
}

// Works as a range test, so it relies on the animation codes being contiguous between these two.
bool IsStartAnimationCode(int32_t code) {
  return code >= RENDER_OP_ADD_DEL_ANIMATION && code <= RENDER_OP_ADD_DISPLAY_ANIMATION;
}

bool IsCanvasCode(int32_t code) {
  return IsCreateViewCode(code) || IsStartAnimationCode(code) || code == RENDER_OP_NONE ||
         code == RENDER_OP_REMOVE_VIEW || code == RENDER_OP_REMOVE_ANIMATION ||
         code == RENDER_OP_STOP_ANIMATION;
}

std::shared_ptr<View> NewViewFor(int32_t code, int32_t id, int32_t layer) {
  switch (code) {
    case RENDER_OP_CREATE_CAMERA_VIEW:
      return std::make_shared<CameraView>(id, layer);
    case RENDER_OP_CREATE_BASIC_VIEW:
      return std::make_shared<BasicView>(id, layer);
    case RENDER_OP_CREATE_PLAYER_VIEW:
      return std::make_shared<PlayerView2>(id, layer);
    case RENDER_OP_CREATE_VIDEO_VIEW:
      return std::make_shared<VideoView>(id, layer);
    case RENDER_OP_CREATE_PARTICLE_VIEW:
      return std::make_shared<ParticleView>(id, layer);
    case RENDER_OP_CREATE_IMAGE_VIEW:
      return std::make_shared<ImageView>(id, layer);
    case RENDER_OP_CREATE_ADAPT_VIEW:
      return std::make_shared<AdaptView>(id, layer);
    default:
      return nullptr;
  }
}

// A CPU frame over exactly bytes, zeroed so that a read-back that may leave bytes unwritten
// never hands on freshly allocated memory; from `pool` when one is given (the push frames, one
// per frame: the buffers come back when the encoder lets go of them), else from the heap.
std::unique_ptr<qel::VideoFrame> NewReadBackFrame(qel::FrameBufferPool* pool, bool zeroed,
                                                  int64_t bytes, int32_t width, int32_t height,
                                                  const int32_t strides[4], int32_t format,
                                                  int64_t ts) {
  // The frame takes its size as an int, so anything larger is refused here instead of being cut
  // off by the casts below.
  if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
  const size_t size = static_cast<size_t>(bytes);
  if (pool == nullptr) {
    auto* data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (data == nullptr) return nullptr;
    return std::make_unique<qel::VideoFrame>(data, static_cast<int>(bytes), width, height, strides,
                                             static_cast<ImageFormat>(format), ts, 0);
  }
  std::shared_ptr<uint8_t> buffer = pool->Acquire(size);
  if (buffer == nullptr) return nullptr;
  // A pooled buffer can still hold an earlier picture. Clearing it costs a full write per frame,
  // so it is skipped when the caller knows the read will fill every byte.
  if (zeroed) std::memset(buffer.get(), 0, size);
  return std::make_unique<qel::VideoFrame>(std::move(buffer), static_cast<int>(bytes), width,
                                           height, strides, static_cast<ImageFormat>(format), ts,
                                           0);
}

}  // namespace

// The shader library comes first because each built-in view is given a raw pointer to it. Without
// a display there is no display view, which is why later uses of it test for null.
Canvas::Canvas(int32_t api_level, bool has_display_view)
    : api_level_(api_level), has_display_view_(has_display_view) {
  shader_library_ = std::make_unique<ShaderLibrary>();
  animation_engine_ = std::make_unique<AnimEngineSync>();
  if (has_display_view_) display_view_ = MakeBuiltInView(kDisplayViewId);
  output_view_ = MakeBuiltInView(kOutputViewId);
  snapshot_view_ = MakeBuiltInView(kSnapshotViewId);
  conversion_view_ = MakeBuiltInView(kConversionViewId);
}

Canvas::~Canvas() {
  if (!destroyed_) Destroy();
}

// Entering the view in the map lets operations reach it by its id like any created view. It
// belongs to no group, so drawing a layer never draws it.
std::shared_ptr<View> Canvas::MakeBuiltInView(int32_t id) {
  auto view = std::make_shared<BasicView>(id, 0);
  view->SetShaderLibrary(shader_library_.get());
  view_map_.Add(id, view);
  return view;
}

// Runs with the GL context current, since it releases targets and programs. The flag is set first
// so that the destructor does not repeat the work after an explicit call.
void Canvas::Destroy() {
  destroyed_ = true;
  if (main_target_ != nullptr) main_target_->Release();
  if (output_target_ != nullptr) output_target_->Release();
  output_target_.reset();
  if (snapshot_target_ != nullptr) snapshot_target_->Release();
  snapshot_target_.reset();
  view_map_.Clear();
  animation_map_.Clear();
  // Animations go before the views they point at and the maps they are entered in.
  animation_engine_.reset();
  snapshot_view_.reset();
  groups_.clear();
  output_callback_ = nullptr;
  // Operations that were posted but never executed are still owned by the list, so both the
  // operation and its node are freed here.
  OpNode* node = pending_ops_.exchange(nullptr);
  while (node != nullptr) {
    OpNode* next = node->next;
    delete node->op;
    delete node;
    node = next;
  }
  main_target_.reset();
  conversion_view_.reset();
  output_view_.reset();
  display_view_.reset();
  // The library goes last because the views and groups released above hold raw pointers to it.
  if (shader_library_ != nullptr) {
    shader_library_->ReleasePrograms();
    shader_library_->Clear();
    shader_library_.reset();
  }
}

// The engine ignores requests until it is resumed, so animations added earlier wait for this call.
// With depth test and culling off, whatever is drawn later simply covers what was drawn before,
// which the layer order depends on.
void Canvas::StartRendering() {
  if (animation_engine_ != nullptr) animation_engine_->Resume();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
}

void Canvas::SetSize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  // A snapshot has the canvas width and the display's shape: a 720 x 1280 canvas on a 1080 x 2340
  // display gives 720 x 1560. SetDisplaySize does the same, so the two sizes may arrive in either
  // order.
  if (display_width_ * display_height_ > 0) {
    snapshot_width_ = width;
    snapshot_height_ = display_height_ * width / display_width_;
  }
  ComputeLayout();
}

void Canvas::SetDisplaySize(int32_t width, int32_t height) {
  display_width_ = width;
  display_height_ = height;
  // Starts from the full display because ComputeLayout returns early, leaving the viewports alone,
  // while the canvas size is still unknown.
  display_viewport_[0] = 0;
  display_viewport_[1] = 0;
  display_viewport_[2] = width;
  display_viewport_[3] = height;
  if (width_ * height_ > 0 && width > 0) {
    snapshot_width_ = width_;
    snapshot_height_ = height * width_ / width;
    snapshot_viewport_[0] = 0;
    snapshot_viewport_[1] = 0;
    snapshot_viewport_[2] = snapshot_width_;
    snapshot_viewport_[3] = snapshot_height_;
  }
  SDK_LOGD(kTag, "onChange %d X %d", width, height);
  ComputeLayout();
}

void Canvas::SetDisplayMode(int32_t mode) {
  if (mode == display_mode_) return;
  display_mode_ = mode;
  ComputeLayout();
}

// Places the canvas picture on the display and, with the same choice, on the snapshot, which
// shares the display's shape. Viewports are centred, and in fill mode they may start at a negative
// offset and overhang the edges.
void Canvas::ComputeLayout() {
  const int32_t dw = display_width_, dh = display_height_;
  const int32_t cw = width_, ch = height_;
  const int32_t sw = snapshot_width_, sh = snapshot_height_;
  // Either size still being zero would divide by zero below, so the viewports stay as they are
  // until both are known.
  if (dw * dh == 0 || cw * ch == 0) return;
  auto set = [](int32_t* v, int32_t x, int32_t y, int32_t w, int32_t h) {
    v[0] = x;
    v[1] = y;
    v[2] = w;
    v[3] = h;
  };
  // Cross-multiplying in 64 bits finds equal shapes exactly, with no rounding: 1280 x 720 on 1920
  // x 1080 gives 1382400 on both sides.
  if (static_cast<int64_t>(cw) * dh == static_cast<int64_t>(ch) * dw) {
    set(display_viewport_, 0, 0, dw, dh);
    set(snapshot_viewport_, 0, 0, sw, sh);
    return;
  }
  const float ca = static_cast<float>(cw) / static_cast<float>(ch);
  const float da = static_cast<float>(dw) / static_cast<float>(dh);
  // Wide keeps the full height and derives the width; tall keeps the full width and derives the
  // height. Full stretches the picture and covers the remaining modes as well as differences
  // within the tolerance.
  enum { kWide, kTall, kFull } fit = kFull;
  if (display_mode_ == kFill) {
    if (ca - da > kAspectTolerance) {
      fit = kWide;
    } else if (da - ca > kAspectTolerance) {
      fit = kTall;
    }
  } else if (display_mode_ == kFit) {
    if (ca - da > kAspectTolerance) {
      fit = kTall;
    } else if (da - ca > kAspectTolerance) {
      fit = kWide;
    }
  }
  const float fdw = static_cast<float>(dw), fdh = static_cast<float>(dh);
  const float fsw = static_cast<float>(sw), fsh = static_cast<float>(sh);
  // Example with a 1280 x 720 canvas on a 1080 x 1920 display: filling is the wide case, 3413 x
  // 1920 at x = -1166, so the sides are cut off. Fitting is the tall case, 1080 x 607 at y = 656,
  // with bars above and below.
  switch (fit) {
    case kWide:
      set(display_viewport_, static_cast<int32_t>((fdw - ca * fdh) * 0.5f), 0,
          static_cast<int32_t>(ca * fdh), dh);
      set(snapshot_viewport_, static_cast<int32_t>((fsw - ca * fsh) * 0.5f), 0,
          static_cast<int32_t>(ca * fsh), sh);
      break;
    case kTall:
      set(display_viewport_, 0, static_cast<int32_t>((fdh - fdw / ca) * 0.5f), dw,
          static_cast<int32_t>(fdw / ca));
      set(snapshot_viewport_, 0, static_cast<int32_t>((fsh - fsw / ca) * 0.5f), sw,
          static_cast<int32_t>(fsw / ca));
      break;
    case kFull:
      set(display_viewport_, 0, 0, dw, dh);
      set(snapshot_viewport_, 0, 0, sw, sh);
      SDK_LOGD(kTag, "Fbo Size::Aspect does not match, and will cause distortion");
      break;
  }
}

void Canvas::SetDisplayViewOwnProjection(bool own) {
  if (display_view_ != nullptr) display_view_->SetOwnProjection(own);
}

// The same view draws the main picture for the encoder surface and for read-back frames, so this
// setting changes both.
void Canvas::SetOutputViewOwnProjection(bool own) {
  if (output_view_ != nullptr) output_view_->SetOwnProjection(own);
}

// A layer without a group ignores the call and nothing is remembered: a group made later starts
// with its own default visibility.
void Canvas::SetGroupVisible(int32_t layer, bool visible) {
  auto it = groups_.find(layer);
  if (it != groups_.end()) it->second->set_visible(visible);
}

std::shared_ptr<ViewGroup> Canvas::FindGroup(int32_t layer) const {
  auto it = groups_.find(layer);
  return it == groups_.end() ? nullptr : it->second;
}

// Takes ownership and may be called from several threads at once. The list grows at its head, so
// posting A, B, C leaves C, B, A; prepareRender turns it round.
void Canvas::PostOperation(std::unique_ptr<RenderOperation> op) {
  if (op == nullptr) return;
  OpNode* node = new OpNode{op.release(), pending_ops_.load()};
  // A failed exchange reloads the current head into node->next, so the empty loop retries with the
  // right successor. The consumer takes the whole list at once and never pops single nodes, so a
  // reused node address cannot corrupt it.
  while (!pending_ops_.compare_exchange_weak(node->next, node)) {
  }
}

// The operation is passed by reference so that a handler may take it over; afterwards it can be
// null. An empty operation, a missing target view and an unknown code give kRenderUnknown, while
// codes dealt with by the canvas itself give kRenderNotOwnCode.
int32_t Canvas::ExecuteOperation(std::unique_ptr<RenderOperation>& op) {
  if (op == nullptr) return kRenderUnknown;
  const int32_t code = op->code_;
  // Codes with the view flag always go to the target view. Codes with only the target flag do so
  // when they name a target; with id 0 they fall through to the canvas.
  const bool routed =
      (code & kRenderOpViewFlag) != 0 || ((code & kRenderOpTargetFlag) != 0 && op->target_id_ != 0);
  if (routed) {
    auto view = view_map_.Get(op->target_id_).lock();
    if (view == nullptr) return kRenderUnknown;
    return view->HandleOperation(op);
  }
  if (IsCreateViewCode(code)) {
    CreateView(op);
  } else if (code == RENDER_OP_REMOVE_VIEW) {
    RemoveView(*op);
  } else if (code == RENDER_OP_REMOVE_ANIMATION) {
    if (view_map_.Get(op->target_id_).lock() != nullptr) {
      if (auto animation = animation_map_.Get(op->object_id_).lock()) {
        // Marking only makes the engine drop the animation at its next pass, so OnStop is called
        // here to take effect at once.
        animation->MarkFinished();
        animation->OnStop();
        animation_map_.Erase(op->object_id_);
      }
    }
  } else if (code == RENDER_OP_STOP_ANIMATION) {
    if (auto animation = animation_map_.Get(op->target_id_).lock()) {
      animation->MarkFinished();
      animation->OnStop();
    }
  } else if (IsStartAnimationCode(code)) {
    // Every canvas code except RENDER_OP_NONE has a branch of its own by this point, so the last
    // test accepts only that one and reports the rest as unknown.
    StartAnimation(op);
  } else if (!IsCanvasCode(code)) {
    return kRenderUnknown;
  }
  return kRenderNotOwnCode;
}

void Canvas::CreateView(std::unique_ptr<RenderOperation>& op) {
  auto view = NewViewFor(op->code_, op->object_id_, op->layer_);
  if (view == nullptr) return;
  view->SetShaderLibrary(shader_library_.get());
  // A view with id 0 or below is drawn with its layer but cannot be addressed: operations and
  // RemoveView both look it up in this map.
  if (op->object_id_ > 0) view_map_.Add(op->object_id_, view);
  // The index operator inserts an empty entry for a new layer, which is filled right below. Groups
  // of layers above 9 start hidden and need SetGroupVisible before they draw.
  auto& group = groups_[op->layer_];
  if (group == nullptr) {
    group = std::make_shared<ViewGroup>(0, op->layer_);
    if (op->layer_ > 9) group->set_visible(false);
    group->SetShaderLibrary(shader_library_.get());
  }
  group->AddChild(std::move(view));
}

void Canvas::RemoveView(const RenderOperation& op) {
  if (view_map_.Get(op.object_id_).lock() == nullptr) return;
  view_map_.Erase(op.object_id_);
  auto it = groups_.find(op.layer_);
  if (it == groups_.end()) return;
  it->second->RemoveChild(op.object_id_);
  // Dropping the empty group also drops its visibility. The next view created on this layer gets a
  // fresh group with the default for that layer.
  if (it->second->children().empty()) groups_.erase(it);
}

void Canvas::StartAnimation(std::unique_ptr<RenderOperation>& op) {
  // Moving the operation into a local frees it on every return path and leaves the caller's
  // pointer null.
  std::unique_ptr<RenderOperation> owned = std::move(op);
  auto target = view_map_.Get(owned->target_id_).lock();
  if (target == nullptr) return;
  auto animation = MakeAnimation(*owned);
  if (animation == nullptr || animation_engine_ == nullptr) return;
  // Id 0 means anonymous: the animation runs, but no later operation can find it to stop or remove
  // it.
  if (owned->object_id_ != 0) {
    animation_map_.Add(owned->object_id_, animation);
    animation->SetAnimationMap(&animation_map_);
  }
  // The target must be set before the engine gets the animation, because the engine can tick it in
  // the same prepareRender pass.
  animation->SetTarget(target);
  animation_engine_->Add(std::move(animation));
}

// The order matters: the target is rebuilt first, then the posted operations run, then the
// animations advance. An animation posted now therefore gets its first tick before this frame is
// drawn, provided the engine has been resumed.
int32_t Canvas::prepareRender(int64_t /*timestamp*/) {
  const bool size_known = width_ > 0 && height_ > 0;
  const bool matches =
      main_target_ != nullptr && target_width_ == width_ && target_height_ == height_;
  if (!matches && size_known) {
    if (main_target_ != nullptr) main_target_->Release();
    auto target = std::make_unique<RenderTarget>();
    target->Init(width_, height_);
    main_target_ = std::move(target);
    const int32_t texture = static_cast<int32_t>(main_target_->texture());
    // A rebuilt target has a new texture, so the views that sample it must be pointed at it again.
    // The snapshot view is not among them because Snapshot sets its texture on each call.
    if (display_view_ != nullptr) display_view_->SetTexture(texture);
    output_view_->SetTexture(texture);
    target_width_ = width_;
    target_height_ = height_;
    // The read-back target's size follows the canvas, so it is dropped here and made again by the
    // next FetchOutputFrame.
    if (output_target_ != nullptr) {
      output_target_->Release();
      output_target_.reset();
    }
  }
  // The exchange takes the whole list in one step; anything posted from here on, even by a handler
  // below, waits for the next pass. Reversing C, B, A restores the posting order, so a view is
  // created before operations posted after it look for it.
  OpNode* node = pending_ops_.exchange(nullptr);
  OpNode* reversed = nullptr;
  while (node != nullptr) {
    OpNode* next = node->next;
    node->next = reversed;
    reversed = node;
    node = next;
  }
  while (reversed != nullptr) {
    OpNode* next = reversed->next;
    // The local pointer frees the operation after execution unless a handler has taken it over.
    std::unique_ptr<RenderOperation> op(reversed->op);
    delete reversed;
    ExecuteOperation(op);
    reversed = next;
  }
  // Animations run on the current clock in microseconds and not on the timestamp argument, so
  // start times in operations must use that clock.
  if (animation_engine_ != nullptr) animation_engine_->Request(GetTimestampUs());
  return 0;
}

// The texture pointer may be null. Before the first target exists it receives 0 and nothing is
// bound.
void Canvas::BindMainTarget(GLuint* texture, bool clear) {
  if (main_target_ == nullptr) {
    if (texture != nullptr) *texture = 0;
    return;
  }
  main_target_->Bind(clear);
  if (texture != nullptr) *texture = main_target_->texture();
}

void Canvas::UnbindMainTarget() {
  if (main_target_ != nullptr) main_target_->Unbind();
}

// The box is given in fractions of the canvas. Returns 1 when the group was drawn and 0 when it is
// missing or hidden.
int32_t Canvas::DrawGroup(int32_t layer, int64_t ts, float x, float y, float w, float h,
                          float aspect) {
  auto group = FindGroup(layer);
  if (group == nullptr || !group->visible()) return 0;
  group->SetDrawMode(ViewGroup::kOwnTextures);
  const float cw = static_cast<float>(width_), ch = static_cast<float>(height_);
  const float fw = cw * w, fh = ch * h;
  const int32_t vx = static_cast<int32_t>(cw * x), vy = static_cast<int32_t>(ch * y);
  // A positive aspect that differs by more than 0.1 shrinks the box on one side, keeping its
  // origin. On a 720 x 1280 canvas with w = 1 and h = 0.5 the box is 720 x 640: aspect 2 draws 720
  // x 360 and aspect 0.5 draws 320 x 640.
  if (aspect > 0.0f && std::fabs(aspect - fw / fh) > 0.1f) {
    if (aspect > fw / fh) {
      glViewport(vx, vy, static_cast<int32_t>(fw), static_cast<int32_t>(fw / aspect));
      group->Render(static_cast<int32_t>(fw), static_cast<int32_t>(fw / aspect), ts);
    } else {
      const int32_t rw = static_cast<int32_t>(h * aspect * ch);
      glViewport(vx, vy, rw, static_cast<int32_t>(fh));
      group->Render(rw, static_cast<int32_t>(fh), ts);
    }
  } else {
    glViewport(vx, vy, static_cast<int32_t>(fw), static_cast<int32_t>(fh));
    group->Render(static_cast<int32_t>(fw), static_cast<int32_t>(fh), ts);
  }
  return 1;
}

// Here 0 means drawn, the reverse of DrawGroup, and a missing layer 0 gives a non-zero result. The
// group's visibility is not consulted.
int32_t Canvas::DrawBaseGroup(int64_t ts, float x, float y, float w, float h) {
  auto group = FindGroup(0);
  if (group == nullptr) return 6;
  group->SetDrawMode(ViewGroup::kBaseTexture);
  const float cw = static_cast<float>(width_), ch = static_cast<float>(height_);
  glViewport(static_cast<int32_t>(cw * x), static_cast<int32_t>(ch * y),
             static_cast<int32_t>(cw * w), static_cast<int32_t>(ch * h));
  group->Render(width_, height_, ts);
  return 0;
}

// The viewport is always the whole display, set even when the layer has no group; the box and
// aspect only shape the size handed to the group.
void Canvas::DrawGroupToDisplay(int32_t layer, int64_t ts, float w, float h, float aspect) {
  glViewport(0, 0, display_width_, display_height_);
  auto group = FindGroup(layer);
  if (group == nullptr) return;
  group->SetDrawMode(ViewGroup::kOwnTextures);
  const float cw = static_cast<float>(width_), ch = static_cast<float>(height_);
  const float fw = cw * w, fh = ch * h;
  int32_t rw = static_cast<int32_t>(fw), rh = static_cast<int32_t>(fh);
  if (aspect > 0.0f && std::fabs(aspect - fw / fh) > 0.1f) {
    if (aspect > fw / fh) {
      rh = static_cast<int32_t>(fw / aspect);
    } else {
      rw = static_cast<int32_t>(h * aspect * ch);
    }
  }
  group->Render(rw, rh, ts);
}

// Sets no viewport and binds nothing, so the overlay lands wherever the caller was last drawing.
void Canvas::DrawOverlay(int32_t layer, int64_t ts) {
  auto group = FindGroup(layer);
  if (group == nullptr || !group->visible()) return;
  group->SetDrawMode(ViewGroup::kOwnTextures);
  group->Render(width_, height_, ts);
}

void Canvas::DrawToDisplay() {
  UnbindMainTarget();
  // Fitting leaves bars outside the viewport that no view draws, so they are cleared to black;
  // filling covers the whole display and needs no clear.
  if (display_mode_ == kFit) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  if (display_view_ == nullptr) return;
  glViewport(display_viewport_[0], display_viewport_[1], display_viewport_[2],
             display_viewport_[3]);
  display_view_->Render(width_, height_, 0);
  // Layer 3 is drawn after layer 4 and so ends up on top; both share the main picture's viewport.
  DrawOverlay(4, 0);
  DrawOverlay(3, 0);
}

// Without a callback the frame is freed on return, so callers need not check for a receiver.
void Canvas::Emit(std::unique_ptr<qel::VideoFrame> frame) {
  if (frame != nullptr && output_callback_) output_callback_(std::move(frame));
}

// Expects the encoder's surface to be the current draw target. The pixels go straight there; the
// emitted frame has texture 0 and carries only the size and times.
void Canvas::DrawToEncoderSurface(GLuint texture, int64_t ts, int64_t stamp) {
  const int64_t start = GetTimestampMs();
  glViewport(0, 0, width_, height_);
  output_view_->SetTexture(static_cast<int32_t>(texture));
  output_view_->Render(width_, height_, ts);
  DrawOverlay(2, ts);
  DrawOverlay(1, ts);
  auto frame = std::make_unique<qel::VideoFrame>(0, width_, height_, TEXTURE_RGBA, ts);
  if (output_callback_) {
    frame->capture_time_ms_ = stamp;
    frame->render_begin_ms_ = start;
    frame->render_end_ms_ = GetTimestampMs();
    Emit(std::move(frame));
  }
}

void Canvas::FetchOutputFrame(GLuint texture, int64_t ts, int64_t stamp) {
  const int64_t start = GetTimestampMs();
  if (width_ <= 0 || height_ <= 0) return;
  glViewport(0, 0, width_, height_);
  const bool nv12 = format_ == NV12;
  // A format switch needs another converter. The old map entry is erased before the new one is
  // added, so that operations addressed to this id reach the view now in use.
  if (conversion_view_ == nullptr || conversion_is_nv12_ != nv12) {
    if (nv12) {
      conversion_view_ = std::make_shared<RGB2NV12View>(kConversionViewId, 0);
    } else {
      conversion_view_ = std::make_shared<BasicView>(kConversionViewId, 0);
    }
    conversion_is_nv12_ = nv12;
    conversion_view_->SetShaderLibrary(shader_library_.get());
    view_map_.Erase(kConversionViewId);
    view_map_.Add(kConversionViewId, conversion_view_);
  }
  // NV12 is packed four bytes to an RGBA texel: 1280 x 720 becomes 320 x 1080, and 320 * 4 * 1080
  // = 1382400 bytes equals 1280 * 720 * 3 / 2.
  const int32_t target_width = nv12 ? width_ / 4 : width_;
  const int32_t target_height = nv12 ? height_ * 3 / 2 : height_;
  if (output_target_ != nullptr &&
      (output_target_->width() != target_width || output_target_->height() != target_height)) {
    // The format changed between NV12 and planar since the target was made.
    output_target_->Release();
    output_target_.reset();
  }
  if (output_target_ == nullptr) {
    if (api_level_ < 24) {
      SDK_LOGD(kTag, "render st new render target android !");
      output_target_ = std::make_unique<RenderTargetAnd>();
    } else {
      output_target_ = std::make_unique<RenderTarget>();
    }
    output_target_->Init(target_width, target_height);
  }
  // The push picture is composed as on the encoder's surface: the main picture through the push
  // root (with its mirror), then the overlays over it, never mirrored. The converter only
  // converts; a mirror of its own would mirror the overlays and undo the main picture's.
  output_view_->SetTexture(static_cast<int32_t>(texture));
  std::shared_ptr<ViewGroup> overlays[2] = {FindGroup(2), FindGroup(1)};
  // Resetting clears only the local pointers, so a hidden group stays in its layer while the code
  // below treats it as absent.
  for (auto& group : overlays) {
    if (group != nullptr && !group->visible()) group.reset();
  }
  if (!nv12 && overlays[0] == nullptr && overlays[1] == nullptr) {
    // Nothing to lay over the main picture and no conversion: the push root draws straight into
    // the read-back target, cleared as its own target would be, instead of there and then
    // copied across by the converter.
    output_target_->Bind(true);
    output_view_->Render(width_, height_, ts);
  } else {
    GLuint current = texture;
    // The variable current goes in as a texture and comes back as the one just drawn, and so
    // carries the picture from pass to pass.
    output_view_->RenderToTarget(width_, height_, &current, ts);
    // For a planar output the last overlay draws straight into the read-back target, cleared as
    // its own target would be; only the GPU NV12 conversion needs the converter's pass.
    const ViewGroup* last = nullptr;
    if (!nv12) last = overlays[1] != nullptr ? overlays[1].get() : overlays[0].get();
    output_target_->Bind(last != nullptr);
    // With both overlays on a planar output, layer 2 draws over the main picture into its own
    // target, and that result becomes the background for layer 1, which draws into the read-back
    // target. That target is bound before the loop, so RenderToTarget has to leave its binding
    // restored.
    for (const auto& group : overlays) {
      if (group == nullptr) continue;
      group->SetDrawMode(ViewGroup::kOverBackground);
      group->SetTexture(static_cast<int32_t>(current));
      if (group.get() == last) {
        group->Render(width_, height_, ts);
        break;
      }
      GLuint out = current;
      group->RenderToTarget(width_, height_, &out, ts);
      current = out;
    }
    // Reached only for NV12: a planar output without overlays took the direct branch above, and
    // one with overlays has a last group.
    if (last == nullptr) {
      conversion_view_->SetOwnProjection(true);
      conversion_view_->SetTexture(static_cast<int32_t>(current));
      conversion_view_->Render(width_, height_, ts);
    }
  }

  // A plain target's read writes every byte of the frame (even sizes); the graphic-buffer
  // target copies nothing when its lock fails, and odd sizes leave the last chroma bytes.
  const bool read_back_may_skip = api_level_ < 24 || (width_ % 2) != 0 || (height_ % 2) != 0;
  std::unique_ptr<qel::VideoFrame> frame;
  if (nv12) {
    // Luma and interleaved chroma rows are equally long in NV12, so both planes use the target's
    // stride.
    const int32_t stride = output_target_->Stride();
    const int32_t strides[4] = {stride, stride, 0, 0};
    frame = NewReadBackFrame(read_back_pool_.get(), read_back_may_skip, output_target_->ByteSize(),
                             width_, height_, strides, NV12, ts);
    if (frame != nullptr) output_target_->ReadPixels(frame->data_);
  } else {
    // The planes hold I420 whatever the canvas format, so the frame says I420.
    const int32_t strides[4] = {width_, width_ / 2, width_ / 2, 0};
    // Computed in 64 bits so that a huge canvas reaches the size check in NewReadBackFrame without
    // overflowing. For 1280 x 720 the sum is 921600 + 2 * 230400 = 1382400.
    const int64_t y_bytes = static_cast<int64_t>(width_) * height_;
    const int64_t chroma = static_cast<int64_t>((width_ + 1) / 2) * ((height_ + 1) / 2);
    frame = NewReadBackFrame(read_back_pool_.get(), read_back_may_skip, y_bytes + 2 * chroma,
                             width_, height_, strides, I420, ts);
    if (frame != nullptr) {
      output_target_->ReadI420(frame->data_, frame->data_ + y_bytes,
                               frame->data_ + y_bytes + chroma);
    }
  }
  if (frame != nullptr) {
    frame->capture_time_ms_ = stamp;
    frame->render_begin_ms_ = start;
    frame->render_end_ms_ = GetTimestampMs();
    SDK_LOGD(kTag, "fetch ABGR waste %lld", static_cast<long long>(frame->render_end_ms_ - start));
  }
  // Unbinding comes before Emit so that the callback does not run with the read-back target still
  // bound. A frame that could not be allocated is null here, and Emit drops it.
  output_target_->Unbind();
  Emit(std::move(frame));
}

// Needs canvas and display sizes plus a prepareRender that made the main target, otherwise returns
// null. A failed allocation also gives null, after the target has been unbound.
std::unique_ptr<qel::VideoFrame> Canvas::Snapshot(int64_t ts) {
  if (snapshot_width_ <= 0 || snapshot_height_ <= 0 || main_target_ == nullptr) {
    SDK_LOGW(kTag, "snapshot without a size %d x %d", snapshot_width_, snapshot_height_);
    return nullptr;
  }
  // Always a full-size RGBA target: the frame handed out is RGBA of the snapshot size.
  if (snapshot_target_ == nullptr || snapshot_target_->width() != snapshot_width_ ||
      snapshot_target_->height() != snapshot_height_) {
    if (snapshot_target_ != nullptr) snapshot_target_->Release();
    if (api_level_ < 1) {
      SDK_LOGD(kTag, "render snapshot new render target android !");
      snapshot_target_ = std::make_unique<RenderTargetAnd>();
    } else {
      snapshot_target_ = std::make_unique<RenderTarget>();
    }
    snapshot_target_->Init(snapshot_width_, snapshot_height_);
  }
  // Clears only when fitting, where the bars around the picture would otherwise keep pixels of an
  // earlier snapshot.
  snapshot_target_->Bind(display_mode_ == kFit);
  glViewport(snapshot_viewport_[0], snapshot_viewport_[1], snapshot_viewport_[2],
             snapshot_viewport_[3]);
  snapshot_view_->SetTexture(static_cast<int32_t>(main_target_->texture()));
  snapshot_view_->Render(snapshot_viewport_[2], snapshot_viewport_[3], ts);
  // Layer 6 is drawn before layer 5, both inside the snapshot viewport set above, so they keep to
  // the picture and stay off the bars.
  if (auto group = FindGroup(6); group != nullptr && group->visible()) {
    SDK_LOGD(kTag, "watermark for screen snapshot width %d height %d", snapshot_viewport_[2],
             snapshot_viewport_[3]);
    SDK_LOGD(kTag, "watermark for screen snapshot width %d height %d", snapshot_width_,
             snapshot_height_);
    DrawOverlay(6, ts);
  }
  if (auto group = FindGroup(5); group != nullptr && group->visible()) {
    SDK_LOGD(kTag, "watermark for screen snapshot %d height %d", snapshot_width_, snapshot_height_);
    DrawOverlay(5, ts);
  }
  const int32_t strides[4] = {snapshot_target_->Stride(), 0, 0, 0};
  // Uses the heap and not the push frames' pool, so a snapshot kept for long does not hold back a
  // buffer the pool expects to return.
  auto frame = NewReadBackFrame(nullptr, true, snapshot_target_->ByteSize(), snapshot_width_,
                                snapshot_height_, strides, 4, ts);
  if (frame != nullptr) snapshot_target_->ReadPixels(frame->data_);
  snapshot_target_->Unbind();
  return frame;
}

}  // namespace avcore
