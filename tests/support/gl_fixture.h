// A headless OpenGL ES 2 context on Mesa's software rasteriser.
//
// The EGL display is Mesa's surfaceless platform (no X, no GPU), with llvmpipe forced through
// the environment before EGL is first used. The display is process-wide and stays initialised
// until exit, because contexts of other code (the host ANativeWindow layer) may share it.
// GlContext is thread-compatible: it is made current on the creating thread and should be used
// and destroyed there.
#ifndef TESTS_SUPPORT_GL_FIXTURE_H_
#define TESTS_SUPPORT_GL_FIXTURE_H_

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace qx {
namespace test {

// The process's initialised surfaceless EGL display, or EGL_NO_DISPLAY after recording a test
// failure with the reason.
EGLDisplay GlDisplay();

class GlContext {
 public:
  struct Options {
    // 0 x 0: no surface at all (EGL_KHR_surfaceless_context); draw into framebuffer objects.
    // Otherwise a pbuffer of that size is current as the default framebuffer.
    int pbuffer_width = 0;
    int pbuffer_height = 0;
  };

  // Creates an ES 2 context and makes it current on the calling thread. On failure records a
  // test failure with the reason and returns null.
  static std::unique_ptr<GlContext> Create();
  static std::unique_ptr<GlContext> Create(const Options& options);

  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;
  // Releases the context from the calling thread when it is current there, then destroys the
  // context and the pbuffer.
  ~GlContext();

  // Makes the context (and pbuffer) current on the calling thread again.
  [[nodiscard]] bool MakeCurrent();

  EGLDisplay display() const { return display_; }
  EGLConfig config() const { return config_; }
  EGLContext context() const { return context_; }
  EGLSurface surface() const { return surface_; }  // EGL_NO_SURFACE when surfaceless

 private:
  GlContext() = default;

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

// Reads width x height RGBA pixels from (x, y) of the framebuffer bound for reading, rows bottom
// up as GL stores them: 4 bytes per pixel, no row padding. Empty after recording a test failure
// when GL reports an error.
std::vector<uint8_t> ReadPixelsRgba(int x, int y, int width, int height);

// Success when glGetError() reports nothing; otherwise fails with every pending error.
::testing::AssertionResult NoGlError();

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_GL_FIXTURE_H_
