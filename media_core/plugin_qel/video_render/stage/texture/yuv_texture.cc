/*
 * Uploads video frames into one GL texture per plane and binds them to a shader's samplers. Update
 * either overwrites the pixels of the existing textures or, when the layout differs, deletes them
 * and builds new ones through SetFormat; PlanesFit guards both paths against reading beyond the
 * frame. The rotation carried by the frame is kept as a matrix, which CutMode combines with a crop
 * and a vertical flip. Bind and CutMode report failure until Update has accepted a frame.
 * TextureSet is the simpler companion that binds texture ids handed to it.
 */
#include "media_core/plugin_qel/video_render/stage/texture/yuv_texture.h"

#include <algorithm>
#include <cmath>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"

namespace avcore {
namespace {

constexpr char kTag[] = "YUVText";
constexpr float kPi = 3.14159265358979323846f;

// Sampler names per slot: Y, U, V, UV.
const char* const kSamplers[4][4] = {
    {"uTxtY", "uTxtU", "uTxtV", "uTxtUV"},
    {"uTxtY1", "uTxtU1", "uTxtV1", "uTxtUV1"},
    {"uTxtY2", "uTxtU2", "uTxtV2", "uTxtUV2"},
    {"uTxtY3", "uTxtU3", "uTxtV3", "uTxtUV3"},
};

int32_t BytesPerTexel(GLenum format) {
  switch (format) {
    case GL_RGBA:
      return 4;
    case GL_RGB:
      return 3;
    case GL_LUMINANCE_ALPHA:
      return 2;
    default:
      return 1;
  }
}

// Must list the same formats as the switch in SetFormat, which reports nothing to its caller:
// Update relies on this answer before it uses the plane fields.
bool IsSupportedFormat(int32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The slot indexes kSamplers, so a value outside 0 to 3 falls back to 0.
YuvTexture::YuvTexture(int32_t slot) : slot_(slot >= 0 && slot <= 3 ? slot : 0) {}

YuvTexture::~YuvTexture() { DeleteTextures(); }

// Update passes the line size as width, so textures include any padding at the end of the rows.
// For format 5 at 640 x 480 the planes are 640 x 480, 320 x 240 and 320 x 240. An unsupported
// format leaves the previous plane fields in place.
void YuvTexture::SetFormat(int32_t format, int32_t width, int32_t height) {
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const char* const* names = kSamplers[slot_];
  switch (format) {
    case 0:
    case 1:
    case 3:
    case 4:
      plane_count_ = 1;
      widths_[0] = w;
      heights_[0] = h;
      gl_formats_[0] = (format == 0 || format == 1) ? GL_RGB : GL_RGBA;
      sampler_names_[0] = "uSrc";
      break;
    case 5:
    case 9:
    case 11:
    case 12: {
      // Formats 5 and 9 halve both chroma dimensions; 11 and 12 keep them at full size.
      const bool half = format == 5 || format == 9;
      plane_count_ = 3;
      widths_[0] = w;
      heights_[0] = h;
      for (int i = 1; i < 3; ++i) {
        widths_[i] = half ? w / 2 : w;
        heights_[i] = half ? h / 2 : h;
      }
      for (int i = 0; i < 3; ++i) {
        gl_formats_[i] = GL_LUMINANCE;
        sampler_names_[i] = names[i];
      }
      break;
    }
    case 7:
    case 8:
    case 10:
      plane_count_ = 2;
      widths_[0] = w;
      heights_[0] = h;
      widths_[1] = w / 2;
      heights_[1] = h / 2;
      gl_formats_[0] = GL_LUMINANCE;
      gl_formats_[1] = GL_LUMINANCE_ALPHA;
      sampler_names_[0] = names[0];
      sampler_names_[1] = names[3];
      break;
    default:
      SDK_LOGD(kTag, "not supported format");
      break;
  }
}

// Widening before the multiplication keeps a large plane from overflowing 32 bits.
int64_t YuvTexture::PlaneBytes(int i) const {
  return static_cast<int64_t>(widths_[i]) * heights_[i] * BytesPerTexel(gl_formats_[i]);
}

// Uses the plane count the textures were made with, so it has to run before SetFormat changes it.
// Zeroed ids make a repeated call harmless and send the next Update down the rebuilding path.
void YuvTexture::DeleteTextures() {
  if (plane_count_ > 0 && textures_[0] != 0) {
    GlUtil::DeleteTextures(textures_, static_cast<int32_t>(plane_count_));
  }
  for (GLuint& id : textures_) id = 0;
}

void YuvTexture::Update(const YuvFrame& frame, float* coordinates) {
  SDK_LOGD(kTag, "yuv texture update format %d %dx%d line %d", frame.format, frame.width,
           frame.height, frame.line_size);
  if (frame.rotation != rotation_) {
    rotation_ = frame.rotation;
    rotation_matrix_.Identity();
    if (rotation_ != 0) {
      SDK_LOGD(kTag, "adjust display for native rotation %d", rotation_);
      // The two translations put the pivot at (0.5, 0.5), the middle of the texture, instead of
      // its corner.
      rotation_matrix_.Translate(0.5f, 0.5f, 0.0f);
      rotation_matrix_.Rotate(static_cast<float>(rotation_) * (-kPi) / 180.0f, 0.0f, 0.0f, 1.0f);
      rotation_matrix_.Translate(-0.5f, -0.5f, 0.0f);
    }
  }

  // Plane count, sizes and GL formats follow format and line size as well as the frame size: a
  // change of any of them needs new textures, or the upload would read past the frame.
  const bool layout_changed = frame.width != width_ || frame.height != height_ ||
                              frame.format != format_ || frame.line_size != line_size_;
  if (!layout_changed && textures_[0] != 0) {
    const uint8_t* data = frame.data;
    // A frame that is too short is dropped, and the textures keep the pixels of the last good one.
    if (!PlanesFit(frame)) {
      SDK_LOGW(kTag, "yuv texture frame too small for format %d %dx%d line %d", frame.format,
               frame.width, frame.height, frame.line_size);
      return;
    }
    for (uint32_t i = 0; i < plane_count_; ++i) {
      // Same layout as when the textures were made: only the pixels are new.
      GlUtil::ReplaceTexturePixels(textures_[i], data, static_cast<int32_t>(widths_[i]),
                                   gl_formats_[i], static_cast<int32_t>(heights_[i]));
      // Advances by the size the frame states, not by the bytes uploaded, so extra bytes at the
      // end of a plane are skipped.
      data += frame.plane_sizes[i];
    }
    return;
  }
  width_ = frame.width;
  height_ = frame.height;
  DeleteTextures();

  if (frame.line_size <= 0 || frame.width <= 0 || frame.height <= 0) {
    SDK_LOGW(kTag, "yuv texture frame without size %dx%d line %d", frame.width, frame.height,
             frame.line_size);
    // An impossible format and line size mark the layout as unknown; the real values are stored
    // only once the textures exist.
    format_ = -1;
    line_size_ = -1;
    return;
  }
  const float ratio = static_cast<float>(frame.width) / static_cast<float>(frame.line_size);
  SDK_LOGD(kTag, "format line size(%d) / width(%d) = %f", frame.line_size, frame.width, ratio);
  SetFormat(frame.format, frame.line_size, frame.height);
  if (!IsSupportedFormat(frame.format)) {
    // Nothing to make textures of; the next frame tries again.
    format_ = -1;
    line_size_ = -1;
    return;
  }
  if (!PlanesFit(frame) || frame.data == nullptr) {
    SDK_LOGW(kTag, "yuv texture frame too small for format %d %dx%d line %d", frame.format,
             frame.width, frame.height, frame.line_size);
    format_ = -1;
    line_size_ = -1;
    return;
  }
  // Narrows the sampled span to the real picture: width 720 in lines of 768 gives 0.9375. This is
  // written only when textures are rebuilt, so the caller must keep the array between frames.
  if (coordinates != nullptr) {
    coordinates[4] = ratio;   // pair 3
    coordinates[8] = ratio;   // pair 5
    coordinates[10] = ratio;  // pair 6
  }
  SDK_LOGD(kTag, "reallocYUV texture");
  const uint8_t* data = frame.data;
  for (uint32_t i = 0; i < plane_count_; ++i) {
    SDK_LOGD(kTag, "texture count %u", i);
    SDK_LOGD(kTag, "texture w %u h %u", widths_[i], heights_[i]);
    GlUtil::CreateTexture(&textures_[i], data, gl_formats_[i], static_cast<int32_t>(widths_[i]),
                          static_cast<int32_t>(heights_[i]), 0);
    data += frame.plane_sizes[i];
  }
  format_ = frame.format;
  line_size_ = frame.line_size;
  SDK_LOGD(kTag, "render create texture");
}

// Needs SetFormat to have run for this frame's layout. The last plane may also claim whatever the
// total size leaves: with 640 x 480 in format 8, a size of 460800 and a first plane of 307200
// leave 153600, just enough even if the second plane's size is given as 0.
bool YuvTexture::PlanesFit(const YuvFrame& frame) const {
  int64_t offset = 0;
  for (uint32_t i = 0; i < plane_count_; ++i) {
    int64_t available = frame.plane_sizes[i];
    if (i + 1 == plane_count_ && frame.size > 0) {
      available = std::max(available, static_cast<int64_t>(frame.size) - offset);
    }
    if (available < PlaneBytes(static_cast<int>(i))) return false;
    offset += frame.plane_sizes[i];
  }
  return true;
}

// Returns the first unit after those used, so a caller can bind more textures from there, or -1
// when there are no textures. Samplers take the index counted from GL_TEXTURE0, not the enum
// itself.
int32_t YuvTexture::Bind(ShaderProgram* program, GLenum unit) {
  if (textures_[0] == 0) return -1;
  for (uint32_t i = 0; i < plane_count_; ++i) {
    glActiveTexture(unit + i);
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    program->SetUniform1i(sampler_names_[i], static_cast<GLint>(unit + i - GL_TEXTURE0));
  }
  return static_cast<int32_t>(unit + plane_count_);
}

void YuvTexture::Release() {
  DeleteTextures();
  rotation_matrix_.Identity();
}

// Crops rather than stretches: only the dimension in excess is scaled down, and offset places the
// cut, 0.5 taking equal parts from both ends. A 1920 x 1080 frame on a square target with offset
// 0.5 gives sx = 0.5625 and tx = 0.21875. On a 0 return matrix and scale are untouched.
int32_t YuvTexture::CutMode(float target_aspect, float offset, Matrix4* matrix, float scale[3]) {
  SDK_LOGD(kTag, "yuv cut mode");
  if (widths_[0] == 0 || heights_[0] == 0 || width_ <= 0 || height_ <= 0) return 0;
  const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
  if (!(aspect > 0.0f)) return 0;
  // The displayed aspect after rotation: the vector (aspect, 1) through the rotation part.
  const float* r = rotation_matrix_.data();
  const float x = r[0] * aspect + r[4];
  const float y = r[1] * aspect + r[5];
  // A quarter turn swaps the sides, so 16:9 becomes 0.5625; fabs drops the sign the rotation
  // brings in.
  const float e = std::fabs(x / y);
  float sx, sy, tx, ty;
  if (e > target_aspect) {
    sx = target_aspect / e;
    sy = 1.0f;
    tx = (1.0f - sx) * offset;
    ty = 0.0f;
  } else {
    sy = e / target_aspect;
    sx = 1.0f;
    ty = (1.0f - sy) * offset;
    tx = 0.0f;
  }
  matrix->Copy(rotation_matrix_);
  matrix->Translate(tx, ty, 0.0f);
  matrix->Scale(sx, sy, 1.0f);
  // Half a turn about the x axis with the pivot at y = 0.5 swaps top and bottom.
  matrix->Translate(0.0f, 0.5f, 0.0f);
  matrix->Rotate(static_cast<float>(M_PI), 1.0f, 0.0f, 0.0f);
  matrix->Translate(0.0f, -0.5f, 0.0f);
  scale[0] = scale[1] = scale[2] = 1.0f;
  return 1;
}

void TextureSet::SetSingle(GLuint id) {
  count_ = 1;
  ids_[0] = id;
  names_[0] = "uSrc";
}

void TextureSet::SetPlanes(GLuint y, GLuint uv) {
  count_ = 2;
  ids_[0] = y;
  ids_[1] = uv;
  names_[0] = "uTxtY";
  names_[1] = "uTxtUV";
}

// One target serves all ids of the set, so both planes must be of the same kind.
void TextureSet::SetTarget(bool is_2d) {
  target_ = is_2d ? GL_TEXTURE_2D : GL_TEXTURE_EXTERNAL_OES;
}

void TextureSet::Bind(ShaderProgram* program) {
  for (uint32_t i = 0; i < count_ && i < 2; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(target_, ids_[i]);
    program->SetUniform1i(names_[i], static_cast<GLint>(i));
  }
}

}  // namespace avcore
