// avcore::VorelEGLContext: the GLContext over EGL with an OpenGL ES 2 client.
//
// Confined to the thread that calls Create (the render plugin's queue thread).
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_VOREL_EGL_CONTEXT_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_VOREL_EGL_CONTEXT_H_

#include <string>

#include "media_core/plugin_qel/video_render/glxx/gl_context.h"

namespace avcore {

class VorelEGLContext : public GLContext {
 public:
  VorelEGLContext();
  // The owner calls Destroy first; the destructor only drops what is not an EGL handle.
  ~VorelEGLContext() override;

  VorelEGLContext(const VorelEGLContext&) = delete;
  VorelEGLContext& operator=(const VorelEGLContext&) = delete;

  int32_t Create(EGLContext shared_context) override;
  void Destroy() override;
  bool MakeCurrent(WindowSurface* surface) override;
  int32_t SwapBuffers(WindowSurface* surface) override;
  void SetPresentationTime(WindowSurface* surface, int64_t timestamp_us) override;
  WindowSurface* CreateWindowSurface(ANativeWindow* window) override;
  void DestroyWindowSurface(WindowSurface*& surface) override;
  int32_t GetNativeVisualId() override;
  EGLContext GetEGLContext() override { return context_; }

  EGLDisplay display() const { return display_; }
  EGLSurface pbuffer() const { return pbuffer_; }
  const std::string& extensions() const { return extensions_; }

 private:
  // One RGBA8888 ES2 config for window and pbuffer surfaces, or null.
  EGLConfig ChooseConfig(int32_t version);

  EGLContext context_ = EGL_NO_CONTEXT;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLSurface pbuffer_ = EGL_NO_SURFACE;
  std::string extensions_;
  int32_t client_version_ = 2;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_VOREL_EGL_CONTEXT_H_
