/*
 * Checks the host's native windows from both ways in: through a Java Surface and through the
 * direct host calls. The Surface test follows one window through lookups, a resize and a release,
 * counting references on the way. The others cover null windows, the live count, and a picture
 * drawn with GL, swapped and read back top row first. The picture test needs a current GL context
 * before the read-back, and it keeps the window's surface apart from the context's own so that the
 * restored binding can be seen.
 */
#include "platform/host/native_window/native_window_host.h"

#include <GLES2/gl2.h>

#include <vector>

#include "android/native_window_jni.h"
#include "gtest/gtest.h"
#include "platform/host/egl_android/egl_android_host.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/jvm_fixture.h"

namespace {

// Returns a local reference that the test deletes; the two ints go to the constructor as width and
// height.
jobject NewSurface(JNIEnv* env, int width, int height) {
  jclass cls = env->FindClass("android/view/Surface");
  EXPECT_NE(cls, nullptr);
  jmethodID ctor = env->GetMethodID(cls, "<init>", "(II)V");
  jobject surface = env->NewObject(cls, ctor, width, height);
  env->DeleteLocalRef(cls);
  return surface;
}

// Handles two signatures: "(II)V", which receives a and b, and methods without arguments, for
// which both are ignored. A failed ASSERT leaves this helper, not the calling test.
void CallVoid(JNIEnv* env, jobject object, const char* name, const char* sig, int a = 0,
              int b = 0) {
  jclass cls = env->GetObjectClass(object);
  jmethodID method = env->GetMethodID(cls, name, sig);
  ASSERT_NE(method, nullptr);
  if (std::string(sig) == "(II)V") {
    env->CallVoidMethod(object, method, a, b);
  } else {
    env->CallVoidMethod(object, method);
  }
  env->DeleteLocalRef(cls);
  QX_ASSERT_NO_JAVA_EXCEPTION(env);
}

TEST(NativeWindow, SurfaceGivesOneWindowWithCountedReferences) {
  JNIEnv* env = qx::test::JvmEnv();
  jobject surface = NewSurface(env, 320, 240);
  ANativeWindow* a = ANativeWindow_fromSurface(env, surface);
  ASSERT_NE(a, nullptr);
  ANativeWindow* b = ANativeWindow_fromSurface(env, surface);
  EXPECT_EQ(a, b);
  // The Surface's own reference plus the two handed out.
  EXPECT_EQ(qx_host_native_window_ref_count(a), 3);
  EXPECT_EQ(ANativeWindow_getWidth(a), 320);
  EXPECT_EQ(ANativeWindow_getHeight(a), 240);
  EXPECT_EQ(ANativeWindow_getFormat(a), WINDOW_FORMAT_RGBA_8888);
  ANativeWindow_release(a);
  ANativeWindow_release(b);
  // The pointer may still be used after both releases, because the Surface's own reference keeps
  // the window alive.
  EXPECT_EQ(qx_host_native_window_ref_count(a), 1);

  // A size change on the Java side shows at the next lookup.
  CallVoid(env, surface, "setSize", "(II)V", 640, 360);
  ANativeWindow* c = ANativeWindow_fromSurface(env, surface);
  EXPECT_EQ(ANativeWindow_getWidth(c), 640);
  EXPECT_EQ(ANativeWindow_getHeight(c), 360);
  ANativeWindow_release(c);

  CallVoid(env, surface, "release", "()V");
  EXPECT_EQ(ANativeWindow_fromSurface(env, surface), nullptr);
  EXPECT_EQ(ANativeWindow_fromSurface(env, nullptr), nullptr);
  // A String is a valid Java object of the wrong class, so this reaches the instance check rather
  // than the null check.
  jstring not_a_surface = env->NewStringUTF("x");
  EXPECT_EQ(ANativeWindow_fromSurface(env, not_a_surface), nullptr);
  env->DeleteLocalRef(not_a_surface);
  env->DeleteLocalRef(surface);
}

TEST(NativeWindow, NullWindowAnswersErrors) {
  EXPECT_LT(ANativeWindow_getWidth(nullptr), 0);
  EXPECT_LT(ANativeWindow_getHeight(nullptr), 0);
  EXPECT_LT(ANativeWindow_getFormat(nullptr), 0);
  ANativeWindow_release(nullptr);
  ANativeWindow_acquire(nullptr);
  EXPECT_EQ(qx_host_native_window_ref_count(nullptr), 0);
}

TEST(NativeWindow, LastReleaseFreesTheWindow) {
  // Compared with a starting value, not with zero, because windows made for a Surface stay alive
  // for the rest of the process.
  const int32_t before = qx_host_native_window_live_count();
  ANativeWindow* window = qx_host_native_window_create(8, 8);
  EXPECT_EQ(qx_host_native_window_live_count(), before + 1);
  ANativeWindow_acquire(window);
  ANativeWindow_release(window);
  EXPECT_EQ(qx_host_native_window_live_count(), before + 1);
  ANativeWindow_release(window);
  EXPECT_EQ(qx_host_native_window_live_count(), before);
}

TEST(NativeWindow, PresentedPictureReadsBackTopRowFirst) {
  qx::test::GlContext::Options options;
  // The context's own surface is 1 x 1, so reading it in place of the 16 x 8 window would show in
  // the returned size.
  options.pbuffer_width = 1;
  options.pbuffer_height = 1;
  auto gl = qx::test::GlContext::Create(options);
  ASSERT_NE(gl, nullptr);
  ANativeWindow* window = qx_host_native_window_create(16, 8);
  std::vector<uint8_t> pixels(16 * 8 * 4);
  int32_t w = 0, h = 0;
  EXPECT_EQ(qx_host_native_window_read_presented(window, pixels.data(), pixels.size(), &w, &h),
            -1);  // nothing shows the window yet

  EGLSurface surface = qx_host_egl_create_window_surface(gl->display(), gl->config(), window);
  ASSERT_NE(surface, EGL_NO_SURFACE);
  ASSERT_EQ(eglMakeCurrent(gl->display(), surface, surface, gl->context()), EGL_TRUE);
  // Bottom half red, top half blue (GL's y points up).
  glEnable(GL_SCISSOR_TEST);
  // Rows 0 to 3 in GL's count are the lower half, which must come out as the last four rows of the
  // read-back.
  glScissor(0, 0, 16, 4);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 4, 16, 4);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  eglSwapBuffers(gl->display(), surface);
  // Read while another surface is current: the binding comes back afterwards.
  ASSERT_TRUE(gl->MakeCurrent());

