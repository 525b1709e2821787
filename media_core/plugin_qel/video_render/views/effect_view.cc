/*
 * Draws a texture over the whole target through a replaceable shader effect with up to four extra
 * pictures. An effect operation is only stored; the next EffectView::Draw compiles it and loads
 * its pictures, so GL work stays in the draw. CameraView and PlayerView2 put an inner filter in
 * front: it renders to a texture, an optional hook may replace that texture, and the effect pass
 * draws the result. When that second pass would change nothing, they let the inner view draw
 * straight into the target.
 */
#include "media_core/plugin_qel/video_render/views/effect_view.h"

#include <string>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/stage/png_reader.h"

namespace avcore {
namespace {

constexpr char kTag[] = "EffectView";

// The quad always fills the target: the view's matrices and positions are not used.
std::string DefaultVertex(const char* tex_coord) {
  // tex_coord is a GLSL expression pasted in as the value of textureCoordinate, which is where a
  // flip happens; textureCoordinate2 stays unflipped. The position maps 0..1 to -1..1, so 0.25
  // lands at -0.5.
  return std::string(
             "attribute vec4 position;\n"
             "attribute vec4 inputTextureCoordinate;\n"
             "varying vec2 textureCoordinate;\n"
             "varying vec2 textureCoordinate2;\n"
             "void main() {\n"
             "  gl_Position = vec4(inputTextureCoordinate.xy * 2.0 - 1.0, 0.0, 1.0);\n"
             "  textureCoordinate2 = inputTextureCoordinate.xy;\n"
             "  textureCoordinate = ") +
         tex_coord + ";\n}\n";
}

constexpr char kDefaultFragment[] =
    "precision highp float;\n"
    "varying vec2 textureCoordinate;\n"
    "uniform sampler2D inputImageTexture;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(inputImageTexture, textureCoordinate);\n"
    "}\n";

// One custom shader or one extra picture is enough to make an effect non-default; a negative count
// reads as none.
bool IsDefaultEffect(const RenderOpEffect& effect) {
  return effect.vertex_source_.empty() && effect.fragment_source_.empty() && effect.count_ <= 0;
}

// Entry i names the sampler for extra picture i, which sits on texture unit i + 1. Draw clamps the
// picture count to the four names here.
constexpr const char* kExtraSamplers[4] = {"inputImageTexture2", "inputImageTexture3",
                                           "inputImageTexture4", "inputImageTexture5"};

}  // namespace

// A pending effect exists from the start, so the first draw builds a program before it uses
// effect_program_.
EffectView::EffectView(int32_t id, int32_t layer)
    : View(id, layer), pending_effect_(std::make_unique<RenderOpEffect>(id)) {
  mesh_.BuildPositions();
  mesh_.BuildTexCoords();
}

// Deletes GL objects, so the context that owns them must be current when the view is destroyed.
EffectView::~EffectView() { ReleaseEffect(); }

// Can run repeatedly: the program pointer and the count are cleared after release, so a second
// call finds nothing to delete.
void EffectView::ReleaseEffect() {
  if (effect_program_ != nullptr) {
    effect_program_->Release();
    effect_program_.reset();
  }
  if (extra_texture_count_ > 0) {
    GlUtil::DeleteTextures(extra_textures_, extra_texture_count_);
    for (GLuint& t : extra_textures_) t = 0;
    extra_texture_count_ = 0;
  }
}

// Keeps the operation itself as the pending effect, leaving op null on success. A second effect
// arriving before a draw replaces the first, which is then never compiled.
int32_t EffectView::OnOperation(std::unique_ptr<RenderOperation>& op) {
  if (op->code_ != RENDER_OP_SET_EFFECT && op->code_ != (kRenderOpTargetFlag | 0x86)) {
    return kRenderNotOwnCode;
  }
  auto* p = PayloadOf<RenderOpEffect>(op.get());
  if (p == nullptr) return kRenderNotOwnCode;
  SDK_LOGD(kTag, "mv set param fs %s", p->fragment_source_.c_str());
  // p refers to the object op owns, so op must give it up first or the object would be deleted
  // twice.
  op.release();
  pending_effect_.reset(p);
  return 0;
}

int32_t EffectView::Draw(int64_t /*draw_arg*/) {
  // Runs once per received effect; later draws reuse the program and pictures built here.
  if (pending_effect_ != nullptr) {
    ReleaseEffect();
    std::string vertex;
    // A supplied vertex source is used as it is, with no flip added. For the default one, the flip
    // is read now and written into the shader text.
    if (!pending_effect_->vertex_source_.empty()) {
      vertex = pending_effect_->vertex_source_;
    } else if (FlipsTextureXY()) {
      vertex =
          DefaultVertex("vec2(1.0 - inputTextureCoordinate.x, 1.0 - inputTextureCoordinate.y)");
    } else if (FlipsTextureX()) {
      vertex = DefaultVertex("vec2(1.0 - inputTextureCoordinate.x, inputTextureCoordinate.y)");
    } else if (FlipsTextureY()) {
      vertex = DefaultVertex("vec2(inputTextureCoordinate.x, 1.0 - inputTextureCoordinate.y)");
    } else {
      vertex = DefaultVertex("inputTextureCoordinate.xy");
    }
    const std::string fragment = pending_effect_->fragment_source_.empty()
                                     ? std::string(kDefaultFragment)
                                     : pending_effect_->fragment_source_;
    effect_program_ = std::make_unique<ShaderProgram>(vertex.c_str(), fragment.c_str());
    // Keeps the loop inside the four sampler names: 6 becomes 4 and -1 becomes 0.
    const int32_t count = std::max(0, std::min(pending_effect_->count_, 4));
    for (int32_t i = 0; i < count; ++i) {
      glActiveTexture(GL_TEXTURE1 + i);
      auto bitmap = PngReader::Read(pending_effect_->image_paths_[i]);
      GLuint id = 0;
      if (bitmap != nullptr && bitmap->pixels_ != nullptr) {
        GlUtil::CreateTexture(&id, bitmap->pixels_, GL_RGBA, bitmap->width_, bitmap->height_, 0);
      } else {
        // A unit without a picture samples an empty texture.
        GlUtil::CreateTexture(&id, nullptr, GL_RGBA, 1, 1, 0);
      }
      extra_textures_[i] = id;
    }
    extra_texture_count_ = count;
    glActiveTexture(GL_TEXTURE0);
    // Must be read before the pending effect is dropped; PassIsPlainCopy relies on this flag once
    // nothing is pending.
    custom_effect_ = !IsDefaultEffect(*pending_effect_);
    pending_effect_.reset();
  }
  ShaderProgram* program = effect_program_.get();
  program->Use();
  program->SetAttribute("inputTextureCoordinate", mesh_.tex_coords(), 2);
  program->SetAttribute("position", mesh_.positions(), 3);
  glActiveTexture(GL_TEXTURE0);
  GlUtil::CheckGlError("after glActiveTexture");
  // A negative texture number binds 0, meaning no texture.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_ < 0 ? 0 : texture_));
  GlUtil::CheckGlError("after glBindTexture");
  program->SetUniform1i("inputImageTexture", 0);
  // Other drawing on the same context may have rebound these units, so the bindings are set again
  // on each draw. Picture 0 goes to unit 1 as inputImageTexture2.
  for (int32_t i = 0; i < extra_texture_count_; ++i) {
    glActiveTexture(GL_TEXTURE1 + i);
    glBindTexture(GL_TEXTURE_2D, extra_textures_[i]);
    program->SetUniform1i(kExtraSamplers[i], i + 1);
  }
  glActiveTexture(GL_TEXTURE0);
  GlUtil::CheckGlError("after uniform");
  mesh_.Draw();
  GlUtil::CheckGlError("after drawmesh");
  program->SetAttribute("inputTextureCoordinate", nullptr, 2);
  program->SetAttribute("position", nullptr, 3);
  program->Unuse();
  return kRenderDrawn;
}

// True when the effect pass would merely copy pixels: the inner view covers the target, the effect
// is the default, nothing is flipped and the viewport has the view's size. With a 1080 wide view
// and a 720 wide viewport the pass also scales, so it is kept.
bool EffectView::PassIsPlainCopy(const View& inner) const {
  if (!inner.FillsTarget()) return false;
  // An effect still pending is the one the next pass would apply.
  const bool custom =
      pending_effect_ != nullptr ? !IsDefaultEffect(*pending_effect_) : custom_effect_;
  if (custom || FlipsTextureX() || FlipsTextureY() || FlipsTextureXY()) return false;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  return viewport[2] == pixel_width_ && viewport[3] == pixel_height_;
}

CameraView::CameraView(int32_t id, int32_t layer) : EffectView(id, layer) {}

// The inner view draws with its own programs and needs the library too; the effect pass compiles
// from source instead.
void CameraView::SetShaderLibrary(ShaderLibrary* library) {
  View::SetShaderLibrary(library);
  filter_.view().SetShaderLibrary(library);
}

int32_t CameraView::OnOperation(std::unique_ptr<RenderOperation>& op) {
  switch (op->code_) {
    case RENDER_OP_SET_TEXTURE_HOOK: {
      auto* p = PayloadOf<RenderOpTextureHook>(op.get());
      if (p == nullptr) return kRenderNotOwnCode;
      SetTextureHook(*p);
      op.reset();
      return 0;
    }
    // Toggles the wrapper's own mirror, so two flips cancel out; op is left with the caller.
    case RENDER_OP_FLIP_X:
      mirror_[0] = -mirror_[0];
      return 0;
    // The filter's result is dropped, so the caller gets 0 even when the filter declines the
    // picture.
    case RENDER_OP_SET_IMAGE:
      filter_.OnOperation(op);
      return 0;
    default: {
      // The filter may have taken op, and EffectView::OnOperation dereferences it, hence the null
      // test before passing it on.
      const int32_t result = filter_.OnOperation(op);
      // The effect is the wrapper's own; everything else unknown goes on to the generic codes.
      if (result == kRenderNotOwnCode && op != nullptr) return EffectView::OnOperation(op);
      return result;
    }
  }
}

int32_t CameraView::Draw(int64_t draw_arg) {
  // Nothing to apply between the camera picture and the target (no hook that would process, the
  // default effect): no second pass.
  if (!HookApplies() && PassIsPlainCopy(filter_.view())) {
    // EffectView::Draw is skipped here, so a pending default effect stays pending until a draw
    // needs the second pass.
    return filter_.Draw(0, pixel_width_, pixel_height_);
  }
  int32_t t = filter_.Process(0, pixel_width_, pixel_height_);
  // On this road the hook runs whenever one is set, even if HookApplies() was false and only the
  // effect or the size called for the pass. The texture it returns replaces the filter's.
  if (texture_hook_) t = texture_hook_(t, pixel_width_, pixel_height_, nullptr);
  SetTexture(t);
  return EffectView::Draw(draw_arg);
}

PlayerView2::PlayerView2(int32_t id, int32_t layer) : EffectView(id, layer) {}

void PlayerView2::SetShaderLibrary(ShaderLibrary* library) {
  View::SetShaderLibrary(library);
  filter_.view().SetShaderLibrary(library);
}

// Unlike CameraView, unknown codes and a wrong hook payload return 0 with op left in place, and X
// and Y flips go to the inner filter instead of the wrapper's mirror.
int32_t PlayerView2::OnOperation(std::unique_ptr<RenderOperation>& op) {
  switch (op->code_) {
    case RENDER_OP_SET_TEXTURE_HOOK: {
      auto* p = PayloadOf<RenderOpTextureHook>(op.get());
      if (p == nullptr) return 0;
      SetTextureHook(*p);
      op.reset();
      return 0;
    }
    case RENDER_OP_SET_IMAGE:
    case RENDER_OP_FLIP_X:
    case RENDER_OP_FLIP_Y:
      return filter_.OnOperation(op);
    case RENDER_OP_SET_FRAME: {
      // The frame record carries no auxiliary block on this road, so none is present.
      auxiliary_.present = 0;
      const int32_t result = filter_.OnOperation(op);
      // The frame operation ends here whether or not the filter took it, so a declined frame does
      // not return to the caller.
      op.reset();
      return result;
    }
    case RENDER_OP_SET_EFFECT:
      return EffectView::OnOperation(op);
    default:
      return 0;
  }
}

int32_t PlayerView2::Draw(int64_t draw_arg) {
  // Nothing to apply between the frame and the target (no hook that would process, the default
  // effect): the frame view draws straight into the bound target instead of into the filter's
  // target and then being copied across.
  if (!HookApplies() && PassIsPlainCopy(filter_.view())) {
    return filter_.Draw(0, pixel_width_, pixel_height_);
  }
  int32_t t = filter_.Process(0, pixel_width_, pixel_height_);
  // The hook receives the auxiliary block by address; after a frame operation its present field is
  // 0.
  if (texture_hook_) t = texture_hook_(t, pixel_width_, pixel_height_, &auxiliary_);
  SetTexture(t);
  return EffectView::Draw(draw_arg);
}

}  // namespace avcore
