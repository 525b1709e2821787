/*
 * Checks the render targets against a real GL context by drawing known colours, reading them back
 * and comparing bytes, bindings and object lifetimes. The graphic-buffer target is driven down two
 * fallback paths, one with no library and one with a fake library whose buffer gets no EGL image.
 * Both must pass the same helper, which holds the expectations for a plain target. Tests that
 * change the process-wide quirk word have to put it back themselves, because the fixture does not.
 */
#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"

#include <dlfcn.h>

#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

// Every test gets its own context. It is a fixture member, so targets local to a test body are
// destroyed while it still exists.
class RenderTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
  }

  std::unique_ptr<qx::test::GlContext> gl_;
};

GLint Binding() {
  GLint fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  return fbo;
}

std::vector<GLint> Viewport() {
  std::vector<GLint> viewport(4);
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  return viewport;
}

// glClear ignores the viewport but obeys the scissor box, so this paints exactly the rows from y
// up to y + height, counted from the bottom, without a shader.
void FillRows(int y, int height, int width, float r, float g, float b) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, y, width, height);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

TEST_F(RenderTargetTest, BindWithoutClearAndUnbindRestoreTheOuterState) {
  RenderTarget outer;
  ASSERT_EQ(outer.Init(8, 8), 0);
  outer.Bind(true);
  // An unusual viewport, so that a restore to the full 8 x 8 size would be noticed.
  glViewport(1, 2, 3, 4);

  RenderTarget target;
  ASSERT_EQ(target.Init(16, 4), 0);
  target.Bind(false);
  EXPECT_EQ(static_cast<GLuint>(Binding()), target.framebuffer());
  EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 16, 4}));
  target.Unbind();
  EXPECT_EQ(static_cast<GLuint>(Binding()), outer.framebuffer());
  EXPECT_EQ(Viewport(), (std::vector<GLint>{1, 2, 3, 4}));
  outer.Unbind();
  target.Release();
  outer.Release();
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(RenderTargetTest, BindWithClearGivesOpaqueBlack) {
  RenderTarget target;
  ASSERT_EQ(target.Init(4, 4), 0);
  target.Bind(false);
  // Paints the target first, so the black found later can only come from the clear in Bind(true).
  FillRows(0, 4, 4, 1.0f, 0.5f, 0.25f);
  target.Unbind();
  target.Bind(true);
  std::vector<uint8_t> pixels(target.ByteSize());
  target.ReadPixels(pixels.data());
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(pixels[i], 0);
    EXPECT_EQ(pixels[i + 3], 255);
  }
  target.Unbind();
}

TEST_F(RenderTargetTest, UnbindFallsBackToZeroWhenTheSavedFramebufferIsGone) {
  GLuint fbo = 0;
  GLuint texture = 0;
  ASSERT_EQ(GlUtil::CreateFramebuffer(&fbo, &texture, 4, 4, 0), 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  RenderTarget target;
  ASSERT_EQ(target.Init(4, 4), 0);
  target.Bind(false);
  // The target's own framebuffer is bound at this point, so the deletion does not change the
  // current binding; only the name saved by Bind goes stale.
  glDeleteFramebuffers(1, &fbo);
  target.Unbind();
  EXPECT_EQ(Binding(), 0);
}

TEST_F(RenderTargetTest, ReadI420IsUprightAndHalvesChroma) {
  RenderTarget target;
  ASSERT_EQ(target.Init(4, 2), 0);
  // 4 x 2 pixels of 4 bytes make 32 bytes, in rows of 16.
  EXPECT_EQ(target.ByteSize(), 32);
  EXPECT_EQ(target.Stride(), 16);
  target.Bind(false);
  FillRows(1, 1, 4, 1.0f, 1.0f, 1.0f);  // GL row 1 is the top of the picture
  FillRows(0, 1, 4, 0.0f, 0.0f, 0.0f);
  // Filled with 7, a value none of the checks accept, so a plane left unwritten fails.
  std::vector<uint8_t> y(8, 7), u(2, 7), v(2, 7);
  target.ReadI420(y.data(), u.data(), v.data());
  target.Unbind();
  // In limited-range video luma white is 235 and black is 16.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], 235) << i;  // white, top row
  for (int i = 4; i < 8; ++i) EXPECT_EQ(y[i], 16) << i;   // black, bottom row
  // Each chroma sample covers a 2 x 2 block of two white and two black pixels. All are grey, so U
  // and V stay near the neutral 128, with 1 allowed for rounding.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(u[i], 128, 1);
    EXPECT_NEAR(v[i], 128, 1);
  }
}

