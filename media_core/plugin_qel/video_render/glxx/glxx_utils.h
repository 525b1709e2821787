// GL helpers of the render stage (textures, framebuffers, vertex buffers) and the process-wide
// GL quirk flags taken from the GL renderer string.
//
// Confined to the render thread with its context current. Every texture helper restores the
// GL_TEXTURE_BINDING_2D it found, every framebuffer helper the GL_FRAMEBUFFER_BINDING.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GLXX_UTILS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GLXX_UTILS_H_

#include <GLES2/gl2.h>
#include <stdint.h>

namespace avcore {

// Texture flags of GlUtil::CreateTexture and GlUtil::CreateFramebuffer.
enum TextureFlags : int32_t {
  kTextureMipmap = 0x01,   // trilinear (or nearest-mipmap with kTextureNearest) + glGenerateMipmap
  kTextureRepeatS = 0x02,  // GL_REPEAT on s, else clamp to edge
  kTextureRepeatT = 0x04,  // GL_REPEAT on t, else clamp to edge
  kTextureNearest = 0x20,  // nearest filtering, else linear
};

// GL quirk word: written only by GlUtil::CheckRenderer, during render initialisation.
constexpr uint32_t kGlQuirkNvidiaTegra = 0x1;
constexpr uint32_t kGlQuirkAdreno200 = 0x100;
uint32_t GlQuirkFlags();
// Test seam: sets the quirk word as CheckRenderer would.
void SetGlQuirkFlagsForTesting(uint32_t flags);

namespace GlUtil {

// New texture of width x height in format (internal = external, GL_UNSIGNED_BYTE) from data or
// without data; returns 0.
int32_t CreateTexture(GLuint* id, const void* data, GLenum format, int32_t width, int32_t height,
                      int32_t flags);
// Re-specifies level 0 of id from data advanced by skip_rows rows; -1 (no GL call) when data is
// null, else 0. Rows are width bytes (4 x width for GL_RGBA), packed.
int32_t UpdateTexture(GLuint id, const void* data, int32_t width, GLenum format, int32_t skip_rows,
                      int32_t height);
// Replaces the pixels of level 0 of id, which must have been made width x height in format, in
// place (glTexSubImage2D): the driver keeps the storage instead of defining it again. -1 (no GL
// call) when data is null, else 0. Rows are packed as for UpdateTexture.
int32_t ReplaceTexturePixels(GLuint id, const void* data, int32_t width, GLenum format,
                             int32_t height);
void DeleteTextures(const GLuint* ids, int32_t count);
// An RGBA texture without data as colour attachment 0 of a new framebuffer. 0 when complete,
// -1 otherwise (both objects stay allocated, the caller releases them).
int32_t CreateFramebuffer(GLuint* framebuffer, GLuint* texture, int32_t width, int32_t height,
                          int32_t flags);
// Reads GL_RENDERER and sets the quirk word; "Adreno (TM) 200" also raises *api_level to 24.
void CheckRenderer(int32_t* api_level);
// What CheckRenderer does with the renderer string (exact comparisons).
void ApplyRenderer(const char* renderer, int32_t* api_level);
// A GL_ARRAY_BUFFER holding count floats (GL_STATIC_DRAW); returns 0.
int32_t CreateVertexBuffer(GLuint* id, const float* data, int32_t count);
void DeleteBuffers(int32_t count, const GLuint* ids);
// Logs every pending GL error with label; true when there was none.
bool CheckGlError(const char* label);

}  // namespace GlUtil
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GLXX_UTILS_H_
