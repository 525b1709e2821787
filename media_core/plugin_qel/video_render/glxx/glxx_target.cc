/*
 * Renders off-screen into a framebuffer's texture and brings the picture back to memory as RGBA or
 * I420. A caller runs Init, then Bind, draws, reads back while the framebuffer is still bound, and
 * ends with Unbind, which relies on what Bind saved. RenderTargetAnd tries a platform buffer
 * behind the texture first; each failure on that path ends in RenderTarget::Init. From then on a
 * null buffer_ sends its overrides to the base versions, so buffer_ is the one switch between the
 * two ways of reading back.
 */
#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"

#include <GLES2/gl2ext.h>

#include <cstring>

#include "libyuv/convert.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"

namespace avcore {
namespace {

constexpr char kTag[] = "RenderTarget";

}  // namespace

RenderTarget::RenderTarget() = default;

// The qualified call names the version that runs: during destruction a virtual call would not
// reach a derived class anyway.
RenderTarget::~RenderTarget() { RenderTarget::Release(); }

int32_t RenderTarget::Init(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  const int32_t result = GlUtil::CreateFramebuffer(&framebuffer_, &texture_, width, height, 0);
  // The cast comes first so that the whole product is computed in size_t. A 1920 x 1080 target
  // takes 8294400 bytes. The buffer is made even when the framebuffer failed, and the failure
  // still reaches the caller through result.
  pixels_.reset(new uint8_t[static_cast<size_t>(width) * height * 4]);
  return result;
}

void RenderTarget::Bind(bool clear) {
  // There is one saved slot, so Bind and Unbind must pair up: a second Bind before Unbind would
  // save this target's own framebuffer as the outer one. Different targets can nest.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_framebuffer_);
  glGetIntegerv(GL_VIEWPORT, saved_viewport_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  if (clear) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
}

void RenderTarget::Unbind() {
  const GLuint saved = static_cast<GLuint>(saved_framebuffer_);
  // In OpenGL ES 2 binding a deleted name would create a new, empty framebuffer under it, so a
  // name that is gone is replaced by 0.
  glBindFramebuffer(GL_FRAMEBUFFER, (saved != 0 && glIsFramebuffer(saved)) ? saved : 0);
  glViewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3]);
}

void RenderTarget::ReadPixels(uint8_t* destination) {
  // Reads whatever framebuffer is bound, hence the call belongs between Bind and Unbind. RGBA rows
  // are multiples of 4 bytes, so the default pack alignment adds no padding.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, destination);
  SDK_LOGD(kTag, "read pixel width %d height %d", width_, height_);
}

void RenderTarget::ReadI420(uint8_t* y, uint8_t* u, uint8_t* v) {
  // Null before Init and after Release; the caller's planes are then left untouched.
  if (pixels_ == nullptr) return;
  // The bytes arrive as R, G, B, A, which libyuv calls ABGR after the little-endian word. A 4 x 2
  // picture has a source stride of 16 and plane strides of 4, 2 and 2.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.get());
  // GL rows run bottom-up; the negative height makes libyuv start from the last row.
  libyuv::ABGRToI420(pixels_.get(), width_ * 4, y, width_, u, width_ / 2, v, width_ / 2, width_,
                     -height_);
}

int32_t RenderTarget::ByteSize() { return width_ * height_ * 4; }

int32_t RenderTarget::Stride() { return width_ * 4; }

void RenderTarget::Release() {
  // The ids are zeroed below, so a repeated call finds nothing to delete.
  if (framebuffer_ != 0 && glIsFramebuffer(framebuffer_)) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_ != 0 && glIsTexture(texture_)) GlUtil::DeleteTextures(&texture_, 1);
  framebuffer_ = 0;
  texture_ = 0;
  pixels_.reset();
}

void RenderTarget::SetSize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
}

// Only the pointer is kept, so the string must stay valid until Init has used it.
RenderTargetAnd::RenderTargetAnd(const char* library) : library_(library) {}

// Runs before the base destructor, which then finds zero ids and has nothing left to free.
RenderTargetAnd::~RenderTargetAnd() { RenderTargetAnd::Release(); }

