/*
 * Exercises the plane textures of raw frames against a real GL context. Synthetic frames go
 * through Update, and the results are read from the texture's accessors, from captured log lines
 * and from counted GL calls, so the wording of those log lines is part of what is checked. The
 * fixture's context has to be current before a texture is made and until it is released. Later
 * tests cover the record conversion and TextureSet, which needs textures made by the caller. The
 * last part draws an ffmpeg picture through the shader programs, reads it back as I420 and scores
 * each plane by PSNR.
 */
#include "media_core/plugin_qel/video_render/stage/texture/yuv_texture.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/convert.h"
#include "libyuv/convert_from.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/glxx/shader/shader_library.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

// A frame of format over bytes with the plane layout of that format at line size.
struct TestFrame {
  // Derives the plane sizes from the line size, not the width, so row padding is part of the
  // buffer. Format 5 at 64x32 with line size 64 gives 2048 + 512 + 512 = 3072 bytes. The frame
  // points into this object's own bytes, so the object has to outlive each Update that reads the
  // frame.
  TestFrame(int32_t format, int32_t width, int32_t height, int32_t line_size) {
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.line_size = line_size;
    switch (format) {
      case 5:
      case 9:
        frame.plane_sizes[0] = line_size * height;
        frame.plane_sizes[1] = frame.plane_sizes[2] = (line_size / 2) * (height / 2);
        break;
      // Interleaved chroma has half as many samples per row but two bytes for each, so a chroma
      // row is as long in bytes as a luma row and just the row count halves.
      case 7:
      case 8:
      case 10:
        frame.plane_sizes[0] = line_size * height;
        frame.plane_sizes[1] = line_size * (height / 2);
        break;
      case 11:
      case 12:
        frame.plane_sizes[0] = frame.plane_sizes[1] = frame.plane_sizes[2] = line_size * height;
        break;
      // Line size counts pixels, so the four bytes of a packed pixel are multiplied in here.
      case 3:
      case 4:
        frame.plane_sizes[0] = line_size * height * 4;
        break;
      // Format 6 of the unsupported-format test lands here and still gets a non-empty buffer, so
      // its refusal cannot be put down to missing bytes.
      default:
        frame.plane_sizes[0] = line_size * height;
        break;
    }
    // The buffer is exactly the sum of the planes. Tests that need a short frame lower plane_sizes
    // or size afterwards and leave the allocation as it is.
    bytes.assign(frame.plane_sizes[0] + frame.plane_sizes[1] + frame.plane_sizes[2], 0x80);
    frame.data = bytes.data();
    frame.size = static_cast<int32_t>(bytes.size());
  }
  std::vector<uint8_t> bytes;
  YuvFrame frame;
};

// The quad coordinates of a view (six pairs).
std::vector<float> Quad() { return {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0}; }

class YuvTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test issues GL calls without a
    // context. As a fixture member the context also outlives the textures local to a test body,
    // whose destructors delete GL objects.
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
  }

  std::unique_ptr<qx::test::GlContext> gl_;
};

