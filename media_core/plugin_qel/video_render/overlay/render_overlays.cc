/*
 * Carries out the engine's overlay requests: watermarks, push images, stickers and mixed streams.
 * The public methods do the checks that need no render state, then run a task function on the
 * plugin's queue: Post returns without waiting, while Invoke blocks and hands back the task's
 * result. The tasks share the VideoRenderContext, whose maps and ids tie views, layers and
 * animations together, and they change the picture through canvas operations, either executed at
 * once or posted. Since the context is touched only inside tasks, the queue keeps it free of
 * concurrent access from here.
 */
#include "media_core/plugin_qel/video_render/overlay/render_overlays.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/core_task.h"
#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/plugin_qel/video_render/animation/animation.h"
#include "media_core/plugin_qel/video_render/canvas/canvas.h"
#include "media_core/plugin_qel/video_render/png/png_header.h"
#include "media_core/plugin_qel/video_render/stage/png_reader.h"
#include "media_core/plugin_qel/video_render/sticker/adons_config.h"

namespace avcore {
namespace {

constexpr char kTag[] = "VideoRender";
constexpr int32_t kTextureFlagsImage = 1;
// Half a turn in radians, added to the angle of the snapshot copy of a sticker.
constexpr float kPi = 3.14159265358979323846f;
// Pictures handed in as pixels larger than this per side are refused: the row arithmetic below
// must not overflow, and no output is anywhere near that size.
constexpr int32_t kMaxImageSide = 16384;

// True once the render is set up and has a canvas. Tasks that draw test this first, because
// requests can reach the queue before that point or after the canvas has gone.
bool Initialised(const VideoRenderContext& context) {
  return context.uninitialised_ == 0 && context.canvas_ != nullptr;
}

// Also true for a directory, which is why IsReadablePng rules directories out separately.
bool PathExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file the image views will be able to show: it exists and decodes as a PNG. Decoding it here
// costs one extra read, but refuses a bad file at once instead of leaving views that retry the
// read, and log the failure, on every frame.
bool IsReadablePng(const std::string& path) {
  if (IsDirectory(path) || !PathExists(path)) return false;
  return PngReader::Read(path) != nullptr;
}

// A PNG whose header gives a side the render cannot draw; read from the header alone, so a huge
// picture costs nothing before it is refused. False for a file that is no PNG (refused later).
bool IsTooLargePng(const std::string& path, const char* request) {
  PngSize size;
  if (path.empty() || IsDirectory(path) || !ReadPngSize(path, &size) || size.Drawable()) {
    return false;
  }
  SDK_LOGW(kTag, "%s png %s is %u x %u, more than %u a side", request, path.c_str(), size.width,
           size.height, kPngMaxSide);
  return true;
}

// row_length >= width keeps each copied row within its stride. With all sides at the limit a row
// is 16384 * 4 = 65536 bytes and the picture 1 GiB, which still fits a 32-bit size_t. The buffer's
// real length cannot be checked here.
bool UsablePixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t row_length) {
  return pixels != nullptr && width >= 1 && height >= 1 && row_length >= width &&
         width <= kMaxImageSide && height <= kMaxImageSide && row_length <= kMaxImageSide;
}

// Fills in the two fields that creating and removing a view have in common: the view id and its
// layer.
std::unique_ptr<RenderOperation> CreateViewOp(int32_t code, int32_t id, int32_t layer) {
  auto op = std::make_unique<RenderOperation>(code);
  op->object_id_ = id;
  op->layer_ = layer;
  return op;
}

std::unique_ptr<RenderOperation> RemoveViewOp(int32_t id, int32_t layer) {
  return CreateViewOp(RENDER_OP_REMOVE_VIEW, id, layer);
}

// Made at once rather than queued: a visibility change of the layer that follows before the
// next render pass (SetWaterMarkVisible, DisplayPushImage) must find the layer's group, which
// only exists once its first view does.
void CreateViewNow(Canvas* canvas, int32_t code, int32_t id, int32_t layer) {
  std::unique_ptr<RenderOperation> op = CreateViewOp(code, id, layer);
  canvas->ExecuteOperation(op);
}

// Gives an unrotated, unmirrored image placement with z as the rotation axis. Callers adjust the
// result where a layer needs it: the watermark snapshot flips it, and push images set the centre
// cut.
ImagePlacement Placement(float x, float y, float w, float h) {
  ImagePlacement placement;
  placement.position_[0] = x;
  placement.position_[1] = y;
  placement.position_[2] = 0.0f;
  placement.size_[0] = w;
  placement.size_[1] = h;
  placement.size_[2] = 1.0f;
  placement.angle_ = 0.0f;
  placement.axis_[0] = 0.0f;
  placement.axis_[1] = 0.0f;
  placement.axis_[2] = 1.0f;
  placement.texture_flags_ = kTextureFlagsImage;
  placement.mirror_y_ = 0;
  placement.mirror_x_ = 0;
  return placement;
}

// A tightly packed copy of height rows of width RGBA pixels taken row_length pixels apart.
uint8_t* PackRows(const uint8_t* pixels, int32_t width, int32_t height, int32_t row_length) {
  // Widened to size_t before multiplying, so the byte counts are not computed in int32_t.
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  const size_t stride = static_cast<size_t>(row_length) * 4;
  auto* packed = static_cast<uint8_t*>(std::malloc(row_bytes * static_cast<size_t>(height)));
  if (packed == nullptr) return nullptr;
  for (int32_t row = 0; row < height; ++row) {
    // With width 3 and row_length 4, row_bytes is 12 and stride 16: row 1 is read at byte 16 and
    // written at byte 12, dropping the padding pixel. The source must hold stride * (height - 1) +
    // row_bytes bytes.
    std::memcpy(packed + row_bytes * row, pixels + stride * row, row_bytes);
  }
  return packed;
}

void SetLayersVisible(Canvas* canvas, std::initializer_list<int32_t> layers, bool visible) {
  for (int32_t layer : layers) canvas->SetGroupVisible(layer, visible);
}

// Builds the looping animation that plays the sticker's pictures in the view target. y, h, angle
// and flip are passed separately because they differ from the request: h may be corrected for
// aspect, and the snapshot copy is turned over.
std::unique_ptr<RenderOpFramesAnimation> StickerAnimation(const AdonsConfig& config,
                                                          const RenderAddDynamicAdonsReq& request,
                                                          int32_t animation_id, int32_t target,
                                                          float y, float h, float angle,
                                                          bool flip) {
  auto op = std::make_unique<RenderOpFramesAnimation>(target);
  op->object_id_ = animation_id;
  op->data0_ = request.startTime;
  op->data1_ = config.du;
  // What is left of the cycle after the last frame time: with times 0, 100, 200 and du 300 this is
  // 100. Without times it is the whole du, and the empty check keeps back() from being called on
  // an empty list.
  op->interval_ = config.du - (config.times.empty() ? 0 : config.times.back());
  op->hold_ = 0x7fffffff;
  op->repeat_mode_ = kRepeatLoop;
  op->easing_type_ = 1;
  op->cache_mode_ = -1;
  op->natural_duration_ = config.du;
  op->file_paths_ = config.picturePaths;
  op->file_index_ = config.pics;
  op->frame_times_ = config.times;
  op->sections_ = config.sections;
  op->position_[0] = request.x;
  op->position_[1] = y;
  op->position_[2] = 0.0f;
  op->size_[0] = request.w;
  op->size_[1] = h;
  op->size_[2] = 1.0f;
  op->angle_ = angle;
  op->axis_[0] = 0.0f;
  op->axis_[1] = 0.0f;
  op->axis_[2] = 1.0f;
  op->mirror_ = flip ? 1 : 0;
  return op;
}

// ---- the tasks, on the plugin's queue -----------------------------------------------------

int32_t AddWatermarkTask(VideoRenderPlugin* plugin, const RenderAddWatermarkReq& request) {
  // Puts the same picture into three layers, one view each, for push, preview and snapshot. The
  // posting lambda drops the return value, so a refusal here shows only in the log.
  VideoRenderContext* context = plugin->context();
  SDK_LOGW(kTag, "RenderAddWatermarkReq path %s w %f h %f x %f y %f", request.path.c_str(),
           request.w, request.h, request.x, request.y);
  if (!Initialised(*context)) {
    SDK_LOGW(kTag, "RenderAddWatermarkReq ignore by state != RENDER_STATE_INITED");
    return kMcNullArgument;
  }
  // IsReadablePng would refuse a missing file too; testing for it first gives the log a distinct
  // reason.
  if (!PathExists(request.path)) {
    SDK_LOGW(kTag, "RenderAddWatermarkReq watermark path %s not exits", request.path.c_str());
    return kMcNullArgument;
  }
  if (!IsReadablePng(request.path)) {
    SDK_LOGW(kTag, "RenderAddWatermarkReq watermark path %s is not a readable png",
             request.path.c_str());
    return kMcNullArgument;
  }
  Canvas* canvas = context->canvas_;
  for (int32_t layer : {kWatermarkPushLayer, kWatermarkPreviewLayer, kWatermarkSnapshotLayer}) {
    const int32_t id = plugin->NextViewId();
    CreateViewNow(canvas, RENDER_OP_CREATE_IMAGE_VIEW, id, layer);
    ImagePlacement placement = Placement(request.x, request.y, request.w, request.h);
    // The snapshot layer counts y from the opposite edge and shows the picture turned over.
    // Position is the centre, so only y changes and the height plays no part: 0.1 becomes 0.9.
    if (layer == kWatermarkSnapshotLayer) {
      placement.position_[1] = 1.0f - request.y;
      placement.mirror_y_ = 1;
    }
    // Posting is enough here, since the view already exists and the picture is only needed at the
    // next render pass.
    canvas->PostOperation(std::make_unique<RenderOpSetImage>(id, request.path, placement));
    if (layer == kWatermarkPushLayer) {
      SDK_LOGW(kTag, "00 x = %f, y = %f, w = %f, h = %f", placement.position_[0],
               placement.position_[1], placement.size_[0], placement.size_[1]);
    }
  }
  return 0;
}

void SetWaterMarkVisibleTask(VideoRenderContext* context, bool visible) {
  SDK_LOGW(kTag, "RenderWaterMarkVisibleReq");
  if (!Initialised(*context)) {
    SDK_LOGW(kTag, "RenderWaterMarkVisibleReq ignore by state != RENDER_STATE_INITED");
    return;
  }
  SetLayersVisible(context->canvas_,
                   {kWatermarkPushLayer, kWatermarkPreviewLayer, kWatermarkSnapshotLayer}, visible);
}

// Replaces both push images as a pair. The old views go first, then each image is checked, given a
// view if usable, and filled. Usable pixels take precedence over a path. Buffers still in the
// request at the end are freed by its destructor, so one that is kept or freed here must be nulled
// in the request.
void SetImageTask(VideoRenderPlugin* plugin, RenderSetImageReq* request) {
  VideoRenderContext* context = plugin->context();
  SDK_LOGD(kTag, "RenderSetImageReq buffer width %d height %d  w %f h %f x %f y %f",
           request->width1, request->height1, request->w, request->h, request->x, request->y);
  if (!Initialised(*context)) {
    SDK_LOGD(kTag, "RenderSetImageReq ignore by state != RENDER_STATE_INITED");
    return;  // the request frees its buffers
  }
  Canvas* canvas = context->canvas_;
  int32_t* ids = context->push_image_ids_;
  // A positive id means that a view exists, and -1 that there is none. Removing at once keeps the
  // old view from being drawn beside its replacement.
  if (ids[0] > 0) {
    std::unique_ptr<RenderOperation> op = RemoveViewOp(ids[0], kPushImageOverlayLayer);
    canvas->ExecuteOperation(op);
    // Only image 1 has a kept buffer, so nothing similar follows for image 2.
    context->push_image_bitmap_.reset();
    ids[0] = -1;
  }
  if (ids[1] > 0) {
    std::unique_ptr<RenderOperation> op = RemoveViewOp(ids[1], kPushImageOverlayLayer);
    canvas->ExecuteOperation(op);
    ids[1] = -1;
  }
  // New images stay hidden until DisplayPushImage asks for them.
  canvas->SetGroupVisible(kPushImageOverlayLayer, false);

  // Lets both images go through the same loops. path and pixels point into the request, so the
  // struct owns nothing and must not outlive it.
  struct Image {
    const std::string* path;
    uint8_t** pixels;
    int32_t width, height, row_length;
    bool has_pixels = false;
    bool has_path = false;
  };
  Image images[2] = {
      {&request->path1, &request->pixels1, request->width1, request->height1, request->rowLength1},
      {&request->path2, &request->pixels2, request->width2, request->height2, request->rowLength2},
  };
  for (int i = 0; i < 2; ++i) {
    Image& image = images[i];
    // Warns only about pixels that were supplied but are unusable. A null buffer is the normal
    // case for an image given by path.
    if (*image.pixels != nullptr &&
        !UsablePixels(*image.pixels, image.width, image.height, image.row_length)) {
      SDK_LOGW(kTag, "RenderSetImageReq image %d pixels refused, width %d height %d row %d", i + 1,
               image.width, image.height, image.row_length);
    }
    image.has_pixels = UsablePixels(*image.pixels, image.width, image.height, image.row_length);
    // The path is a fallback, tried also when a supplied buffer was refused.
    if (!image.has_pixels && !image.path->empty()) {
      image.has_path = IsReadablePng(*image.path);
      if (!image.has_path) {
        SDK_LOGW(kTag, "RenderSetImageReq image %d path %s not exits or not a readable png", i + 1,
                 image.path->c_str());
      }
    }
  }
  // The old views are already gone at this point, so a request without a usable image clears the
  // push images.
  if (!images[0].has_pixels && !images[0].has_path && !images[1].has_pixels &&
      !images[1].has_path) {
    SDK_LOGD(kTag, "RenderSetImageReq null");
    return;
  }
  for (int i = 0; i < 2; ++i) {
    // An image that is not usable keeps id -1, which DisplayPushImageTask reads as "no such
    // image".
    if (!images[i].has_pixels && !images[i].has_path) continue;
    ids[i] = plugin->NextViewId();
    CreateViewNow(canvas, RENDER_OP_CREATE_IMAGE_VIEW, ids[i], kPushImageOverlayLayer);
  }
  // A push image stands in for the whole picture: one of another shape than the push loses
  // equal parts at both ends, not all of it at one end.
  ImagePlacement placement = Placement(request->x, request->y, request->w, request->h);
  placement.centre_cut_ = true;
  for (int i = 0; i < 2; ++i) {
    Image& image = images[i];
    if (image.has_pixels) {
      // The operation gets its own packed copy, because the caller's rows may be padded and the
      // request's buffers are dealt with separately below.
      uint8_t* packed = PackRows(*image.pixels, image.width, image.height, image.row_length);
      if (packed == nullptr) {
        SDK_LOGE(kTag, "RenderSetImageReq image %d out of memory", i + 1);
        continue;
      }
      canvas->PostOperation(std::make_unique<RenderOpSetBitmap>(ids[i], image.width, image.height,
                                                                packed, placement));
    } else if (image.has_path) {
      canvas->PostOperation(std::make_unique<RenderOpSetImage>(ids[i], *image.path, placement));
    }
  }
  if (images[0].has_pixels) {
    // The caller's buffer 1 is kept as it came, for as long as the image is in use.
    uint8_t* pixels = request->pixels1;
    // Cleared before the bitmap takes over with std::free as its deleter; otherwise the request's
    // destructor would free the same memory again.
    request->pixels1 = nullptr;
    context->push_image_bitmap_ = std::make_shared<DrawBitmap>(
        pixels, 0, request->rowLength1, request->width1, request->height1, &std::free);
  }
  if (images[1].has_pixels) {
    // Image 2 is drawn from its packed copy, so the original can go now. Nulling the pointer turns
    // the destructor's free into a no-op.
    std::free(request->pixels2);
    request->pixels2 = nullptr;
  }
  // A refused buffer goes with the request.
}

// Chooses between the live picture with its overlays and a push image. A pause takes precedence
// over a poor network, so at most one of the two images is visible.
void DisplayPushImageTask(VideoRenderContext* context, bool pause, bool network) {
  if (!Initialised(*context)) {
    SDK_LOGD(kTag, "RenderDisplayPushImageReq ignore by state != RENDER_STATE_INITED");
    return;
  }
  Canvas* canvas = context->canvas_;
  const int32_t* ids = context->push_image_ids_;
  const bool network_only = network && !pause;
  // With ids {7, 8}, pause and network both true show view 7 alone, since network_only is false.
  // With ids {-1, 8} the same call shows nothing: a pause needs image 1 and does not fall back to
  // image 2.
  const bool show = (pause || network) && (!pause || ids[0] > 0) && (!network_only || ids[1] > 0);
  if (show) {
    canvas->SetGroupVisible(kPushImageOverlayLayer, true);
    // The push image replaces the whole picture, so watermarks and stickers must not lie on top of
    // it.
    SetLayersVisible(canvas,
                     {kWatermarkPushLayer, kWatermarkPreviewLayer, kWatermarkSnapshotLayer,
                      kStickerPushLayer, kStickerPreviewLayer, kStickerSnapshotLayer},
                     false);
    context->render_mode_ = 1;
    canvas->PostOperation(std::make_unique<RenderOpInt>(RENDER_OP_SET_VISIBLE, ids[0], pause));
    canvas->PostOperation(
        std::make_unique<RenderOpInt>(RENDER_OP_SET_VISIBLE, ids[1], network_only));
  } else {
    // Reached when neither condition holds, or when the image it calls for does not exist.
    canvas->SetGroupVisible(kPushImageOverlayLayer, false);
    SetLayersVisible(canvas,
                     {kWatermarkPushLayer, kWatermarkPreviewLayer, kWatermarkSnapshotLayer,
                      kStickerPushLayer, kStickerPreviewLayer, kStickerSnapshotLayer},
                     true);
    context->render_mode_ = 2;
  }
}

// Adds a sticker as three views with one animation each, for push, preview and snapshot. The push
// view's id is the handle given to the caller, and the maps filled at the end lead from it to the
// other two.
int32_t AddDynamicAdonsTask(VideoRenderPlugin* plugin, const RenderAddDynamicAdonsReq& request,
                            int32_t* out) {
  VideoRenderContext* context = plugin->context();
  SDK_LOGW(kTag, "RenderAddDynamicAdonsReq path %s", request.path.c_str());
  // Set before the first check, so that each early return leaves -1 in *out.
  if (out != nullptr) *out = -1;
  // Also taken for a path that is no directory. The result is 0 even so; the caller recognises the
  // refusal by the -1 in *out.
  if (!Initialised(*context) || !IsDirectory(request.path)) {
    SDK_LOGW(kTag, "RenderAddDynamicAdonsReq ignore by state != RENDER_STATE_INITED");
    return 0;
  }
  // The pictures are checked here too: a folder that names pictures it does not hold is refused
  // now rather than drawing nothing when their frames fall due.
  std::shared_ptr<AdonsConfig> config = ReadAdonsConfig(request.path, /*check_files=*/true);
  if (config == nullptr) {
    SDK_LOGW(kTag, "RenderAddDynamicAdonsReq read config of %s failed", request.path.c_str());
    return -1;
  }
  Canvas* canvas = context->canvas_;
  const int32_t push = plugin->NextViewId();
  const int32_t preview = plugin->NextViewId();
  const int32_t snapshot = plugin->NextViewId();
  context->sticker_configs_[push] = config;
  // The views are posted ahead of the animations that name them as targets, and that order must
  // stay.
  canvas->PostOperation(CreateViewOp(RENDER_OP_CREATE_IMAGE_VIEW, push, kStickerPushLayer));
  canvas->PostOperation(CreateViewOp(RENDER_OP_CREATE_IMAGE_VIEW, preview, kStickerPreviewLayer));
  canvas->PostOperation(CreateViewOp(RENDER_OP_CREATE_IMAGE_VIEW, snapshot, kStickerSnapshotLayer));

  float h = request.h;
  if (config->w > 0 && config->h > 0 && context->output_width_ > 0 && context->output_height_ > 0) {
    // The sticker keeps its own aspect: its height follows from the requested width.
    h = request.w * static_cast<float>(context->output_width_) * config->h /
        (config->w * static_cast<float>(context->output_height_));
  }
  const float angle = static_cast<float>(request.rotation);
  const bool flip = request.flip != 0;
  const int32_t first = context->next_animation_id_;
  // Reserves first + 1 to first + 3. If first is 10, this sticker uses 11, 12 and 13, and the next
  // one starts at 14.
  context->next_animation_id_ += 3;
  canvas->PostOperation(
      StickerAnimation(*config, request, first + 1, push, request.y, h, angle, flip));
  canvas->PostOperation(
      StickerAnimation(*config, request, first + 2, preview, request.y, h, angle, flip));
  // Turns the sticker over for the snapshot: y 0.2 becomes 0.8, and a half turn combined with one
  // mirroring equals mirroring along the other axis. Inverting flip rather than setting it keeps a
  // flip that was requested.
  canvas->PostOperation(StickerAnimation(*config, request, first + 3, snapshot, 1.0f - request.y, h,
                                         angle + kPi, !flip));
  // Animations are stored under their own view's id, but the preview and snapshot views under the
  // push id. Removal therefore goes from push id to view to animation.
  context->sticker_push_animations_[push] = first + 1;
  context->sticker_preview_animations_[preview] = first + 2;
  context->sticker_preview_views_[push] = preview;
  context->sticker_snapshot_animations_[snapshot] = first + 3;
  context->sticker_snapshot_views_[push] = snapshot;
  if (out != nullptr) *out = push;
  return 0;
}

// Takes the push view id that AddDynamicAdons returned and follows the maps to the preview and
// snapshot copies.
void RemoveDynamicAdonsTask(VideoRenderContext* context, int32_t id) {
  Canvas* canvas = context->canvas_;
  if (canvas == nullptr) return;  // nothing is drawn, so nothing to remove
  auto remove_animation = [canvas](int32_t animation, int32_t layer) {
    auto op = std::make_unique<RenderOperation>(RENDER_OP_REMOVE_ANIMATION);
    op->object_id_ = animation;
    op->layer_ = layer;
    canvas->PostOperation(std::move(op));
  };
  // -1 marks a copy that was not found, for which no view removal is posted later.
  int32_t preview = -1;
  int32_t snapshot = -1;
  auto push_animation = context->sticker_push_animations_.find(id);
  if (push_animation != context->sticker_push_animations_.end()) {
    remove_animation(push_animation->second, kStickerPushLayer);
  }
  auto preview_view = context->sticker_preview_views_.find(id);
  if (preview_view != context->sticker_preview_views_.end()) {
    preview = preview_view->second;
    auto animation = context->sticker_preview_animations_.find(preview);
    if (animation != context->sticker_preview_animations_.end()) {
      remove_animation(animation->second, kStickerPreviewLayer);
    }
  }
  auto snapshot_view = context->sticker_snapshot_views_.find(id);
  if (snapshot_view != context->sticker_snapshot_views_.end()) {
    snapshot = snapshot_view->second;
    auto animation = context->sticker_snapshot_animations_.find(snapshot);
    if (animation != context->sticker_snapshot_animations_.end()) {
      remove_animation(animation->second, kStickerSnapshotLayer);
    }
  }
  // Posted after the animation removals, so that no animation is left without its target view in
  // between.
  canvas->PostOperation(RemoveViewOp(id, kStickerPushLayer));
  if (preview != -1) canvas->PostOperation(RemoveViewOp(preview, kStickerPreviewLayer));
  if (snapshot != -1) canvas->PostOperation(RemoveViewOp(snapshot, kStickerSnapshotLayer));
}

// The height of a stream of width x height pixels shown w wide, keeping its aspect; fallback
// when the sizes do not allow it.
float FlowHeight(const VideoRenderContext& context, int32_t width, int32_t height, float w,
                 float fallback) {
  // Both values end up in the divisor. For a 640 x 360 stream at w 1 on a 720 x 1280 output the
  // result is 720 * 360 / (640 * 1280), about 0.316 or 405 pixels, which keeps 16:9.
  if (width < 1 || context.output_height_ < 1) return fallback;
  return static_cast<float>(context.output_width_) * w * static_cast<float>(height) /
         (static_cast<float>(width) * static_cast<float>(context.output_height_));
}

// Creates the view for a second stream on a layer of its own and records where it belongs. *out
// stays -1 when the render is not ready, although the result is then 0.
int32_t CreateMixFlowTask(VideoRenderPlugin* plugin, const RenderMixFlowReq& request,
                          int32_t* out) {
  VideoRenderContext* context = plugin->context();
  if (out != nullptr) *out = -1;
  SDK_LOGW(kTag, "RenderMixFlowReq");
  if (!Initialised(*context)) {
    SDK_LOGW(kTag, "CreateRenderMixFlowViewReq ignore by state != RENDER_STATE_INITED");
    return 0;
  }
  Canvas* canvas = context->canvas_;
  const int32_t id = plugin->NextViewId();
  // Each flow gets a fresh layer, so hiding that layer's group hides just this flow.
  const int32_t layer = context->next_mix_layer_++;
  const bool texture_stream = request.format == TEXTURE_2D || request.format == TEXTURE_OES;
  // Created at once because the texture setting and the visibility change below need the view and
  // its group to exist.
  CreateViewNow(canvas, texture_stream ? RENDER_OP_CREATE_ADAPT_VIEW : RENDER_OP_CREATE_VIDEO_VIEW,
                id, layer);
  if (request.format == TEXTURE_2D) {
    std::unique_ptr<RenderOperation> op =
        std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE_2D, id, 1);
    canvas->ExecuteOperation(op);
  }
  // Layers above 9 start hidden in the canvas; a new stream is meant to be seen at once, and
  // MixFlowVisible can hide it later.
  canvas->SetGroupVisible(layer, true);
  // Makes this flow the main one in place of any earlier one, as only one view id is kept.
  if (request.main != 0) {
    context->main_flow_view_id_ = id;
    context->mix_mode_ = 2;
  }
  if (out != nullptr) *out = id;
  float w = request.w;
  float h = request.h;
  const float out_w = static_cast<float>(context->output_width_);
  const float out_h = static_cast<float>(context->output_height_);
  // One side follows from the other so that the stream keeps its shape. With adjust set the width
  // rules, otherwise the height: a 360 x 640 stream at h 0.5 on a 720 x 1280 output is 640 pixels
  // high and 360 wide, giving w 0.5. If the sizes needed are missing, the request's values stay.
  if (request.width > 0 && request.adjust != 0) {
    h = FlowHeight(*context, request.width, request.height, w, h);
  } else if (request.height > 0 && request.adjust == 0 && out_w > 0) {
    w = h * out_h * static_cast<float>(request.width) /
        (static_cast<float>(request.height) * out_w);
  }
  MixFlowInfo flow;
  flow.view_id_ = id;
  flow.layer_ = layer;
  flow.format_ = request.format;
  flow.width_ = request.width;
  flow.height_ = request.height;
  flow.x_ = request.x;
  // Turns a top edge measured from the top into a bottom edge measured from the bottom: y 0.1 with
  // h 0.3 gives 0.6. It uses the corrected h, so it has to come after the adjustment above.
  flow.y_ = 1.0f - request.y - h;
  flow.w_ = w;
  flow.h_ = h;
  flow.reserved_ = request.reserved;
  flow.aspect_ = request.aspect;
  // Each map holds its own copy of the flow, so a change made through one is not seen through the
  // other.
  context->flows_by_view_id_.emplace(id, flow);
  context->flows_by_layer_.emplace(layer, flow);
  return 0;
}

