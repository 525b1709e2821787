#include "media_core/plugin_qel/video_render/stage/image_view.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

using Rgba = std::vector<uint8_t>;

const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kBlack = {0, 0, 0, 255};

// Pixels (top row first) in a malloc'ed buffer, as RENDER_OP_SET_BITMAP takes them.
uint8_t* Pixels(const std::vector<Rgba>& texels) {
  auto* data = static_cast<uint8_t*>(std::malloc(texels.size() * 4));
  for (size_t i = 0; i < texels.size(); ++i) std::memcpy(data + 4 * i, texels[i].data(), 4);
  return data;
}

std::unique_ptr<RenderOperation> BitmapOp(int width, int height, const std::vector<Rgba>& texels,
                                          const ImagePlacement& placement = ImagePlacement()) {
  return std::make_unique<RenderOpSetBitmap>(7, width, height, Pixels(texels), placement);
}

ImagePlacement Nearest() {
  ImagePlacement placement;
  placement.texture_flags_ = kTextureNearest;
  return placement;
}

class ImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
    ASSERT_EQ(target_.Init(8, 8), 0);
    view_.SetShaderLibrary(&library_);
  }
  void TearDown() override {
    target_.Release();
    library_.ReleasePrograms();
  }

  // Renders the view over opaque black; returns the pixel at (x, y) with y down.
  Rgba RenderAndRead(int x, int y, int32_t* result = nullptr) {
    target_.Bind(true);
    const int32_t r = view_.Render(8, 8, 0);
    if (result != nullptr) *result = r;
    Rgba pixel = qx::test::ReadPixelsRgba(x, 7 - y, 1, 1);
    target_.Unbind();
    return pixel;
  }

  void Apply(std::unique_ptr<RenderOperation> op) {
    EXPECT_EQ(view_.HandleOperation(op), 0);
    EXPECT_EQ(op, nullptr);  // consumed
  }

  std::unique_ptr<qx::test::GlContext> gl_;
  ShaderLibrary library_;
  RenderTarget target_;
  ImageView view_{7, 2};
};

TEST_F(ImageViewTest, WidePictureShowsItsLeftHalfUpright) {
  // 2:1 picture: left column red over green, right column blue over white.
  Apply(BitmapOp(4, 2, {kRed, kRed, kBlue, kBlue, kGreen, kGreen, kWhite, kWhite}, Nearest()));
  EXPECT_EQ(RenderAndRead(1, 1), kRed);
  EXPECT_EQ(RenderAndRead(6, 1), kRed);
  EXPECT_EQ(RenderAndRead(1, 6), kGreen);
  EXPECT_EQ(RenderAndRead(6, 6), kGreen);
}

TEST_F(ImageViewTest, TallPictureShowsItsLowerHalfOrWithOffsetItsUpperHalf) {
  // 1:2 picture: red, green, blue, white rows from the top.
  Apply(BitmapOp(2, 4, {kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite}, Nearest()));
  EXPECT_EQ(RenderAndRead(4, 1), kBlue);
  EXPECT_EQ(RenderAndRead(4, 6), kWhite);
  Apply(std::make_unique<RenderOpFloat2>(RENDER_OP_SET_ASPECT, 7, 0.0f, -0.5f));
  EXPECT_EQ(RenderAndRead(4, 1), kRed);
  EXPECT_EQ(RenderAndRead(4, 6), kGreen);
}

TEST_F(ImageViewTest, BothMirrorsTurnThePictureHalfway) {
  ImagePlacement placement = Nearest();
  placement.mirror_x_ = 1;
  placement.mirror_y_ = 1;
  Apply(BitmapOp(2, 2, {kRed, kGreen, kBlue, kWhite}, placement));
  EXPECT_EQ(RenderAndRead(1, 1), kWhite);
  EXPECT_EQ(RenderAndRead(6, 1), kBlue);
  EXPECT_EQ(RenderAndRead(1, 6), kGreen);
  EXPECT_EQ(RenderAndRead(6, 6), kRed);
}

TEST_F(ImageViewTest, PlacementPutsThePictureInItsRectangle) {
  ImagePlacement placement = Nearest();
  placement.position_[0] = 0.75f;  // right half, upper half
  placement.position_[1] = 0.25f;
  placement.size_[0] = 0.5f;
  placement.size_[1] = 0.5f;
  qx::test::LogCapture log;
  Apply(BitmapOp(1, 1, {kBlue}, placement));
  EXPECT_TRUE(log.Contains("gif bitmap pos 0.500000 0.500000 size 0.500000 0.500000 r 0.000000"));
  EXPECT_EQ(RenderAndRead(6, 1), kBlue);
  EXPECT_EQ(RenderAndRead(1, 1), kBlack);
  EXPECT_EQ(RenderAndRead(6, 6), kBlack);
}

