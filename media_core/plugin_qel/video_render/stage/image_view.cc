/*
 * Draws bitmaps as blended, textured quads. Operations only change fields or leave a bitmap
 * pending; the upload waits until Draw, which creates or refreshes the texture, sets up the
 * program and draws the mesh. ImageView also computes a texture matrix that crops the picture to
 * the view's aspect, while ParticleView replaces its model matrix with a pixel projection. Both
 * views keep the name of a texture they made apart from the one they draw with, so that they
 * delete only their own.
 */
#include "media_core/plugin_qel/video_render/stage/image_view.h"

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/stage/png_reader.h"

namespace avcore {
namespace {

constexpr char kTag[] = "ImagView";

// Only the texture the view made itself is deleted; one given with SetTexture is its owner's.
void DeleteOwnTexture(GLuint* texture) {
  // GL never hands out 0 as a texture name, so 0 can mean that none was made; clearing it makes a
  // second call harmless.
  if (*texture != 0) {
    GlUtil::DeleteTextures(texture, 1);
    *texture = 0;
  }
}

}  // namespace

ImageView::ImageView(int32_t id, int32_t layer) : View(id, layer) {
  mesh_.SetIndexed(true);
  mesh_.BuildPositions();
  mesh_.BuildTexCoords();
}

ImageView::~ImageView() { DeleteOwnTexture(&own_texture_); }

// Looks the program up again on each size change, even when one is already held.
void ImageView::OnSizeChanged() {
  if (shader_library_ != nullptr) program_ = shader_library_->GetProgram("pSpirit");
}

// Builds the matrix that takes the quad's 0 to 1 texture coordinates to the visible part of the
// bitmap. A 200x100 picture in a square view has c = 2 and f = 1, so sx = 0.5 and half of its
// width shows.
bool ImageView::UpdateLayout() {
  float c;
  // A known bitmap size overrides the aspect set by an operation and is stored over it.
  if (image_width_ * image_height_ >= 1) {
    c = static_cast<float>(image_width_) / static_cast<float>(image_height_);
    image_aspect_ = c;
  } else {
    c = image_aspect_;
  }
  // Written as a negation so that NaN is refused along with zero and negative aspects.
  if (!(c > 0.0f)) return false;
  if (pixel_width_ * pixel_height_ == 0) return false;
  const float f = static_cast<float>(pixel_width_) / static_cast<float>(pixel_height_);
  float sx, sy, tx, ty;
  if (c > f) {
    sx = f / c;
    sy = 1.0f;
    tx = centre_cut_ ? (1.0f - sx) / 2.0f : crop_offset_;
    ty = 1.0f;
  } else {
    sx = 1.0f;
    sy = c / f;
    tx = 0.0f;
    // ty is where the quad's lower edge samples, and v runs down from there by sy. With sy = 0.5,
    // an offset of 0 shows v from 1 to 0.5, an offset of -0.5 shows 0.5 to 0, and a centre cut
    // shows 0.75 to 0.25.
    ty = centre_cut_ ? (1.0f + sy) / 2.0f : crop_offset_ + 1.0f;
  }
  texture_matrix_.Identity();
  // Operations post-multiply, so the scale given second acts first and the shift is not scaled.
  texture_matrix_.Translate(tx, ty, 0.0f);
  // The negative y scale turns the top-row-first bitmap upright.
  texture_matrix_.Scale(sx, -sy, 1.0f);
  return true;
}

void ImageView::ApplyPlacement(const ImagePlacement& placement) {
  texture_flags_ = placement.texture_flags_;
  centre_cut_ = placement.centre_cut_;
  // Turns a position in 0 to 1 with y down into clip space with y up: (0.75, 0.25) becomes (0.5,
  // 0.5).
  position_[0] = 2.0f * placement.position_[0] - 1.0f;
  position_[1] = 1.0f - 2.0f * placement.position_[1];
  position_[2] = placement.position_[2];
  SetRotation(placement.angle_, placement.axis_);
  size_[0] = placement.size_[0];
  size_[1] = placement.size_[1];
  size_[2] = placement.size_[2];
  if (placement.mirror_y_ != 0) mirror_[1] = -mirror_[1];
  if (placement.mirror_x_ != 0) mirror_[0] = -mirror_[0];
  // The new placement needs a fresh layout, but a removed view must stay removed.
  if (life_state_ != kRemoved) life_state_ = kLayoutNeeded;
}

// Returns 0 and destroys the operation when it was applied. With any other result the operation is
// left untouched in op for the caller, which also covers a payload of the wrong type.
int32_t ImageView::OnOperation(std::unique_ptr<RenderOperation>& op) {
  switch (op->code_) {
    case RENDER_OP_SET_IMAGE_PATH: {
      auto* p = PayloadOf<RenderOpImagePath>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      path_ = p->path_;
      break;
    }
    case RENDER_OP_SET_IMAGE: {
      auto* p = PayloadOf<RenderOpSetImage>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      path_ = p->path_;
      ApplyPlacement(p->placement_);
      SDK_LOGD(kTag, "gif image pos %f %f size %f %f r %f", position_[0], position_[1], size_[0],
               size_[1], rotation_angle_);
      break;
    }
    case RENDER_OP_SET_ASPECT: {
      auto* p = PayloadOf<RenderOpFloat2>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      image_aspect_ = p->first_;
      crop_offset_ = p->second_;
      dirty_ = true;
      break;
    }
    case RENDER_OP_SET_ALPHA: {
      auto* p = PayloadOf<RenderOpFloat>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      alpha_ = p->value_;
      break;
    }
    case RENDER_OP_SET_BITMAP: {
      auto* p = PayloadOf<RenderOpSetBitmap>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      uint8_t* pixels = p->pixels_;
      p->pixels_ = nullptr;  // the bitmap owns them now
      SetBitmap(DrawBitmap::Adopt(pixels, p->width_, p->height_));
      ApplyPlacement(p->placement_);
      SDK_LOGD(kTag, "gif bitmap pos %f %f size %f %f r %f", position_[0], position_[1], size_[0],
               size_[1], rotation_angle_);
      break;
    }
    case RENDER_OP_SET_BLEND_SRC: {
      auto* p = PayloadOf<RenderOpInt>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      blend_src_ = p->value_;
      break;
    }
    case RENDER_OP_SET_VISIBLE: {
      auto* p = PayloadOf<RenderOpInt>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      // Changes only the kShown bit; Draw needs kDisplayed as well.
      visibility_ = p->value_ != 0 ? (visibility_ | kShown) : (visibility_ & ~kShown);
      break;
    }
    default:
      return kRenderNotOwnCode;
  }
  op.reset();
  return 0;
}

int32_t ImageView::Draw(int64_t /*draw_arg*/) {
  // A pending bitmap stays pending while the view is hidden and is uploaded on the next visible
  // draw.
  if (visibility_ != (kShown | kDisplayed)) return 0;
  // -1 means no texture yet. The path is read only in this state, again on each draw until a
  // picture loads.
  if (texture_ == -1) {
    if (!path_.empty()) {
      SetBitmap(PngReader::Read(path_));
      // The picture's size is known only after the read, so the texture matrix must be computed
      // again before it is used below.
      UpdateLayout();
    }
    if (pending_bitmap_ == nullptr || pending_bitmap_->pixels_ == nullptr) {
      return kRenderNothingToDraw;
    }
    GLuint id = 0;
    GlUtil::CreateTexture(&id, pending_bitmap_->pixels_, GL_RGBA, pending_bitmap_->width_,
                          pending_bitmap_->height_, texture_flags_);
    texture_ = static_cast<int32_t>(id);
    own_texture_ = id;
    own_width_ = pending_bitmap_->width_;
    own_height_ = pending_bitmap_->height_;
    SDK_LOGD(kTag, "tid new image mTid %d", texture_);
    pending_bitmap_.reset();
  }
  // Reached with a bitmap only when a texture already existed, because the branch above clears the
  // one it uploads.
  if (pending_bitmap_ != nullptr) {
    const int32_t w = pending_bitmap_->width_, h = pending_bitmap_->height_;
    // texture_ may be one supplied from outside, whose storage own_width_ and own_height_ do not
    // describe.
    const bool own = own_texture_ != 0 && static_cast<GLuint>(texture_) == own_texture_;
    if (own && w == own_width_ && h == own_height_) {
      // A sticker's next frame of the same size: new pixels, same storage.
      GlUtil::ReplaceTexturePixels(own_texture_, pending_bitmap_->pixels_, w, GL_RGBA, h);
    } else {
      GlUtil::UpdateTexture(static_cast<GLuint>(texture_), pending_bitmap_->pixels_, w, GL_RGBA, 0,
                            h);
      // The recorded size decides whether the next frame can go in place, so it changes only along
      // with the view's own storage.
      if (own && pending_bitmap_->pixels_ != nullptr) {
        own_width_ = w;
        own_height_ = h;
      }
    }
    pending_bitmap_.reset();
  }
  // Covers a view whose size was set before it had a shader library.
  if (program_ == nullptr && shader_library_ != nullptr) {
    program_ = shader_library_->GetProgram("pSpirit");
  }
  if (program_ == nullptr) return kRenderUnknown;
  program_->Use();
  glEnable(GL_BLEND);
  glBlendFunc(static_cast<GLenum>(blend_src_), static_cast<GLenum>(blend_dst_));
  program_->SetUniformMatrix4fv("uTxtMat", texture_matrix_.data(), GL_FALSE, 1);
  program_->SetUniformMatrix4fv("uProjMat", model_matrix_.data(), GL_FALSE, 1);
  // The attribute names read crosswise: aPos takes the texture coordinates and aVtx the vertex
  // positions.
  program_->SetAttribute("aPos", mesh_.tex_coords(), 2);
  program_->SetAttribute("aVtx", mesh_.positions(), 3);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
  // 0 is the texture unit selected by GL_TEXTURE0, not a texture name.
  program_->SetUniform1i("uSrc", 0);
  program_->SetUniform1f("uAlpha", alpha_);
  mesh_.Draw();
  glDisable(GL_BLEND);
  // The arrays live in client memory owned by the mesh, so the attributes are detached before
  // another draw could read them.
  program_->SetAttribute("aPos", nullptr, 2);
  program_->SetAttribute("aVtx", nullptr, 3);
  program_->Unuse();
  return kRenderDrawn;
}

ParticleView::ParticleView(int32_t id, int32_t layer) : View(id, layer) {
  // Depth 0 lies inside the -1 to 1 range of the projection in Draw; the mesh's default of -10
  // would be clipped away.
  mesh_.SetDepth(0.0f);
  mesh_.BuildPositions();
  mesh_.BuildTexCoords();
}

ParticleView::~ParticleView() { DeleteOwnTexture(&own_texture_); }

void ParticleView::OnSizeChanged() {
  if (program_ == nullptr && shader_library_ != nullptr) {
    program_ = shader_library_->GetProgram("pParticle");
  }
}

int32_t ParticleView::OnOperation(std::unique_ptr<RenderOperation>& op) {
  if (op->code_ == RENDER_OP_SET_BLEND_SRC) {
    auto* p = PayloadOf<RenderOpInt>(op.get());
    if (p == nullptr) return kRenderNotOwnCode;
    blend_src_ = p->value_;
  } else if (op->code_ == RENDER_OP_SET_ALPHA) {
    auto* p = PayloadOf<RenderOpFloat>(op.get());
    if (p == nullptr) return kRenderNotOwnCode;
    alpha_ = p->value_;
  } else {
    return kRenderNotOwnCode;
  }
  op.reset();
  return 0;
}

int32_t ParticleView::Draw(int64_t /*draw_arg*/) {
  // Replaces the whole model matrix on each draw, which is why placement has no effect. In a view
  // 8 pixels wide, the mesh edge at x = 1 lands at 2 * 1 / 8 - 1 = -0.75.
  model_matrix_.Ortho(0.0f, static_cast<float>(pixel_width_), 0.0f,
                      static_cast<float>(pixel_height_), -1.0f, 1.0f);
  // Checked before the upload, so without a program the bitmap stays pending.
  if (program_ == nullptr) return kRenderUnknown;
  program_->Use();
  if (texture_ == -1) {
    if (pending_bitmap_ == nullptr || pending_bitmap_->pixels_ == nullptr) {
      // The program is already in use at this point, so this early return has to release it too.
      program_->Unuse();
      return kRenderNothingToDraw;
    }
    GLuint id = 0;
    GlUtil::CreateTexture(&id, pending_bitmap_->pixels_, GL_RGBA, pending_bitmap_->width_,
                          pending_bitmap_->height_, 0);
    texture_ = static_cast<int32_t>(id);
    own_texture_ = id;
    pending_bitmap_.reset();
  }
  program_->SetAttribute("aPos", mesh_.tex_coords(), 2);
  program_->SetAttribute("aVtx", mesh_.positions(), 3);
  // The mesh carries no colours: the attribute array stays off and the shader sees the
  // attribute's current value.
  program_->SetAttribute("aColor", nullptr, 4);
  program_->SetUniformMatrix4fv("uProjMat", model_matrix_.data(), GL_FALSE, 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
  program_->SetUniform1i("uSrc", 0);
  program_->SetUniform1f("uAlpha", alpha_);
  glEnable(GL_BLEND);
  glBlendFunc(static_cast<GLenum>(blend_src_), static_cast<GLenum>(blend_dst_));
  mesh_.Draw();
  // The blend factors are context-wide state and are put back to plain alpha blending after the
  // draw.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
  program_->SetAttribute("aPos", nullptr, 2);
  program_->SetAttribute("aVtx", nullptr, 3);
  program_->Unuse();
  return kRenderDrawn;
}

}  // namespace avcore
