/*
 * Runs the library's programs in a real GL context and compares the pixels they draw with the same
 * formulas computed on the CPU. A test asks the library for a program, and Draw puts it over a 4x4
 * target, with a callback that binds flat textures and sets uniforms while the program is in use.
 * Because the pictures are one colour throughout, a single pixel stands for the whole result and
 * blurs leave the colour as it was. Other tests cover caching, release, broken sources and the
 * setters' refusal to act on a program that is not current.
 */
#include "media_core/plugin_qel/video_render/glxx/shader/shader_library.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

using Rgba = std::array<float, 4>;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Owns the context, the library and the target for one test. gl_ is declared first and so
// destroyed last, and TearDown deletes the GL objects while that context still exists.
class ShaderLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlQuirkFlagsForTesting(0);
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
    ASSERT_EQ(target_.Init(4, 4), 0);
  }
  void TearDown() override {
    for (GLuint id : textures_) GlUtil::DeleteTextures(&id, 1);
    target_.Release();
    library_.ReleasePrograms();
    // library_ is a member and reads the flags in its constructor, before SetUp runs. Clearing
    // them here keeps a test that set the Adreno flag from changing the beauty shader of the next
    // test's library.
    SetGlQuirkFlagsForTesting(0);
  }

  // A 2x2 texture of one value per channel, bound to unit and given to sampler.
  void Texture(ShaderProgram* program, const char* sampler, int unit, GLenum format,
               std::vector<uint8_t> texel) {
    // The texel is repeated for all four pixels: {150} becomes four bytes, {51, 102, 153, 204}
    // becomes sixteen.
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i) data.insert(data.end(), texel.begin(), texel.end());
    GLuint id = 0;
    GlUtil::CreateTexture(&id, data.data(), format, 2, 2, kTextureNearest);
    textures_.push_back(id);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, id);
    // The sampler takes the unit number, not the texture id, and the program must be in use, which
    // holds inside Draw's setup callback.
    program->SetUniform1i(sampler, unit);
  }

  // Draws program over the whole 4x4 target after setup ran with the program in use, and
  // returns the colour of one pixel in 0..1.
  Rgba Draw(ShaderProgram* program, const std::function<void(ShaderProgram*)>& setup) {
    // Four corners of a triangle strip covering clip space from -1 to 1, with texture coordinates
    // from 0 to 1. With both matrices set to identity they reach the target unchanged.
    const float positions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    const float coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
    target_.Bind(true);
    program->Use();
    program->SetAttribute("aVtx", positions, 3);
    program->SetAttribute("aPos", coordinates, 2);
    program->SetUniformMatrix4fv("uProjMat", kIdentity, GL_FALSE, 1);
    program->SetUniformMatrix4fv("uTxtMat", kIdentity, GL_FALSE, 1);
    // Runs after Use, because the setters refuse to work on a program that is not current.
    setup(program);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Null data disables the arrays again. They point at the local arrays above, which are gone
    // once this function returns, so a later draw must not read them.
    program->SetAttribute("aVtx", nullptr, 3);
    program->SetAttribute("aPos", nullptr, 2);
    program->Unuse();
    uint8_t pixel[4] = {0, 0, 0, 0};
    // Has to happen before Unbind, while the target is still the framebuffer being read.
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    target_.Unbind();
    // Texture leaves the last unit it used active, so unit 0 is restored for whatever runs next.
    glActiveTexture(GL_TEXTURE0);
    return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
  }

  std::unique_ptr<qx::test::GlContext> gl_;
  ShaderLibrary library_;
  RenderTarget target_;
  std::vector<GLuint> textures_;
};

float Clamp(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float B(int byte) { return byte / 255.0f; }

Rgba Yuv(float y, float u, float v, float a, float b, float c, float d) {
  return {Clamp(y + a * v), Clamp(y - b * u - c * v), Clamp(y + d * u), 1.0f};
}

// Allows two and a half 8-bit steps per channel, which leaves room for rounding in the texture,
// the shader and the framebuffer.
void ExpectColour(const Rgba& actual, const Rgba& expected) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 2.5f / 255.0f) << "channel " << i;
  }
}

