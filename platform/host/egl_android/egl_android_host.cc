/*
 * Keeps the last presentation time of each surface in one mutex-guarded table, and creates
 * pbuffers in place of window surfaces. The setter, the readers and the clear all work on that
 * table. A surface serves there as a plain key and is not checked with EGL. The window functions
 * are weak symbols, null when nothing defines them, so their addresses are tested before use.
 */
#include "platform/host/egl_android/egl_android_host.h"

#include <map>
#include <mutex>

// The ANativeWindow stand-in is another host target; without it no window surface can be made.
extern "C" int32_t ANativeWindow_getWidth(struct ANativeWindow* window) __attribute__((weak));
extern "C" int32_t ANativeWindow_getHeight(struct ANativeWindow* window) __attribute__((weak));
// Tells the stand-in which surface shows the window, so tests can read the presented picture.
extern "C" void qx_host_native_window_surface_made(struct ANativeWindow* window, EGLDisplay display,
                                                   EGLSurface surface) __attribute__((weak));

namespace {

struct PresentationTimes {
  std::mutex mutex;
  std::map<EGLSurface, int64_t> last;
  int calls = 0;
};

// Created on first use and never destroyed, so late calls during process exit still find it.
PresentationTimes& Times() {
  static PresentationTimes* times = new PresentationTimes();
  return *times;
}

}  // namespace

extern "C" EGLBoolean eglPresentationTimeANDROID(EGLDisplay dpy, EGLSurface surface,
                                                 EGLnsecsANDROID time) {
  // Refused calls return before the table is touched and do not count.
  if (dpy == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) return EGL_FALSE;
  PresentationTimes& times = Times();
  std::lock_guard<std::mutex> lock(times.mutex);
  times.last[surface] = time;
  ++times.calls;
  return EGL_TRUE;
}

extern "C" int64_t qx_host_egl_last_presentation_time(EGLSurface surface) {
  PresentationTimes& times = Times();
  std::lock_guard<std::mutex> lock(times.mutex);
  auto it = times.last.find(surface);
  // Looks up with find, as operator[] would add an entry with time 0 for an unknown surface.
  return it == times.last.end() ? -1 : it->second;
}

extern "C" void qx_host_egl_clear_presentation_times(void) {
  PresentationTimes& times = Times();
  std::lock_guard<std::mutex> lock(times.mutex);
  times.last.clear();
  times.calls = 0;
}

extern "C" int qx_host_egl_presentation_time_calls(void) {
  PresentationTimes& times = Times();
  std::lock_guard<std::mutex> lock(times.mutex);
  return times.calls;
}

extern "C" EGLSurface qx_host_egl_create_window_surface(EGLDisplay display, EGLConfig config,
                                                        struct ANativeWindow* window) {
  if (window == nullptr || ANativeWindow_getWidth == nullptr || ANativeWindow_getHeight == nullptr)
    return EGL_NO_SURFACE;
  const EGLint width = ANativeWindow_getWidth(window);
  const EGLint height = ANativeWindow_getHeight(window);
  // Checked before EGL is called, so a window without a usable size makes no surface.
  if (width <= 0 || height <= 0) return EGL_NO_SURFACE;
  const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, attributes);
  // The hook is optional and runs once the surface exists; a failed creation is not announced.
  if (surface != EGL_NO_SURFACE && qx_host_native_window_surface_made != nullptr) {
    qx_host_native_window_surface_made(window, display, surface);
  }
  return surface;
}