// Updates stored positions only and posts no canvas operation, which is why it does not need the
// canvas to exist. Returns -1 for an unknown view.
int32_t MixFlowPosChangeTask(VideoRenderContext* context, int32_t view_id, float x, float y,
                             float w, float h) {
  // Id 0 stands for the main picture. Its rectangle is stored with the height as given, with no
  // aspect correction.
  if (view_id == 0) {
    context->main_rect_[0] = x;
    context->main_rect_[1] = 1.0f - y - h;
    context->main_rect_[2] = w;
    context->main_rect_[3] = h;
    return 0;
  }
  // This map is keyed by layer, so the view has to be searched for.
  for (auto& entry : context->flows_by_layer_) {
    MixFlowInfo& flow = entry.second;
    if (flow.view_id_ != view_id) continue;
    flow.x_ = x;
    flow.w_ = w;
    // The height is derived from the new width, and the h passed in counts only if the sizes are
    // unusable. y_ depends on the result and must follow it.
    flow.h_ = FlowHeight(*context, flow.width_, flow.height_, w, h);
    flow.y_ = 1.0f - y - flow.h_;
    return 0;
  }
  return -1;
}

// Selects the main flow by layer. An unknown view id leaves the current choice alone.
void MixFlowReqMainTask(VideoRenderContext* context, int32_t view_id, bool main) {
  if (main) {
    for (const auto& entry : context->flows_by_layer_) {
      if (entry.second.view_id_ == view_id) {
        context->main_flow_layer_ = entry.first;
        return;
      }
    }
    return;
  }
  // Only the current main flow can give up the role: switching off view 5 while view 7 is main
  // changes nothing.
  auto current = context->flows_by_layer_.find(context->main_flow_layer_);
  if (current != context->flows_by_layer_.end() && current->second.view_id_ == view_id) {
    context->main_flow_layer_ = -1;
  }
}