TEST_F(ShaderLibraryTest, EveryProgramCompilesAndLinks) {
  qx::test::LogCapture log;
  const std::vector<std::string> names = library_.Names();
  EXPECT_EQ(names.size(), 27u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ShaderProgram* program = library_.GetProgram(name);
    // Fatal, unlike the checks after it, because program is dereferenced next.
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->ok());
    EXPECT_NE(program->program(), 0u);
  }
  EXPECT_EQ(log.Count("Error compiling"), 0);
  EXPECT_EQ(log.Count("Error linking"), 0);
  EXPECT_EQ(log.Count("Invalid shader program"), 0);
  for (const std::string& line : log.lines()) ADD_FAILURE() << line;  // none expected at all
}

// pBasic and pCommon are built from the same sources, so different pointers and ids show that
// caching goes by name, not by source.
TEST_F(ShaderLibraryTest, ProgramsAreCompiledOnceAndOnlyForKnownNames) {
  ShaderProgram* basic = library_.GetProgram("pBasic");
  ShaderProgram* common = library_.GetProgram("pCommon");
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(common, nullptr);
  EXPECT_NE(basic, common);
  EXPECT_NE(basic->program(), common->program());
  EXPECT_EQ(library_.GetProgram("pBasic"), basic);
  EXPECT_EQ(library_.CachedCount(), 2u);
  // A failed lookup must not leave an entry behind, hence the unchanged count.
  EXPECT_EQ(library_.GetProgram("pUnknown"), nullptr);
  EXPECT_EQ(library_.CachedCount(), 2u);

  const GLuint id = basic->program();
  library_.ReleasePrograms();
  // GL defers deletion of a program that is current; this one was never put in use, so its id is
  // invalid at once.
  EXPECT_EQ(glIsProgram(id), GL_FALSE);
  EXPECT_EQ(library_.CachedCount(), 0u);
  library_.Clear();
  EXPECT_TRUE(library_.Names().empty());
  // The name worked before Clear, which shows that the sources went as well as the cached
  // programs.
  EXPECT_EQ(library_.GetProgram("pBasic"), nullptr);
}

TEST_F(ShaderLibraryTest, BrokenSourcesAreLoggedAndKept) {
  qx::test::LogCapture log;
  // The vertex source uses an undeclared name, so compiling fails and linking fails after it.
  // Construction still completes, and ok() is how the caller learns of the failure.
  ShaderProgram broken("void main() { gl_Position = nope; }", "void main() {}");
  EXPECT_FALSE(broken.ok());
  EXPECT_TRUE(log.Contains("Error compiling shader type 35633: '"));
  EXPECT_TRUE(log.Contains("Error linking shader program: '"));
  // No library owns this program, so it is released by hand while the context is current.
  broken.Release();
}

// glUniform calls act on whichever program is current, so a setter that went ahead here would
// write to the wrong program. Each setter must therefore log and return when its own program is
// not in use.
TEST_F(ShaderLibraryTest, SettersRefuseWhileAnotherProgramIsInUse) {
  ShaderProgram* sprite = library_.GetProgram("pSpirit");
  ShaderProgram* other = library_.GetProgram("pPreview");
  sprite->Use();
  sprite->SetUniform1f("uAlpha", 0.25f);
  other->Use();
  qx::test::LogCapture log;
  sprite->SetUniform1f("uAlpha", 0.75f);
  sprite->SetUniform1i("uSrc", 3);
  sprite->SetAttribute("aPos", nullptr, 2);
  sprite->SetUniformMatrix4fv("uProjMat", kIdentity, GL_FALSE, 1);
  // Four calls are refused but only two give this text: the float and the integer setter. The
  // attribute setter has its own message, and the matrix setter's message names both program ids.
  EXPECT_EQ(log.Count("please use this shader before set uniform !"), 2);
  EXPECT_EQ(log.Count("please use this shader before set attrib !"), 1);
  EXPECT_TRUE(log.Contains("please use this shader before set uniform current shader " +
                           std::to_string(other->program()) + " prog " +
                           std::to_string(sprite->program())));
  other->Unuse();
  // Read straight from GL, which needs no current program: 0.25 shows that the refused 0.75 never
  // arrived.
  GLfloat alpha = 0;
  glGetUniformfv(sprite->program(), glGetUniformLocation(sprite->program(), "uAlpha"), &alpha);
  EXPECT_FLOAT_EQ(alpha, 0.25f);
}

