// What tests (and the host EGL layer) can do with the host's native windows beyond the NDK
// functions: make windows without Java, script size changes, count references, and read back
// the picture last presented on a window.
//
// On the host a window surface is a pbuffer of the window's size (platform_host_egl), which keeps
// what was drawn into it; after a swap that is the presented picture. The EGL layer tells the
// window which surface was made on it.
//
// Thread-safe, except qx_host_native_window_read_presented (see there).
#ifndef PLATFORM_HOST_NATIVE_WINDOW_NATIVE_WINDOW_HOST_H_
#define PLATFORM_HOST_NATIVE_WINDOW_NATIVE_WINDOW_HOST_H_

#include <EGL/egl.h>
#include <stdint.h>

#include "android/native_window.h"

#ifdef __cplusplus
extern "C" {
#endif

// A new window of width x height with one reference held by the caller.
ANativeWindow* qx_host_native_window_create(int32_t width, int32_t height);
// From now on the window reports the new size (as after a surfaceChanged). Surfaces made before
// keep their size, as on a device until the app re-creates them.
void qx_host_native_window_set_size(ANativeWindow* window, int32_t width, int32_t height);
// References held now; 0 for null.
int32_t qx_host_native_window_ref_count(ANativeWindow* window);
// Windows alive in the process (for leak checks in tests).
int32_t qx_host_native_window_live_count(void);

// Called by the host EGL layer when it made surface on window (the latest one wins).
void qx_host_native_window_surface_made(ANativeWindow* window, EGLDisplay display,
                                        EGLSurface surface);

// Reads the last presented picture of window into rgba (top row first, 4 bytes per pixel,
// width x height of the surface; *width and *height receive the size). Must run on a thread
// where a context of the window surface's display is current and the window surface is not
// current on another thread (the render thread of the window's owner, between two frames);
// the current binding is restored. 0 on success; -1 without a surface, -2 when capacity is too
// small (the size is still written), -3 when the surface cannot be bound.
int32_t qx_host_native_window_read_presented(ANativeWindow* window, uint8_t* rgba, int64_t capacity,
                                             int32_t* width, int32_t* height);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_NATIVE_WINDOW_NATIVE_WINDOW_HOST_H_