void DestroyMixFlowTask(VideoRenderContext* context, int32_t view_id) {
  if (!Initialised(*context)) return;
  auto flow = context->flows_by_view_id_.find(view_id);
  if (flow == context->flows_by_view_id_.end()) return;
  // Copied out first, because erasing the entry invalidates the iterator and the layer is still
  // needed for the second map.
  const int32_t layer = flow->second.layer_;
  context->canvas_->PostOperation(RemoveViewOp(view_id, layer));
  context->flows_by_view_id_.erase(flow);
  context->flows_by_layer_.erase(layer);
  // Removing the main flow also ends the mixing mode that its creation switched on.
  if (view_id == context->main_flow_view_id_) {
    context->main_flow_view_id_ = -1;
    context->mix_mode_ = 0;
  }
}

// Shows or hides a flow and moves it. The request is also an output: its h is replaced by the
// height that fits the stream's aspect, so the caller can read the size actually used.
void MixFlowVisibleTask(VideoRenderContext* context, RenderMixFlowVisibleReq* request) {
  if (!Initialised(*context)) {
    SDK_LOGD(kTag, "RenderDisplayPushImageReq ignore by state != RENDER_STATE_INITED");
    return;
  }
  auto found = context->flows_by_view_id_.find(request->viewId);
  if (found == context->flows_by_view_id_.end()) return;
  MixFlowInfo flow = found->second;
  context->canvas_->SetGroupVisible(flow.layer_, request->visible);
  flow.x_ = request->x;
  flow.w_ = request->w;
  request->h = FlowHeight(*context, flow.width_, flow.height_, request->w, request->h);
  flow.h_ = request->h;
  flow.y_ = 1.0f - request->y - flow.h_;
  // The local copy is written back to both maps, which keeps the two records of this flow equal.
  context->flows_by_view_id_[flow.view_id_] = flow;
  context->flows_by_layer_[flow.layer_] = flow;
  // Hiding the main flow takes the role from it, and showing it again does not give the role back.
  if (flow.view_id_ == context->main_flow_view_id_ && !request->visible) {
    context->main_flow_view_id_ = 0;
    context->mix_mode_ = 0;
  }
}