int32_t RenderTargetAnd::Init(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  alloc_usage_ = kAllocUsage;
  // Compares the whole quirk word, not one bit: 0x1 selects 3, while 0x101 keeps kAllocUsage.
  lock_usage_ = GlQuirkFlags() == kGlQuirkNvidiaTegra ? 3 : kAllocUsage;

  buffer_ = std::make_unique<GraphicBufferProxy>(width, height, kPixelFormatRgba8888, alloc_usage_,
                                                 library_);
  // Both entry points are extensions and are looked up at run time; either may be absent.
  auto create_image =
      reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
  auto target_texture = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
      eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  if (!buffer_->HasBuffer() || create_image == nullptr || target_texture == nullptr) {
    SDK_LOGW(kTag, "no graphic buffer, render target falls back to glReadPixels");
    buffer_.reset();
    return RenderTarget::Init(width, height);
  }

  image_display_ = eglGetCurrentDisplay();
  const EGLint attributes[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE};
  image_ = create_image(image_display_, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                        static_cast<EGLClientBuffer>(buffer_->NativeBuffer()), attributes);
  if (image_ == EGL_NO_IMAGE_KHR) {
    SDK_LOGW(kTag, "eglCreateImageKHR: 0x%x, render target falls back to glReadPixels",
             eglGetError());
    // No image exists here, so this only frees the buffer and sets buffer_ to null before the
    // plain set-up.
    ReleaseGraphicBuffer();
    return RenderTarget::Init(width, height);
  }

  glGenFramebuffers(1, &framebuffer_);
  GLint saved_texture = 0;
  // Saved by hand, as is the framebuffer binding below, so that the caller's bindings survive
  // Init.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_texture);
  glGenTextures(1, &texture_);
  if (texture_ != 0) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  // The image becomes the texture's storage, so no glTexImage2D is needed and drawing lands in the
  // memory that Lock maps.
  target_texture(GL_TEXTURE_2D, static_cast<GLeglImageOES>(image_));
  GLint saved_framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // The check reports on the framebuffer bound now, so it must come before the bindings are put
  // back.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_texture));
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved_framebuffer));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    SDK_LOGW(kTag, "graphic buffer frame buffer incomplete 0x%x, falls back to glReadPixels",
             status);
    // Deletes the ids made above first, because the plain Init overwrites both members with new
    // ones.
    RenderTarget::Release();
    ReleaseGraphicBuffer();
    return RenderTarget::Init(width, height);
  }
  return 0;
}

void RenderTargetAnd::ReadPixels(uint8_t* destination) {
  if (buffer_ == nullptr) {
    RenderTarget::ReadPixels(destination);
    return;
  }
  // The CPU reads the buffer directly, without glReadPixels to wait for drawing, so all GL work
  // must be complete before the lock.
  glFinish();
  const int32_t stride = buffer_->Stride();
  void* address = nullptr;
  buffer_->Lock(lock_usage_, &address);
  if (address != nullptr) {
    // Stride counts pixels and can exceed the width, and the padding is copied too. With width
    // 100, stride 128 and height 4 this writes 2048 bytes, not 1600, so destination must be sized
    // with ByteSize().
    std::memcpy(destination, address, static_cast<size_t>(stride) * 4 * height_);
  }
  buffer_->Unlock();
}

void RenderTargetAnd::ReadI420(uint8_t* y, uint8_t* u, uint8_t* v) {
  if (buffer_ == nullptr) {
    RenderTarget::ReadI420(y, u, v);
    return;
  }
  glFinish();
  const int32_t stride = buffer_->Stride();
  void* address = nullptr;
  buffer_->Lock(lock_usage_, &address);
  if (address != nullptr) {
    // The stride in bytes steps over row padding, and the negative height turns the bottom-up rows
    // upright as in the base version.
    libyuv::ABGRToI420(static_cast<const uint8_t*>(address), stride * 4, y, width_, u, width_ / 2,
                       v, width_ / 2, width_, -height_);
  }
  buffer_->Unlock();
}

int32_t RenderTargetAnd::ByteSize() {
  if (buffer_ == nullptr) return RenderTarget::ByteSize();
  return height_ * buffer_->Stride() * 4;
}

int32_t RenderTargetAnd::Stride() {
  if (buffer_ == nullptr) return RenderTarget::Stride();
  return buffer_->Stride() * 4;
}

void RenderTargetAnd::Release() {
  // The texture goes first, then the image it draws on, then the buffer beneath.
  RenderTarget::Release();
  ReleaseGraphicBuffer();
}

void RenderTargetAnd::ReleaseGraphicBuffer() {
  if (image_ != EGL_NO_IMAGE_KHR) {
    auto destroy_image =
        reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
    // Uses the display recorded by Init, since the image belongs to it whatever display is current
    // now.
    if (destroy_image != nullptr) destroy_image(image_display_, image_);
    image_ = EGL_NO_IMAGE_KHR;
  }
  buffer_.reset();
}

}  // namespace avcore