TEST_F(YuvTextureTest, SetFormatTable) {
  struct Case {
    int32_t format;
    uint32_t planes;
    std::vector<uint32_t> widths, heights;
    std::vector<GLenum> gl_formats;
    std::vector<std::string> samplers;
  };
  // Expected layouts for a 64x36 texture. Formats 5 and 9 halve both chroma dimensions, 11 and 12
  // keep them. For 7, 8 and 10 the chroma texture is 32 wide although its rows hold 64 bytes,
  // because one GL_LUMINANCE_ALPHA texel takes a pair of bytes.
  const Case cases[] = {
      {0, 1, {64}, {36}, {GL_RGB}, {"uSrc"}},
      {1, 1, {64}, {36}, {GL_RGB}, {"uSrc"}},
      {3, 1, {64}, {36}, {GL_RGBA}, {"uSrc"}},
      {4, 1, {64}, {36}, {GL_RGBA}, {"uSrc"}},
      {5,
       3,
       {64, 32, 32},
       {36, 18, 18},
       {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
       {"uTxtY", "uTxtU", "uTxtV"}},
      {9,
       3,
       {64, 32, 32},
       {36, 18, 18},
       {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
       {"uTxtY", "uTxtU", "uTxtV"}},
      {7, 2, {64, 32}, {36, 18}, {GL_LUMINANCE, GL_LUMINANCE_ALPHA}, {"uTxtY", "uTxtUV"}},
      {8, 2, {64, 32}, {36, 18}, {GL_LUMINANCE, GL_LUMINANCE_ALPHA}, {"uTxtY", "uTxtUV"}},
      {10, 2, {64, 32}, {36, 18}, {GL_LUMINANCE, GL_LUMINANCE_ALPHA}, {"uTxtY", "uTxtUV"}},
      {11,
       3,
       {64, 64, 64},
       {36, 36, 36},
       {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
       {"uTxtY", "uTxtU", "uTxtV"}},
      {12,
       3,
       {64, 64, 64},
       {36, 36, 36},
       {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},
       {"uTxtY", "uTxtU", "uTxtV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    YuvTexture texture;
    texture.SetFormat(c.format, 64, 36);
    ASSERT_EQ(static_cast<uint32_t>(texture.plane_count()), c.planes);
    for (uint32_t i = 0; i < c.planes; ++i) {
      EXPECT_EQ(texture.plane_width(i), c.widths[i]);
      EXPECT_EQ(texture.plane_height(i), c.heights[i]);
      EXPECT_EQ(texture.gl_format(i), c.gl_formats[i]);
      EXPECT_EQ(texture.sampler_name(i), c.samplers[i]);
    }
  }
  for (int32_t unsupported : {2, 6, 13}) {
    qx::test::LogCapture log;
    YuvTexture texture;
    // A supported layout is set first so that there is state to preserve. The unsupported call
    // uses 128x72, so a partial overwrite would show up in the plane width.
    texture.SetFormat(8, 64, 36);
    texture.SetFormat(unsupported, 128, 72);
    EXPECT_TRUE(log.Contains("not supported format"));
    EXPECT_EQ(texture.plane_count(), 2);
    EXPECT_EQ(texture.plane_width(0), 64u);
  }
  YuvTexture slot1(1);
  slot1.SetFormat(7, 8, 8);
  // Wrapping in std::string makes this compare characters; two plain char pointers would be
  // compared by address.
  EXPECT_EQ(std::string(slot1.sampler_name(0)), "uTxtY1");
  EXPECT_EQ(std::string(slot1.sampler_name(1)), "uTxtUV1");
  YuvTexture slot3(3);
  slot3.SetFormat(5, 8, 8);
  EXPECT_EQ(std::string(slot3.sampler_name(2)), "uTxtV3");
}

TEST_F(YuvTextureTest, LineSizePaddingIsCutFromTheQuad) {
  // 720 visible pixels in rows of 736 leave 16 pixels of padding on the right. The textures span
  // the full row, 736 for luma and 368 for chroma, and the crop is left to the coordinates.
  TestFrame frame(5, 720, 16, 736);
  YuvTexture texture;
  std::vector<float> quad = Quad();
  qx::test::LogCapture log;
  texture.Update(frame.frame, quad.data());
  EXPECT_TRUE(log.Contains("format line size(736) / width(720) = 0.978261"));
  EXPECT_EQ(texture.plane_width(0), 736u);
  EXPECT_EQ(texture.plane_width(1), 368u);
  const float ratio = 720.0f / 736.0f;
  // The quad was changed in place: the u values at indices 4, 8 and 10 went from 1 to 720/736,
  // while the left edge and each v stayed. The vectors are compared exactly, so ratio has to be
  // computed in single precision too.
  EXPECT_EQ(quad, (std::vector<float>{0, 0, 0, 1, ratio, 0, 0, 1, ratio, 1, ratio, 0}));
  EXPECT_EQ(texture.GetFormat(), 5);
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(YuvTextureTest, NewRotationOnlyRebuildsTheMatrixAndNewSizeReallocates) {
  TestFrame frame(8, 64, 32, 64);
  YuvTexture texture;
  std::vector<float> quad = Quad();
  texture.Update(frame.frame, quad.data());
  const GLuint y = texture.texture(0);
  ASSERT_NE(y, 0u);

  // Same size, format and line size as before, so this Update may rebuild the matrix but has to
  // keep the textures.
  frame.frame.rotation = 90;
  qx::test::LogCapture log;
  texture.Update(frame.frame, quad.data());
  EXPECT_TRUE(log.Contains("adjust display for native rotation 90"));
  EXPECT_FALSE(log.Contains("reallocYUV texture"));
  EXPECT_EQ(texture.texture(0), y);
  // -pi/2 about the texture centre: (1, 0.5) goes to (0.5, 0).
  const float p[3] = {1.0f, 0.5f, 0.0f};
  float out[3];
  // Relative to the centre (0.5, 0.5) the point is (0.5, 0). A quarter turn clockwise makes that
  // (0, -0.5), and adding the centre back gives (0.5, 0).
  texture.rotation_matrix().TransformPoint(p, out);
  EXPECT_NEAR(out[0], 0.5f, 1e-5f);
  EXPECT_NEAR(out[1], 0.0f, 1e-5f);

  TestFrame bigger(8, 128, 32, 128);
  // Rotation stays at 90 so that the size is the one thing that differs from the previous frame.
  bigger.frame.rotation = 90;
  log.Clear();
  texture.Update(bigger.frame, quad.data());
  EXPECT_TRUE(log.Contains("reallocYUV texture"));
  EXPECT_EQ(log.Count("texture count"), 2);
  EXPECT_EQ(texture.plane_width(0), 128u);
  EXPECT_EQ(texture.plane_width(1), 64u);
}

// The plane layout follows the format and the line size, not only the frame size: a change of
// either at the same width and height must give new textures, not an upload through the old
// layout (an I444 layout over an I420 buffer reads three full planes from a half-size buffer).
TEST_F(YuvTextureTest, FormatOrLineSizeChangeAtTheSameSizeReallocates) {
  struct Step {
    int32_t format;
    int32_t line_size;
    int planes;
    uint32_t chroma_width;
  };
  // Neighbouring steps differ in format, in line size or in both, while the frame stays 64x32. The
  // last step repeats the first layout after others have been in use, so it too has to allocate.
  const Step steps[] = {
      {12, 64, 3, 64}, {5, 64, 3, 32}, {5, 80, 3, 40}, {8, 80, 2, 40}, {12, 64, 3, 64},
  };
  YuvTexture texture;
  // One quad serves all the steps on purpose. The right edge goes 1, 1, 0.8, 0.8 and back to 1,
  // which holds only if Update sets the value; scaling the previous one would leave it below 1 at
  // the end.
  std::vector<float> quad = Quad();
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.format << " line " << step.line_size);
    TestFrame frame(step.format, 64, 32, step.line_size);
    qx::test::LogCapture log;
    texture.Update(frame.frame, quad.data());
    EXPECT_TRUE(log.Contains("reallocYUV texture"));
    EXPECT_EQ(texture.GetFormat(), step.format);
    EXPECT_EQ(texture.plane_count(), step.planes);
    EXPECT_EQ(texture.plane_width(1), step.chroma_width);
    EXPECT_FLOAT_EQ(quad[4], 64.0f / step.line_size);
    // The same frame again is an upload into the textures just made.
    log.Clear();
    texture.Update(frame.frame, quad.data());
    EXPECT_FALSE(log.Contains("reallocYUV texture"));
  }
  EXPECT_TRUE(qx::test::NoGlError());
}

// A frame of the layout the textures were made for only replaces their pixels: no texture is
// defined again, each plane is one upload in place, and the new pixels are what the texture holds.
TEST_F(YuvTextureTest, SameLayoutFramesReplacePixelsInPlace) {
  for (int32_t format : {4, 5, 8, 12}) {
    SCOPED_TRACE(format);
    TestFrame frame(format, 64, 32, 64);
    YuvTexture texture;
    std::vector<float> quad = Quad();
    // The call counters are running totals, so each check takes the difference around a single
    // Update.
    qx::test::GlCallCounts before = qx::test::GlCalls();
    texture.Update(frame.frame, quad.data());
    qx::test::GlCallCounts made = qx::test::GlCalls() - before;
    EXPECT_EQ(made.texture_images, texture.plane_count());
    // Ids of all three slots are kept, including those beyond the plane count, so a texture
    // appearing in an unused slot would be noticed as well.
    const std::vector<GLuint> ids = {texture.texture(0), texture.texture(1), texture.texture(2)};
    for (int round = 1; round <= 3; ++round) {
      for (size_t i = 0; i < frame.bytes.size(); ++i) {
        // The round term shifts each byte by 41 (mod 256) from one round to the next, so pixels
        // left over from an earlier frame cannot pass for the new ones in the readback below.
        frame.bytes[i] = static_cast<uint8_t>(i * 13 + round * 41);
      }
      before = qx::test::GlCalls();
      texture.Update(frame.frame, quad.data());
      const qx::test::GlCallCounts update = qx::test::GlCalls() - before;
      EXPECT_EQ(update.texture_images, 0);
      EXPECT_EQ(update.texture_updates, texture.plane_count());
      // Line size equals width here, so there is no padding and the planes add up to the whole
      // buffer: 3072 bytes for formats 5 and 8, 6144 for 12 and 8192 for 4.
      EXPECT_EQ(update.upload_bytes, static_cast<int64_t>(frame.bytes.size()));
      EXPECT_EQ((std::vector<GLuint>{texture.texture(0), texture.texture(1), texture.texture(2)}),
                ids);
    }
    if (format == 4) {
      // RGBA can be a colour attachment: read the texture back and compare with the last frame.
      GLuint fbo = 0;
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             texture.texture(0), 0);
      ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
      EXPECT_EQ(qx::test::ReadPixelsRgba(0, 0, 64, 32), frame.bytes);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
    }
    texture.Release();
  }
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(YuvTextureTest, FrameTooSmallForItsLayoutIsRefused) {
  TestFrame frame(5, 64, 32, 64);
  frame.frame.plane_sizes[2] = 10;
  // The layout needs 2048 + 512 + 512 = 3072 bytes but the frame claims 2048 + 512 + 10 = 2570, so
  // the last plane cannot be filled.
  frame.frame.size = frame.frame.plane_sizes[0] + frame.frame.plane_sizes[1] + 10;
  YuvTexture texture;
  std::vector<float> quad = Quad();
  qx::test::LogCapture log;
  texture.Update(frame.frame, quad.data());
  EXPECT_TRUE(log.Contains("yuv texture frame too small"));
  // Refusal has to come before any state is taken over: the format is still unset and no texture
  // exists, which is why Bind reports -1 below.
  EXPECT_EQ(texture.GetFormat(), -1);
  EXPECT_EQ(texture.texture(0), 0u);
  ShaderLibrary library;
  EXPECT_EQ(texture.Bind(library.GetProgram("pI420"), GL_TEXTURE0), -1);
  library.ReleasePrograms();

  // With textures in place the next short frame takes the route that would upload into them, so
  // the size check is proven for that route as well as for the allocating one.
  TestFrame good(5, 64, 32, 64);
  texture.Update(good.frame, quad.data());
  ASSERT_NE(texture.texture(0), 0u);
  frame.frame.plane_sizes[2] = 10;  // same layout, short buffer: the upload is refused
  log.Clear();
  texture.Update(frame.frame, quad.data());
  EXPECT_TRUE(log.Contains("yuv texture frame too small"));
}

// Camera NV21 frames describe their interleaved chroma plane by half its row length, so the
// recorded plane size is half the bytes; the buffer behind it still holds the whole plane.
TEST_F(YuvTextureTest, CameraNv21WithHalfLabelledChromaIsDrawn) {
  TestFrame frame(7, 64, 32, 64);
  // The label says 512 bytes while the plane holds 64 * 16 = 1024. The frame's size still counts
  // all 3072 bytes, and that is what lets the upload go ahead.
  frame.frame.plane_sizes[1] = 64 * 32 / 4;  // what the capture's plane-size rule gives
  YuvTexture texture;
  std::vector<float> quad = Quad();
  qx::test::LogCapture log;
  texture.Update(frame.frame, quad.data());
  EXPECT_FALSE(log.Contains("too small"));
  EXPECT_EQ(texture.GetFormat(), 7);
  EXPECT_NE(texture.texture(1), 0u);

  // A buffer that really ends inside the chroma plane is still refused.
  TestFrame short_frame(7, 64, 32, 64);
  short_frame.frame.plane_sizes[1] = 64 * 32 / 4;
  // Now the total is cut as well: 2048 + 512 = 2560 bytes, 512 short of the end of the chroma
  // plane.
  short_frame.frame.size = 64 * 32 + 64 * 32 / 4;
  YuvTexture refusing;
  refusing.Update(short_frame.frame, quad.data());
  // The log was not cleared, but the check above showed it free of such a line, so this one comes
  // from the second texture.
  EXPECT_TRUE(log.Contains("yuv texture frame too small"));
  EXPECT_EQ(refusing.texture(0), 0u);
}

TEST_F(YuvTextureTest, UnsupportedFormatMakesNoTextures) {
  TestFrame frame(6, 64, 32, 64);
  YuvTexture texture;
  std::vector<float> quad = Quad();
  texture.Update(frame.frame, quad.data());
  EXPECT_EQ(texture.GetFormat(), -1);
  EXPECT_EQ(texture.texture(0), 0u);
}

TEST_F(YuvTextureTest, CutModeCropsToTheTargetAspect) {
  YuvTexture texture;
  Matrix4 matrix;
  // Starts at zero so that the 1 expected later proves CutMode wrote it.
  float scale[3] = {0, 0, 0};
  EXPECT_EQ(texture.CutMode(0.5625f, 0.5f, &matrix, scale), 0);  // nothing uploaded yet

  TestFrame frame(5, 160, 90, 160);
  std::vector<float> quad = Quad();
  texture.Update(frame.frame, quad.data());
  ASSERT_EQ(texture.CutMode(0.5625f, 0.5f, &matrix, scale), 1);
  EXPECT_EQ(scale[0], 1.0f);
  // sx = 0.5625 / (16 / 9) = 0.316..., centred; then flipped about the middle.
  const float sx = 0.5625f / (160.0f / 90.0f);
  // Opposite corners of the unit square: the distance between their images gives the visible part
  // of the texture, and its sign tells whether an axis is flipped.
  const float left[3] = {0, 0, 0};
  const float right[3] = {1, 1, 0};
  float a[3], b[3];
  matrix.TransformPoint(left, a);
  matrix.TransformPoint(right, b);
  // In numbers, a 9:16 target shows 0.3164 of a 16:9 picture's width, from u = 0.3418 to 0.6582.
  EXPECT_NEAR(b[0] - a[0], sx, 1e-5f);
  EXPECT_NEAR(a[0], (1 - sx) * 0.5f, 1e-5f);
  EXPECT_NEAR(a[1], 1.0f, 1e-5f);  // v flipped
  EXPECT_NEAR(b[1], 0.0f, 1e-5f);

  // Turned by 90 degrees the picture is 9:16 and fits the target as it is.
  frame.frame.rotation = 90;
  texture.Update(frame.frame, quad.data());
  ASSERT_EQ(texture.CutMode(0.5625f, 0.5f, &matrix, scale), 1);
  matrix.TransformPoint(left, a);
  matrix.TransformPoint(right, b);
  // Absolute values, because this part checks how much of the texture is shown and not in which
  // direction. Turned, the aspect is 90/160 = 0.5625, equal to the target, so both axes keep their
  // full extent.
  EXPECT_NEAR(std::fabs(b[0] - a[0]), 1.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(b[1] - a[1]), 1.0f, 1e-4f);
}

// The fields of the raw frame record that the frame view hands over.
struct FrameRecord {
  // YuvFrameOf finds these by name, so the names have to match what it reads. The order matters
  // too, since the test below fills the record with a positional initializer.
  uint8_t* data_;
  int32_t size_;
  int32_t format_;
  int32_t width_, height_, rotation_;
  int32_t strides_[4];
  int32_t plane_sizes_[4];
};

// Plain TEST without the fixture: the conversion copies and divides fields and needs no GL
// context.
TEST(YuvFrameOfTest, LineSizeIsInPixelsForEveryFormat) {
  uint8_t bytes[4] = {0};
  struct Case {
    int32_t format;
    int32_t stride;
    int32_t line_size;
  };
  // Each stride stands for 736 pixels: 2944 / 4 for formats 3 and 4, 2208 / 3 for format 0, and
  // 736 unchanged for the planar ones.
  const Case cases[] = {{5, 736, 736},  {8, 736, 736},  {4, 2944, 736},
                        {3, 2944, 736}, {0, 2208, 736}, {12, 736, 736}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FrameRecord record = {bytes, 4, c.format, 720, 16, 90, {c.stride, 368, 368, 0}, {1, 2, 3, 0}};
    const YuvFrame frame = YuvFrameOf(record);
    EXPECT_EQ(frame.data, bytes);
    EXPECT_EQ(frame.size, 4);
    EXPECT_EQ(frame.format, c.format);
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 16);
    EXPECT_EQ(frame.rotation, 90);
    EXPECT_EQ(frame.line_size, c.line_size);
    EXPECT_EQ(frame.plane_sizes[2], 3);
  }
}

TEST_F(YuvTextureTest, TextureSetBindsItsTexturesToConsecutiveUnits) {
  TextureSet set;
  EXPECT_EQ(set.kind_, 4);
  EXPECT_EQ(set.count_, 0u);
  EXPECT_EQ(set.target_, static_cast<GLenum>(GL_TEXTURE_EXTERNAL_OES));
  // The units are queried through GL_TEXTURE_BINDING_2D below, so the set has to leave its
  // external default before it binds.
  set.SetTarget(true);
  EXPECT_EQ(set.target_, static_cast<GLenum>(GL_TEXTURE_2D));
  GLuint ids[2] = {0, 0};
  glGenTextures(2, ids);
  set.SetPlanes(ids[0], ids[1]);
  EXPECT_EQ(set.count_, 2u);
  EXPECT_EQ(std::string(set.names_[1]), "uTxtUV");
  ShaderLibrary library;
  ShaderProgram* program = library.GetProgram("pI420sp");
  // Setting a sampler uniform acts on the program in use, so Use comes before Bind.
  program->Use();
  set.Bind(program);
  for (int unit = 0; unit < 2; ++unit) {
    // The binding query answers for the active unit, hence the switch on each pass.
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), ids[unit]);
  }
  GLint sampler = -1;
  glGetUniformiv(program->program(), glGetUniformLocation(program->program(), "uTxtUV"), &sampler);
  // A sampler uniform holds the unit's index, 1, and not the enum GL_TEXTURE1.
  EXPECT_EQ(sampler, 1);
  program->Unuse();
  set.SetSingle(ids[1]);
  EXPECT_EQ(set.count_, 1u);
  EXPECT_EQ(std::string(set.names_[0]), "uSrc");
  // The loop above left unit 1 active; go back to the default unit.
  glActiveTexture(GL_TEXTURE0);
  // TextureSet declares no destructor and holds bare ids, so the textures remain the test's to
  // delete.
  glDeleteTextures(2, ids);
  library.ReleasePrograms();
  EXPECT_TRUE(qx::test::NoGlError());
}

// ---- reference render ------------------------------------------------------------------

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(n);
  // Identical planes would divide by zero, so they score a fixed 99 dB. As a scale, an error of 4
  // levels in every sample gives a mean square of 16 and about 36.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct PlanePsnr {
  double y, u, v;
};

