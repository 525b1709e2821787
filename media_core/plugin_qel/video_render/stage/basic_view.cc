/*
 * Draws one texture over a mesh. The constructor prepares the mesh and projection on the CPU side,
 * while the shader program and vertex buffers are obtained in Draw and kept for later frames. The
 * destructor deletes the buffers that were made.
 */
#include "media_core/plugin_qel/video_render/stage/basic_view.h"

#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"

namespace avcore {

// The projection's focal scale is -depth and its w is -z, so at z = depth the two cancel and x and
// y come through unchanged.
BasicView::BasicView(int32_t id, int32_t layer, int32_t divisions) : View(id, layer) {
  mesh_.SetDivisions(divisions);
  mesh_.BuildPositions();
  mesh_.BuildTexCoords();
  // Maps the mesh plane at its depth exactly onto the whole target.
  projection_.Perspective(1.0f, -mesh_.depth(), 0.1f, 100.0f);
}

BasicView::~BasicView() {
  if (position_buffer_ != 0) GlUtil::DeleteBuffers(1, &position_buffer_);
  if (tex_coord_buffer_ != 0) GlUtil::DeleteBuffers(1, &tex_coord_buffer_);
}

int32_t BasicView::OnOperation(std::unique_ptr<RenderOperation>& /*op*/) {
  return kRenderNotOwnCode;
}

int32_t BasicView::Draw(int64_t /*draw_arg*/) {
  // Looked up again on each Draw until a program is found.
  if (program_ == nullptr && shader_library_ != nullptr) {
    program_ = shader_library_->GetProgram("pSpirit");
  }
  // The position buffer's id stands for both buffers, so they have to be created together.
  if (position_buffer_ == 0) {
    GlUtil::CreateVertexBuffer(&position_buffer_, mesh_.positions(),
                               mesh_.array_vertex_count() * 3);
    GlUtil::CreateVertexBuffer(&tex_coord_buffer_, mesh_.tex_coords(),
                               mesh_.array_vertex_count() * 2);
  }
  // Comes after the setup above, so a view still without a texture already gets its buffers.
  if (texture_ == -1) return kRenderNothingToDraw;
  if (program_ == nullptr) return kRenderUnknown;
  program_->Use();
  glBindBuffer(GL_ARRAY_BUFFER, position_buffer_);
  // With a buffer bound, the null pointer means offset 0 in it, so each bind must come before its
  // attribute call.
  program_->SetAttributeBuffer("aVtx", nullptr, 3, 0);
  glBindBuffer(GL_ARRAY_BUFFER, tex_coord_buffer_);
  program_->SetAttributeBuffer("aPos", nullptr, 2, 0);
  program_->SetUniformMatrix4fv("uTxtMat", texture_matrix_.data(), GL_FALSE, 1);
  program_->SetUniformMatrix4fv(
      "uProjMat", own_projection_ ? projection_.data() : model_matrix_.data(), GL_FALSE, 1);
  program_->SetUniform1f("uAlpha", 1.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
  program_->SetUniform1i("uSrc", 0);
  mesh_.Draw();
  program_->SetAttribute("aVtx", nullptr, 3);
  program_->SetAttribute("aPos", nullptr, 2);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program_->Unuse();
  return kRenderDrawn;
}

}  // namespace avcore
