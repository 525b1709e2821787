// Host stand-in of the EGL functions that only Android provides.
//
// Mesa has neither EGL_ANDROID_presentation_time nor native Android windows. This target defines
// eglPresentationTimeANDROID with the prototype of <EGL/eglext.h> (so callers use it as on a
// device, where libEGL exports it) and records the last time set per surface for tests; and it
// makes window surfaces for host ANativeWindow stand-ins as pbuffers of the window's size.
// Thread-safe.
#ifndef PLATFORM_HOST_EGL_ANDROID_EGL_ANDROID_HOST_H_
#define PLATFORM_HOST_EGL_ANDROID_EGL_ANDROID_HOST_H_

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdint.h>

struct ANativeWindow;

#ifdef __cplusplus
extern "C" {
#endif

// The presentation time (nanoseconds) last given to eglPresentationTimeANDROID for surface, or
// -1 when none was given. Times of destroyed surfaces stay until cleared.
int64_t qx_host_egl_last_presentation_time(EGLSurface surface);

// Forgets every recorded presentation time.
void qx_host_egl_clear_presentation_times(void);

// Number of successful eglPresentationTimeANDROID calls since the last clear.
int qx_host_egl_presentation_time_calls(void);

// Stands in for eglCreateWindowSurface(display, config, window, no attributes): a pbuffer of
// ANativeWindow_getWidth(window) x ANativeWindow_getHeight(window). EGL_NO_SURFACE when window
// is null, when no ANativeWindow stand-in is linked or when its size is not positive (eglGetError
// then answers EGL_BAD_NATIVE_WINDOW only in the last two cases if EGL itself set nothing).
EGLSurface qx_host_egl_create_window_surface(EGLDisplay display, EGLConfig config,
                                             struct ANativeWindow* window);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_EGL_ANDROID_EGL_ANDROID_HOST_H_
