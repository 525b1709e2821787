// The one OpenGL ES 2 context of the render stage and the window surfaces it presents on.
//
// Confined to the render plugin's queue thread: the context is made current there and every
// operation runs there; nothing here locks.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GL_CONTEXT_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GL_CONTEXT_H_

#include <EGL/egl.h>
#include <stdint.h>

struct ANativeWindow;

namespace avcore {

// One EGL window surface (preview window or encoder input surface). Made by
// GLContext::CreateWindowSurface, freed by GLContext::DestroyWindowSurface.
struct WindowSurface {
  EGLSurface surface = EGL_NO_SURFACE;
};

// Abstract GL context; the slot order of the virtual operations is fixed.
class GLContext {
 public:
  virtual ~GLContext() = default;

  // Makes display, config, a 1x1 pbuffer and the context, sharing with shared_context when that
  // is not EGL_NO_CONTEXT, and makes it current on the pbuffer. 0 on success, -1 on failure
  // (what was made so far stays until Destroy).
  virtual int32_t Create(EGLContext shared_context) = 0;
  // Releases the binding, destroys the context and terminates the display. Safe to repeat.
  virtual void Destroy() = 0;
  // Current on the record's surface, or on the pbuffer when surface (or its EGLSurface) is null.
  virtual bool MakeCurrent(WindowSurface* surface) = 0;
  // eglSwapBuffers on a window surface (0 or -1); without one only glFlush and 0.
  virtual int32_t SwapBuffers(WindowSurface* surface) = 0;
  // Presentation time of the next swap on surface, in microseconds.
  virtual void SetPresentationTime(WindowSurface* surface, int64_t timestamp_us) = 0;
  // A new surface on window owned by the caller, or null on failure.
  virtual WindowSurface* CreateWindowSurface(ANativeWindow* window) = 0;
  // Destroys the record's surface, frees the record and nulls the pointer.
  virtual void DestroyWindowSurface(WindowSurface*& surface) = 0;
  // EGL_NATIVE_VISUAL_ID of the config, 0 on failure.
  virtual int32_t GetNativeVisualId() = 0;
  // The context handle another context can share with; EGL_NO_CONTEXT before Create.
  virtual EGLContext GetEGLContext() = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GL_CONTEXT_H_
