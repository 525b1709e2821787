/*
 * Draws one texture, or a pair of planes, cropped so that it fills the view without distortion.
 * Operations only store the source's texture, transform, aspect and anchor; UpdateLayout turns
 * them into the texture matrix, and Draw uses that matrix as it stands. A layout must therefore
 * follow a change of size, transform or aspect before the next draw shows it.
 */
#include "media_core/plugin_qel/video_render/views/adapt_view.h"

#include <cmath>

#include "media_core/plugin_qel/video_render/views/view_ops.h"

namespace avcore {

AdaptView::AdaptView(int32_t id, int32_t layer) : View(id, layer) {
  mesh_.BuildPositions();
  mesh_.BuildTexCoords();
}

// An accepted operation is destroyed here and 0 returned. On an unknown code or a payload of the
// wrong type, op stays with the caller and nothing changes.
int32_t AdaptView::OnOperation(std::unique_ptr<RenderOperation>& op) {
  switch (op->code_) {
    case RENDER_OP_SET_TEXTURE: {
      auto* p = PayloadOf<RenderOpInt>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      textures_.SetSingle(static_cast<GLuint>(p->value_));
      break;
    }
    case RENDER_OP_SET_TEXTURE_2D: {
      auto* p = PayloadOf<RenderOpInt>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      const bool is_2d = p->value_ != 0;
      // External and 2D textures need different sampler types, hence different programs. Repeating
      // the current value keeps the program already fetched.
      if (is_2d != is_2d_) {
        is_2d_ = is_2d;
        program_ = nullptr;  // the other program is fetched at the next draw
        textures_.SetTarget(is_2d_);
      }
      break;
    }
    case RENDER_OP_SET_YUV_TEXTURES: {
      auto* p = PayloadOf<RenderOpInt2>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      textures_.SetPlanes(static_cast<GLuint>(p->first_), static_cast<GLuint>(p->second_));
      break;
    }
    case RENDER_OP_SET_TEXTURE_MATRIX: {
      auto* p = PayloadOf<RenderOpMatrix>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      textures_.source_transform_.Assign(p->values_);
      dirty_ = true;
      break;
    }
    case RENDER_OP_SET_ASPECT: {
      auto* p = PayloadOf<RenderOpFloat2>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      textures_.source_aspect_ = p->first_;
      textures_.crop_anchor_ = p->second_;
      dirty_ = true;
      break;
    }
    case RENDER_OP_SET_VISIBLE: {
      auto* p = PayloadOf<RenderOpInt>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      // Only the kShown bit changes; the other visibility bits are kept.
      visibility_ = p->value_ != 0 ? (visibility_ | kShown) : (visibility_ & ~kShown);
      break;
    }
    default:
      return kRenderNotOwnCode;
  }
  op.reset();
  return 0;
}

// On false the previous texture matrix stays in place. Example: a 1080x1920 view gives x = 0.5625;
// a 16:9 source with an identity transform gives c = 1.778, so sx = 0.316, and with anchor 0.5 tx
// = 0.342, the middle third of the picture.
bool AdaptView::UpdateLayout() {
  if (pixel_width_ * pixel_height_ == 0) return false;
  const float x = static_cast<float>(pixel_width_) / static_cast<float>(pixel_height_);
  const float a = textures_.source_aspect_;
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(a > 0.0f)) return false;
  // The source aspect as the transform presents it: the extent (a, 1) through the transform's
  // linear part only. A camera matrix that flips an axis also translates by 1, and a point
  // transform would add that translation to the extent.
  const float* m = textures_.source_transform_.data();
  // A quarter turn swaps the axes: with a = 1.778, cx is 1 and cy 1.778 in size, so c becomes
  // 0.5625. The signs of a flip vanish in fabs.
  const float cx = m[0] * a + m[4];
  const float cy = m[1] * a + m[5];
  if (cy == 0.0f) return false;
  const float c = std::fabs(cx / cy);
  const float anchor = textures_.crop_anchor_;
  float sx, sy, tx, ty;
  // A view narrower than the source keeps the full height and cuts the sides; otherwise the full
  // width stays and top and bottom are cut. The anchor divides the cut part: 0 puts it all on one
  // side, 1 on the other.
  if (x < c) {
    sx = x / c;
    sy = 1.0f;
    tx = (1.0f - sx) * anchor;
    ty = 0.0f;
  } else {
    sx = 1.0f;
    sy = c / x;
    tx = 0.0f;
    ty = (1.0f - sy) * anchor;
  }
  // Starting again from the source transform keeps the crops of successive layouts from piling up.
  texture_matrix_.Copy(textures_.source_transform_);
  texture_matrix_.Translate(tx, ty, 0.0f);
  texture_matrix_.Scale(sx, sy, 1.0f);
  return true;
}

int32_t AdaptView::Draw(int64_t /*draw_arg*/) {
  if (program_ == nullptr && shader_library_ != nullptr) {
    program_ = shader_library_->GetProgram(is_2d_ ? "pPreview" : "pRGBA");
  }
  if (program_ == nullptr) return kRenderUnknown;
  program_->Use();
  // Here aPos takes the texture coordinates and aVtx the vertex positions.
  program_->SetAttribute("aPos", mesh_.tex_coords(), 2);
  program_->SetAttribute("aVtx", mesh_.positions(), 3);
  program_->SetUniformMatrix4fv("uTxtMat", texture_matrix_.data(), GL_FALSE, 1);
  program_->SetUniformMatrix4fv("uProjMat", model_matrix_.data(), GL_FALSE, 1);
  textures_.Bind(program_);
  mesh_.Draw();
  program_->SetAttribute("aPos", nullptr, 2);
  program_->SetAttribute("aVtx", nullptr, 3);
  program_->Unuse();
  return kRenderDrawn;
}

}  // namespace avcore