// Draws frame through program into a width x height target (top row of the frame at the top)
// and reads it back with ReadI420; PSNR of each plane against i420.
PlanePsnr RenderAndCompare(const YuvFrame& frame, const char* program_name,
                           const std::vector<uint8_t>& i420, int width, int height) {
  ShaderLibrary library;
  ShaderProgram* program = library.GetProgram(program_name);
  YuvTexture texture;
  std::vector<float> quad = Quad();
  // Update has to run before the coordinates are built, because it writes the padding crop into
  // quad.
  texture.Update(frame, quad.data());
  RenderTarget target;
  EXPECT_EQ(target.Init(width, height), 0);
  target.Bind(true);
  program->Use();
  // Two triangles covering clip space, with the corners in the same order as Quad so that each
  // position meets its own coordinate. Identity matrices pass both through unchanged.
  const float positions[] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
  // Texture row 0 is the frame's top row: v runs down the quad.
  std::vector<float> coordinates(12);
  for (int i = 0; i < 6; ++i) {
    coordinates[2 * i] = quad[2 * i];
    // Only v is mirrored; u keeps the crop. The corner at (-1, -1) had v = 0 and now samples v =
    // 1, the frame's last row.
    coordinates[2 * i + 1] = 1.0f - quad[2 * i + 1];
  }
  const Matrix4 identity;
  program->SetAttribute("aVtx", positions, 3);
  program->SetAttribute("aPos", coordinates.data(), 2);
  program->SetUniformMatrix4fv("uProjMat", identity.data(), GL_FALSE, 1);
  program->SetUniformMatrix4fv("uTxtMat", identity.data(), GL_FALSE, 1);
  // Bind returns the next free unit, so I420 gives GL_TEXTURE0 + 3 and the two-plane formats
  // GL_TEXTURE0 + 2.
  EXPECT_EQ(texture.Bind(program, GL_TEXTURE0),
            static_cast<int32_t>(GL_TEXTURE0) + texture.plane_count());
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // Both arrays are locals of this function, so the attributes are reset before the arrays go out
  // of scope.
  program->SetAttribute("aVtx", nullptr, 3);
  program->SetAttribute("aPos", nullptr, 2);
  program->Unuse();
  std::vector<uint8_t> out(i420.size());
  const size_t luma = static_cast<size_t>(width) * height;
  // I420 offsets: U follows luma and V follows a quarter of luma later. At 640x360 that is 230400
  // and 288000, in a buffer of 345600 bytes.
  target.ReadI420(out.data(), out.data() + luma, out.data() + luma * 5 / 4);
  target.Unbind();
  target.Release();
  texture.Release();
  library.ReleasePrograms();
  // Checked after the releases so that an error raised while freeing GL objects counts too.
  EXPECT_TRUE(qx::test::NoGlError());
  return {Psnr(out.data(), i420.data(), luma),
          Psnr(out.data() + luma, i420.data() + luma, luma / 4),
          Psnr(out.data() + luma * 5 / 4, i420.data() + luma * 5 / 4, luma / 4)};
}