void MixFlowSetRotationTask(VideoRenderContext* context, int32_t degrees, int32_t view_id) {
  if (!Initialised(*context)) {
    SDK_LOGD(kTag, "RenderDisplayPushImageReq ignore by state != RENDER_STATE_INITED");
    return;
  }
  // Unknown ids are dropped here, so no rotation is posted for a view that is not a recorded flow.
  if (context->flows_by_view_id_.count(view_id) == 0) return;
  // The factor is pi / 180, so 90 degrees become about 1.5708 radians, around the z axis.
  context->canvas_->PostOperation(std::make_unique<RenderOpRotation>(
      view_id, static_cast<float>(degrees * 0.017453292519943295), 0.0f, 0.0f, 1.0f));
}

void MixFlowMirrorTask(VideoRenderContext* context, int32_t view_id) {
  if (!Initialised(*context)) return;
  // Ids below 1 mean the main view, so mirroring can be asked for without knowing that view's id.
  const int32_t target = view_id >= 1 ? view_id : context->main_view_id_;
  std::unique_ptr<RenderOperation> op = std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, target);
  context->canvas_->ExecuteOperation(op);
}

}  // namespace

// Capturing function by reference and the plugin as a raw pointer relies on the wait: this frame
// stays alive until the task has run. The same wait lets callers pass pointers to their own
// request and out variables.
int32_t RenderOverlays::Invoke(const char* label,
                               std::function<int32_t(VideoRenderPlugin*)> function) {
  VideoRenderPlugin* plugin = plugin_;
  return SerialTaskQueue::InvokeAndWait(plugin->GetTaskQueue(), label, RTC_FROM_HERE,
                                        [plugin, &function] { return function(plugin); });
}

