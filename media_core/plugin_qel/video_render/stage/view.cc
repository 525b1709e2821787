/*
 * Turns a view's stored placement into a pixel layout and a transform, then leaves the drawing to
 * the subclass. Setters and operations mostly just change fields; Render settles the pixel size,
 * and for a visible view it then refreshes a dirty layout, builds the matrix and calls Draw, in
 * that order. RenderToTarget wraps the same path in an offscreen target. The life state links the
 * parts: a new size asks for a layout, and no resize undoes a removal.
 */
#include "media_core/plugin_qel/video_render/stage/view.h"

#include <cmath>

#include "media_core/common/log/sdk_log.h"

namespace avcore {
namespace {

constexpr char kTag[] = "View";

}  // namespace

View::View(int32_t id, int32_t layer) : id_(id), layer_(layer) {}

View::~View() {
  if (target_ != nullptr) target_->Release();
}

void View::SetPosition(float x, float y) {
  position_[0] = x;
  position_[1] = y;
  position_[2] = 0.0f;
}

void View::SetSize(float w, float h) {
  size_[0] = w;
  size_[1] = h;
  size_[2] = 1.0f;
  // IsAlive tests this same state, so a resize must not overwrite kRemoved.
  if (life_state_ != kRemoved) life_state_ = kLayoutNeeded;
}

// Touches the display bit only: a view whose kShown bit is clear stays hidden when it is
// displayed.
void View::SetDisplayed(bool displayed) {
  visibility_ = displayed ? (visibility_ | kDisplayed) : (visibility_ & ~kDisplayed);
}

void View::SetRotation(float angle, const float axis[3]) {
  if (rotation_axis_ == nullptr) rotation_axis_.reset(new float[3]);
  for (int i = 0; i < 3; ++i) rotation_axis_[i] = axis[i];
  rotation_angle_ = angle;
}

void View::SetBitmap(std::shared_ptr<DrawBitmap> bitmap) {
  // Stored before the checks, so a null bitmap, one without pixels or one of another size also
  // replaces the previous one.
  pending_bitmap_ = bitmap;
  if (bitmap == nullptr) {
    SDK_LOGD(kTag, "view setTxt Bitmap null!");
    return;
  }
  if (bitmap->pixels_ == nullptr) {
    SDK_LOGD(kTag, "view bitmap ptr null !");
    return;
  }
  // A product of 0 means that no size is fixed yet. After a 4 x 2 bitmap, a 2 x 4 one is logged
  // and the image size stays 4 x 2.
  if (image_width_ * image_height_ == 0) {
    image_width_ = bitmap->width_;
    image_height_ = bitmap->height_;
    dirty_ = true;
  } else if (image_width_ != bitmap->width_ || image_height_ != bitmap->height_) {
    SDK_LOGD(kTag, "unmatched data when set Texture Bitmap !");
  }
}

// The mirror is not tested, since a flipped picture covers the same area.
bool View::PlacedOverWholeTarget() const {
  const bool rotated = rotation_axis_ != nullptr && rotation_angle_ != 0.0f;
  return visibility_ == (kShown | kDisplayed) && size_[0] == 1.0f && size_[1] == 1.0f &&
         size_[2] == 1.0f && position_[0] == 0.0f && position_[1] == 0.0f && position_[2] == 0.0f &&
         !rotated;
}

int32_t View::Render(int32_t target_width, int32_t target_height, int64_t draw_arg) {
  const float w = size_[0] * static_cast<float>(target_width);
  const float h = size_[1] * static_cast<float>(target_height);
  // Pixel sizes are truncated: half of 101 gives 50, and the 0.5 left over is not above the
  // threshold below, so the next Render sees no change.
  if (life_state_ == kLayoutNeeded) {
    pixel_width_ = static_cast<int32_t>(w);
    pixel_height_ = static_cast<int32_t>(h);
    OnSizeChanged();
    life_state_ = kLaidOut;
  } else if (std::fabs(pixel_width_ - w) > 0.5f || std::fabs(pixel_height_ - h) > 0.5f) {
    pixel_width_ = static_cast<int32_t>(w);
    pixel_height_ = static_cast<int32_t>(h);
    OnSizeChanged();
    dirty_ = true;
  }
  if (visibility_ != (kShown | kDisplayed)) return 0;
  // Only a successful layout clears the flag. A hidden view has returned above and keeps it until
  // it is drawn again.
  if (dirty_) dirty_ = !UpdateLayout();
  BuildModelMatrix();
  return Draw(draw_arg);
}

// A later call acts on the vertex earlier: size and mirror first, then the rotation, then the
// position.
void View::BuildModelMatrix() {
  const float z = mesh_.depth();
  model_matrix_.Perspective(1.0f, -z, 0.1f, 100.0f);
  model_matrix_.Translate(position_[0], position_[1], position_[2]);
  if (rotation_axis_ != nullptr && rotation_angle_ != 0.0f) {
    // On a non-square target a rotation about z would shear; scaling x by the pixel aspect of
    // the view around the rotation keeps it rigid.
    const float k = (size_[0] * pixel_height_) / (size_[1] * pixel_width_);
    // The size cancels out of k and leaves about target height over width, 0.5 for 200 x 100.
    // Turned by 90 degrees, (1, 0) is stretched to (2, 0) and lands on (0, 2), which is 100 pixels
    // either way.
    model_matrix_.Scale(k, 1.0f, 1.0f);
    model_matrix_.Translate(0.0f, 0.0f, z);
    model_matrix_.Rotate(rotation_angle_, rotation_axis_[0], rotation_axis_[1], rotation_axis_[2]);
    model_matrix_.Translate(0.0f, 0.0f, -z);
    model_matrix_.Scale(1.0f / k, 1.0f, 1.0f);
  }
  model_matrix_.Scale(size_[0] * mirror_[0], size_[1] * mirror_[1], size_[2] * mirror_[2]);
}

int32_t View::RenderToTarget(int32_t width, int32_t height, GLuint* out_texture, int64_t draw_arg) {
  if (target_ != nullptr && (target_->width() != width || target_->height() != height)) {
    target_->Release();
    target_.reset();
  }
  if (target_ == nullptr) {
    target_ = std::make_unique<RenderTarget>();
    target_->Init(width, height);
  }
  // Cleared so that what a view blends is not laid over the previous frame.
  target_->Bind(true);
  const int32_t result = Render(width, height, draw_arg);
  target_->Unbind();
  if (out_texture != nullptr) *out_texture = target_->texture();
  return result;
}

int32_t View::HandleOperation(std::unique_ptr<RenderOperation>& op) {
  if (op == nullptr) return kRenderUnknown;
  const int32_t own = OnOperation(op);
  if (own != kRenderNotOwnCode) return own;
  // OnOperation may have taken the operation and still reported a foreign code.
  if (op == nullptr) return kRenderUnknown;
  switch (op->code_) {
    case RENDER_OP_SET_POSITION: {
      auto* p = PayloadOf<RenderOpVector3>(op.get());
      if (p == nullptr) break;
      SDK_LOGD(kTag, "gif set before pos %f %f %f", p->x_, p->y_, p->z_);
      // Maps 0..1 to -1..1 and turns y over: (0, 0) becomes (-1, 1), the top left corner.
      position_[0] = 2.0f * p->x_ - 1.0f;
      position_[1] = 1.0f - 2.0f * p->y_;
      position_[2] = p->z_;
      SDK_LOGD(kTag, "gif set pos %f %f %f", position_[0], position_[1], position_[2]);
      op.reset();
      return 0;
    }
    case RENDER_OP_SET_ROTATION: {
      auto* p = PayloadOf<RenderOpRotation>(op.get());
      if (p == nullptr) break;
      // Copies the axis, which lies in the payload that the reset then frees.
      SetRotation(p->angle_, p->axis_);
      op.reset();
      return 0;
    }
    case RENDER_OP_SET_SIZE: {
      auto* p = PayloadOf<RenderOpVector3>(op.get());
      if (p == nullptr) break;
      size_[0] = p->x_;
      size_[1] = p->y_;
      size_[2] = p->z_;
      SDK_LOGD(kTag, "gif set size %f %f %f", size_[0], size_[1], size_[2]);
      if (life_state_ != kRemoved) life_state_ = kLayoutNeeded;
      op.reset();
      return 0;
    }
    case RENDER_OP_FLIP_X:
      mirror_[0] = -mirror_[0];
      return 0;
    case RENDER_OP_FLIP_Y:
      mirror_[1] = -mirror_[1];
      return 0;
    case RENDER_OP_MARK_REMOVED:
      life_state_ = kRemoved;
      return 0;
    default:
      break;
  }
  return kRenderUnknown;
}

}  // namespace avcore
