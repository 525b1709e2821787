/*
 * Builds a square grid as client-side arrays and draws it as triangles. The setters funnel into
 * Rebuild, which fixes the counts and draw function first and then refreshes the arrays already
 * present. Plain and indexed grids cover the same quads in the same order and differ in whether
 * corners are shared.
 */
#include "media_core/plugin_qel/video_render/stage/geometry/mesh.h"

#include <GLES2/gl2.h>

namespace avcore {
namespace {

void DrawPlain(const Mesh& mesh) { glDrawArrays(GL_TRIANGLES, mesh.first(), mesh.draw_count()); }

// The indices are a client-memory pointer, which GL reads as such only while no buffer is bound to
// GL_ELEMENT_ARRAY_BUFFER.
void DrawIndexed(const Mesh& mesh) {
  glDrawElements(GL_TRIANGLES, mesh.draw_count(), GL_UNSIGNED_SHORT, mesh.indices());
}

}  // namespace

Mesh::Mesh() { Rebuild(); }

// Values below 1 are ignored, since the builders divide by the division count.
void Mesh::SetDivisions(int32_t divisions) {
  if (divisions == divisions_ || divisions < 1) return;
  divisions_ = divisions;
  Rebuild();
}

void Mesh::SetDepth(float depth) {
  if (depth == depth_) return;
  depth_ = depth;
  Rebuild();
}

void Mesh::SetIndexed(bool indexed) {
  if (indexed == indexed_) return;
  indexed_ = indexed;
  Rebuild();
}

// For two divisions this is 9 when indexed and 24 when plain.
int32_t Mesh::array_vertex_count() const {
  return indexed_ ? (divisions_ + 1) * (divisions_ + 1) : vertex_count_;
}

// The counts come first because the builders size their arrays from them. draw_count_ is six per
// quad in both modes: vertices when plain, indices when indexed.
void Mesh::Rebuild() {
  vertex_count_ = divisions_ * divisions_ * 6;
  draw_count_ = vertex_count_;
  draw_function_ = indexed_ ? &DrawIndexed : &DrawPlain;
  if (positions_ != nullptr) BuildPositions();
  if (tex_coords_ != nullptr) BuildTexCoords();
  if (indexed_) {
    BuildIndices();
  } else {
    indices_.reset();
  }
}

void Mesh::BuildPositions() {
  const int32_t n = divisions_;
  // The old array is freed here, so a pointer taken from positions() earlier is no longer valid.
  positions_.reset(new float[array_vertex_count() * 3]);
  float* p = positions_.get();
  if (indexed_) {
    for (int32_t j = 0; j <= n; ++j) {
      for (int32_t k = 0; k <= n; ++k) {
        *p++ = -1.0f + 2.0f * k / n;
        *p++ = -1.0f + 2.0f * j / n;
        *p++ = depth_;
      }
    }
    return;
  }
  const float s = 2.0f / n;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < n; ++k) {
      const float x0 = -1.0f + k * s, x1 = x0 + s;
      const float y0 = -1.0f + j * s, y1 = y0 + s;
      // Two clockwise triangles share the diagonal from top left to bottom right.
      const float corners[6][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
      for (const auto& corner : corners) {
        *p++ = corner[0];
        *p++ = corner[1];
        *p++ = depth_;
      }
    }
  }
}

void Mesh::BuildTexCoords() {
  const int32_t n = divisions_;
  tex_coords_.reset(new float[array_vertex_count() * 2]);
  float* t = tex_coords_.get();
  if (indexed_) {
    for (int32_t j = 0; j <= n; ++j) {
      for (int32_t k = 0; k <= n; ++k) {
        *t++ = static_cast<float>(k) / n;
        *t++ = static_cast<float>(j) / n;
      }
    }
    return;
  }
  const float s = 1.0f / n;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < n; ++k) {
      const float u0 = static_cast<float>(k) / n, u1 = u0 + s;
      const float w0 = static_cast<float>(j) / n, w1 = w0 + s;
      // The corner order must match BuildPositions, as both arrays are read with the same vertex
      // number.
      const float corners[6][2] = {{u0, w0}, {u0, w1}, {u1, w0}, {u0, w1}, {u1, w1}, {u1, w0}};
      for (const auto& corner : corners) {
        *t++ = corner[0];
        *t++ = corner[1];
      }
    }
  }
}

void Mesh::BuildIndices() {
  const int32_t n = divisions_;
  indices_.reset(new uint16_t[n * n * 6]);
  uint16_t* i = indices_.get();
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < n; ++k) {
      // With n = 2, the quad at j = 1, k = 1 has a = 4, b = 7, c = 5 and d = 8, giving 4, 7, 5, 7,
      // 8, 5.
      const uint16_t a = static_cast<uint16_t>(j * (n + 1) + k);
      const uint16_t b = static_cast<uint16_t>(a + n + 1);
      const uint16_t c = static_cast<uint16_t>(a + 1);
      const uint16_t d = static_cast<uint16_t>(b + 1);
      const uint16_t quad[6] = {a, b, c, b, d, c};
      for (uint16_t index : quad) *i++ = index;
    }
  }
}

// The constructor runs Rebuild, so the pointer is set before a caller can get here.
void Mesh::Draw() const { draw_function_(*this); }

}  // namespace avcore
