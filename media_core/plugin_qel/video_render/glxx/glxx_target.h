// Off-screen render targets: a framebuffer with one RGBA texture, read back as RGBA or I420.
//
// avcore::RenderTarget reads back with glReadPixels. avcore::RenderTargetAnd renders into a
// platform graphic buffer through an EGL image so that read-back is a lock and one copy; when
// the platform buffer cannot be had (no UI library, as on the host and on API levels without
// it, an unexpected object layout, or no EGL image for it) it works as a plain RenderTarget.
//
// Confined to the render thread with its context current. The owner calls Release before it
// destroys a target; the destructor releases whatever is left.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GLXX_TARGET_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GLXX_TARGET_H_

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <stdint.h>

#include <memory>

#include "media_core/plugin_qel/video_render/glxx/graphic_buffer.h"

namespace avcore {

class RenderTarget {
 public:
  RenderTarget();
  virtual ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Framebuffer and texture of width x height (linear, clamped) and a width x height x 4 byte
  // pixel buffer. 0, or -1 when the framebuffer is incomplete (the ids stay for Release).
  virtual int32_t Init(int32_t width, int32_t height);
  // Saves the framebuffer binding and viewport, binds this framebuffer with a full viewport;
  // with clear, clears it to opaque black.
  virtual void Bind(bool clear);
  // Binds the saved framebuffer (0 when it was deleted meanwhile) and restores the viewport.
  virtual void Unbind();
  // ByteSize() bytes of RGBA rows, bottom row first as GL stores them.
  virtual void ReadPixels(uint8_t* destination);
  // I420 planes of the picture, top row first: Y with stride width, U and V with stride
  // width / 2. Width and height are to be even.
  virtual void ReadI420(uint8_t* y, uint8_t* u, uint8_t* v);
  virtual int32_t ByteSize();
  virtual int32_t Stride();
  // Deletes the GL objects and the pixel buffer; a second call does nothing.
  virtual void Release();
  // Records a new size without touching GL objects or memory.
  virtual void SetSize(int32_t width, int32_t height);

  GLuint texture() const { return texture_; }
  GLuint framebuffer() const { return framebuffer_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 protected:
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  GLint saved_viewport_[4] = {0, 0, 0, 0};
  GLint saved_framebuffer_ = 0;
  std::unique_ptr<uint8_t[]> pixels_;
};

class RenderTargetAnd : public RenderTarget {
 public:
  static constexpr uint32_t kAllocUsage = 0x203;  // hardware render, software read often
  static constexpr int32_t kPixelFormatRgba8888 = 1;

  // library: where the platform graphic-buffer class lives.
  explicit RenderTargetAnd(const char* library = GraphicBufferProxy::kDefaultLibrary);
  ~RenderTargetAnd() override;

  int32_t Init(int32_t width, int32_t height) override;
  void ReadPixels(uint8_t* destination) override;
  void ReadI420(uint8_t* y, uint8_t* u, uint8_t* v) override;
  int32_t ByteSize() override;
  int32_t Stride() override;
  void Release() override;

  // True after an Init that got the platform buffer; false while it works as a plain target.
  bool UsesGraphicBuffer() const { return buffer_ != nullptr; }
  uint32_t lock_usage() const { return lock_usage_; }

 private:
  // Gives back the platform buffer and its EGL image.
  void ReleaseGraphicBuffer();

  const char* library_;
  uint32_t alloc_usage_ = kAllocUsage;
  uint32_t lock_usage_ = kAllocUsage;
  std::unique_ptr<GraphicBufferProxy> buffer_;
  EGLImageKHR image_ = EGL_NO_IMAGE_KHR;
  EGLDisplay image_display_ = EGL_NO_DISPLAY;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GLXX_TARGET_H_
