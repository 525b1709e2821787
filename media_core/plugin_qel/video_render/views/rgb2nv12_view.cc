/*
 * Packs an RGBA texture into NV12 by drawing it twice into the bound target, first through a luma
 * program and then through a chroma program placed above it in row order. Programs and vertex
 * buffers are made on the first draw that has a shader library, since they need the GL context.
 * The caller sets the texture and binds a target of the packed size before rendering; reading that
 * target back yields the Y plane followed directly by the UV plane.
 */
#include "media_core/plugin_qel/video_render/views/rgb2nv12_view.h"

#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"

namespace avcore {
namespace {

// Row 0 of the output is the top row of the picture.
constexpr float kPositions[18] = {-1, -1, -10, -1, 1, -10, 1, -1, -10,
                                  -1, 1,  -10, 1,  1, -10, 1, -1, -10};
// The bottom vertices (y = -1) take v = 1 and the top ones v = 0, which turns the picture over
// while it is packed.
constexpr float kTexCoords[12] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1};

}  // namespace

RGB2NV12View::RGB2NV12View(int32_t id, int32_t layer) : View(id, layer) {}

RGB2NV12View::~RGB2NV12View() {
  // Draw creates the four buffers together, so the first id stands for all of them.
  if (buffers_[0] != 0) GlUtil::DeleteBuffers(4, buffers_);
}

int32_t RGB2NV12View::OnOperation(std::unique_ptr<RenderOperation>& /*op*/) {
  // No operation is handled or consumed; op stays with the caller.
  return kRenderUnknown;
}

int32_t RGB2NV12View::Draw(int64_t /*draw_arg*/) {
  if (program_ == nullptr && shader_library_ != nullptr) {
    program_ = shader_library_->GetProgram("pRGBToY");
    uv_program_ = shader_library_->GetProgram("pRGBToUV");
    GlUtil::CreateVertexBuffer(&buffers_[0], kPositions, 18);
    GlUtil::CreateVertexBuffer(&buffers_[1], kTexCoords, 12);
    GlUtil::CreateVertexBuffer(&buffers_[2], kPositions, 18);
    GlUtil::CreateVertexBuffer(&buffers_[3], kTexCoords, 12);
  }
  if (texture_ == -1) return kRenderNothingToDraw;
  if (program_ == nullptr || uv_program_ == nullptr) return kRenderUnknown;
  const int32_t w = pixel_width_;
  const int32_t h = pixel_height_;
  struct Pass {
    ShaderProgram* program;
    GLuint positions;
    GLuint coords;
    GLint y;
    GLsizei rows;
  };
  // For a 32x16 picture the Y pass covers rows 0 to 15 and the UV pass rows 16 to 23, both 8
  // pixels wide. The divisions are exact only for a width divisible by 4 and an even height.
  const Pass passes[2] = {{program_, buffers_[0], buffers_[1], 0, h},
                          {uv_program_, buffers_[2], buffers_[3], h, h / 2}};
  for (const Pass& pass : passes) {
    // One RGBA pixel holds four output bytes: four Y samples, or two UV pairs.
    glViewport(0, pass.y, w / 4, pass.rows);
    pass.program->Use();
    glBindBuffer(GL_ARRAY_BUFFER, pass.positions);
    // With a buffer bound, the null pointer means offset 0 into that buffer, so each bind must
    // come right before its attribute call.
    pass.program->SetAttributeBuffer("aVtx", nullptr, 3, 0);
    glBindBuffer(GL_ARRAY_BUFFER, pass.coords);
    pass.program->SetAttributeBuffer("aPos", nullptr, 2, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    pass.program->SetUniform1i("uSrc", 0);
    // The full picture width, not the quarter width of the viewport.
    pass.program->SetUniform1f("uImageWidth", static_cast<float>(w));
    mesh_.Draw();
    pass.program->SetAttribute("aVtx", nullptr, 3);
    pass.program->SetAttribute("aPos", nullptr, 2);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    pass.program->Unuse();
  }
  return kRenderDrawn;
}

}  // namespace avcore