TEST_F(RenderTargetTest, ReleaseTwiceAndSetSizeLeaveNoObjects) {
  RenderTarget target;
  ASSERT_EQ(target.Init(8, 8), 0);
  // Copied because Release sets the target's own ids to 0, and the old names are needed to ask GL
  // about them.
  const GLuint fbo = target.framebuffer();
  const GLuint texture = target.texture();
  target.SetSize(16, 16);  // only recorded
  EXPECT_EQ(glIsFramebuffer(fbo), GL_TRUE);
  EXPECT_EQ(target.width(), 16);
  target.Release();
  EXPECT_EQ(glIsFramebuffer(fbo), GL_FALSE);
  EXPECT_EQ(glIsTexture(texture), GL_FALSE);
  EXPECT_EQ(target.framebuffer(), 0u);
  EXPECT_EQ(target.texture(), 0u);
  target.Release();
  EXPECT_TRUE(qx::test::NoGlError());
}

// On the host there is no platform UI library: the graphic-buffer target must behave as a
// plain one, reading back through glReadPixels.
void ExpectWorksAsPlainTarget(RenderTargetAnd& target) {
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(target.Init(8, 4), 0);
  EXPECT_FALSE(target.UsesGraphicBuffer());
  EXPECT_NE(target.framebuffer(), 0u);
  EXPECT_EQ(target.ByteSize(), 8 * 4 * 4);
  EXPECT_EQ(target.Stride(), 32);
  target.Bind(false);
  FillRows(0, 4, 8, 1.0f, 1.0f, 1.0f);
  // An 8 x 4 picture has 32 luma samples and 4 x 2 = 8 samples in each chroma plane.
  std::vector<uint8_t> y(32), u(8), v(8);
  target.ReadI420(y.data(), u.data(), v.data());
  std::vector<uint8_t> rgba(target.ByteSize());
  target.ReadPixels(rgba.data());
  target.Unbind();
  // The picture is one colour, so these checks cover the conversion and the copy but not the row
  // order.
  for (uint8_t sample : y) EXPECT_EQ(sample, 235);
  for (uint8_t byte : rgba) EXPECT_EQ(byte, 255);
  target.Release();
  EXPECT_EQ(target.framebuffer(), 0u);
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(RenderTargetTest, GraphicBufferTargetWithoutUiLibraryIsAPlainTarget) {
  // Capturing starts before Init, which is where the warning is logged.
  qx::test::LogCapture log;
  RenderTargetAnd target;  // "libui.so", absent here
  ExpectWorksAsPlainTarget(target);
  EXPECT_TRUE(log.Contains("no graphic buffer, render target falls back to glReadPixels"));
}

TEST_F(RenderTargetTest, GraphicBufferTargetWithoutEglImageGivesTheBufferBack) {
  // This handle keeps the library loaded, so its counters outlive the target until dlclose.
  void* fake = dlopen(QX_FAKE_UI_LIBRARY, RTLD_NOW);
  ASSERT_NE(fake, nullptr) << dlerror();
  auto count = reinterpret_cast<int (*)(const char*)>(dlsym(fake, "fake_ui_count"));
  ASSERT_NE(count, nullptr);
  // Taken as a baseline, so the checks below compare differences and do not depend on what ran
  // earlier.
  const int constructed = count("constructed");
  const int destroyed = count("destroyed");
  {
    qx::test::LogCapture log;
    // Mesa makes no EGL image of an Android native buffer, so the buffer is accepted by the
    // proxy and then given back.
    RenderTargetAnd target(QX_FAKE_UI_LIBRARY);
    ExpectWorksAsPlainTarget(target);
    EXPECT_TRUE(log.Contains("eglCreateImageKHR: 0x"));
  }
  // One buffer made and one destroyed shows that the fallback really got a buffer and did not leak
  // it.
  EXPECT_EQ(count("constructed"), constructed + 1);
  EXPECT_EQ(count("destroyed"), destroyed + 1);
  dlclose(fake);
}

TEST_F(RenderTargetTest, LockUsageFollowsTheTegraQuirk) {
  SetGlQuirkFlagsForTesting(kGlQuirkNvidiaTegra);
  RenderTargetAnd tegra;
  // The lock usage is chosen before the buffer is requested, so it can be checked even though this
  // host falls back.
  tegra.Init(4, 4);
  EXPECT_EQ(tegra.lock_usage(), 3u);
  tegra.Release();
  // The combined word 0x101 is not equal to the Tegra value, so the normal usage 0x203 applies.
  SetGlQuirkFlagsForTesting(kGlQuirkNvidiaTegra | kGlQuirkAdreno200);
  RenderTargetAnd other;
  other.Init(4, 4);
  EXPECT_EQ(other.lock_usage(), 0x203u);
  other.Release();
  // The word is shared by the whole process; leaving it set would change later tests.
  SetGlQuirkFlagsForTesting(0);
}

}  // namespace
}  // namespace avcore
