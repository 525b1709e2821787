/*
 * Exercises the GL helpers on a real context and checks their effect by asking GL for parameters,
 * bindings and pixels rather than trusting return values. Table-driven cases cover the texture
 * flags and the renderer names. Several tests bind an object of their own first, so that a helper
 * which reset the binding to 0 instead of restoring it would be caught. The fixture clears the
 * process-wide quirk word around each test.
 */
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"

#include <vector>

#include "gtest/gtest.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

// Clears the quirk word before and after, so neither an earlier test nor a later one sees a
// leftover value.
class GlUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
    SetGlQuirkFlagsForTesting(0);
  }
  void TearDown() override { SetGlQuirkFlagsForTesting(0); }

  std::unique_ptr<qx::test::GlContext> gl_;
};

// GL answers for the bound texture only, so this binds the one in question and then restores the
// binding that the tests themselves check.
GLint TexParameter(GLuint texture, GLenum name) {
  GLint saved = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  glBindTexture(GL_TEXTURE_2D, saved);
  return value;
}

TEST_F(GlUtilTest, CreateTextureSetsFiltersAndWrapsFromFlags) {
  struct Case {
    int32_t flags;
    GLint min, mag, wrap_s, wrap_t;
  };
  // The flags combine by bit: 0x21 is mipmap 0x01 with nearest 0x20, and 0x26 is nearest with both
  // repeat bits, 0x02 and 0x04. The mipmap bit alters only the minification filter.
  const Case cases[] = {
      {0x00, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {0x01, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {0x21, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {0x20, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {0x02, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE},
      {0x04, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT},
      {0x26, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT},
  };
  // A non-zero texture stays bound throughout, since 0 could not tell a restored binding from a
  // cleared one.
  GLuint bound = 0;
  glGenTextures(1, &bound);
  glBindTexture(GL_TEXTURE_2D, bound);
  const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  for (const Case& c : cases) {
    // Adds the flags to any failure message, as all cases share the same checks.
    SCOPED_TRACE(c.flags);
    GLuint id = 0;
    EXPECT_EQ(GlUtil::CreateTexture(&id, pixels.data(), GL_RGBA, 4, 4, c.flags), 0);
    EXPECT_NE(id, 0u);
    // Read straight after CreateTexture, before TexParameter binds anything itself.
    GLint now = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &now);
    EXPECT_EQ(static_cast<GLuint>(now), bound);  // the caller's binding is back
    EXPECT_EQ(TexParameter(id, GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(TexParameter(id, GL_TEXTURE_MAG_FILTER), c.mag);
    EXPECT_EQ(TexParameter(id, GL_TEXTURE_WRAP_S), c.wrap_s);
    EXPECT_EQ(TexParameter(id, GL_TEXTURE_WRAP_T), c.wrap_t);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // 4 is the GL default; CreateTexture works with 1 and must not leave that behind.
    EXPECT_EQ(alignment, 4);
    GlUtil::DeleteTextures(&id, 1);
  }
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(GlUtilTest, UpdateTextureSkipsRowsAndRefusesNullData) {
  GLuint id = 0;
  GlUtil::CreateTexture(&id, nullptr, GL_RGBA, 2, 1, 0);
  // Three rows of two RGBA pixels; the upload starts at row 1.
  const uint8_t rows[3 * 2 * 4] = {1,  1,  1,  1,  2, 2, 2, 2, 10, 20, 30, 40,
                                   50, 60, 70, 80, 9, 9, 9, 9, 9,  9,  9,  9};
  // A row is 2 x 4 = 8 bytes, so skipping one starts at byte 8 and uploads the values 10 to 80.
  EXPECT_EQ(GlUtil::UpdateTexture(id, rows, 2, GL_RGBA, 1, 1), 0);
  GLuint fbo = 0;
  // OpenGL ES 2 cannot read a texture directly, so it is attached to a framebuffer and read from
  // there.
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  std::vector<uint8_t> read = qx::test::ReadPixelsRgba(0, 0, 2, 1);
  // Bytes 8 to 15 of the source, which is the middle row.
  EXPECT_EQ(read, std::vector<uint8_t>(rows + 8, rows + 16));

  // After the refused upload the pixels are read again to show that the texture kept its contents.
  EXPECT_EQ(GlUtil::UpdateTexture(id, nullptr, 2, GL_RGBA, 0, 1), -1);
  read = qx::test::ReadPixelsRgba(0, 0, 2, 1);
  EXPECT_EQ(read, std::vector<uint8_t>(rows + 8, rows + 16));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  GlUtil::DeleteTextures(&id, 1);
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(GlUtilTest, CreateFramebufferIsCompleteAndRestoresTheBinding) {
  GLuint outer = 0;
  GLuint outer_texture = 0;
  // The first framebuffer is a real one to return to; its size differs from the second, which is
  // 16 x 4.
  ASSERT_EQ(GlUtil::CreateFramebuffer(&outer, &outer_texture, 8, 8, 0), 0);
  glBindFramebuffer(GL_FRAMEBUFFER, outer);
  GLuint fbo = 0;
  GLuint texture = 0;
  EXPECT_EQ(GlUtil::CreateFramebuffer(&fbo, &texture, 16, 4, 0), 0);
  EXPECT_NE(fbo, 0u);
  EXPECT_NE(texture, 0u);
  GLint now = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &now);
  EXPECT_EQ(static_cast<GLuint>(now), outer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(GlUtilTest, RendererQuirksUseExactNames) {
  struct Case {
    const char* renderer;
    uint32_t flags;
    int32_t level;
  };
  // The last three names must change nothing. Two of them only begin with a known name, so a
  // prefix comparison would fail here.
  const Case cases[] = {
      {"NVIDIA Tegra", kGlQuirkNvidiaTegra, 21},
      {"Adreno (TM) 200", kGlQuirkAdreno200, 24},
      {"Adreno (TM) 200 rev 2", 0, 21},
      {"NVIDIA Tegra 3", 0, 21},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    // Needed for each case because the Adreno branch adds to the word, and bits from the case
    // before would remain.
    SetGlQuirkFlagsForTesting(0);
    int32_t level = 21;
    GlUtil::ApplyRenderer(c.renderer, &level);
    EXPECT_EQ(GlQuirkFlags(), c.flags);
    EXPECT_EQ(level, c.level);
  }
  // Adreno 200 adds its bit to what is there; Tegra assigns the whole word.
  SetGlQuirkFlagsForTesting(0x2);
  // 0x2 with 0x100 added gives 0x102; the Tegra name then leaves just 0x1.
  int32_t level = 21;
  GlUtil::ApplyRenderer("Adreno (TM) 200", &level);
  EXPECT_EQ(GlQuirkFlags(), 0x102u);
  GlUtil::ApplyRenderer("NVIDIA Tegra", &level);
  EXPECT_EQ(GlQuirkFlags(), 0x1u);
}

TEST_F(GlUtilTest, CheckRendererOnLlvmpipeChangesNothing) {
  qx::test::LogCapture log;
  int32_t level = 21;
  GlUtil::CheckRenderer(&level);
  EXPECT_EQ(level, 21);
  EXPECT_EQ(GlQuirkFlags(), 0u);
  // The log line shows that a renderer string was read, so the unchanged level and word mean that
  // no name matched.
  EXPECT_TRUE(log.Contains("glGetString(GL_RENDERER) "));
}

TEST_F(GlUtilTest, VertexBufferHoldsCountFloats) {
  const float data[18] = {0};
  GLuint id = 0;
  EXPECT_EQ(GlUtil::CreateVertexBuffer(&id, data, 18), 0);
  // CreateVertexBuffer leaves nothing bound, so the buffer has to be bound again before its size
  // can be queried.
  glBindBuffer(GL_ARRAY_BUFFER, id);
  GLint size = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  // 18 floats of 4 bytes each.
  EXPECT_EQ(size, 72);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  GlUtil::DeleteBuffers(1, &id);
  // The local id keeps its number after the deletion, so GL can still be asked whether that name
  // is a buffer.
  EXPECT_EQ(glIsBuffer(id), GL_FALSE);
  EXPECT_TRUE(qx::test::NoGlError());
}

}  // namespace
}  // namespace avcore
