/*
 * Puts RGBA pictures from Java into external OES textures by way of a 2D texture and an EGLImage.
 * NativeLatch checks the Java array, gets at its bytes and calls qx_host_surface_texture_latch,
 * which keeps one Latched entry per context and texture name. A repeat with the same size and
 * display only uploads new pixels; otherwise the 2D texture and the image are built anew. The
 * table is shared by threads under its mutex, and forget must run with the same context current as
 * the latch.
 */
#include "platform/host/surface_texture/surface_texture_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr int32_t kMaxSide = 4096;

// What one external texture was last given, on one context.
struct Latched {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint source = 0;  // the 2D texture whose storage the image shares
  EGLImageKHR image = EGL_NO_IMAGE_KHR;
  int32_t width = 0;
  int32_t height = 0;
};

struct Entries {
  std::mutex mutex;
  // The context is part of the key because the same texture name can stand for different textures
  // in two contexts.
  std::map<std::pair<EGLContext, GLuint>, Latched> by_texture;
};

Entries& Table() {
  static Entries* entries = new Entries();
  return *entries;
}

struct Extensions {
  PFNEGLCREATEIMAGEKHRPROC create_image = nullptr;
  PFNEGLDESTROYIMAGEKHRPROC destroy_image = nullptr;
  PFNGLEGLIMAGETARGETTEXTURE2DOESPROC target_texture = nullptr;
};

// Looked up once; a pointer can be null, so latch tests the two it calls and Free tests the third.
const Extensions& Procs() {
  static const Extensions procs = [] {
    Extensions e;
    e.create_image =
        reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
    e.destroy_image =
        reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
    e.target_texture = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
        eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    return e;
  }();
  return procs;
}

// Frees what entry holds; the source texture only when its context is the current one.
void Free(const Latched& entry) {
  if (entry.image != EGL_NO_IMAGE_KHR && Procs().destroy_image != nullptr) {
    Procs().destroy_image(entry.display, entry.image);
  }
  // A texture name belongs to its context: deleted under another one, the same number could hit an
  // unrelated texture.
  if (entry.source != 0 && entry.context == eglGetCurrentContext()) {
    glDeleteTextures(1, &entry.source);
  }
}

// Restores the texture bindings of the active unit when it goes out of scope: the render's own
// state must not change under it.
class BindingKeeper {
 public:
  BindingKeeper() {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_2d_);
    glGetIntegerv(GL_TEXTURE_BINDING_EXTERNAL_OES, &external_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
  }
  ~BindingKeeper() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_2d_));
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, static_cast<GLuint>(external_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
  }
  BindingKeeper(const BindingKeeper&) = delete;
  BindingKeeper& operator=(const BindingKeeper&) = delete;

 private:
  GLint texture_2d_ = 0;
  GLint external_ = 0;
  GLint alignment_ = 4;
};

jint JNICALL NativeLatch(JNIEnv* env, jclass, jint texture, jbyteArray rgba, jint width,
                         jint height) {
  if (rgba == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    return -1;
  }
  // The size limits tested above keep the product in range: 4096 x 4096 x 4 is 67108864. A longer
  // array is accepted.
  if (env->GetArrayLength(rgba) < static_cast<jsize>(width) * height * 4) return -1;
  jbyte* pixels = env->GetByteArrayElements(rgba, nullptr);
  if (pixels == nullptr) return -1;
  const int result = qx_host_surface_texture_latch(
      static_cast<uint32_t>(texture), reinterpret_cast<const uint8_t*>(pixels), width, height);
  // JNI_ABORT skips the copy back, since the pixels were only read.
  env->ReleaseByteArrayElements(rgba, pixels, JNI_ABORT);
  return result;
}

}  // namespace

extern "C" int qx_host_surface_texture_register(JNIEnv* env) {
  if (env == nullptr) return -1;
  jclass cls = env->FindClass("android/graphics/SurfaceTexture");
  if (cls == nullptr) {
    env->ExceptionClear();
    return -1;
  }
  static const JNINativeMethod kNatives[] = {
      {const_cast<char*>("nativeLatch"), const_cast<char*>("(I[BII)I"),
       reinterpret_cast<void*>(&NativeLatch)},
  };
  const jint result = env->RegisterNatives(cls, kNatives, 1);
  env->DeleteLocalRef(cls);
  if (result != JNI_OK) {
    env->ExceptionClear();
    return -1;
  }
  return 0;
}

extern "C" int qx_host_surface_texture_latch(uint32_t texture, const uint8_t* rgba, int32_t width,
                                             int32_t height) {
  if (texture == 0 || rgba == nullptr || width < 1 || height < 1 || width > kMaxSide ||
      height > kMaxSide) {
    return -1;
  }
  const EGLDisplay display = eglGetCurrentDisplay();
  const EGLContext context = eglGetCurrentContext();
  const Extensions& procs = Procs();
  if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT || procs.create_image == nullptr ||
      procs.target_texture == nullptr) {
    return -1;
  }
  BindingKeeper keeper;
  // Rows are packed: under an alignment of 8, a 3-pixel row of 12 bytes would be read as 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::lock_guard<std::mutex> lock(Table().mutex);
  // Inserts an empty entry on first use; its source of 0 leads to the building path, where Free
  // finds nothing to release.
  Latched& entry = Table().by_texture[{context, texture}];
  if (entry.source != 0 && entry.width == width && entry.height == height &&
      entry.display == display) {
    // The image shares the source texture's storage: new pixels there are the new picture.
    glBindTexture(GL_TEXTURE_2D, entry.source);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glFlush();
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }
  Free(entry);
  entry = Latched();
  entry.display = display;
  entry.context = context;
  entry.width = width;
  entry.height = height;
  glGenTextures(1, &entry.source);
  glBindTexture(GL_TEXTURE_2D, entry.source);
  // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // EGL_IMAGE_PRESERVED_KHR keeps the pixels just uploaded when the image is made from the
  // texture.
  const EGLint attributes[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE,
                               EGL_NONE};
  entry.image = procs.create_image(
      display, context, EGL_GL_TEXTURE_2D_KHR,
      reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(entry.source)), attributes);
  if (entry.image == EGL_NO_IMAGE_KHR) {
    Free(entry);
    // The entry has to go: source is still non-zero after Free, so the next latch of this size
    // would take the reuse path with a deleted texture.
    Table().by_texture.erase({context, texture});
    return -1;
  }
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, texture);
  // From here the external texture samples the storage of source, which is why the reuse path does
  // not bind it again.
  procs.target_texture(GL_TEXTURE_EXTERNAL_OES, static_cast<GLeglImageOES>(entry.image));
  glFlush();
  return glGetError() == GL_NO_ERROR ? 0 : -1;
}

extern "C" void qx_host_surface_texture_forget(uint32_t texture) {
  const EGLContext context = eglGetCurrentContext();
  std::lock_guard<std::mutex> lock(Table().mutex);
  auto it = Table().by_texture.find({context, texture});
  // Only the current context's entry is found; one latched on another context stays.
  if (it == Table().by_texture.end()) return;
  Free(it->second);
  Table().by_texture.erase(it);
}