  // Ten bytes are fewer than the 16 * 8 * 4 = 512 needed, so the call fails but still reports the
  // size.
  EXPECT_EQ(qx_host_native_window_read_presented(window, pixels.data(), 10, &w, &h), -2);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  ASSERT_EQ(qx_host_native_window_read_presented(window, pixels.data(), pixels.size(), &w, &h), 0);
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), gl->surface());
  const uint8_t* top = &pixels[0];
  // First pixel of the last row: row 7 of 16 pixels starts at byte 7 * 16 * 4 = 448.
  const uint8_t* bottom = &pixels[(7 * 16) * 4];
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255);
  EXPECT_EQ(bottom[0], 255);
  EXPECT_EQ(bottom[2], 0);

  // Scripted resize: the window reports it, the existing surface keeps its size.
  qx_host_native_window_set_size(window, 32, 32);
  EXPECT_EQ(ANativeWindow_getWidth(window), 32);
  // The 512-byte buffer is still large enough, since the read-back asks the surface for its size
  // and not the resized window.
  ASSERT_EQ(qx_host_native_window_read_presented(window, pixels.data(), pixels.size(), &w, &h), 0);
  EXPECT_EQ(w, 16);
  eglDestroySurface(gl->display(), surface);
  ANativeWindow_release(window);
}

}  // namespace
