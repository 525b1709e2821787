/*
 * Brings up one EGL display per process, builds ES 2 contexts on it, and reads pixels and GL
 * errors back for tests. GlContext::Create() gets the display from GlDisplay(), picks a config,
 * creates the context and an optional pbuffer, and makes them current; a failed step records a
 * test failure and yields null. ReadPixelsRgba() and NoGlError() act on whatever context is
 * current on the calling thread, so one has to be current first. NoGlError() consumes the errors
 * it reports.
 */
#include "tests/support/gl_fixture.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

namespace qx {
namespace test {
namespace {

// Mesa reads these when EGL is first used. Setting them while the process is still single
// threaded (static initialisation) keeps setenv() from racing getenv() on other threads;
// GlDisplay() sets them again for the case this object is loaded later.
void ForceSoftwareRendering() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("EGL_PLATFORM", "surfaceless", 1);
}

// The comma expression is there to run the setter during static initialisation; the value itself
// carries no information.
const bool g_environment_forced = (ForceSoftwareRendering(), true);

std::string EglErrorText(const char* call) {
  std::ostringstream text;
  // eglGetError() describes the calling thread's latest EGL call and resets the error, so this has
  // to run straight after the call that failed.
  text << call << " failed, EGL error 0x" << std::hex << eglGetError();
  return text.str();
}

EGLDisplay g_display = EGL_NO_DISPLAY;
std::string g_display_error;
std::once_flag g_display_once;

void InitializeDisplay() {
  static_cast<void>(g_environment_forced);
  ForceSoftwareRendering();
  EGLDisplay display =
      eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    g_display_error = EglErrorText("eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA)");
    return;
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    g_display_error = EglErrorText("eglInitialize");
    return;
  }
  // Assigned only once eglInitialize() has succeeded, so GlDisplay() can take EGL_NO_DISPLAY here
  // as the sign of failure.
  g_display = display;
}

}  // namespace

EGLDisplay GlDisplay() {
  // Initialisation is tried once. After a failure, later calls record the stored reason again
  // instead of retrying.
  std::call_once(g_display_once, InitializeDisplay);
  if (g_display == EGL_NO_DISPLAY) ADD_FAILURE() << "no EGL display: " << g_display_error;
  return g_display;
}

std::unique_ptr<GlContext> GlContext::Create() { return Create(Options()); }

std::unique_ptr<GlContext> GlContext::Create(const Options& options) {
  EGLDisplay display = GlDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  // Both sides must be positive: 16 x 0 gives a surfaceless context. The config is then asked for
  // surface type 0 explicitly, because leaving that attribute out would make EGL look for configs
  // that support windows.
  const bool pbuffer = options.pbuffer_width > 0 && options.pbuffer_height > 0;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    ADD_FAILURE() << EglErrorText("eglBindAPI");
    return nullptr;
  }
  // clang-format off
  const EGLint config_attributes[] = {
      EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : 0,
      EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
      EGL_RED_SIZE, 8,
      EGL_GREEN_SIZE, 8,
      EGL_BLUE_SIZE, 8,
      EGL_ALPHA_SIZE, 8,
      EGL_NONE,
  };
  // clang-format on
  std::unique_ptr<GlContext> gl(new GlContext());
  // Set before the steps that can fail: on an early return the destructor needs the display to
  // destroy what was already created.
  gl->display_ = display;
  EGLint count = 0;
  // eglChooseConfig() can succeed and still match nothing, hence the separate check of the count.
  if (!eglChooseConfig(display, config_attributes, &gl->config_, 1, &count) || count < 1) {
    ADD_FAILURE() << EglErrorText("eglChooseConfig") << " (" << count << " configs)";
    return nullptr;
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  gl->context_ = eglCreateContext(display, gl->config_, EGL_NO_CONTEXT, context_attributes);
  if (gl->context_ == EGL_NO_CONTEXT) {
    ADD_FAILURE() << EglErrorText("eglCreateContext");
    return nullptr;
  }
  if (pbuffer) {
    const EGLint surface_attributes[] = {EGL_WIDTH, options.pbuffer_width, EGL_HEIGHT,
                                         options.pbuffer_height, EGL_NONE};
    gl->surface_ = eglCreatePbufferSurface(display, gl->config_, surface_attributes);
    if (gl->surface_ == EGL_NO_SURFACE) {
      ADD_FAILURE() << EglErrorText("eglCreatePbufferSurface");
      return nullptr;
    }
  }
  if (!gl->MakeCurrent()) return nullptr;
  return gl;
}

GlContext::~GlContext() {
  if (display_ == EGL_NO_DISPLAY) return;
  // EGL puts off destroying a context for as long as it is current, so it is released first.
  if (context_ != EGL_NO_CONTEXT && eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
}

bool GlContext::MakeCurrent() {
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
    ADD_FAILURE() << EglErrorText("eglMakeCurrent");
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadPixelsRgba(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) {
    ADD_FAILURE() << "ReadPixelsRgba of " << width << " x " << height << " pixels";
    return {};
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  // Rows are tightly packed whatever the width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The check that follows also picks up errors left by earlier GL calls, so a failure reported
  // here need not come from glReadPixels() itself.
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  ::testing::AssertionResult result = NoGlError();
  if (!result) {
    ADD_FAILURE() << "glReadPixels(" << x << ", " << y << ", " << width << ", " << height
                  << "): " << result.message();
    return {};
  }
  return pixels;
}

::testing::AssertionResult NoGlError() {
  GLenum error = glGetError();
  if (error == GL_NO_ERROR) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << "GL error";
  // Each flag is reported once; a context keeps at most a few.
  for (int i = 0; i < 8 && error != GL_NO_ERROR; ++i, error = glGetError()) {
    text << " 0x" << std::hex << error;
  }
  return ::testing::AssertionFailure() << text.str();
}

}  // namespace test
}  // namespace qx