TEST_F(ImageViewTest, PremultipliedPixelsBlendOverWhatIsBelow) {
  Apply(BitmapOp(1, 1, {{128, 128, 128, 128}}, Nearest()));
  const Rgba pixel = RenderAndRead(4, 4);
  EXPECT_NEAR(pixel[0], 128, 1);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_NEAR(pixel[2], 128, 1);
  // Alpha scales the sprite's alpha only, as the sprite program does.
  Apply(std::make_unique<RenderOpFloat>(RENDER_OP_SET_ALPHA, 7, 0.0f));
  EXPECT_NEAR(RenderAndRead(4, 4)[0], 128, 1);  // colour added, nothing of black removed
  EXPECT_FLOAT_EQ(view_.alpha(), 0.0f);
}

// A sticker's next frame of the same size replaces the texture's pixels in place; a frame of
// another size gets storage of its own size. Each shows its own picture.
TEST_F(ImageViewTest, NextBitmapOfTheSameSizeIsUploadedInPlace) {
  Apply(BitmapOp(2, 2, {kRed, kRed, kRed, kRed}, Nearest()));
  EXPECT_EQ(RenderAndRead(4, 4), kRed);
  qx::test::GlCallCounts before = qx::test::GlCalls();
  Apply(BitmapOp(2, 2, {kBlue, kBlue, kBlue, kBlue}, Nearest()));
  EXPECT_EQ(RenderAndRead(4, 4), kBlue);
  qx::test::GlCallCounts calls = qx::test::GlCalls() - before;
  EXPECT_EQ(calls.texture_images, 0);
  EXPECT_EQ(calls.texture_updates, 1);

  before = qx::test::GlCalls();
  Apply(BitmapOp(4, 4, std::vector<Rgba>(16, kGreen), Nearest()));
  EXPECT_EQ(RenderAndRead(4, 4), kGreen);
  calls = qx::test::GlCalls() - before;
  EXPECT_EQ(calls.texture_images, 1);
  EXPECT_EQ(calls.texture_updates, 0);
  before = qx::test::GlCalls();
  Apply(BitmapOp(4, 4, std::vector<Rgba>(16, kWhite), Nearest()));
  EXPECT_EQ(RenderAndRead(1, 6), kWhite);
  calls = qx::test::GlCalls() - before;
  EXPECT_EQ(calls.texture_images, 0);
  EXPECT_EQ(calls.texture_updates, 1);
  EXPECT_TRUE(qx::test::NoGlError());
}

TEST_F(ImageViewTest, HiddenViewDrawsNothing) {
  Apply(BitmapOp(1, 1, {kRed}, Nearest()));
  Apply(std::make_unique<RenderOpInt>(RENDER_OP_SET_VISIBLE, 7, 0));
  int32_t result = -1;
  EXPECT_EQ(RenderAndRead(4, 4, &result), kBlack);
  EXPECT_EQ(result, 0);
  Apply(std::make_unique<RenderOpInt>(RENDER_OP_SET_VISIBLE, 7, 1));
  EXPECT_EQ(RenderAndRead(4, 4), kRed);
}

TEST_F(ImageViewTest, BlendSourceFactorIsTheOperations) {
  Apply(BitmapOp(1, 1, {{255, 255, 255, 128}}, Nearest()));
  Apply(std::make_unique<RenderOpInt>(RENDER_OP_SET_BLEND_SRC, 7, GL_ZERO));
  const Rgba pixel = RenderAndRead(4, 4);
  EXPECT_EQ(Rgba(pixel.begin(), pixel.begin() + 3), Rgba({0, 0, 0}));  // none of the source
}

TEST_F(ImageViewTest, PicturesComeFromThePathOnlyUntilTheFirstTexture) {
  qx::test::TempDir dir("qx-image");
  const std::string raw = dir.File("green.rgba");
  const std::string png = dir.File("green.png");
  ASSERT_TRUE(qx::test::WriteFile(raw, std::string("\x00\xff\x00\xff", 4)));
  ASSERT_TRUE(qx::test::Succeeded(
      qx::test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                            "rgba", "-s", "1x1", "-i", raw, "-y", png})));
  qx::test::LogCapture log;
  int32_t result = -1;
  Apply(std::make_unique<RenderOpImagePath>(7, dir.File("missing.png")));
  RenderAndRead(4, 4, &result);
  EXPECT_EQ(result, kRenderNothingToDraw);
  RenderAndRead(4, 4, &result);
  EXPECT_EQ(result, kRenderNothingToDraw);
  EXPECT_EQ(log.Count("read png head failed!!"), 2);  // retried on every draw

  ImagePlacement placement = Nearest();
  Apply(std::make_unique<RenderOpSetImage>(7, png, placement));
  EXPECT_EQ(view_.path(), png);
  EXPECT_EQ(RenderAndRead(4, 4, &result), kGreen);
  EXPECT_EQ(result, kRenderDrawn);
  EXPECT_TRUE(log.Contains("tid new image mTid"));

  // A new path after the first picture changes nothing; a new bitmap re-specifies the texture.
  Apply(std::make_unique<RenderOpImagePath>(7, dir.File("missing.png")));
  EXPECT_EQ(RenderAndRead(4, 4), kGreen);
  const int32_t texture = view_.texture();
  Apply(BitmapOp(1, 1, {kBlue}, placement));
  EXPECT_EQ(RenderAndRead(4, 4), kBlue);
  EXPECT_EQ(view_.texture(), texture);
}