TEST_F(ShaderLibraryTest, SetAttributeWithNullDataDisablesTheArray) {
  ShaderProgram* preview = library_.GetProgram("pPreview");
  const float coordinates[] = {0, 0, 1, 0, 0, 1, 1, 1};
  preview->Use();
  const GLint location = glGetAttribLocation(preview->program(), "aPos");
  // The location is passed to glGetVertexAttribiv below, where -1 would be an error.
  ASSERT_GE(location, 0);
  GLint enabled = 0;
  preview->SetAttribute("aPos", coordinates, 2);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, GL_TRUE);
  preview->SetAttribute("aPos", nullptr, 2);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, GL_FALSE);
  preview->SetAttribute("aMissing", coordinates, 2);  // location -1: skipped without error
  preview->Unuse();
  EXPECT_TRUE(qx::test::NoGlError());
}

// Each YUV program on one uniform colour against its coefficients.
TEST_F(ShaderLibraryTest, YuvProgramsComputeTheirCoefficientSets) {
  // u lies below the middle of the byte range and v above it, so their centred values have
  // opposite signs and swapping them changes the colour clearly.
  const int y = 150, u = 100, v = 180;
  const float fy = B(y), fu = B(u) - 0.5f, fv = B(v) - 0.5f;
  struct Case {
    const char* name;
    bool semi_planar;
    Rgba expected;
  };
  // In pI420sp and pJ420sp the first byte of the pair acts as v and the second as u, so the
  // arguments are swapped; pNV21Full takes them in stored order. For pI420sp luma becomes (0.588 -
  // 0.063) * 1.164 = 0.612, red 0.612 - 1.596 * 0.108 = 0.440, and blue comes to 1.027, which
  // Clamp cuts to 1.
  const Case cases[] = {
      {"pI420", false, Yuv(fy, fu, fv, 1.4022f, 0.343f, 0.7145f, 1.771f)},
      {"pJ420", false, Yuv(fy, fu, fv, 1.57481f, 0.18732f, 0.46813f, 1.8556f)},
      {"pJ444", false, Yuv(fy, fu, fv, 1.4f, 0.343f, 0.711f, 1.765f)},
      // Semi-planar: the pair (u, v) is stored as red = first byte, alpha = second byte.
      {"pI420sp", true,
       Yuv((fy - 0.062745f) * 1.164f, B(v) - 0.5f, B(u) - 0.5f, 1.596f, 0.391f, 0.813f, 2.018f)},
      {"pJ420sp", true, Yuv(fy, B(v) - 0.5f, B(u) - 0.5f, 1.57481f, 0.18732f, 0.46813f, 1.8556f)},
      {"pNV21Full", true, Yuv(fy, fu, fv, 1.4f, 0.343f, 0.711f, 1.765f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderProgram* program = library_.GetProgram(c.name);
    const Rgba colour = Draw(program, [&](ShaderProgram* p) {
      Texture(p, "uTxtY", 0, GL_LUMINANCE, {static_cast<uint8_t>(y)});
      if (c.semi_planar) {
        Texture(p, "uTxtUV", 1, GL_LUMINANCE_ALPHA,
                {static_cast<uint8_t>(u), static_cast<uint8_t>(v)});
      } else {
        Texture(p, "uTxtU", 1, GL_LUMINANCE, {static_cast<uint8_t>(u)});
        Texture(p, "uTxtV", 2, GL_LUMINANCE, {static_cast<uint8_t>(v)});
      }
    });
    ExpectColour(colour, c.expected);
  }
}

TEST_F(ShaderLibraryTest, CopyMergeAndConversionProgramsComputeTheirFormulas) {
  const std::vector<uint8_t> s_bytes = {51, 102, 153, 204};
  const Rgba s = {B(51), B(102), B(153), B(204)};
  const int y = 90, u = 140, v = 110, mask = 64;
  // The second picture of the merge programs, computed with the same coefficients as pJ420; it
  // comes to about 0.245, 0.376, 0.444.
  const Rgba second = Yuv(B(y), B(u) - 0.5f, B(v) - 0.5f, 1.57481f, 0.18732f, 0.46813f, 1.8556f);
  const float m = B(mask);
  // Applies a merge formula to the three colour channels and keeps the first picture's alpha.
  // Screen on red, for example, gives 1 - (1 - 0.2) * (1 - 0.245) = 0.396.
  auto per_channel = [&](const std::function<float(float, float)>& f) {
    return Rgba{Clamp(f(s[0], second[0])), Clamp(f(s[1], second[1])), Clamp(f(s[2], second[2])),
                s[3]};
  };
  // The index does not matter, because all pixels have one colour and so one luma: 0.0598 + 0.2348
  // + 0.0684 = 0.363 in each channel.
  auto luma = [&](int i) {
    (void)i;
    return 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
  };
  // With s = 0.2, 0.4, 0.6 these come to 0.617 and 0.398, far enough apart to reveal exchanged
  // outputs in pRGBToUV.
  const float cb = -0.148f * s[0] - 0.291f * s[1] + 0.439f * s[2] + 0.5f;
  const float cr = 0.439f * s[0] - 0.368f * s[1] - 0.071f * s[2] + 0.5f;
  // The flags say which extra textures to bind. second_stream and mask_y both use the sampler
  // uTxtY, so no case sets the two together.
  struct Case {
    const char* name;
    bool second_stream;
    bool mask_y1;
    bool mask_y;
    Rgba expected;
  };
  const Case cases[] = {
      {"pCommon", false, false, false, s},
      {"pBasic", false, false, false, s},
      {"pPreview", false, false, false, s},
      {"pRGBAnormal", false, false, false, s},
      {"pColorExchange", false, false, false, {s[2], s[1], s[0], s[3]}},
      {"pBGRA", false, false, false, {s[2], s[1], s[0], s[3]}},
      {"pSpirit", false, false, false, {s[0], s[1], s[2], s[3] * 0.5f}},
      {"pBlurRelay", false, false, false, s},
      {"pParticle", false, false, false, {s[0] * 0.5f, s[1], s[2] * 0.25f, s[3] * 0.5f}},
      {"pMerScreen", true, false, false,
       per_channel([](float a, float b) { return 1 - (1 - a) * (1 - b); })},
      {"pMerAdd", true, false, false, per_channel([](float a, float b) { return a + b; })},
      {"pMerMinus", true, true, false,
       per_channel([&](float a, float b) { return a * (1 - m) + b; })},
      {"pMerSimple", true, true, false,
       per_channel([&](float a, float b) { return a * (1 - m) + b * m; })},
      {"pMerDark", false, false, true, {s[0] * m, s[1] * m, s[2] * m, s[3]}},
      {"pRGBToY", false, false, false, {luma(0), luma(1), luma(2), luma(3)}},
      {"pRGBToU", false, false, false, {cb, cb, cb, cb}},
      {"pRGBToV", false, false, false, {cr, cr, cr, cr}},
      {"pRGBToUV", false, false, false, {cb, cr, cb, cr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderProgram* program = library_.GetProgram(c.name);
    const Rgba colour = Draw(program, [&](ShaderProgram* p) {
      Texture(p, "uSrc", 0, GL_RGBA, s_bytes);
      p->SetUniform1f("uAlpha", 0.5f);
      p->SetUniform1f("uStrength", 0.7f);
      p->SetUniform1f("uAspect", 0.5625f);
      p->SetUniform1f("uImageWidth", 4.0f);
      const GLint color = glGetAttribLocation(p->program(), "aColor");
      // Gives the attribute one constant value for all vertices, which works because no array is
      // enabled for it. pParticle's expected factors 0.5, 1, 0.25, 0.5 are these.
      if (color >= 0) glVertexAttrib4f(color, 0.5f, 1.0f, 0.25f, 0.5f);
      if (c.second_stream) {
        Texture(p, "uTxtY", 1, GL_LUMINANCE, {static_cast<uint8_t>(y)});
        Texture(p, "uTxtU", 2, GL_LUMINANCE, {static_cast<uint8_t>(u)});
        Texture(p, "uTxtV", 3, GL_LUMINANCE, {static_cast<uint8_t>(v)});
      }
      if (c.mask_y1) Texture(p, "uTxtY1", 4, GL_LUMINANCE, {static_cast<uint8_t>(mask)});
      if (c.mask_y) Texture(p, "uTxtY", 1, GL_LUMINANCE, {static_cast<uint8_t>(mask)});
    });
    ExpectColour(colour, c.expected);
  }
}

// The beauty filter on a flat picture: the blur equals the centre, the high pass stays at 0.5
// through the hard-light passes, and what remains is the tone curve of both forms.
Rgba FlatBeauty(const Rgba& c, const Rgba& param, float strength, bool saturate) {
  const float luminance = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  const float alpha = std::pow(luminance, param[0]);
  float result[3];
  for (int i = 0; i < 3; ++i) {
    // Values above 0.5 are raised a little and values below it lowered, more so in bright
    // pictures.
    const float smooth = Clamp(std::pow(c[i] + (c[i] - 0.5f) * alpha * 0.1f, param[1]));
    const float screen = 1 - (1 - smooth) * (1 - c[i]);
    const float lighten = std::max(smooth, c[i]);
    const float soft = 2 * c[i] * smooth + c[i] * c[i] - 2 * c[i] * c[i] * smooth;
    float out = c[i] + (screen - c[i]) * alpha;
    // Works on the outcome of the screen step, so the order of these blends affects the result.
    out = out + (lighten - out) * alpha;
    result[i] = out + (soft - out) * param[2];
  }
  if (saturate) {
    const float r = result[0], g = result[1], b = result[2];
    // All three values are computed before result is changed, since each depends on all the
    // channels.
    const float sat[3] = {Clamp(1.1102f * r - 0.0598f * g - 0.061f * b),
                          Clamp(-0.0774f * r + 1.0826f * g - 0.1186f * b),
                          Clamp(-0.0228f * r - 0.0228f * g + 1.1772f * b)};
    for (int i = 0; i < 3; ++i) result[i] += (sat[i] - result[i]) * param[3];
  }
  Rgba out;
  for (int i = 0; i < 3; ++i) out[i] = c[i] + (result[i] - c[i]) * strength;
  out[3] = 1.0f;
  return out;
}

TEST_F(ShaderLibraryTest, BeautyFilterFormFollowsTheAdrenoQuirk) {
  const std::vector<uint8_t> bytes = {153, 102, 77, 255};
  const Rgba c = {B(153), B(102), B(77), 1.0f};
  const Rgba param = {0.5f, 1.0f, 0.3f, 1.0f};
  auto draw = [&](ShaderLibrary& library) {
    // Takes the library as an argument so that both forms are drawn with identical input.
    return Draw(library.GetProgram("pPreviewBty"), [&](ShaderProgram* p) {
      Texture(p, "uSrc", 0, GL_RGBA, bytes);
      glUniform2f(glGetUniformLocation(p->program(), "uStep"), 0.25f, 0.25f);
      p->SetUniform1f("uStrength", 1.0f);
      glUniform4f(glGetUniformLocation(p->program(), "uParam"), param[0], param[1], param[2],
                  param[3]);
    });
  };
  const Rgba full = draw(library_);
  ExpectColour(full, FlatBeauty(c, param, 1.0f, true));

  // Must precede the construction of light, which picks its fragment source then; library_ already
  // exists and keeps the full form.
  SetGlQuirkFlagsForTesting(kGlQuirkAdreno200);
  ShaderLibrary light;
  const Rgba ten_tap = draw(light);
  ExpectColour(ten_tap, FlatBeauty(c, param, 1.0f, false));
  // TearDown releases only library_, so this one's program is deleted here.
  light.ReleasePrograms();
  // The saturation step makes the two forms differ on this colour.
  EXPECT_GT(std::fabs(full[0] - ten_tap[0]), 4.0f / 255.0f);
}

}  // namespace
}  // namespace avcore
