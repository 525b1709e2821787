// avcore::Matrix4: a 4x4 float matrix in column-major order (as GL takes it) on the heap.
// Every operation but Perspective and Ortho post-multiplies (M = M x N), as the fixed-function
// GL matrix stack does. Thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_GEOMETRY_MATRIX4_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_GEOMETRY_MATRIX4_H_

#include <memory>

namespace avcore {

class Matrix4 {
 public:
  // The identity.
  Matrix4();
  Matrix4(const Matrix4& other);
  Matrix4& operator=(const Matrix4& other);
  Matrix4(Matrix4&&) = default;
  Matrix4& operator=(Matrix4&&) = default;

  // v on the diagonal, 0 elsewhere.
  static Matrix4 Diagonal(float v);

  void Identity();
  void Copy(const Matrix4& other) { Assign(other.data()); }
  void Assign(const float* values);  // 16 floats, column-major
  void Multiply(const Matrix4& n) { Multiply(n.data()); }
  void Multiply(const float* n);
  void Translate(float x, float y, float z);
  void Scale(float x, float y, float z);
  // Rotation by angle (radians) about the axis, normalised unless its length is exactly 1; a
  // zero-length axis leaves the matrix unchanged.
  void Rotate(float angle, float ax, float ay, float az);
  // Replaces the matrix by a perspective projection with focal factor f and aspect a.
  void Perspective(float a, float f, float near_plane, float far_plane);
  // Replaces the matrix by an orthographic projection.
  void Ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);
  // (x, y, z) of M x (p, 1), divided by its w.
  void TransformPoint(const float p[3], float out[3]) const;

  const float* data() const { return m_.get(); }
  float* data() { return m_.get(); }
  float operator[](int i) const { return m_[i]; }

 private:
  std::unique_ptr<float[]> m_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_GEOMETRY_MATRIX4_H_
