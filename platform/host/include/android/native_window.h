// Host stand-in of the NDK's native window interface (<android/native_window.h>): the few
// functions the library calls. Windows are reference counted; thread-safe.
#ifndef PLATFORM_HOST_INCLUDE_ANDROID_NATIVE_WINDOW_H_
#define PLATFORM_HOST_INCLUDE_ANDROID_NATIVE_WINDOW_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ANativeWindow;
typedef struct ANativeWindow ANativeWindow;

enum {
  WINDOW_FORMAT_RGBA_8888 = 1,
  WINDOW_FORMAT_RGBX_8888 = 2,
  WINDOW_FORMAT_RGB_565 = 4,
};

// Takes one more reference.
void ANativeWindow_acquire(ANativeWindow* window);
// Drops one reference; the window is freed with the last one. Null is ignored.
void ANativeWindow_release(ANativeWindow* window);
// Current size in pixels; a negative value for a null window.
int32_t ANativeWindow_getWidth(ANativeWindow* window);
int32_t ANativeWindow_getHeight(ANativeWindow* window);
// WINDOW_FORMAT_RGBA_8888 for every window of the stand-in; negative for a null window.
int32_t ANativeWindow_getFormat(ANativeWindow* window);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_INCLUDE_ANDROID_NATIVE_WINDOW_H_