// The caller does not wait, so the task holds only a weak reference and does nothing if the plugin
// has gone by then. function is moved into the task because it must outlive this call. The result
// tells whether posting worked, not how the task ended.
int32_t RenderOverlays::Post(const char* label, std::function<void(VideoRenderPlugin*)> function) {
  std::weak_ptr<PluginInterface> weak = plugin_->weak_from_this();
  return plugin_->GetTaskQueue()->PostTask(
      CoreTask::Create(RTC_FROM_HERE, label, [weak, function = std::move(function)] {
        auto self = weak.lock();
        if (self == nullptr) return;
        function(static_cast<VideoRenderPlugin*>(self.get()));
      }));
}

int32_t RenderOverlays::AddWatermark(std::shared_ptr<RenderAddWatermarkReq> request) {
  if (request == nullptr) return kMcNullArgument;
  // Checked on the calling thread, where the refusal can still be returned; later checks run in
  // the posted task and can only log.
  if (IsTooLargePng(request->path, "RenderAddWatermarkReq")) return kMcNullArgument;
  // The captured shared_ptr keeps the request alive until the task has run.
  return Post("AddWatermark",
              [request](VideoRenderPlugin* plugin) { AddWatermarkTask(plugin, *request); });
}

int32_t RenderOverlays::SetWaterMarkVisible(bool visible) {
  return Post("ExternMsgProcess", [visible](VideoRenderPlugin* plugin) {
    SetWaterMarkVisibleTask(plugin->context(), visible);
  });
}