// The reference picture: ffmpeg's testsrc2 at 640x360 as raw yuv420p. The frames are drawn as
// the frame view draws them (I420 through "pI420", NV21 through "pI420sp", NV12 through
// "pNV21Full") and read back with ReadI420, whose libyuv conversion writes BT.601 video range.
// "pI420sp" expects video-range input and so can give back its input; "pI420" and "pNV21Full"
// convert full-range input, so theirs is the full-range rendering of the picture and what comes
// back is compared with the video-range rendering of the same picture.
class ReferenceRenderTest : public YuvTextureTest {
 protected:
  // These have to agree with the size written out in the ffmpeg arguments of Make; the byte count
  // checked there is computed from them.
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 360;

  void SetUp() override {
    YuvTextureTest::SetUp();
    video_range_ = Make("video.yuv", {});
    // The scale filter stretches the same picture from video range (luma 16 to 235) to full range
    // (0 to 255).
    full_range_ = Make("full.yuv", {"-vf", "scale=out_range=full"});
  }

  std::vector<uint8_t> Make(const std::string& name, const std::vector<std::string>& filter) {
    const std::string raw = dir_.File(name);
    std::vector<std::string> argv = {"ffmpeg",    "-nostdin", "-v", "error",
                                     "-f",        "lavfi",    "-i", "testsrc2=size=640x360:rate=1",
                                     "-frames:v", "1"};
    // The filter arguments go after the input and before the output path, because ffmpeg applies
    // options to the file that follows them.
    argv.insert(argv.end(), filter.begin(), filter.end());
    for (const char* arg : {"-pix_fmt", "yuv420p", "-f", "rawvideo", "-y"}) argv.push_back(arg);
    argv.push_back(raw);
    EXPECT_TRUE(qx::test::Succeeded(qx::test::RunCommand(argv)));
    const std::string bytes = qx::test::ReadFile(raw).value_or("");
    // One yuv420p frame takes 640 * 360 * 3 / 2 = 345600 bytes; another count means that ffmpeg
    // wrote no frame or a different layout.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(kWidth * kHeight * 3 / 2));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // The I420 frame in format 5, 7 (NV21) or 8 (NV12).
  std::vector<uint8_t> Convert(const std::vector<uint8_t>& i420, int32_t format) const {
    if (format == 5) return i420;
    const int luma = kWidth * kHeight;
    const uint8_t* y = i420.data();
    const uint8_t* u = y + luma;
    const uint8_t* v = u + luma / 4;
    std::vector<uint8_t> out(luma * 3 / 2);
    if (format == 8) {
      // The interleaved chroma stride is the full width in bytes: 320 pairs to a row.
      libyuv::I420ToNV12(y, kWidth, u, kWidth / 2, v, kWidth / 2, out.data(), kWidth,
                         out.data() + luma, kWidth, kWidth, kHeight);
    } else {
      libyuv::I420ToNV21(y, kWidth, u, kWidth / 2, v, kWidth / 2, out.data(), kWidth,
                         out.data() + luma, kWidth, kWidth, kHeight);
    }
    return out;
  }

  // The frame borrows the bytes, so the caller's vector has to stay alive while it is drawn. Rows
  // carry no padding, and chroma is two planes of 57600 bytes for format 5 or one of 115200 for
  // the others.
  YuvFrame Frame(int32_t format, const std::vector<uint8_t>& bytes) const {
    YuvFrame frame;
    frame.data = bytes.data();
    frame.size = static_cast<int32_t>(bytes.size());
    frame.format = format;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.line_size = kWidth;
    const int32_t luma = kWidth * kHeight;
    frame.plane_sizes[0] = luma;
    if (format == 5) {
      frame.plane_sizes[1] = frame.plane_sizes[2] = luma / 4;
    } else {
      frame.plane_sizes[1] = luma / 2;
    }
    return frame;
  }

  qx::test::TempDir dir_{"qx-yuv"};
  std::vector<uint8_t> video_range_;
  std::vector<uint8_t> full_range_;
};

TEST_F(ReferenceRenderTest, I420Nv21AndNv12ComeBackThroughTheirPrograms) {
  struct Case {
    const char* name;
    int32_t format;
    const char* program;
    bool full_range_input;
  };
  const Case cases[] = {
      {"I420", 5, "pI420", true},
      {"NV21", 7, "pI420sp", false},
      {"NV12", 8, "pNV21Full", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The input has to be in the range its program expects; otherwise the conversion would shift
    // contrast and the scores would measure that instead of the drawing.
    const std::vector<uint8_t>& input = c.full_range_input ? full_range_ : video_range_;
    const std::vector<uint8_t> bytes = Convert(input, c.format);
    const PlanePsnr psnr =
        RenderAndCompare(Frame(c.format, bytes), c.program, video_range_, kWidth, kHeight);
    // A second render scored against the input bytes. It is printed for information and has no
    // threshold, since full-range input comes back in video range and is expected to differ.
    const PlanePsnr literal =
        RenderAndCompare(Frame(c.format, bytes), c.program, input, kWidth, kHeight);
    std::printf(
        "%s via %s (%s-range input): PSNR Y %.2f U %.2f V %.2f dB against the video-range "
        "picture, Y %.2f U %.2f V %.2f dB against the input bytes\n",
        c.name, c.program, c.full_range_input ? "full" : "video", psnr.y, psnr.u, psnr.v, literal.y,
        literal.u, literal.v);
    // 35 dB allows a root mean square error of about 4.5 levels and 33 dB about 5.7. Chroma gets
    // the looser bound.
    EXPECT_GE(psnr.y, 35.0);
    EXPECT_GE(psnr.u, 33.0);
    EXPECT_GE(psnr.v, 33.0);
  }
}

}  // namespace
}  // namespace avcore
