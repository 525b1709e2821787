// avcore::Mesh: the grid of quads every view draws, covering x, y in [-1, 1] at one depth with
// texture coordinates over [0, 1]; drawn as plain triangles or through 16-bit indices.
// Thread-compatible; Draw needs a current GL context and the attributes bound.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_GEOMETRY_MESH_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_GEOMETRY_MESH_H_

#include <stdint.h>

#include <memory>

namespace avcore {

class Mesh {
 public:
  // Depth -10, one division, not indexed, no arrays yet.
  Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Each rebuilds counts, the draw function, whichever arrays exist and (indexed) the indices,
  // but only when the value changes.
  void SetDivisions(int32_t divisions);
  void SetDepth(float depth);
  void SetIndexed(bool indexed);

  // (Re)build the position (3 floats per vertex) and texture-coordinate (2 per vertex) arrays.
  void BuildPositions();
  void BuildTexCoords();

  // glDrawArrays(GL_TRIANGLES, first, drawCount) or glDrawElements over the indices.
  void Draw() const;

  float depth() const { return depth_; }
  int32_t divisions() const { return divisions_; }
  bool indexed() const { return indexed_; }
  int32_t first() const { return first_; }
  int32_t vertex_count() const { return vertex_count_; }
  int32_t draw_count() const { return draw_count_; }
  // Vertices held by the arrays: 6 per quad, or (n + 1)^2 when indexed.
  int32_t array_vertex_count() const;
  float* positions() { return positions_.get(); }
  const float* positions() const { return positions_.get(); }
  float* tex_coords() { return tex_coords_.get(); }
  const float* tex_coords() const { return tex_coords_.get(); }
  const uint16_t* indices() const { return indices_.get(); }

 private:
  void Rebuild();
  void BuildIndices();

  float depth_ = -10.0f;
  int32_t divisions_ = 1;
  std::unique_ptr<float[]> positions_;
  std::unique_ptr<float[]> tex_coords_;
  bool indexed_ = false;
  int32_t first_ = 0;
  int32_t vertex_count_ = 6;
  int32_t draw_count_ = 6;
  std::unique_ptr<uint16_t[]> indices_;
  void (*draw_function_)(const Mesh& mesh) = nullptr;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_GEOMETRY_MESH_H_