int32_t RenderOverlays::SetImage(std::shared_ptr<RenderSetImageReq> request) {
  if (request == nullptr) return kMcNullArgument;
  const bool pixels1 =
      UsablePixels(request->pixels1, request->width1, request->height1, request->rowLength1);
  const bool pixels2 =
      UsablePixels(request->pixels2, request->width2, request->height2, request->rowLength2);
  // A path matters only if the pixels are unusable, so an oversized file beside a good buffer is
  // not a reason to refuse. One oversized picture refuses the whole request, and the images
  // already set stay.
  if ((!pixels1 && IsTooLargePng(request->path1, "RenderSetImageReq")) ||
      (!pixels2 && IsTooLargePng(request->path2, "RenderSetImageReq"))) {
    return kMcNullArgument;  // the request frees its buffers
  }
  return Post("SetImage",
              [request](VideoRenderPlugin* plugin) { SetImageTask(plugin, request.get()); });
}

int32_t RenderOverlays::DisplayPushImage(bool pause, bool network) {
  return Post("DisplayPushImage", [pause, network](VideoRenderPlugin* plugin) {
    DisplayPushImageTask(plugin->context(), pause, network);
  });
}

int32_t RenderOverlays::AddDynamicAdons(std::shared_ptr<RenderAddDynamicAdonsReq> request,
                                        int32_t* out) {
  if (request == nullptr) {
    // Without a request the task never runs, so *out has to be set here.
    if (out != nullptr) *out = -1;
    return kMcNullArgument;
  }
  // Waits for the task because the new sticker's id is delivered through out.
  return Invoke("AddDynamicAdons", [&request, out](VideoRenderPlugin* plugin) {
    return AddDynamicAdonsTask(plugin, *request, out);
  });
}

