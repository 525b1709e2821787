/*
 * A 4x4 float matrix stored by columns: the element at row r, column c is m_[c * 4 + r]. Multiply,
 * Translate, Scale and Rotate put the new transform on the right, so the one called last acts
 * first on a point. Identity, Perspective and Ortho overwrite what was there. Identity, Assign and
 * copy assignment allocate the storage if it is absent; the other operations index it directly.
 */
#include "media_core/plugin_qel/video_render/stage/geometry/matrix4.h"

#include <cmath>
#include <cstring>

namespace avcore {

Matrix4::Matrix4() : m_(new float[16]) { Identity(); }

Matrix4::Matrix4(const Matrix4& other) : m_(new float[16]) { Assign(other.data()); }

Matrix4& Matrix4::operator=(const Matrix4& other) {
  if (this != &other) {
    if (m_ == nullptr) m_.reset(new float[16]);
    Assign(other.data());
  }
  return *this;
}

Matrix4 Matrix4::Diagonal(float v) {
  Matrix4 m;
  // Indices 0, 5, 10 and 15 are the diagonal. The w corner gets v too, so TransformPoint divides a
  // nonzero v out again.
  for (int i = 0; i < 16; ++i) m.m_[i] = (i % 5 == 0) ? v : 0.0f;
  return m;
}

void Matrix4::Identity() {
  if (m_ == nullptr) m_.reset(new float[16]);
  for (int i = 0; i < 16; ++i) m_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4::Assign(const float* values) {
  if (m_ == nullptr) m_.reset(new float[16]);
  if (values != m_.get()) std::memmove(m_.get(), values, 16 * sizeof(float));
}

void Matrix4::Multiply(const float* n) {
  // Built aside because the old elements are needed until the last sum, and n may point into this
  // same matrix.
  float result[16];
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += m_[k * 4 + row] * n[column * 4 + k];
      result[column * 4 + row] = sum;
    }
  }
  std::memcpy(m_.get(), result, sizeof(result));
}

void Matrix4::Translate(float x, float y, float z) {
  // M x T changes only column 3: M0 x + M1 y + M2 z + M3.
  for (int row = 0; row < 4; ++row) {
    // The offset passes through the existing columns: after Scale(2, 1, 1) on an identity,
    // Translate(3, 0, 0) moves points by 6 in x.
    m_[12 + row] += m_[row] * x + m_[4 + row] * y + m_[8 + row] * z;
  }
}

// Column 3 is left alone, so a translation already made is not scaled.
void Matrix4::Scale(float x, float y, float z) {
  for (int row = 0; row < 4; ++row) {
    m_[row] *= x;
    m_[4 + row] *= y;
    m_[8 + row] *= z;
  }
}

// The angle is in radians about an axis of any length; a zero axis leaves the matrix unchanged. A
// quarter turn about z takes (1, 0, 0) to (0, 1, 0).
void Matrix4::Rotate(float angle, float ax, float ay, float az) {
  const float length = std::sqrt(ax * ax + ay * ay + az * az);
  if (length == 0.0f) return;
  if (length != 1.0f) {
    ax /= length;
    ay /= length;
    az /= length;
  }
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  const float r[16] = {t * ax * ax + c,
                       t * ax * ay + s * az,
                       t * ax * az - s * ay,
                       0.0f,
                       t * ax * ay - s * az,
                       t * ay * ay + c,
                       t * ay * az + s * ax,
                       0.0f,
                       t * ax * az + s * ay,
                       t * ay * az - s * ax,
                       t * az * az + c,
                       0.0f,
                       0.0f,
                       0.0f,
                       0.0f,
                       1.0f};
  Multiply(r);
}

// Here f is the focal scale itself, not an angle, and a divides the x scale only. The -1 in m_[11]
// makes w equal -z. With planes 0.1 and 100, z = -0.1 lands on -1 and z = -100 on 1. Equal planes
// would divide by zero.
void Matrix4::Perspective(float a, float f, float near_plane, float far_plane) {
  for (int i = 0; i < 16; ++i) m_[i] = 0.0f;
  m_[0] = f / a;
  m_[5] = f;
  m_[10] = -(far_plane + near_plane) / (far_plane - near_plane);
  m_[11] = -1.0f;
  m_[14] = -2.0f * far_plane * near_plane / (far_plane - near_plane);
}

// Maps the box onto -1..1 on each axis: with left 0 and right 100, x = 0 gives -1 and x = 100
// gives 1. Opposite bounds must differ.
void Matrix4::Ortho(float left, float right, float bottom, float top, float near_plane,
                    float far_plane) {
  for (int i = 0; i < 16; ++i) m_[i] = 0.0f;
  m_[0] = 2.0f / (right - left);
  m_[5] = 2.0f / (top - bottom);
  m_[10] = -2.0f / (far_plane - near_plane);
  m_[12] = -(left + right) / (right - left);
  m_[13] = -(bottom + top) / (top - bottom);
  m_[14] = -(near_plane + far_plane) / (far_plane - near_plane);
  m_[15] = 1.0f;
}

void Matrix4::TransformPoint(const float p[3], float out[3]) const {
  // Computing into v first lets out be the same array as p.
  float v[4];
  for (int row = 0; row < 4; ++row) {
    v[row] = m_[row] * p[0] + m_[4 + row] * p[1] + m_[8 + row] * p[2] + m_[12 + row];
  }
  // The divide by w matters after Perspective, where a point at z = 0 has w = 0 and gives no
  // finite result.
  for (int i = 0; i < 3; ++i) out[i] = v[i] / v[3];
}

}  // namespace avcore