TEST_F(ImageViewTest, NoPictureAtAllIsNothingToDraw) {
  int32_t result = -1;
  RenderAndRead(4, 4, &result);
  EXPECT_EQ(result, kRenderNothingToDraw);
  std::unique_ptr<RenderOperation> unknown = std::make_unique<RenderOperation>(0x10999, 7);
  EXPECT_EQ(view_.HandleOperation(unknown), kRenderUnknown);
  EXPECT_NE(unknown, nullptr);
}

TEST_F(ImageViewTest, AspectCropTable) {
  struct Case {
    int image_width, image_height;
    float offset;
    bool centre_cut;
    // Where the quad's (0, 0) and (1, 1) corners sample the bitmap.
    float u0, v0, u1, v1;
  };
  const Case cases[] = {
      {200, 100, 0.0f, false, 0.0f, 1.0f, 0.5f, 0.0f},      // left half, upright
      {100, 200, 0.0f, false, 0.0f, 1.0f, 1.0f, 0.5f},      // lower half
      {100, 200, -0.5f, false, 0.0f, 0.5f, 1.0f, 0.0f},     // upper half
      {100, 100, 0.0f, false, 0.0f, 1.0f, 1.0f, 0.0f},      // whole picture
      {200, 100, 0.0f, true, 0.25f, 1.0f, 0.75f, 0.0f},     // middle half of the width
      {100, 200, 0.0f, true, 0.0f, 0.75f, 1.0f, 0.25f},     // middle half of the height
      {100, 400, -0.5f, true, 0.0f, 0.625f, 1.0f, 0.375f},  // the offset has no say
      {100, 100, 0.0f, true, 0.0f, 1.0f, 1.0f, 0.0f},       // whole picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image_width << "x" << c.image_height << " " << c.offset
                                      << (c.centre_cut ? " centre cut" : ""));
    ImageView view(8, 2);
    ImagePlacement placement;
    placement.centre_cut_ = c.centre_cut;
    std::unique_ptr<RenderOperation> bitmap = std::make_unique<RenderOpSetBitmap>(
        8, c.image_width, c.image_height,
        static_cast<uint8_t*>(std::calloc(c.image_width * c.image_height, 4)), placement);
    EXPECT_EQ(view.HandleOperation(bitmap), 0);
    std::unique_ptr<RenderOperation> aspect =
        std::make_unique<RenderOpFloat2>(RENDER_OP_SET_ASPECT, 8, 0.0f, c.offset);
    view.HandleOperation(aspect);
    view.Render(64, 64, 0);  // lays out; nothing is drawn without a library
    const float corner0[3] = {0, 0, 0};
    const float corner1[3] = {1, 1, 0};
    float a[3], b[3];
    view.texture_matrix().TransformPoint(corner0, a);
    view.texture_matrix().TransformPoint(corner1, b);
    EXPECT_NEAR(a[0], c.u0, 1e-5f);
    EXPECT_NEAR(a[1], c.v0, 1e-5f);
    EXPECT_NEAR(b[0], c.u1, 1e-5f);
    EXPECT_NEAR(b[1], c.v1, 1e-5f);
  }
  // Without a bitmap the aspect given with the operation is used; without either, no layout.
  ImageView view(9, 2);
  EXPECT_FALSE(view.UpdateLayout());
}

TEST_F(ImageViewTest, ParticleViewDrawsInPixelCoordinatesWhateverItsPlacement) {
  ParticleView particle(9, 2);
  particle.SetShaderLibrary(&library_);
  particle.SetBitmap(DrawBitmap::Adopt(Pixels({kWhite}), 1, 1));
  std::unique_ptr<RenderOperation> move =
      std::make_unique<RenderOpVector3>(RENDER_OP_SET_POSITION, 9, 0.9f, 0.1f, 0.0f);
  particle.HandleOperation(move);
  target_.Bind(false);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The mesh spans -1..1 in pixels: only the corner pixel at the origin is covered. Without a
  // colour array the particle colour is the attribute default (0, 0, 0, 1): an opaque texel
  // darkens what is below.
  EXPECT_EQ(particle.Render(8, 8, 0), kRenderDrawn);
  EXPECT_EQ(qx::test::ReadPixelsRgba(0, 0, 1, 1), kBlack);
  EXPECT_EQ(qx::test::ReadPixelsRgba(4, 4, 1, 1), kBlue);
  EXPECT_EQ(qx::test::ReadPixelsRgba(7, 7, 1, 1), kBlue);
  target_.Unbind();
  ParticleView empty(10, 2);
  empty.SetShaderLibrary(&library_);
  EXPECT_EQ(empty.Render(8, 8, 0), kRenderNothingToDraw);
}

}  // namespace
}  // namespace avcore