int32_t RenderOverlays::RemoveDynamicAdons(int32_t id) {
  return Post("RemoveDynamicAdons",
              [id](VideoRenderPlugin* plugin) { RemoveDynamicAdonsTask(plugin->context(), id); });
}

int32_t RenderOverlays::CreateRenderMixFlowView(const RenderMixFlowReq* request, int32_t* out) {
  if (request == nullptr) {
    if (out != nullptr) *out = -1;
    return kMcNullArgument;
  }
  // Both pointers belong to the caller and are used on the queue thread, which is sound only
  // because Invoke blocks.
  return Invoke("CreateRenderMixFlowView", [request, out](VideoRenderPlugin* plugin) {
    return CreateMixFlowTask(plugin, *request, out);
  });
}

int32_t RenderOverlays::MixFlowPosChange(int32_t view_id, float x, float y, float w, float h) {
  return Invoke("MixFlowPosChange", [=](VideoRenderPlugin* plugin) {
    return MixFlowPosChangeTask(plugin->context(), view_id, x, y, w, h);
  });
}

// Returns 0 from the task even if the view is unknown; MixFlowPosChange, by contrast, reports that
// case.
int32_t RenderOverlays::MixFlowReqMain(int32_t view_id, bool main) {
  return Invoke("MixFlowReqMain", [=](VideoRenderPlugin* plugin) {
    MixFlowReqMainTask(plugin->context(), view_id, main);
    return 0;
  });
}

int32_t RenderOverlays::DestroyRenderMixFlowView(int32_t view_id) {
  return Invoke("DestroyRenderMixFlowView", [=](VideoRenderPlugin* plugin) {
    DestroyMixFlowTask(plugin->context(), view_id);
    return 0;
  });
}

int32_t RenderOverlays::MixFlowVisible(RenderMixFlowVisibleReq* request) {
  if (request == nullptr) return kMcNullArgument;
  // The task writes the corrected height into the caller's record, so this must wait rather than
  // post.
  return Invoke("MixFlowVisible", [request](VideoRenderPlugin* plugin) {
    MixFlowVisibleTask(plugin->context(), request);
    return 0;
  });
}

int32_t RenderOverlays::MixFlowSetRotation(int32_t degrees, int32_t view_id) {
  return Invoke("MixFlowSetRotation", [=](VideoRenderPlugin* plugin) {
    MixFlowSetRotationTask(plugin->context(), degrees, view_id);
    return 0;
  });
}

int32_t RenderOverlays::MixFlowMirror(int32_t view_id) {
  return Invoke("MixFlowMirror", [=](VideoRenderPlugin* plugin) {
    MixFlowMirrorTask(plugin->context(), view_id);
    return 0;
  });
}

}  // namespace avcore
