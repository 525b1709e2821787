/*
 * Checks Matrix4 against numbers worked out by hand. Stored elements are compared directly where
 * the column-major layout matters, and transformed points where the geometry does. Products and
 * rotations use asymmetric values, so a swapped multiplication order or a flipped sign gives a
 * different result.
 */
#include "media_core/plugin_qel/video_render/stage/geometry/matrix4.h"

#include <cmath>

#include "gtest/gtest.h"

namespace avcore {
namespace {

constexpr float kPi = 3.14159265358979f;

// Goes through TransformPoint, so the division by w is part of what is compared. The tolerance is
// absolute, which suits results of about unit size.
void ExpectPoint(const Matrix4& m, float x, float y, float z, float ex, float ey, float ez) {
  const float p[3] = {x, y, z};
  float out[3];
  m.TransformPoint(p, out);
  EXPECT_NEAR(out[0], ex, 1e-5f);
  EXPECT_NEAR(out[1], ey, 1e-5f);
  EXPECT_NEAR(out[2], ez, 1e-5f);
}

TEST(Matrix4, IdentityDiagonalAndCopy) {
  Matrix4 m;
  // In a flat 4x4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
  Matrix4 d = Matrix4::Diagonal(3.0f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], i % 5 == 0 ? 3.0f : 0.0f);
  m.Copy(d);
  EXPECT_EQ(m[15], 3.0f);
  m.Identity();
  EXPECT_EQ(m[15], 1.0f);
  const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  m.Assign(values);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], values[i]);
  Matrix4 copy(m);
  EXPECT_EQ(copy[7], 8.0f);
  // Each matrix holds its own buffer, so a write through one must not show in the other.
  EXPECT_NE(copy.data(), m.data());
}

// Every operation post-multiplies: the last one given acts on the point first.
TEST(Matrix4, OperationsPostMultiply) {
  Matrix4 m;
  m.Scale(2.0f, 3.0f, 4.0f);
  m.Translate(1.0f, 1.0f, 1.0f);
  ExpectPoint(m, 0, 0, 0, 2, 3, 4);  // S x T: translated, then scaled
  Matrix4 n;
  n.Translate(1.0f, 1.0f, 1.0f);
  n.Scale(2.0f, 3.0f, 4.0f);
  ExpectPoint(n, 1, 1, 1, 3, 4, 5);  // T x S: scaled, then translated
}

TEST(Matrix4, MultiplyMatchesHandComputedProduct) {
  const float a[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};  // columns
  const float b[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Matrix4 m;
  m.Assign(a);
  // Column 0 of b picks column 1 of a, giving (0, 1, 0, 0); column 1 of b negates column 0 of a,
  // giving (-1, -2, 0, 0). The reverse order would start with (-2, 1, 0, 0).
  m.Multiply(b);
  // A x B: column j of the product is A x (column j of B).
  const float expected[16] = {0, 1, 0, 0, -1, -2, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
}

TEST(Matrix4, RotateNormalisesTheAxisAndIgnoresAZeroAxis) {
  struct Case {
    float angle, ax, ay, az;
    float px, py, pz;
    float ex, ey, ez;
  };
  // Each row holds angle, axis, point and expected point. Positive angles are right-handed: a
  // quarter turn about z takes x to y.
  const Case cases[] = {
      {kPi / 2, 0, 0, 1, 1, 0, 0, 0, 1, 0},
      {kPi / 2, 0, 0, 2, 1, 0, 0, 0, 1, 0},  // not unit: normalised
      {kPi, 1, 0, 0, 0, 1, 0, 0, -1, 0},
      {kPi / 2, 0, 1, 0, 0, 0, 1, 1, 0, 0},
      {kPi / 2, 0, 0, 0, 1, 2, 3, 1, 2, 3},  // zero axis: unchanged
      {0.0f, 0, 0, 1, 1, 2, 3, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.angle << " about " << c.ax << "," << c.ay << "," << c.az);
    Matrix4 m;
    m.Rotate(c.angle, c.ax, c.ay, c.az);
    ExpectPoint(m, c.px, c.py, c.pz, c.ex, c.ey, c.ez);
  }
}

TEST(Matrix4, PerspectiveOfTheViewsMapsTheMeshPlaneOntoTheTarget) {
  Matrix4 m;
  m.Translate(5, 5, 5);  // replaced, not multiplied
  m.Perspective(1.0f, 10.0f, 0.1f, 100.0f);
  EXPECT_FLOAT_EQ(m[0], 10.0f);
  EXPECT_FLOAT_EQ(m[5], 10.0f);
  EXPECT_FLOAT_EQ(m[10], -100.1f / 99.9f);
  EXPECT_FLOAT_EQ(m[11], -1.0f);
  EXPECT_FLOAT_EQ(m[14], -20.0f / 99.9f);
  EXPECT_FLOAT_EQ(m[15], 0.0f);
  // At z = -10 element 11 makes w = 10, which cancels the focal factor of 10, so x and y come out
  // unchanged.
  ExpectPoint(m, -1, -1, -10, -1, -1, (100.1f * 10 / 99.9f - 20.0f / 99.9f) / 10);
  ExpectPoint(m, 1, 1, -10, 1, 1, (100.1f * 10 / 99.9f - 20.0f / 99.9f) / 10);
  Matrix4 wide;
  wide.Perspective(2.0f, 10.0f, 0.1f, 100.0f);
  // The aspect divides the x scale only: 10 / 2 = 5.
  EXPECT_FLOAT_EQ(wide[0], 5.0f);
}

TEST(Matrix4, OrthoMapsThePixelRectangleOntoClipSpace) {
  Matrix4 m;
  m.Ortho(0, 640, 0, 360, -1, 1);
  ExpectPoint(m, 0, 0, 0, -1, -1, 0);
  ExpectPoint(m, 640, 360, 0, 1, 1, 0);
  // x is 2 * 320 / 640 - 1 = 0 and y is 2 * 90 / 360 - 1 = -0.5; z changes sign.
  ExpectPoint(m, 320, 90, 0.5f, 0, -0.5f, -0.5f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
}

TEST(Matrix4, TransformPointDividesByW) {
  const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  Matrix4 m;
  m.Assign(values);
  ExpectPoint(m, 2, 4, 6, 1, 2, 3);
}

}  // namespace
}  // namespace avcore
