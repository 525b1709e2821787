/*
 * Checks the crop arithmetic of the views on the CPU and their drawing on a real GL context.
 * Operations go in through the same entry point the stage uses, then a view is rendered into a
 * bound RenderTarget and judged by its return code, its state, the pixels read back or the number
 * of GL calls it made. Expected pictures come from known input colours, from a second view forced
 * onto the longer path, or from libyuv. In the GL tests the shader library has to be set before
 * the first render, and targets and textures are released while the context still exists.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/convert_from_argb.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/glxx/shader/shader_library.h"
#include "media_core/plugin_qel/video_render/views/adapt_view.h"
#include "media_core/plugin_qel/video_render/views/effect_view.h"
#include "media_core/plugin_qel/video_render/views/rgb2nv12_view.h"
#include "media_core/plugin_qel/video_render/views/video_view.h"
#include "media_core/plugin_qel/video_render/views/view_ops.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_fixture.h"

namespace avcore {
namespace {

// Opens the protected pixel size and program of a view to the tests. The base class depends on V,
// so its members are reached through this->.
template <typename V>
class Probe : public V {
 public:
  using V::V;
  // Sets the size that Render would otherwise supply, so UpdateLayout can be tested without a GL
  // context.
  void SetPixels(int32_t w, int32_t h) {
    this->pixel_width_ = w;
    this->pixel_height_ = h;
  }
  ShaderProgram* program() const { return this->program_; }
};

// HandleOperation takes the pointer by reference and may consume it; whatever it leaves is
// destroyed when this returns.
int32_t Apply(View& view, std::unique_ptr<RenderOperation> op) { return view.HandleOperation(op); }

TEST(AdaptViewLayout, CropsTheSourceToTheViewAroundTheAnchor) {
  // The expected values are the scale and offset of the texture matrix: the part of the source
  // that stays visible and where that part begins.
  struct Case {
    const char* what;
    float source_aspect;
    bool rotated;  // a 90-degree source transform
    float anchor;
    float sx, sy, tx, ty;
  };
  // Share of a 16:9 source's width that a 9:16 view shows: 0.5625 / 1.7778 = 0.316. Centred, the
  // crop starts at (1 - 0.316) / 2 = 0.342; anchored at 0 it starts at the left edge. The 0.25
  // source is cropped in height instead, to 0.25 / 0.5625 = 0.444, starting at 0.278.
  const float narrow = (9.0f / 16.0f) / (16.0f / 9.0f);
  const Case cases[] = {
      {"16:9 source in a 9:16 view, centred", 16.0f / 9.0f, false, 0.5f, narrow, 1.0f,
       (1.0f - narrow) * 0.5f, 0.0f},
      {"anchored at the left", 16.0f / 9.0f, false, 0.0f, narrow, 1.0f, 0.0f, 0.0f},
      {"rotated: the swapped aspect fits", 16.0f / 9.0f, true, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f},
      {"taller source: crop in y", 0.25f, false, 0.5f, 1.0f, 0.25f / (9.0f / 16.0f), 0.0f,
       (1.0f - 0.25f / (9.0f / 16.0f)) * 0.5f},
  };
  for (const Case& c : cases) {
    Probe<AdaptView> view(1, 0);
    // 90x160 is exactly 9:16.
    view.SetPixels(90, 160);
    Apply(view,
          std::make_unique<RenderOpFloat2>(RENDER_OP_SET_ASPECT, 1, c.source_aspect, c.anchor));
    if (c.rotated) {
      // A quarter turn makes the 16:9 source 9:16, the same as the view, so nothing is cropped.
      Matrix4 m;
      m.Rotate(static_cast<float>(M_PI / 2), 0, 0, 1);
      Apply(view, std::make_unique<RenderOpMatrix>(1, m.data()));
    }
    ASSERT_TRUE(view.UpdateLayout()) << c.what;
    const float* t = view.texture_matrix().data();
    // The matrix is column-major: 0 and 5 are the x and y scales, 12 and 13 the x and y offsets.
    if (!c.rotated) {
      EXPECT_NEAR(t[0], c.sx, 1e-4f) << c.what;
      EXPECT_NEAR(t[5], c.sy, 1e-4f) << c.what;
      EXPECT_NEAR(t[12], c.tx, 1e-4f) << c.what;
      EXPECT_NEAR(t[13], c.ty, 1e-4f) << c.what;
    } else {
      // No crop: the matrix is the source transform itself.
      EXPECT_NEAR(std::fabs(t[1]), 1.0f, 1e-4f) << c.what;
      // A quarter turn moves the unit scales to the off-diagonal entries 1 and 4. Their signs
      // depend on the direction of the turn, which is not tested here.
      EXPECT_NEAR(std::fabs(t[4]), 1.0f, 1e-4f) << c.what;
    }
  }
  Probe<AdaptView> empty(1, 0);
  EXPECT_FALSE(empty.UpdateLayout());  // no pixels
  // With a size set, the missing source aspect is the only reason left for the layout to fail.
  empty.SetPixels(10, 10);
  EXPECT_FALSE(empty.UpdateLayout());  // no source aspect
}

// Gives each test its own context and shader library. The library is declared after the context,
// so it is destroyed first.
class ViewsGl : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
  }
  // Programs are GL objects and must go while gl_ is alive. gtest runs TearDown even when the
  // assertion in SetUp fails.
  void TearDown() override { library_.ReleasePrograms(); }
  std::unique_ptr<qx::test::GlContext> gl_;
  ShaderLibrary library_;
};

TEST_F(ViewsGl, Texture2DFlagOnlyDropsTheProgramWhenItChanges) {
  Probe<AdaptView> view(1, 0);
  view.SetShaderLibrary(&library_);
  RenderTarget target;
  ASSERT_EQ(target.Init(16, 16), 0);
  target.Bind(true);
  // No texture has been set; this render serves only to make the view pick its program.
  view.Render(16, 16, 0);
  ShaderProgram* external = view.program();
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(Apply(view, std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE_2D, 1, 0)), 0);
  EXPECT_EQ(view.program(), external);  // same value: kept
  // Changing the flag clears the cached program, and the next render fetches the one for 2D
  // textures.
  EXPECT_EQ(Apply(view, std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE_2D, 1, 1)), 0);
  EXPECT_EQ(view.program(), nullptr);
  EXPECT_TRUE(view.is_2d());
  view.Render(16, 16, 0);
  EXPECT_EQ(view.program(), library_.GetProgram("pPreview"));
  target.Unbind();
  target.Release();
}

// A tightly packed single-plane frame with all four channels, alpha included, set to value. An 8x4
// frame takes 128 bytes with a line size of 32.
std::unique_ptr<qel::VideoFrame> RgbaFrame(int w, int h, uint8_t value) {
  const int bytes = w * h * 4;
  auto* data = static_cast<uint8_t*>(std::malloc(bytes));
  std::memset(data, value, bytes);
  const int strides[4] = {w * 4, 0, 0, 0};
  return std::make_unique<qel::VideoFrame>(data, bytes, w, h, strides, static_cast<ImageFormat>(4),
                                           0, 0);
}

TEST_F(ViewsGl, VideoViewFlipsRgbaFramesOnceAndRelaysOutOnChange) {
  Probe<VideoView> view(1, 0);
  view.SetShaderLibrary(&library_);
  EXPECT_EQ(view.Draw(0), kRenderNothingToDraw);  // no frame yet
  for (int i = 0; i < 3; ++i) {
    auto frame = RgbaFrame(8, 4, 10);
    EXPECT_EQ(Apply(view, std::make_unique<RenderOpSetFrame>(1, frame.get())), 0);
    // The flip belongs to the first RGBA frame only. Were it applied to each frame, the sign would
    // be back at 1 for i = 1.
    EXPECT_EQ(view.mirror()[1], -1.0f) << i;
  }
  EXPECT_EQ(view.last_format(), 4);
  // Sizes without bytes (a failed allocation) upload nothing.
  const int strides[4] = {32, 0, 0, 0};
  // Null data makes the view drop the frame before it compares sizes or uploads.
  qel::VideoFrame empty(nullptr, 128, 8, 4, strides, static_cast<ImageFormat>(4), 0, 0);
  EXPECT_EQ(Apply(view, std::make_unique<RenderOpSetFrame>(1, &empty)), 0);
  EXPECT_TRUE(view.dirty());  // the first frame always lays out
  RenderTarget target;
  ASSERT_EQ(target.Init(8, 4), 0);
  target.Bind(true);
  EXPECT_EQ(view.Render(8, 4, 0), kRenderDrawn);
  EXPECT_FALSE(view.dirty());
  // Only width, height and rotation decide on a new layout, so different pixel values leave the
  // view clean.
  auto same = RgbaFrame(8, 4, 20);
  Apply(view, std::make_unique<RenderOpSetFrame>(1, same.get()));
  EXPECT_FALSE(view.dirty());  // identical size: no new layout
  auto wider = RgbaFrame(16, 4, 20);
  Apply(view, std::make_unique<RenderOpSetFrame>(1, wider.get()));
  EXPECT_TRUE(view.dirty());
  target.Unbind();
  target.Release();
}

TEST_F(ViewsGl, EffectWithEmptySourcesGivesTheDefaultCopy) {
  Probe<EffectView> view(1, 0);
  view.SetShaderLibrary(&library_);
  GLuint texture = 0;
  std::vector<uint8_t> pixels(4 * 4 * 4, 0);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Three different colour values expose swapped channels. The picture is uniform, so this test
    // says nothing about orientation.
    pixels[i] = 200;
    pixels[i + 1] = 100;
    pixels[i + 2] = 50;
    pixels[i + 3] = 255;
  }
  GlUtil::CreateTexture(&texture, pixels.data(), GL_RGBA, 4, 4, 0);
  view.SetTexture(static_cast<int32_t>(texture));
  auto effect = std::make_unique<RenderOpEffect>(1);
  effect->count_ = 0;
  EXPECT_EQ(Apply(view, std::move(effect)), 0);
  RenderTarget target;
  ASSERT_EQ(target.Init(4, 4), 0);
  target.Bind(true);
  EXPECT_EQ(view.Render(4, 4, 0), kRenderDrawn);
  EXPECT_TRUE(view.has_program());
  std::vector<uint8_t> out(target.ByteSize());
  target.ReadPixels(out.data());
  target.Unbind();
  EXPECT_NEAR(out[0], 200, 1);
  EXPECT_NEAR(out[1], 100, 1);
  EXPECT_NEAR(out[2], 50, 1);
  // Not the view's code: left to the generic handling.
  std::unique_ptr<RenderOperation> other =
      std::make_unique<RenderOperation>(RENDER_OP_SET_ALPHA, 1);
  // Called directly, because HandleOperation would go on to the generic handling and hide this
  // return code.
  EXPECT_EQ(view.OnOperation(other), kRenderNotOwnCode);
  target.Release();
  GlUtil::DeleteTextures(&texture, 1);
}

// An I420 frame that shows a mirror, a flip or a shift: four quadrants of different colours, a
// luma ramp across, and a bright block near the top left corner.
std::unique_ptr<qel::VideoFrame> MarkedI420Frame(int w, int h) {
  // Each chroma plane has half the width and half the height: 64x32 gives 2048 luma bytes and two
  // planes of 512, 3072 in all. Both dimensions must be even.
  const int chroma = (w / 2) * (h / 2);
  const int bytes = w * h + 2 * chroma;
  auto* data = static_cast<uint8_t*>(std::malloc(bytes));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool block = x >= 2 && x < 8 && y >= 2 && y < 6;
      // At width 64 the ramp ends at 166 in the upper half and 226 in the lower, so the block at
      // 250 stays the brightest part. Widths above 78 would overflow the byte in the lower half.
      data[y * w + x] = block ? 250 : static_cast<uint8_t>(40 + x * 2 + (y < h / 2 ? 0 : 60));
    }
  }
  uint8_t* u = data + w * h;
  uint8_t* v = u + chroma;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      // Quadrants count 0 to 3, left to right and then top to bottom, giving U 60, 105, 150, 195
      // and V 200, 160, 120, 80.
      const int quadrant = (x < w / 4 ? 0 : 1) + (y < h / 4 ? 0 : 2);
      u[y * (w / 2) + x] = static_cast<uint8_t>(60 + 45 * quadrant);
      v[y * (w / 2) + x] = static_cast<uint8_t>(200 - 40 * quadrant);
    }
  }
  const int strides[4] = {w, w / 2, w / 2, 0};
  return std::make_unique<qel::VideoFrame>(data, bytes, w, h, strides, I420, 0, 0);
}

// The frame view's wrapper copies the frame view's picture across only when something may come
// between the two (the application's hook or effect, or a view that leaves pixels of its target
// uncovered or lands scaled): otherwise the frame view draws straight into the bound target, one
// draw instead of two, and the picture is byte for byte the one the copy gives.
TEST_F(ViewsGl, FrameViewDrawsStraightWhenThereIsNothingToApply) {
  constexpr int kW = 64, kH = 32;
  enum class Change { kNone, kMirrored, kRgbaFrame, kHook, kEffect, kShiftedImage, kSmallViewport };
  struct Case {
    Change change;
    bool straight;  // one draw, straight into the target
  };
  const Case cases[] = {
      {Change::kNone, true},           {Change::kMirrored, true}, {Change::kRgbaFrame, true},
      {Change::kHook, false},          {Change::kEffect, false},  {Change::kShiftedImage, false},
      {Change::kSmallViewport, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    // The reference: an application hook that hands the texture back unchanged keeps the pass.
    PlayerView2 reference(1, 0);
    // Both views receive the same changes below; only the reference has the hook in every case.
    PlayerView2 view(1, 0);
    int hook_calls = 0;
    Apply(reference, std::make_unique<RenderOpTextureHook>(
                         1, [&hook_calls](int32_t t, int32_t, int32_t, void*) {
                           ++hook_calls;
                           return t;
                         }));
    if (c.change == Change::kHook) {
      // No activity function is passed, so the hook counts as always processing, even though it
      // returns its input.
      Apply(view, std::make_unique<RenderOpTextureHook>(
                      1, [](int32_t t, int32_t, int32_t, void*) { return t; }));
    }
    for (PlayerView2* v : {&reference, &view}) {
      v->SetShaderLibrary(&library_);
      if (c.change == Change::kMirrored) {
        Apply(*v, std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 1));
      }
      if (c.change == Change::kShiftedImage) {
        // Moved a quarter of the target to the right: its left edge stays uncovered.
        ImagePlacement placement;
        // The frame view maps 0.75 to 2 * 0.75 - 1 = 0.5 in clip space, which is 2 units wide, so
        // the picture moves by 16 of the 64 pixels.
        placement.position_[0] = 0.75f;
        Apply(*v, std::make_unique<RenderOpSetImage>(1, "", placement));
      }
      if (c.change == Change::kEffect) {
        auto effect = std::make_unique<RenderOpEffect>(1);
        // Inverts the colours, so a skipped effect pass would show in the picture. The vertex
        // source stays empty and the default is used.
        effect->fragment_source_ =
            "precision highp float;\n"
            "varying vec2 textureCoordinate;\n"
            "uniform sampler2D inputImageTexture;\n"
            "void main() {\n"
            "  gl_FragColor = vec4(1.0) - texture2D(inputImageTexture, textureCoordinate);\n"
            "}\n";
        effect->count_ = 0;
        Apply(*v, std::move(effect));
      }
    }
    RenderTarget target;
    ASSERT_EQ(target.Init(kW, kH), 0);
    std::vector<uint8_t> pictures[2];
    qx::test::GlCallCounts draws[2];
    // Several frames cover both the first draw, which sets up layout, programs and targets, and
    // the later ones that reuse them.
    for (int frame = 0; frame < 3; ++frame) {
      auto picture = c.change == Change::kRgbaFrame ? RgbaFrame(kW, kH, 90 + 40 * frame)
                                                    : MarkedI420Frame(kW, kH);
      int i = 0;
      for (PlayerView2* v : {&reference, &view}) {
        // The operation only borrows the frame, so picture has to outlive both calls.
        Apply(*v, std::make_unique<RenderOpSetFrame>(1, picture.get()));
        // Magenta under the picture: a pixel the view leaves uncovered shows.
        target.Bind(false);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The view laid out for the whole target, drawn into its lower left quarter.
        if (c.change == Change::kSmallViewport) glViewport(0, 0, kW / 2, kH / 2);
        // The counters are read around Render alone, which keeps the clear and the readback out of
        // the difference.
        const qx::test::GlCallCounts before = qx::test::GlCalls();
        EXPECT_EQ(v->Render(kW, kH, 0), kRenderDrawn);
        draws[i] = qx::test::GlCalls() - before;
        pictures[i] = qx::test::ReadPixelsRgba(0, 0, kW, kH);
        target.Unbind();
        ++i;
      }
      EXPECT_EQ(pictures[1], pictures[0]) << "frame " << frame;
    }
    // One call per frame proves that the reference really went through its hook.
    EXPECT_EQ(hook_calls, 3);
    // The counts are those of the last frame. The reference draws the frame off screen and then
    // the result through the effect shader.
    EXPECT_EQ(draws[0].draws, 2);
    EXPECT_EQ(draws[1].draws, c.straight ? 1 : 2);
    // By the third frame the off-screen target is being reused, so rendering allocates no texture
    // storage, even on the two-draw path.
    EXPECT_EQ(draws[1].texture_images, 0);
    if (c.change == Change::kNone) {
      // Not a blank or uniform picture that any path would give: the block is at the top left.
      const uint8_t* top_left = &pictures[1][((kH - 4) * kW + 4) * 4];
      // Readback starts at the bottom row. Row 28 is therefore picture row 3, where x = 4 lies
      // inside the bright block; the middle sample is picture row 15 at x = 32, with luma 104.
      const uint8_t* middle = &pictures[1][((kH / 2) * kW + kW / 2) * 4];
      EXPECT_GT(top_left[1], 200);
      EXPECT_LT(middle[1], 200);
    }
    EXPECT_TRUE(qx::test::NoGlError());
    target.Release();
  }
}

TEST_F(ViewsGl, Rgb2Nv12MatchesLibyuv) {
  constexpr int kW = 32, kH = 16;
  std::vector<uint8_t> rgba(kW * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgba[(y * kW + x) * 4];
      // One colour everywhere, so the way chroma is averaged over neighbouring pixels cannot
      // affect the comparison and the first samples speak for the whole picture.
      p[0] = 200;
      p[1] = 100;
      p[2] = 50;
      p[3] = 255;
    }
  }
  GLuint texture = 0;
  GlUtil::CreateTexture(&texture, rgba.data(), GL_RGBA, kW, kH, 0);
  Probe<RGB2NV12View> view(99, 0);
  view.SetShaderLibrary(&library_);
  EXPECT_EQ(view.Render(kW, kH, 0), kRenderNothingToDraw);  // no texture yet
  view.SetTexture(static_cast<int32_t>(texture));
  RenderTarget target;
  // 8 pixels by 24 rows at four bytes each is 768 bytes: 512 of Y and 256 of UV.
  ASSERT_EQ(target.Init(kW / 4, kH * 3 / 2), 0);
  target.Bind(true);
  EXPECT_EQ(view.Render(kW, kH, 0), kRenderDrawn);
  std::vector<uint8_t> nv12(target.ByteSize());
  target.ReadPixels(nv12.data());
  target.Unbind();
  std::vector<uint8_t> y(kW * kH), uv(kW * kH / 2);
  // libyuv names formats by the little-endian word, so its ABGR is R, G, B, A in memory, the order
  // of this buffer.
  libyuv::ABGRToNV12(rgba.data(), kW * 4, y.data(), kW, uv.data(), kW, kW, kH);
  EXPECT_NEAR(nv12[0], y[0], 3);
  // The UV plane starts at byte 512 with U first. The tolerance allows for rounding differences
  // between the shader and libyuv's integer arithmetic.
  EXPECT_NEAR(nv12[kW * kH], uv[0], 3);
  EXPECT_NEAR(nv12[kW * kH + 1], uv[1], 3);
  std::unique_ptr<RenderOperation> flip = std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 99);
  EXPECT_EQ(view.OnOperation(flip), kRenderUnknown);
  target.Release();
  GlUtil::DeleteTextures(&texture, 1);
}

}  // namespace
}  // namespace avcore
