/*
 * Creates, fills and deletes GL textures, framebuffers and vertex buffers, and keeps one
 * process-wide word of renderer quirks. Functions that bind a texture or framebuffer do so under a
 * scoped guard, which puts the caller's binding back on return. CreateFramebuffer builds on
 * CreateTexture, so the two guards nest. The quirk word is set from the renderer name by
 * CheckRenderer through ApplyRenderer, and read elsewhere through GlQuirkFlags.
 */
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"

#include <atomic>
#include <cstring>

#include "media_core/common/log/sdk_log.h"

namespace avcore {
namespace {

constexpr char kTag[] = "GlUtil";

// Written once during render initialisation before any reader runs; atomic only so that tests
// and plugins on other threads read a whole word.
std::atomic<uint32_t> g_quirk_flags{0};

// Must be declared before the first glBindTexture of a scope: the constructor records the binding
// and the destructor restores it on every way out.
class ScopedTextureBinding {
 public:
  ScopedTextureBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
  ~ScopedTextureBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_)); }

 private:
  GLint saved_ = 0;
};

// The same guard for the framebuffer binding.
class ScopedFramebufferBinding {
 public:
  ScopedFramebufferBinding() { glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_); }
  ~ScopedFramebufferBinding() { glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved_)); }

 private:
  GLint saved_ = 0;
};

}  // namespace

// Relaxed order is enough because the word stands alone and publishes no other data.
uint32_t GlQuirkFlags() { return g_quirk_flags.load(std::memory_order_relaxed); }

void SetGlQuirkFlagsForTesting(uint32_t flags) {
  g_quirk_flags.store(flags, std::memory_order_relaxed);
}

namespace GlUtil {

int32_t CreateTexture(GLuint* id, const void* data, GLenum format, int32_t width, int32_t height,
                      int32_t flags) {
  ScopedTextureBinding restore;
  glGenTextures(1, id);
  SDK_LOGD(kTag, "new texture w %d h %d id %d", width, height, static_cast<int>(*id));
  glBindTexture(GL_TEXTURE_2D, *id);
  // Rows are packed. With the default alignment of 4, a one-byte format 5 pixels wide would be
  // read in steps of 8 bytes instead of 5.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // OpenGL ES 2 requires the internal format to equal the external one, so format is passed twice.
  // Null data reserves storage with undefined contents.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
               GL_UNSIGNED_BYTE, data);
  const bool nearest = (flags & kTextureNearest) != 0;
  GLint min_filter = nearest ? GL_NEAREST : GL_LINEAR;
  // Replaces the plain choice made above: flags 0x21 first give GL_NEAREST and end as
  // GL_NEAREST_MIPMAP_NEAREST. The magnification filter has no mipmap variants and depends on the
  // nearest flag alone.
  if ((flags & kTextureMipmap) != 0)
    min_filter = nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                  (flags & kTextureRepeatS) != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                  (flags & kTextureRepeatT) != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  // Goes back to the GL default, not to a value the caller may have set.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Has to follow the upload, since the smaller levels are computed from level 0.
  if ((flags & kTextureMipmap) != 0) glGenerateMipmap(GL_TEXTURE_2D);
  return 0;
}

int32_t UpdateTexture(GLuint id, const void* data, int32_t width, GLenum format, int32_t skip_rows,
                      int32_t height) {
  // Tested before the guard is built, so a refused call makes no GL call.
  if (data == nullptr) return -1;
  ScopedTextureBinding restore;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL_RGBA counts 4 bytes a pixel and other formats 1. At width 2 in RGBA, skipping one row moves
  // the start by 8 bytes.
  const size_t row_bytes = static_cast<size_t>(width) * (format == GL_RGBA ? 4 : 1);
  const uint8_t* start = static_cast<const uint8_t*>(data) + row_bytes * skip_rows;
  // Defines the level again, so width and height may differ from the texture's earlier size.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
               GL_UNSIGNED_BYTE, start);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return 0;
}

int32_t ReplaceTexturePixels(GLuint id, const void* data, int32_t width, GLenum format,
                             int32_t height) {
  if (data == nullptr) return -1;
  ScopedTextureBinding restore;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Writes into existing storage, which is why the size and format must fit what the texture was
  // made with.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return 0;
}

void DeleteTextures(const GLuint* ids, int32_t count) {
  if (ids == nullptr || count <= 0) return;
  glDeleteTextures(count, ids);
  // Logs the first id only, even when several were deleted.
  SDK_LOGD(kTag, "delete texture id %d", static_cast<int>(ids[0]));
}

int32_t CreateFramebuffer(GLuint* framebuffer, GLuint* texture, int32_t width, int32_t height,
                          int32_t flags) {
  // Declared outside the block because the result is needed after the guard has restored the
  // caller's framebuffer.
  GLenum status;
  {
    ScopedFramebufferBinding restore;
    CreateTexture(texture, nullptr, GL_RGBA, width, height, flags);
    glGenFramebuffers(1, framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  }
  if (status == GL_FRAMEBUFFER_COMPLETE) return 0;
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  SDK_LOGE(kTag, "frame buffer failed");
  return -1;
}

void CheckRenderer(int32_t* api_level) {
  const GLubyte* renderer = glGetString(GL_RENDERER);
  // glGetString gives null when no context is current; the quirk word and the level then stay as
  // they are.
  if (renderer == nullptr) return;
  const char* name = reinterpret_cast<const char*>(renderer);
  SDK_LOGD(kTag, "glGetString(GL_RENDERER) %s", name);
  ApplyRenderer(name, api_level);
}

void ApplyRenderer(const char* name, int32_t* api_level) {
  if (name == nullptr) return;
  // The whole name must match, so "NVIDIA Tegra 3" sets nothing. This branch replaces the word,
  // while the Adreno branch adds its bit to it.
  if (std::strcmp(name, "NVIDIA Tegra") == 0) {
    g_quirk_flags.store(kGlQuirkNvidiaTegra, std::memory_order_relaxed);
  } else if (std::strcmp(name, "Adreno (TM) 200") == 0) {
    // A null api_level skips only the level; the quirk bit is still set.
    if (api_level != nullptr) *api_level = 24;
    g_quirk_flags.fetch_or(kGlQuirkAdreno200, std::memory_order_relaxed);
  }
}

int32_t CreateVertexBuffer(GLuint* id, const float* data, int32_t count) {
  glGenBuffers(1, id);
  glBindBuffer(GL_ARRAY_BUFFER, *id);
  // Each float takes 4 bytes, so 18 floats make a 72-byte buffer.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 4, data, GL_STATIC_DRAW);
  // Leaves no array buffer bound, so a later glVertexAttribPointer with a client address is not
  // taken as an offset into this one.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return 0;
}

void DeleteBuffers(int32_t count, const GLuint* ids) {
  if (ids == nullptr || count <= 0) return;
  glDeleteBuffers(count, ids);
}

bool CheckGlError(const char* label) {
  bool clean = true;
  // GL can hold several error flags and each call returns and clears one, so the loop runs until
  // none is left.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    SDK_LOGE(kTag, "%s: glError 0x%x", label, error);
    clean = false;
  }
  return clean;
}

}  // namespace GlUtil
}  // namespace avcore
