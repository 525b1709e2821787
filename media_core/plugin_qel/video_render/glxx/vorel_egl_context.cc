/*
 * Owns one EGL display, config, 1x1 pbuffer and ES 2 context, acquired by Create in that order.
 * Create leaves the context current on the pbuffer, so GL calls work before a window surface
 * exists. MakeCurrent and SwapBuffers then take a window record, or fall back to the pbuffer when
 * the record is null or holds no surface. When Create fails it returns -1 without undoing its
 * earlier steps; Destroy copes with that partial state and resets the handles, after which Create
 * can run again.
 */
#include "media_core/plugin_qel/video_render/glxx/vorel_egl_context.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "media_core/common/log/sdk_log.h"

#if !defined(__ANDROID__)
#include "platform/host/egl_android/egl_android_host.h"
#endif

namespace avcore {
namespace {

constexpr char kTag[] = "VorelEGLContext";

}  // namespace

VorelEGLContext::VorelEGLContext() = default;

VorelEGLContext::~VorelEGLContext() = default;

EGLConfig VorelEGLContext::ChooseConfig(int32_t version) {
  SDK_LOGD(kTag, "EGL attr version %d", version);
  // The sizes are minimums to EGL, which returns configs with at least 8 bits per channel. Index
  // 11, the value after EGL_SURFACE_TYPE, is overwritten further down, so a pair inserted before
  // it would shift that index.
  EGLint attributes[] = {EGL_RED_SIZE,
                         8,
                         EGL_GREEN_SIZE,
                         8,
                         EGL_BLUE_SIZE,
                         8,
                         EGL_ALPHA_SIZE,
                         8,
                         EGL_RENDERABLE_TYPE,
                         EGL_OPENGL_ES2_BIT,
                         EGL_SURFACE_TYPE,
                         EGL_WINDOW_BIT | EGL_PBUFFER_BIT,
                         EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  EGLBoolean ok = eglChooseConfig(display_, attributes, &config, 1, &count);
  SDK_LOGD(kTag, "EGL config num %d", count);
#if !defined(__ANDROID__)
  // A display without windows (Mesa's surfaceless platform) has pbuffer configs only; the host
  // layer makes window surfaces as pbuffers, so such a config serves every surface here.
  if (ok == EGL_TRUE && count < 1) {
    attributes[11] = EGL_PBUFFER_BIT;
    ok = eglChooseConfig(display_, attributes, &config, 1, &count);
    SDK_LOGD(kTag, "EGL config num %d", count);
  }
#endif
  // eglChooseConfig reports success even when nothing matches, so the count has to be tested as
  // well as the result.
  if (ok != EGL_TRUE || count < 1) return nullptr;
  return config;
}

int32_t VorelEGLContext::Create(EGLContext shared_context) {
  if (shared_context == EGL_NO_CONTEXT) SDK_LOGD(kTag, "EGLContext sharedContext nullptr !");
  display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0;
  EGLint minor = 0;
  if (display_ == EGL_NO_DISPLAY || eglInitialize(display_, &major, &minor) != EGL_TRUE) {
    SDK_LOGE(kTag, "eglInitialize: 0x%X", eglGetError());
    return -1;
  }
  SDK_LOGD(kTag, "EGL client major %d minor %d", major, minor);
  const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
  // eglQueryString returns null on error, and a std::string must not be assigned from a null
  // pointer.
  extensions_ = extensions != nullptr ? extensions : "";
  SDK_LOGD(kTag, "EGL extension %s", extensions_.c_str());

  config_ = ChooseConfig(2);
  SDK_LOGD(kTag, "EGL choose best config !");
  if (config_ == nullptr) return -1;

  // One pixel is enough: the pbuffer exists to give the context something to be current on while
  // no window is bound.
  const EGLint pbuffer_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  pbuffer_ = eglCreatePbufferSurface(display_, config_, pbuffer_attributes);
  if (pbuffer_ == EGL_NO_SURFACE) {
    SDK_LOGE(kTag, "eglCreatePbufferSurface: 0x%X", eglGetError());
    return -1;
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, client_version_, EGL_NONE};
  // shared_context may be EGL_NO_CONTEXT; otherwise the new context shares textures and other
  // shareable objects with it.
  context_ = eglCreateContext(display_, config_, shared_context, context_attributes);
  if (context_ == EGL_NO_CONTEXT) {
    SDK_LOGE(kTag, "eglCreateContext: 0x%X", eglGetError());
    return -1;
  }
  if (eglMakeCurrent(display_, pbuffer_, pbuffer_, context_) != EGL_TRUE) {
    SDK_LOGE(kTag, "eglMakeCurrent: 0x%x", eglGetError());
    return -1;
  }
  SDK_LOGD(kTag, "eglMakeCurrent: display(%p) surface(%p) context(%p)", display_, pbuffer_,
           context_);
  return 0;
}

// Unbinds before destroying, because EGL only marks a context that is still current for deletion.
// Resetting the handles makes a second call do nothing.
void VorelEGLContext::Destroy() {
  if (display_ != EGL_NO_DISPLAY && context_ != EGL_NO_CONTEXT) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  // A failed Create can leave a display and a pbuffer without a context; terminating the display
  // frees every surface made on it.
  if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
  context_ = EGL_NO_CONTEXT;
  display_ = EGL_NO_DISPLAY;
  config_ = nullptr;
  pbuffer_ = EGL_NO_SURFACE;
}

bool VorelEGLContext::MakeCurrent(WindowSurface* surface) {
  EGLSurface target =
      (surface != nullptr && surface->surface != EGL_NO_SURFACE) ? surface->surface : pbuffer_;
  if (eglMakeCurrent(display_, target, target, context_) != EGL_TRUE) {
    SDK_LOGE(kTag, "eglMakeCurrent: 0x%x", eglGetError());
    return false;
  }
  return true;
}

// Returns 0 when the frame went out and -1 when the window swap failed. Without a window there is
// nothing to swap, so the queued GL commands are only flushed.
int32_t VorelEGLContext::SwapBuffers(WindowSurface* surface) {
  if (surface != nullptr && surface->surface != EGL_NO_SURFACE) {
    const EGLBoolean ok = eglSwapBuffers(display_, surface->surface);
    SDK_LOGD(kTag, "egl eglSwapBuffers client window");
    if (ok != EGL_TRUE) {
      SDK_LOGE(kTag, "eglSwapBuffers: 0x%x", eglGetError());
      return -1;
    }
    return 0;
  }
  glFlush();
  SDK_LOGD(kTag, "egl eglSwapBuffers default window!");
  return 0;
}

void VorelEGLContext::SetPresentationTime(WindowSurface* surface, int64_t timestamp_us) {
  if (surface == nullptr || surface->surface == EGL_NO_SURFACE) return;
  // EGL takes nanoseconds: 40000 us becomes 40000000 ns. The cast comes before the product so that
  // it is computed in the 64-bit EGL type.
  eglPresentationTimeANDROID(display_, surface->surface,
                             static_cast<EGLnsecsANDROID>(timestamp_us) * 1000);
}

WindowSurface* VorelEGLContext::CreateWindowSurface(ANativeWindow* window) {
#if defined(__ANDROID__)
  EGLSurface surface = eglCreateWindowSurface(
      display_, config_, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
#else
  EGLSurface surface = qx_host_egl_create_window_surface(display_, config_, window);
#endif
  if (surface == EGL_NO_SURFACE) {
    SDK_LOGE(kTag, "eglCreateWindowSurface: 0x%x", eglGetError());
    return nullptr;
  }
  WindowSurface* record = new WindowSurface();
  record->surface = surface;
  return record;
}

// Takes the pointer by reference to null the caller's copy. The record is deleted even if EGL
// refuses to destroy the surface, so the caller never keeps a half-released record.
void VorelEGLContext::DestroyWindowSurface(WindowSurface*& surface) {
  if (surface == nullptr) return;
  if (surface->surface != EGL_NO_SURFACE &&
      eglDestroySurface(display_, surface->surface) != EGL_TRUE) {
    SDK_LOGE(kTag, "eglDestroySurface: 0x%x", eglGetError());
  }
  delete surface;
  surface = nullptr;
}

// Needs the display and config of a successful Create. A failed query gives 0.
int32_t VorelEGLContext::GetNativeVisualId() {
  EGLint id = 0;
  if (eglGetConfigAttrib(display_, config_, EGL_NATIVE_VISUAL_ID, &id) != EGL_TRUE) {
    SDK_LOGE(kTag, "eglGetConfigAttrib() returned error %d", eglGetError());
    return 0;
  }
  return id;
}

}  // namespace avcore
