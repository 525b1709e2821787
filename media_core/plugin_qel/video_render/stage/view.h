// avcore::View: the base of every drawable thing of the render stage (camera or frame picture,
// watermark, sticker frame, mixed stream, converter). A view has an id and a layer, lays itself
// out against the target it is drawn into, builds its transform from position, size, rotation
// and mirror, and handles the generic render operations.
//
// Positions are normalised device coordinates (y up); operations give them as fractions of the
// target with y down and are stored as (2x - 1, 1 - 2y, z). Sizes are fractions of the target,
// angles radians.
//
// Confined to the render thread with its GL context current; nothing here locks.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIEW_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIEW_H_

#include <GLES2/gl2.h>
#include <stdint.h>

#include <memory>

#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/glxx/shader/shader_library.h"
#include "media_core/plugin_qel/video_render/glxx/shader/shader_program.h"
#include "media_core/plugin_qel/video_render/stage/draw_bitmap.h"
#include "media_core/plugin_qel/video_render/stage/geometry/matrix4.h"
#include "media_core/plugin_qel/video_render/stage/geometry/mesh.h"
#include "media_core/plugin_qel/video_render/stage/render_operation.h"

namespace avcore {

class View {
 public:
  // Visibility bits; a view is drawn only when both are set.
  static constexpr int32_t kShown = 0x1;      // RENDER_OP_SET_VISIBLE
  static constexpr int32_t kDisplayed = 0x2;  // display animation
  // Life states.
  static constexpr int32_t kLayoutNeeded = 0;
  static constexpr int32_t kLaidOut = 1;
  static constexpr int32_t kRemoved = 2;

  View(int32_t id, int32_t layer);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The library the view takes its program from; not owned, outlives the view.
  virtual void SetShaderLibrary(ShaderLibrary* library) { shader_library_ = library; }
  // Called when the pixel size changed; views fetch their program here.
  virtual void OnSizeChanged() {}
  // Draws with the current layout: kRenderDrawn, kRenderNothingToDraw or kRenderUnknown.
  virtual int32_t Draw(int64_t draw_arg) = 0;
  // The view's own codes; kRenderNotOwnCode for a code that is not its own. Takes op out of the
  // pointer when it consumes or keeps it.
  virtual int32_t OnOperation(std::unique_ptr<RenderOperation>& op) = 0;
  // Fits the picture into the laid-out pixel size; false leaves the layout to be done again.
  virtual bool UpdateLayout() { return true; }
  // True when the next Render writes every pixel of its viewport, opaque and unblended, so that
  // what the target held before cannot show. Views that cannot tell say false.
  virtual bool FillsTarget() const { return false; }

  // Lays the view out against a target_width x target_height target and draws it: the result
  // of Draw, or 0 when the view is not drawn (not shown or not displayed).
  int32_t Render(int32_t target_width, int32_t target_height, int64_t draw_arg);
  // Render into the view's own width x height target (remade when its size differs); the
  // target's texture goes to *out_texture.
  int32_t RenderToTarget(int32_t width, int32_t height, GLuint* out_texture, int64_t draw_arg);
  // OnOperation first; for a code that is not the view's own, the generic codes: 0 (consumed or
  // left to the caller as each code says), 3 for any other code (left to the caller).
  int32_t HandleOperation(std::unique_ptr<RenderOperation>& op);

  void SetTexture(int32_t texture) { texture_ = texture; }
  void SetOwnProjection(bool own) { own_projection_ = own; }
  void SetPosition(float x, float y);
  void SetSize(float w, float h);
  void FlipX() { mirror_[0] = -mirror_[0]; }
  void SetDisplayed(bool displayed);
  void SetRotation(float angle, const float axis[3]);
  void MarkRemoved() { life_state_ = kRemoved; }
  bool IsAlive() const { return life_state_ != kRemoved; }
  // Replaces the pending bitmap; the first bitmap with pixels fixes the image size.
  void SetBitmap(std::shared_ptr<DrawBitmap> bitmap);

  int32_t id() const { return id_; }
  int32_t layer() const { return layer_; }
  int32_t visibility() const { return visibility_; }
  void set_visibility(int32_t visibility) { visibility_ = visibility; }
  int32_t life_state() const { return life_state_; }
  const float* mirror() const { return mirror_; }
  const float* position() const { return position_; }
  const float* size() const { return size_; }
  float alpha() const { return alpha_; }
  int32_t texture() const { return texture_; }
  int32_t pixel_width() const { return pixel_width_; }
  int32_t pixel_height() const { return pixel_height_; }
  int32_t image_width() const { return image_width_; }
  int32_t image_height() const { return image_height_; }
  bool dirty() const { return dirty_; }
  // Shown, displayed, and placed at the target's centre at full size, unrotated.
  bool PlacedOverWholeTarget() const;
  const Matrix4& model_matrix() const { return model_matrix_; }
  const Matrix4& texture_matrix() const { return texture_matrix_; }
  Mesh& mesh() { return mesh_; }
  RenderTarget* target() const { return target_.get(); }
  const std::shared_ptr<DrawBitmap>& pending_bitmap() const { return pending_bitmap_; }

 protected:
  // modelMatrix from position, rotation, size and mirror.
  void BuildModelMatrix();

  std::unique_ptr<RenderTarget> target_;
  int32_t id_;
  int32_t layer_;
  int32_t visibility_ = kShown | kDisplayed;
  int32_t life_state_ = kLayoutNeeded;
  float mirror_[3] = {1.0f, 1.0f, 1.0f};
  std::unique_ptr<float[]> rotation_axis_;
  float rotation_angle_ = 0.0f;
  float position_[3] = {0.0f, 0.0f, 0.0f};
  float size_[3] = {1.0f, 1.0f, 1.0f};
  float alpha_ = 1.0f;
  Matrix4 model_matrix_;
  Matrix4 texture_matrix_;
  int32_t pixel_width_ = 0;
  int32_t pixel_height_ = 0;
  int32_t image_width_ = 0;
  int32_t image_height_ = 0;
  int32_t blend_src_ = GL_ONE;
  int32_t blend_dst_ = GL_ONE_MINUS_SRC_ALPHA;
  int32_t texture_ = -1;
  int32_t texture_flags_ = 0;
  bool dirty_ = false;
  bool own_projection_ = false;
  Mesh mesh_;
  ShaderProgram* program_ = nullptr;
  std::shared_ptr<DrawBitmap> pending_bitmap_;
  ShaderLibrary* shader_library_ = nullptr;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIEW_H_
