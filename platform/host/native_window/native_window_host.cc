/*
 * Implements reference-counted native windows that hold a size and the EGL surface last reported
 * for them, but no pixels of their own. A Java Surface keeps the pointer to its window in one of
 * its fields, so repeated lookups share one window and refresh its size. Once a surface has been
 * reported, the read-back binds it, copies its pixels, restores the old binding and flips the
 * rows. The size and surface fields are guarded by the window's own mutex, while the reference
 * count and the process-wide count of live windows are atomics.
 */
#include "platform/host/native_window/native_window_host.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "android/native_window_jni.h"

struct ANativeWindow {
  // Starts at one for the maker: the caller of qx_host_native_window_create, or the Surface object
  // in ANativeWindow_fromSurface.
  std::atomic<int32_t> refs{1};
  std::mutex mutex;
  int32_t width = 0;                    // guarded by mutex
  int32_t height = 0;                   // guarded by mutex
  EGLDisplay display = EGL_NO_DISPLAY;  // guarded by mutex
  EGLSurface surface = EGL_NO_SURFACE;  // guarded by mutex
};

namespace {

std::atomic<int32_t> g_live_windows{0};

ANativeWindow* NewWindow(int32_t width, int32_t height) {
  auto* window = new ANativeWindow();
  window->width = width;
  window->height = height;
  g_live_windows.fetch_add(1);
  return window;
}

}  // namespace

extern "C" {

void ANativeWindow_acquire(ANativeWindow* window) {
  // Relaxed order is enough, as the caller already holds a reference that keeps the window alive
  // and the increment publishes no other data.
  if (window != nullptr) window->refs.fetch_add(1, std::memory_order_relaxed);
}

void ANativeWindow_release(ANativeWindow* window) {
  if (window == nullptr) return;
  // fetch_sub gives the old value, so 1 means this was the last reference. The acquire-release
  // order makes what other threads did before their own release visible before the delete.
  if (window->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete window;
    g_live_windows.fetch_sub(1);
  }
}

int32_t ANativeWindow_getWidth(ANativeWindow* window) {
  if (window == nullptr) return -22;  // -EINVAL, as the platform answers
  std::lock_guard<std::mutex> lock(window->mutex);
  return window->width;
}

int32_t ANativeWindow_getHeight(ANativeWindow* window) {
  if (window == nullptr) return -22;
  std::lock_guard<std::mutex> lock(window->mutex);
  return window->height;
}

int32_t ANativeWindow_getFormat(ANativeWindow* window) {
  return window == nullptr ? -22 : WINDOW_FORMAT_RGBA_8888;
}

ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface) {
  if (env == nullptr || surface == nullptr) return nullptr;
  jclass surface_class = env->FindClass("android/view/Surface");
  if (surface_class == nullptr) {
    // A failed FindClass leaves a Java exception pending; it is cleared so that the caller sees
    // just a null window.
    env->ExceptionClear();
    return nullptr;
  }
  ANativeWindow* window = nullptr;
  if (env->IsInstanceOf(surface, surface_class)) {
    jfieldID native_field = env->GetFieldID(surface_class, "mNativeObject", "J");
    jfieldID width_field = env->GetFieldID(surface_class, "mWidth", "I");
    jfieldID height_field = env->GetFieldID(surface_class, "mHeight", "I");
    jfieldID released_field = env->GetFieldID(surface_class, "mReleased", "Z");
    if (native_field != nullptr && width_field != nullptr && height_field != nullptr &&
        released_field != nullptr) {
      // The Surface object's monitor keeps two threads from making two windows for it.
      env->MonitorEnter(surface);
      if (env->GetBooleanField(surface, released_field) == JNI_FALSE) {
        const int32_t width = env->GetIntField(surface, width_field);
        const int32_t height = env->GetIntField(surface, height_field);
        window = reinterpret_cast<ANativeWindow*>(env->GetLongField(surface, native_field));
        // A zero in the Java field means that no window has been made for this Surface yet.
        if (window == nullptr) {
          // The Surface's own reference; kept for the life of the process, as nothing tells the
          // native side when the Java object goes.
          window = NewWindow(width, height);
          env->SetLongField(surface, native_field, reinterpret_cast<jlong>(window));
        } else {
          // Java size changes reach the native side here, at the next lookup. Holders of earlier
          // pointers see the new size too, since it is the same window.
          qx_host_native_window_set_size(window, width, height);
        }
        // The caller's reference comes on top of the Surface's own: the count is 2 after the first
        // lookup and 3 after the second.
        ANativeWindow_acquire(window);
      }
      env->MonitorExit(surface);
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
  env->DeleteLocalRef(surface_class);
  return window;
}

ANativeWindow* qx_host_native_window_create(int32_t width, int32_t height) {
  return NewWindow(width, height);
}

void qx_host_native_window_set_size(ANativeWindow* window, int32_t width, int32_t height) {
  if (window == nullptr) return;
  std::lock_guard<std::mutex> lock(window->mutex);
  window->width = width;
  window->height = height;
}

int32_t qx_host_native_window_ref_count(ANativeWindow* window) {
  return window == nullptr ? 0 : window->refs.load();
}

int32_t qx_host_native_window_live_count(void) { return g_live_windows.load(); }

void qx_host_native_window_surface_made(ANativeWindow* window, EGLDisplay display,
                                        EGLSurface surface) {
  if (window == nullptr) return;
  std::lock_guard<std::mutex> lock(window->mutex);
  window->display = display;
  window->surface = surface;
}

int32_t qx_host_native_window_read_presented(ANativeWindow* window, uint8_t* rgba, int64_t capacity,
                                             int32_t* width, int32_t* height) {
  if (window == nullptr) return -1;
  EGLDisplay display;
  EGLSurface surface;
  {
    // The handles are copied so that the mutex is not held across the EGL and GL calls below.
    std::lock_guard<std::mutex> lock(window->mutex);
    display = window->display;
    surface = window->surface;
  }
  if (surface == EGL_NO_SURFACE) return -1;
  EGLint w = 0;
  EGLint h = 0;
  if (eglQuerySurface(display, surface, EGL_WIDTH, &w) != EGL_TRUE ||
      eglQuerySurface(display, surface, EGL_HEIGHT, &h) != EGL_TRUE) {
    return -3;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  // Widened before multiplying so that a large surface does not overflow 32 bits; 16 x 8 pixels
  // give 512 bytes.
  const int64_t bytes = static_cast<int64_t>(w) * h * 4;
  if (rgba == nullptr || capacity < bytes) return -2;

  EGLContext context = eglGetCurrentContext();
  EGLSurface old_draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface old_read = eglGetCurrentSurface(EGL_READ);
  if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
    return -3;
  }
  GLint old_framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old_framebuffer);
  // Framebuffer 0 is the surface just bound. Without this the read would come from whatever
  // framebuffer object the caller had bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old_framebuffer));
  eglMakeCurrent(display, old_draw, old_read, context);
  // GL gives the bottom row first; callers compare with pictures stored top row first.
  const size_t row = static_cast<size_t>(w) * 4;
  uint8_t* tmp = new uint8_t[row];
  // Row y changes places with row h - 1 - y. For h = 8 the pairs are 0-7, 1-6, 2-5 and 3-4; with
  // an odd height the middle row stays.
  for (EGLint y = 0; y < h / 2; ++y) {
    uint8_t* a = rgba + row * y;
    uint8_t* b = rgba + row * (h - 1 - y);
    std::memcpy(tmp, a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp, row);
  }
  delete[] tmp;
  return 0;
}

}  // extern "C"
