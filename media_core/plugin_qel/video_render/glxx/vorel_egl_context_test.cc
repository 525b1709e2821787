/*
 * Exercises VorelEGLContext against a real EGL driver: creation, sharing, switching surfaces,
 * swapping, presentation times and teardown. Each test calls Create on the fixture's context
 * first, and TearDown destroys it. Pbuffers made by NewPbufferRecord take the place of windows,
 * while log lines and the host layer's presentation time records show which path a call took.
 */
#include "media_core/plugin_qel/video_render/glxx/vorel_egl_context.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include "gtest/gtest.h"
#include "platform/host/egl_android/egl_android_host.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

// A pbuffer on the context's display, standing in for a window surface.
WindowSurface* NewPbufferRecord(VorelEGLContext& context, int width, int height) {
  // The surface must be compatible with the context, so the helper asks the context for its config
  // id and looks that very config up. EGL ignores other attributes when EGL_CONFIG_ID is given,
  // which leaves one match at most.
  EGLint config_id = 0;
  eglQueryContext(context.display(), context.GetEGLContext(), EGL_CONFIG_ID, &config_id);
  const EGLint wanted[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  eglChooseConfig(context.display(), wanted, &config, 1, &count);
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  // The caller gets an owning pointer and releases it through DestroyWindowSurface. A failed
  // pbuffer shows up as EGL_NO_SURFACE in the record, which the tests assert on.
  auto* record = new WindowSurface();
  record->surface = eglCreatePbufferSurface(context.display(), config, size);
  return record;
}

class VorelEGLContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Terminating the display unloads Mesa's driver, whose globals still point at memory it
    // keeps for the process, which then looks leaked; kept loaded, the driver keeps it reachable.
    for (const char* library :
         {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
      // The handle is not kept and a failed load is ignored, so a machine without one of these
      // libraries still runs the tests.
      dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
  }

  // Also runs after a failed Create or after a test that already called Destroy; both are harmless
  // because Destroy checks each handle.
  void TearDown() override { context_.Destroy(); }

  VorelEGLContext context_;
};

TEST_F(VorelEGLContextTest, CreateWithoutSharedContextIsCurrentOnItsPbuffer) {
  qx::test::LogCapture log;
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  EXPECT_TRUE(log.Contains("EGLContext sharedContext nullptr !"));
  EXPECT_TRUE(log.Contains("EGL choose best config !"));
  EXPECT_NE(context_.GetEGLContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetCurrentContext(), context_.GetEGLContext());
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), context_.pbuffer());
  EGLint width = 0;
  eglQuerySurface(context_.display(), context_.pbuffer(), EGL_WIDTH, &width);
  EXPECT_EQ(width, 1);
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  EGLint config_id = 0;
  eglQueryContext(context_.display(), context_.GetEGLContext(), EGL_CONFIG_ID, &config_id);
  EXPECT_GT(config_id, 0);
  // Zero passes, because a config without a native visual may report it.
  EXPECT_GE(context_.GetNativeVisualId(), 0);
}

TEST_F(VorelEGLContextTest, SharedContextSeesTheFirstContextsTextures) {
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Completes the texture commands before another context looks at the texture.
  glFinish();

  // Starts capturing only now: the first Create logs the very line whose absence is checked below.
  qx::test::LogCapture log;
  VorelEGLContext second;
  ASSERT_EQ(second.Create(context_.GetEGLContext()), 0);
  EXPECT_FALSE(log.Contains("sharedContext nullptr"));
  // Create left the second context current, so this query goes to it and succeeds only if the two
  // share objects. The texture was bound earlier, since a name that was only generated does not
  // count as a texture.
  EXPECT_EQ(glIsTexture(texture), GL_TRUE);
  // Both use the default display; terminating it is left to the fixture's teardown.
  eglMakeCurrent(second.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(second.display(), second.GetEGLContext());
}

TEST_F(VorelEGLContextTest, SwapWithoutWindowSurfaceOnlyFlushes) {
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  qx::test::LogCapture log;
  EXPECT_EQ(context_.SwapBuffers(nullptr), 0);
  WindowSurface empty;
  EXPECT_EQ(context_.SwapBuffers(&empty), 0);
  // Once for the null pointer and once for the record without a surface: both take the flush path.
  EXPECT_EQ(log.Count("egl eglSwapBuffers default window!"), 2);
}

TEST_F(VorelEGLContextTest, MakeCurrentSwitchesBetweenWindowSurfaceAndPbuffer) {
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  WindowSurface* window = NewPbufferRecord(context_, 16, 8);
  ASSERT_NE(window->surface, EGL_NO_SURFACE);

  EXPECT_TRUE(context_.MakeCurrent(window));
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), window->surface);
  EXPECT_EQ(eglGetCurrentSurface(EGL_READ), window->surface);
  qx::test::LogCapture log;
  EXPECT_EQ(context_.SwapBuffers(window), 0);
  EXPECT_TRUE(log.Contains("egl eglSwapBuffers client window"));

  // A null record selects the pbuffer again, which also releases the window surface before it is
  // destroyed.
  EXPECT_TRUE(context_.MakeCurrent(nullptr));
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), context_.pbuffer());

  context_.DestroyWindowSurface(window);
  EXPECT_EQ(window, nullptr);
  context_.DestroyWindowSurface(window);  // a null record is ignored
}

TEST_F(VorelEGLContextTest, PresentationTimeIsPassedInNanoseconds) {
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  WindowSurface* window = NewPbufferRecord(context_, 4, 4);
  ASSERT_NE(window->surface, EGL_NO_SURFACE);
  // Drops earlier records, so that the count of 1 below covers this test's calls alone.
  qx_host_egl_clear_presentation_times();
  context_.SetPresentationTime(window, 40000);
  // 40000 us times 1000.
  EXPECT_EQ(qx_host_egl_last_presentation_time(window->surface), 40000000);
  context_.SetPresentationTime(nullptr, 80000);  // nothing to set it on
  EXPECT_EQ(qx_host_egl_presentation_time_calls(), 1);
  context_.DestroyWindowSurface(window);
}

TEST_F(VorelEGLContextTest, WindowSurfaceOnMissingWindowFailsWithLogLine) {
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  qx::test::LogCapture log;
  EXPECT_EQ(context_.CreateWindowSurface(nullptr), nullptr);
  EXPECT_TRUE(log.Contains("eglCreateWindowSurface: 0x"));
}

TEST_F(VorelEGLContextTest, DestroyClearsHandlesAndCreateWorksAgain) {
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  context_.Destroy();
  EXPECT_EQ(context_.GetEGLContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(context_.display(), EGL_NO_DISPLAY);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  context_.Destroy();  // nothing left to destroy
  ASSERT_EQ(context_.Create(EGL_NO_CONTEXT), 0);
  // A second Create has to fetch and initialise the display again, since Destroy terminated it.
  EXPECT_EQ(eglGetCurrentContext(), context_.GetEGLContext());
}

}  // namespace
}  // namespace avcore
