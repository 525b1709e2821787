/*
 * Checks the GL fixture by drawing with it: a helper paints two known colours with clears and
 * compares what ReadPixelsRgba() returns, once through a texture-backed framebuffer on a
 * surfaceless context and once on a pbuffer. A third test provokes a read-back error and expects
 * it to be reported. Every test creates its own context and drops it at the end.
 */
#include "tests/support/gl_fixture.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

constexpr uint8_t kRed[4] = {255, 0, 0, 255};
constexpr uint8_t kBlueish[4] = {0, 128, 255, 255};

// Clears the bound framebuffer to kBlueish, then its lower left quarter to kRed, and checks the
// read-back pixels: that shows both the colours and the bottom-up row order.
void ClearAndCheck(int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(kBlueish[0] / 255.0f, kBlueish[1] / 255.0f, kBlueish[2] / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // glClear() obeys the scissor box but not the viewport, so the scissor is what confines the
  // second clear: for 64 x 30 it covers x below 32 and y below 15.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width / 2, height / 2);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(NoGlError());

  std::vector<uint8_t> pixels = ReadPixelsRgba(0, 0, width, height);
  // Leaves the helper before the loop, which would index past the end of an empty result.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height * 4);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* expected = (x < width / 2 && y < height / 2) ? kRed : kBlueish;
      // At width 64, the pixel x = 2, y = 1 starts at byte (64 + 2) * 4 = 264.
      const uint8_t* got = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        // 128/255 may round either way.
        if (got[c] + 1 < expected[c] || got[c] > expected[c] + 1) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(GlFixtureTest, ClearsIntoFramebufferTextureAndReadsBack) {
  std::unique_ptr<GlContext> gl = GlContext::Create();
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl->surface(), EGL_NO_SURFACE);

  constexpr int kWidth = 64;
  constexpr int kHeight = 30;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  ClearAndCheck(kWidth, kHeight);

  // The cleanup runs while gl is still alive, because deleting GL objects needs their context to
  // be current.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  EXPECT_TRUE(NoGlError());
}

TEST(GlFixtureTest, ClearsPbufferAndReadsBack) {
  GlContext::Options options;
  options.pbuffer_width = 16;
  options.pbuffer_height = 8;
  std::unique_ptr<GlContext> gl = GlContext::Create(options);
  ASSERT_NE(gl, nullptr);
  EXPECT_NE(gl->surface(), EGL_NO_SURFACE);
  ClearAndCheck(16, 8);
}

TEST(GlFixtureTest, ReportsReadBackErrors) {
  std::unique_ptr<GlContext> gl = GlContext::Create();
  ASSERT_NE(gl, nullptr);
  // Surfaceless: the default framebuffer is incomplete, so reading it is an error.
  std::vector<uint8_t> pixels;
  // 0x506 is GL_INVALID_FRAMEBUFFER_OPERATION. The macro wants exactly one non-fatal failure
  // containing this text and intercepts it, so the test itself still passes.
  EXPECT_NONFATAL_FAILURE(pixels = ReadPixelsRgba(0, 0, 1, 1), "GL error 0x506");
  EXPECT_TRUE(pixels.empty());
}

}  // namespace
}  // namespace test
}  // namespace qx
