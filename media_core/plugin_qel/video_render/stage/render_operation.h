// avcore::RenderOperation: one change of the render stage, posted to the canvas or executed at
// once. The canvas runs its own codes and routes view operations (flag kRenderOpViewFlag, or
// kRenderOpTargetFlag with a non-zero target) to the view with id target_id_. Operations with
// a payload are subclasses of the record; a handler reads the payload of the code it handles.
//
// Ownership: operations travel as std::unique_ptr<RenderOperation>; a handler that consumes or
// keeps one takes it out of the pointer it was given, otherwise the caller still owns it.
// Thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_RENDER_OPERATION_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_RENDER_OPERATION_H_

#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "media_core/common/base/recycled_blocks.h"

namespace avcore {

// Routing flags in the code.
constexpr int32_t kRenderOpViewFlag = 0x00010000;
constexpr int32_t kRenderOpTargetFlag = 0x10000000;

// Canvas operation codes.
constexpr int32_t RENDER_OP_CREATE_CAMERA_VIEW = 0x0010006C;
constexpr int32_t RENDER_OP_CREATE_BASIC_VIEW = 0x0010006D;
constexpr int32_t RENDER_OP_NONE = 0x0010006E;
constexpr int32_t RENDER_OP_CREATE_PLAYER_VIEW = 0x0010006F;
constexpr int32_t RENDER_OP_CREATE_VIDEO_VIEW = 0x00100070;
constexpr int32_t RENDER_OP_CREATE_PARTICLE_VIEW = 0x00100071;
constexpr int32_t RENDER_OP_CREATE_IMAGE_VIEW = 0x00100072;
constexpr int32_t RENDER_OP_CREATE_ADAPT_VIEW = 0x00100073;
constexpr int32_t RENDER_OP_REMOVE_VIEW = 0x00100074;
constexpr int32_t RENDER_OP_REMOVE_ANIMATION = 0x00100075;
// All six start the same removal animation.
constexpr int32_t RENDER_OP_ADD_DEL_ANIMATION = 0x01000077;
constexpr int32_t RENDER_OP_ADD_DEL_ANIMATION_2 = 0x01000078;
constexpr int32_t RENDER_OP_ADD_DEL_ANIMATION_3 = 0x01000079;
constexpr int32_t RENDER_OP_ADD_FRAMES_ANIMATION = 0x0100007A;
constexpr int32_t RENDER_OP_ADD_DEL_ANIMATION_4 = 0x0100007B;
constexpr int32_t RENDER_OP_ADD_DEL_ANIMATION_5 = 0x0100007C;
constexpr int32_t RENDER_OP_ADD_DEL_ANIMATION_6 = 0x0100007D;
constexpr int32_t RENDER_OP_ADD_DISPLAY_ANIMATION = 0x0100007E;
constexpr int32_t RENDER_OP_STOP_ANIMATION = 0x0100007F;

// View operation codes.
constexpr int32_t RENDER_OP_SET_TEXTURE_HOOK = 0x10034;
constexpr int32_t RENDER_OP_SET_EFFECT = 0x10038;
constexpr int32_t RENDER_OP_SET_TEXTURE = 0x1003A;
constexpr int32_t RENDER_OP_SET_TEXTURE_2D = 0x1003C;
constexpr int32_t RENDER_OP_SET_YUV_TEXTURES = 0x1003E;
constexpr int32_t RENDER_OP_SET_IMAGE_PATH = 0x10040;
constexpr int32_t RENDER_OP_SET_IMAGE = 0x10044;
constexpr int32_t RENDER_OP_SET_FRAME = 0x10045;
constexpr int32_t RENDER_OP_SET_TEXTURE_MATRIX = 0x1004D;
constexpr int32_t RENDER_OP_SET_ASPECT = 0x1004F;
constexpr int32_t RENDER_OP_SET_ALPHA = 0x10051;
constexpr int32_t RENDER_OP_SET_BITMAP = 0x10053;
constexpr int32_t RENDER_OP_SET_POSITION = 0x1005B;
constexpr int32_t RENDER_OP_SET_ROTATION = 0x1005D;
constexpr int32_t RENDER_OP_SET_BLEND_SRC = 0x1005F;
constexpr int32_t RENDER_OP_SET_SIZE = 0x10061;
constexpr int32_t RENDER_OP_FLIP_X = 0x10063;
constexpr int32_t RENDER_OP_FLIP_Y = 0x10064;
constexpr int32_t RENDER_OP_SET_VISIBLE = 0x10068;
constexpr int32_t RENDER_OP_MARK_REMOVED = 0x1006A;

// View draw and operation results.
constexpr int32_t kRenderDrawn = 0;
constexpr int32_t kRenderNotOwnCode = 2;
constexpr int32_t kRenderUnknown = 3;
constexpr int32_t kRenderNothingToDraw = 8;

struct RenderOperation {
  RenderOperation() = default;
  explicit RenderOperation(int32_t code, int32_t target_id = 0)
      : code_(code), target_id_(target_id) {}
  virtual ~RenderOperation() = default;
  RenderOperation(const RenderOperation&) = delete;
  // Operations are made for every frame (the frame itself, a camera texture with its aspect and
  // matrix) and deleted by whoever takes them, so their storage is recycled.
  static void* operator new(size_t bytes) { return avbase::AllocateRecycled(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept {
    avbase::FreeRecycled(block, bytes);
  }
  RenderOperation& operator=(const RenderOperation&) = delete;

  int64_t data0_ = 0;  // animation data (read by the animations only)
  int64_t data1_ = 0;
  int32_t code_ = 0;
  int32_t object_id_ = 0;  // view or animation to create, remove or stop
  int32_t layer_ = 0;      // layer of a new view, or the layer to remove a view from
  int32_t target_id_ = 0;  // view of a routed operation or an animation's target
};

// The payload's record when op is one (nullptr otherwise).
template <typename Payload>
Payload* PayloadOf(RenderOperation* op) {
  return dynamic_cast<Payload*>(op);
}

// RENDER_OP_SET_POSITION (fractions of the target, y down), RENDER_OP_SET_SIZE (fractions).
struct RenderOpVector3 : RenderOperation {
  RenderOpVector3(int32_t code, int32_t target_id, float x, float y, float z)
      : RenderOperation(code, target_id), x_(x), y_(y), z_(z) {}
  float x_, y_, z_;
};

// RENDER_OP_SET_ROTATION: radians about an axis.
struct RenderOpRotation : RenderOperation {
  RenderOpRotation(int32_t target_id, float angle, float ax, float ay, float az)
      : RenderOperation(RENDER_OP_SET_ROTATION, target_id), angle_(angle), axis_{ax, ay, az} {}
  float angle_;
  float axis_[3];
};

// RENDER_OP_SET_ALPHA.
struct RenderOpFloat : RenderOperation {
  RenderOpFloat(int32_t code, int32_t target_id, float value)
      : RenderOperation(code, target_id), value_(value) {}
  float value_;
};

// RENDER_OP_SET_ASPECT: aspect ratio and crop offset (or anchor).
struct RenderOpFloat2 : RenderOperation {
  RenderOpFloat2(int32_t code, int32_t target_id, float first, float second)
      : RenderOperation(code, target_id), first_(first), second_(second) {}
  float first_, second_;
};

// RENDER_OP_SET_BLEND_SRC, RENDER_OP_SET_VISIBLE.
struct RenderOpInt : RenderOperation {
  RenderOpInt(int32_t code, int32_t target_id, int32_t value)
      : RenderOperation(code, target_id), value_(value) {}
  int32_t value_;
};

// RENDER_OP_SET_IMAGE_PATH.
struct RenderOpImagePath : RenderOperation {
  RenderOpImagePath(int32_t target_id, std::string path)
      : RenderOperation(RENDER_OP_SET_IMAGE_PATH, target_id), path_(std::move(path)) {}
  std::string path_;
};

// Where and how an image (or a frame view) is placed.
struct ImagePlacement {
  float position_[3] = {0.5f, 0.5f, 0.0f};  // fractions of the target, y down
  float size_[3] = {1.0f, 1.0f, 1.0f};      // fractions of the target
  float angle_ = 0.0f;                      // radians
  float axis_[3] = {0.0f, 0.0f, 1.0f};
  int32_t texture_flags_ = 0;  // for GlUtil::CreateTexture
  uint8_t mirror_y_ = 0;
  uint8_t mirror_x_ = 0;
  // An image view cuts what does not fit evenly off both ends instead of from its crop
  // offset: a picture that stands in for the whole push keeps its middle where the middle is.
  bool centre_cut_ = false;
};

// RENDER_OP_SET_IMAGE: a PNG path and its placement.
struct RenderOpSetImage : RenderOperation {
  RenderOpSetImage(int32_t target_id, std::string path, const ImagePlacement& placement)
      : RenderOperation(RENDER_OP_SET_IMAGE, target_id),
        path_(std::move(path)),
        placement_(placement) {}
  std::string path_;
  ImagePlacement placement_;
};

// RENDER_OP_SET_BITMAP: RGBA pixels (from malloc, adopted; freed with free unless a handler
// takes them, leaving pixels_ null) and the placement.
struct RenderOpSetBitmap : RenderOperation {
  RenderOpSetBitmap(int32_t target_id, int32_t width, int32_t height, uint8_t* pixels,
                    const ImagePlacement& placement)
      : RenderOperation(RENDER_OP_SET_BITMAP, target_id),
        width_(width),
        height_(height),
        pixels_(pixels),
        placement_(placement) {}
  ~RenderOpSetBitmap() override { std::free(pixels_); }
  int32_t width_;
  int32_t height_;
  uint8_t* pixels_;
  ImagePlacement placement_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_RENDER_OPERATION_H_
