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
#include "tests/support/gl_fixture.h"

namespace avcore {
namespace {

template <typename V>
class Probe : public V {
 public:
  using V::V;
  void SetPixels(int32_t w, int32_t h) {
    this->pixel_width_ = w;
    this->pixel_height_ = h;
  }
  ShaderProgram* program() const { return this->program_; }
};

int32_t Apply(View& view, std::unique_ptr<RenderOperation> op) { return view.HandleOperation(op); }

TEST(AdaptViewLayout, CropsTheSourceToTheViewAroundTheAnchor) {
  struct Case {
    const char* what;
    float source_aspect;
    bool rotated;  // a 90-degree source transform
    float anchor;
    float sx, sy, tx, ty;
  };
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
    view.SetPixels(90, 160);
    Apply(view,
          std::make_unique<RenderOpFloat2>(RENDER_OP_SET_ASPECT, 1, c.source_aspect, c.anchor));
    if (c.rotated) {
      Matrix4 m;
      m.Rotate(static_cast<float>(M_PI / 2), 0, 0, 1);
      Apply(view, std::make_unique<RenderOpMatrix>(1, m.data()));
    }
    ASSERT_TRUE(view.UpdateLayout()) << c.what;
    const float* t = view.texture_matrix().data();
    if (!c.rotated) {
      EXPECT_NEAR(t[0], c.sx, 1e-4f) << c.what;
      EXPECT_NEAR(t[5], c.sy, 1e-4f) << c.what;
      EXPECT_NEAR(t[12], c.tx, 1e-4f) << c.what;
      EXPECT_NEAR(t[13], c.ty, 1e-4f) << c.what;
    } else {
      // No crop: the matrix is the source transform itself.
      EXPECT_NEAR(std::fabs(t[1]), 1.0f, 1e-4f) << c.what;
      EXPECT_NEAR(std::fabs(t[4]), 1.0f, 1e-4f) << c.what;
    }
  }
  Probe<AdaptView> empty(1, 0);
  EXPECT_FALSE(empty.UpdateLayout());  // no pixels
  empty.SetPixels(10, 10);
  EXPECT_FALSE(empty.UpdateLayout());  // no source aspect
}

class ViewsGl : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
  }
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
  view.Render(16, 16, 0);
  ShaderProgram* external = view.program();
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(Apply(view, std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE_2D, 1, 0)), 0);
  EXPECT_EQ(view.program(), external);  // same value: kept
  EXPECT_EQ(Apply(view, std::make_unique<RenderOpInt>(RENDER_OP_SET_TEXTURE_2D, 1, 1)), 0);
  EXPECT_EQ(view.program(), nullptr);
  EXPECT_TRUE(view.is_2d());
  view.Render(16, 16, 0);
  EXPECT_EQ(view.program(), library_.GetProgram("pPreview"));
  target.Unbind();
  target.Release();
}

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
    EXPECT_EQ(view.mirror()[1], -1.0f) << i;
  }
  EXPECT_EQ(view.last_format(), 4);
  // Sizes without bytes (a failed allocation) upload nothing.
  const int strides[4] = {32, 0, 0, 0};
  qel::VideoFrame empty(nullptr, 128, 8, 4, strides, static_cast<ImageFormat>(4), 0, 0);
  EXPECT_EQ(Apply(view, std::make_unique<RenderOpSetFrame>(1, &empty)), 0);
  EXPECT_TRUE(view.dirty());  // the first frame always lays out
  RenderTarget target;
  ASSERT_EQ(target.Init(8, 4), 0);
  target.Bind(true);
  EXPECT_EQ(view.Render(8, 4, 0), kRenderDrawn);
  EXPECT_FALSE(view.dirty());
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
  EXPECT_EQ(view.OnOperation(other), kRenderNotOwnCode);
  target.Release();
  GlUtil::DeleteTextures(&texture, 1);
}

TEST_F(ViewsGl, Rgb2Nv12MatchesLibyuv) {
  constexpr int kW = 32, kH = 16;
  std::vector<uint8_t> rgba(kW * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgba[(y * kW + x) * 4];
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
  ASSERT_EQ(target.Init(kW / 4, kH * 3 / 2), 0);
  target.Bind(true);
  EXPECT_EQ(view.Render(kW, kH, 0), kRenderDrawn);
  std::vector<uint8_t> nv12(target.ByteSize());
  target.ReadPixels(nv12.data());
  target.Unbind();
  std::vector<uint8_t> y(kW * kH), uv(kW * kH / 2);
  libyuv::ABGRToNV12(rgba.data(), kW * 4, y.data(), kW, uv.data(), kW, kW, kH);
  EXPECT_NEAR(nv12[0], y[0], 3);
  EXPECT_NEAR(nv12[kW * kH], uv[0], 3);
  EXPECT_NEAR(nv12[kW * kH + 1], uv[1], 3);
  std::unique_ptr<RenderOperation> flip = std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 99);
  EXPECT_EQ(view.OnOperation(flip), kRenderUnknown);
  target.Release();
  GlUtil::DeleteTextures(&texture, 1);
}

}  // namespace
}  // namespace avcore
