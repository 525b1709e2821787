// avcore::YuvTexture: the per-plane GL textures of one raw frame, with the sampler names the
// shader library's programs expect, the rotation matrix of the frame's native rotation and the
// crop of the padding between width and line size. avcore::TextureSet: one or two existing
// textures (camera texture, an NV12 pair) with their sampler names and texture target.
//
// Confined to the render thread with its GL context current.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_TEXTURE_YUV_TEXTURE_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_TEXTURE_YUV_TEXTURE_H_

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <stdint.h>

#include "media_core/plugin_qel/video_render/glxx/shader/shader_program.h"
#include "media_core/plugin_qel/video_render/stage/geometry/matrix4.h"

namespace avcore {

// What YuvTexture reads of a raw frame: planes one after another from data.
struct YuvFrame {
  const uint8_t* data = nullptr;
  int32_t size = 0;                       // bytes available from data
  int32_t plane_sizes[4] = {0, 0, 0, 0};  // bytes of each plane
  int32_t format = -1;                    // avcore::ImageFormat
  int32_t width = 0;
  int32_t height = 0;
  int32_t line_size = 0;  // row length of the first plane in pixels, at least the width
  int32_t rotation = 0;   // native rotation in degrees
};

// The YuvFrame of a qel::VideoFrame (or any record with its fields).
template <typename Frame>
YuvFrame YuvFrameOf(const Frame& frame) {
  YuvFrame out;
  out.data = frame.data_;
  out.size = frame.size_;
  for (int i = 0; i < 4; ++i) out.plane_sizes[i] = frame.plane_sizes_[i];
  out.format = static_cast<int32_t>(frame.format_);
  out.width = frame.width_;
  out.height = frame.height_;
  // Packed formats give their first stride in bytes.
  const int32_t bytes_per_pixel = (out.format == 0 || out.format == 1)   ? 3
                                  : (out.format == 3 || out.format == 4) ? 4
                                                                         : 1;
  out.line_size = frame.strides_[0] / bytes_per_pixel;
  out.rotation = frame.rotation_;
  return out;
}

class YuvTexture {
 public:
  // slot 0..3 picks the sampler-name suffix ("", "1", "2", "3").
  explicit YuvTexture(int32_t slot = 0);
  // Deletes the plane textures (the context must be current when they were made).
  ~YuvTexture();
  YuvTexture(const YuvTexture&) = delete;
  YuvTexture& operator=(const YuvTexture&) = delete;

  // Uploads the frame, making the textures again whenever size, format or line size changed
  // (or none exist); coordinates is the view's six-pair quad, whose right-edge u becomes
  // width / line size so that padding is not shown. A frame whose bytes cannot fill the planes
  // is refused with a log line.
  void Update(const YuvFrame& frame, float* coordinates);
  // Plane count, sizes, GL formats and sampler names for format with texture width x height;
  // an unknown format logs "not supported format" and changes nothing.
  void SetFormat(int32_t format, int32_t width, int32_t height);
  // Binds each plane to unit + i and its sampler; the next free unit, or -1 without textures.
  int32_t Bind(ShaderProgram* program, GLenum unit);
  // Deletes the textures and resets the rotation matrix.
  void Release();
  int32_t GetFormat() const { return format_; }
  // Crop for a target of target_aspect (width / height) with the crop at offset: writes
  // matrix and scale (1, 1, 1); 0 when the texture size is not known, else 1.
  int32_t CutMode(float target_aspect, float offset, Matrix4* matrix, float scale[3]);

  int32_t plane_count() const { return static_cast<int32_t>(plane_count_); }
  GLuint texture(int i) const { return textures_[i]; }
  uint32_t plane_width(int i) const { return widths_[i]; }
  uint32_t plane_height(int i) const { return heights_[i]; }
  GLenum gl_format(int i) const { return gl_formats_[i]; }
  const char* sampler_name(int i) const { return sampler_names_[i]; }
  const Matrix4& rotation_matrix() const { return rotation_matrix_; }

 private:
  void DeleteTextures();
  // Bytes of plane i as its texture holds it.
  int64_t PlaneBytes(int i) const;
  // Whether every plane of the current layout can be read from the frame. The last plane may
  // reach into whatever the frame's buffer holds behind it: capture labels an interleaved chroma
  // plane by half its row length, so its recorded size is half of what it really holds.
  bool PlanesFit(const YuvFrame& frame) const;

  int32_t slot_;
  GLuint textures_[3] = {0, 0, 0};
  uint32_t widths_[3] = {0, 0, 0};
  uint32_t heights_[3] = {0, 0, 0};
  uint32_t plane_count_ = 0;
  GLenum gl_formats_[3] = {0, 0, 0};
  const char* sampler_names_[3] = {nullptr, nullptr, nullptr};
  int32_t format_ = -1;
  Matrix4 rotation_matrix_;
  int32_t rotation_ = -1;
  int32_t width_ = -1;
  int32_t height_ = -1;
  int32_t line_size_ = -1;  // line size the textures were made for
};

class TextureSet {
 public:
  TextureSet() = default;

  // One texture sampled as "uSrc".
  void SetSingle(GLuint id);
  // A Y and a UV texture sampled as "uTxtY" and "uTxtUV".
  void SetPlanes(GLuint y, GLuint uv);
  // GL_TEXTURE_2D when true, else GL_TEXTURE_EXTERNAL_OES.
  void SetTarget(bool is_2d);
  // Texture i on unit i with its sampler.
  void Bind(ShaderProgram* program);

  int32_t kind_ = 4;
  GLuint ids_[2] = {0, 0};
  uint32_t count_ = 0;
  const char* names_[2] = {nullptr, nullptr};
  // Kept for the camera view: the source aspect, the crop anchor and the transform that comes
  // with the camera's external texture.
  float source_aspect_ = 0.0f;
  float crop_anchor_ = 0.0f;
  Matrix4 source_transform_;
  GLenum target_ = GL_TEXTURE_EXTERNAL_OES;

  TextureSet(const TextureSet&) = delete;
  TextureSet& operator=(const TextureSet&) = delete;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_TEXTURE_YUV_TEXTURE_H_
