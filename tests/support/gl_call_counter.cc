/*
 * Keeps running totals of selected GL calls by defining the entry points itself and passing the
 * calls on with their arguments unchanged. A wrapper finds the driver's function on its first
 * call, adds to the shared atomic counters, then forwards. Nothing resets the totals: a caller
 * takes a GlCalls() snapshot before and after the work and subtracts the first from the second.
 * Counting comes before forwarding, so a call that the driver rejects with a GL error counts too.
 */
#include "tests/support/gl_call_counter.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qx {
namespace test {
namespace {

// The totals are independent and order no access to other data, so relaxed additions are enough.
std::atomic<int64_t> g_draws{0};
std::atomic<int64_t> g_clears{0};
std::atomic<int64_t> g_texture_images{0};
std::atomic<int64_t> g_texture_updates{0};
std::atomic<int64_t> g_read_backs{0};
std::atomic<int64_t> g_upload_bytes{0};

// The driver's entry point of that name; a missing one is a broken GL installation.
template <typename Fn>
Fn Next(const char* name) {
  // RTLD_NEXT searches the objects loaded after the one holding this code, so the lookup skips the
  // wrapper of the same name; finding that one would make it call itself without end.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "gl call counter: no driver function %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

// Counts one byte per component, so GL_ALPHA and GL_LUMINANCE land in the default of 1.
int64_t BytesPerTexel(GLenum format) {
  switch (format) {
    case GL_RGBA:
      return 4;
    case GL_RGB:
      return 3;
    case GL_LUMINANCE_ALPHA:
      return 2;
    default:
      return 1;
  }
}

void CountUpload(const void* pixels, GLenum format, GLsizei width, GLsizei height) {
  // Null pixels define storage without handing over data, so they add no bytes.
  if (pixels == nullptr) return;
  // The int64_t factor comes first, which makes the whole product 64 bits wide. A 64 x 30 GL_RGBA
  // upload adds 4 * 64 * 30 = 7680; padding between rows is not counted.
  g_upload_bytes.fetch_add(BytesPerTexel(format) * width * height, std::memory_order_relaxed);
}

}  // namespace

GlCallCounts GlCallCounts::operator-(const GlCallCounts& earlier) const {
  GlCallCounts d;
  d.draws = draws - earlier.draws;
  d.clears = clears - earlier.clears;
  d.texture_images = texture_images - earlier.texture_images;
  d.texture_updates = texture_updates - earlier.texture_updates;
  d.read_backs = read_backs - earlier.read_backs;
  d.upload_bytes = upload_bytes - earlier.upload_bytes;
  return d;
}

// Loads the counters one after another, so calls made meanwhile on other threads may show in some
// fields and not in others.
GlCallCounts GlCalls() {
  GlCallCounts c;
  c.draws = g_draws.load();
  c.clears = g_clears.load();
  c.texture_images = g_texture_images.load();
  c.texture_updates = g_texture_updates.load();
  c.read_backs = g_read_backs.load();
  c.upload_bytes = g_upload_bytes.load();
  return c;
}

}  // namespace test
}  // namespace qx

using qx::test::Next;

extern "C" {

GL_APICALL void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  // The function-local static runs the lookup once, even when several threads arrive together, and
  // at first use rather than at load time.
  static auto next = Next<void(GL_APIENTRYP)(GLenum, GLint, GLsizei)>("glDrawArrays");
  qx::test::g_draws.fetch_add(1, std::memory_order_relaxed);
  next(mode, first, count);
}

GL_APICALL void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type,
                                           const void* indices) {
  static auto next =
      Next<void(GL_APIENTRYP)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  qx::test::g_draws.fetch_add(1, std::memory_order_relaxed);
  next(mode, count, type, indices);
}

GL_APICALL void GL_APIENTRY glClear(GLbitfield mask) {
  static auto next = Next<void(GL_APIENTRYP)(GLbitfield)>("glClear");
  qx::test::g_clears.fetch_add(1, std::memory_order_relaxed);
  next(mask);
}

GL_APICALL void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat,
                                         GLsizei width, GLsizei height, GLint border, GLenum format,
                                         GLenum type, const void* pixels) {
  static auto next = Next<void(GL_APIENTRYP)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum,
                                             GLenum, const void*)>("glTexImage2D");
  qx::test::g_texture_images.fetch_add(1, std::memory_order_relaxed);
  qx::test::CountUpload(pixels, format, width, height);
  next(target, level, internalformat, width, height, border, format, type, pixels);
}

GL_APICALL void GL_APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset,
                                            GLint yoffset, GLsizei width, GLsizei height,
                                            GLenum format, GLenum type, const void* pixels) {
  static auto next = Next<void(GL_APIENTRYP)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum,
                                             GLenum, const void*)>("glTexSubImage2D");
  qx::test::g_texture_updates.fetch_add(1, std::memory_order_relaxed);
  qx::test::CountUpload(pixels, format, width, height);
  next(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

GL_APICALL void GL_APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height,
                                         GLenum format, GLenum type, void* pixels) {
  static auto next =
      Next<void(GL_APIENTRYP)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
          "glReadPixels");
  qx::test::g_read_backs.fetch_add(1, std::memory_order_relaxed);
  next(x, y, width, height, format, type, pixels);
}

}  // extern "C"
