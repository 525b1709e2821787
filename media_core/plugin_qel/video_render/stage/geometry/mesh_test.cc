/*
 * Checks the vertex, texture-coordinate and index arrays of Mesh on grids of one and two
 * divisions, and when its setters rebuild them. No GL context is needed because Draw is not
 * called. Floats are compared exactly, which works because halves and whole numbers have exact
 * binary forms.
 */
#include "media_core/plugin_qel/video_render/stage/geometry/mesh.h"

#include <vector>

#include "gtest/gtest.h"

namespace avcore {
namespace {

// Copies the values so that whole runs compare element by element; data must hold at least count
// floats.
std::vector<float> Floats(const float* data, int count) { return {data, data + count}; }

TEST(Mesh, DefaultIsOnePlainQuadAtDepthMinusTen) {
  Mesh mesh;
  EXPECT_EQ(mesh.depth(), -10.0f);
  EXPECT_EQ(mesh.divisions(), 1);
  EXPECT_FALSE(mesh.indexed());
  EXPECT_EQ(mesh.first(), 0);
  EXPECT_EQ(mesh.vertex_count(), 6);
  EXPECT_EQ(mesh.draw_count(), 6);
  EXPECT_EQ(mesh.positions(), nullptr);  // built explicitly by the views
  mesh.BuildPositions();
  mesh.BuildTexCoords();
  EXPECT_EQ(Floats(mesh.positions(), 18), (std::vector<float>{-1, -1, -10, -1, 1, -10, 1, -1, -10,
                                                              -1, 1, -10, 1, 1, -10, 1, -1, -10}));
  EXPECT_EQ(Floats(mesh.tex_coords(), 12),
            (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(mesh.indices(), nullptr);
}

TEST(Mesh, PlainGridRunsRowByRowFromTheBottom) {
  Mesh mesh;
  mesh.SetDivisions(2);
  mesh.BuildPositions();
  mesh.BuildTexCoords();
  EXPECT_EQ(mesh.vertex_count(), 24);
  EXPECT_EQ(mesh.array_vertex_count(), 24);
  // Quad 1 is row 0, column 1; quad 2 is row 1, column 0.
  EXPECT_EQ(Floats(mesh.positions() + 18, 3), (std::vector<float>{0, -1, -10}));
  // A plain quad takes 18 position floats. Skipping 12 more passes four vertices and lands on the
  // fifth, the top right corner of quad 1.
  EXPECT_EQ(Floats(mesh.positions() + 18 + 12, 3), (std::vector<float>{1, 0, -10}));
  EXPECT_EQ(Floats(mesh.positions() + 36, 3), (std::vector<float>{-1, 0, -10}));
  EXPECT_EQ(Floats(mesh.tex_coords() + 12, 2), (std::vector<float>{0.5f, 0}));
  // Texture coordinates take 12 floats per quad, so 24 + 8 is the fifth vertex of quad 2, its top
  // right corner.
  EXPECT_EQ(Floats(mesh.tex_coords() + 24 + 8, 2), (std::vector<float>{0.5f, 1}));
}

TEST(Mesh, IndexedGridSharesCorners) {
  struct Case {
    int divisions;
    int quad;
    std::vector<uint16_t> indices;
  };
  const Case cases[] = {
      {1, 0, {0, 2, 1, 2, 3, 1}},
      {2, 0, {0, 3, 1, 3, 4, 1}},
      {2, 3, {4, 7, 5, 7, 8, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisions);
    Mesh mesh;
    // Indexing is switched on before the divisions are set, so SetDivisions has to renew the
    // indices itself.
    mesh.SetIndexed(true);
    mesh.SetDivisions(c.divisions);
    mesh.BuildPositions();
    mesh.BuildTexCoords();
    const int n = c.divisions;
    EXPECT_EQ(mesh.array_vertex_count(), (n + 1) * (n + 1));
    EXPECT_EQ(mesh.draw_count(), n * n * 6);
    ASSERT_NE(mesh.indices(), nullptr);
    EXPECT_EQ(std::vector<uint16_t>(mesh.indices() + 6 * c.quad, mesh.indices() + 6 * c.quad + 6),
              c.indices);
    // Vertex (j, k) at (-1 + 2k/n, -1 + 2j/n), texture (k/n, j/n).
    const int last = (n + 1) * (n + 1) - 1;
    EXPECT_EQ(Floats(mesh.positions() + 3 * last, 3), (std::vector<float>{1, 1, -10}));
    EXPECT_EQ(Floats(mesh.positions() + 3, 3), (std::vector<float>{-1.0f + 2.0f / n, -1, -10}));
    // Vertex n + 1 starts the second row, hence u = 0 and a height of 1 / n.
    EXPECT_EQ(Floats(mesh.tex_coords() + 2 * (n + 1), 2), (std::vector<float>{0, 1.0f / n}));
  }
}

TEST(Mesh, ChangesRebuildOnlyWhenTheValueDiffers) {
  Mesh mesh;
  mesh.BuildPositions();
  const float* before = mesh.positions();
  mesh.SetDivisions(1);
  mesh.SetDepth(-10.0f);
  mesh.SetIndexed(false);
  // An unchanged address proves that nothing was rebuilt: BuildPositions allocates the new array
  // before freeing the old one, so the two can't share an address.
  EXPECT_EQ(mesh.positions(), before);
  mesh.SetDepth(0.0f);
  EXPECT_EQ(mesh.positions()[2], 0.0f);
  EXPECT_EQ(mesh.tex_coords(), nullptr);  // only arrays that exist are rebuilt
  // Switching modes shrinks the existing array from six vertices to four shared corners and keeps
  // the new depth.
  mesh.SetIndexed(true);
  EXPECT_EQ(mesh.array_vertex_count(), 4);
  EXPECT_EQ(Floats(mesh.positions(), 12),
            (std::vector<float>{-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}));
  mesh.SetIndexed(false);
  EXPECT_EQ(mesh.indices(), nullptr);
  EXPECT_EQ(mesh.array_vertex_count(), 6);
}

}  // namespace
}  // namespace avcore
