#include "media_core/plugin_qel/video_render/canvas/canvas.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/convert.h"
#include "media_core/plugin_qel/video_render/stage/image_view.h"
#include "media_core/plugin_qel/video_render/views/view_ops.h"
#include "tests/support/gl_call_counter.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

std::vector<int32_t> Viewport(const int32_t* v) { return {v[0], v[1], v[2], v[3]}; }

// Layout needs no GL: the canvas only computes numbers until it draws.
TEST(CanvasLayout, DisplayViewportTable) {
  struct Case {
    int32_t cw, ch, dw, dh, mode;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {720, 1280, 1080, 1920, 2, {0, 0, 1080, 1920}},  // equal aspect
      {720, 1280, 1080, 1920, 1, {0, 0, 1080, 1920}},
      {1080, 1920, 1080, 1920, 2, {0, 0, 1080, 1920}},   // the full viewport
      {720, 1280, 1080, 2160, 2, {-67, 0, 1215, 2160}},  // fill crops the sides
      {720, 1280, 1080, 2160, 1, {0, 120, 1080, 1920}},  // fit letterboxes
      {720, 1280, 1080, 2160, 0, {0, 0, 1080, 2160}},    // stretch
      {720, 1280, 1080, 2160, 3, {0, 0, 1080, 2160}},
      {1280, 720, 1080, 1920, 2, {-1166, 0, 3413, 1920}},  // landscape picture, portrait screen
      {1280, 720, 1080, 1920, 1, {0, 656, 1080, 607}},
      {570, 1000, 5625, 10000, 2, {0, 0, 5625, 10000}},  // 0.5700 vs 0.5625: within 0.01
  };
  for (const Case& c : cases) {
    Canvas canvas(24, true);
    canvas.SetDisplayMode(c.mode);
    canvas.SetSize(c.cw, c.ch);
    canvas.SetDisplaySize(c.dw, c.dh);
    EXPECT_EQ(Viewport(canvas.display_viewport()), c.expected)
        << c.cw << "x" << c.ch << " on " << c.dw << "x" << c.dh << " mode " << c.mode;
  }
}

TEST(CanvasLayout, DistortionLineOnlyForNearAspects) {
  qx::test::LogCapture log;
  Canvas canvas(24, true);
  canvas.SetSize(570, 1000);
  canvas.SetDisplaySize(5625, 10000);
  EXPECT_EQ(log.Count("Fbo Size::Aspect does not match"), 1);
  Canvas equal(24, true);
  equal.SetSize(720, 1280);
  equal.SetDisplaySize(1080, 1920);
  EXPECT_EQ(log.Count("Fbo Size::Aspect does not match"), 1);
}

TEST(CanvasLayout, SnapshotSizeFollowsDisplayAspect) {
  Canvas canvas(24, true);
  canvas.SetSize(720, 1280);
  canvas.SetDisplaySize(1080, 2160);
  EXPECT_EQ(canvas.snapshot_width(), 720);
  EXPECT_EQ(canvas.snapshot_height(), 1440);
  canvas.SetDisplaySize(1080, 1920);
  EXPECT_EQ(canvas.snapshot_height(), 1280);
}

class CanvasGl : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    ASSERT_NE(gl_, nullptr);
  }
  std::unique_ptr<qx::test::GlContext> gl_;
};

std::unique_ptr<RenderOperation> Create(int32_t code, int32_t id, int32_t layer) {
  auto op = std::make_unique<RenderOperation>(code);
  op->object_id_ = id;
  op->layer_ = layer;
  return op;
}

TEST_F(CanvasGl, OperationsRunInPostingOrder) {
  Canvas canvas(24, true);
  canvas.SetSize(64, 64);
  canvas.PostOperation(Create(RENDER_OP_CREATE_IMAGE_VIEW, 20, 12));  // A
  // B: hides the view A made; only works when A ran first.
  canvas.PostOperation(std::make_unique<RenderOpInt>(RENDER_OP_SET_VISIBLE, 20, 0));
  auto remove = std::make_unique<RenderOperation>(RENDER_OP_REMOVE_VIEW);  // C
  remove->object_id_ = 20;
  remove->layer_ = 12;
  canvas.PostOperation(Create(RENDER_OP_CREATE_IMAGE_VIEW, 21, 12));
  canvas.prepareRender(0);
  auto view = canvas.FindView(20);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->visibility() & View::kShown, 0);
  ASSERT_NE(canvas.FindGroup(12), nullptr);
  EXPECT_EQ(canvas.FindGroup(12)->children().size(), 2u);
  canvas.Destroy();
}

TEST_F(CanvasGl, GroupsAboveNineStartHiddenAndEmptyGroupsGo) {
  Canvas canvas(24, true);
  canvas.SetSize(64, 64);
  std::unique_ptr<RenderOperation> op = Create(RENDER_OP_CREATE_IMAGE_VIEW, 0, 12);
  EXPECT_EQ(canvas.ExecuteOperation(op), 2);
  canvas.prepareRender(0);
  GLuint texture = 0;
  canvas.BindMainTarget(&texture, true);
  EXPECT_NE(texture, 0u);
  EXPECT_EQ(canvas.DrawGroup(12, 0, 0, 0, 1, 1, 0), 0);
  canvas.SetGroupVisible(12, true);
  EXPECT_EQ(canvas.DrawGroup(12, 0, 0, 0, 1, 1, 0), 1);
  canvas.UnbindMainTarget();
  EXPECT_EQ(canvas.DrawBaseGroup(0, 0, 0, 1, 1), 6);

  op = Create(RENDER_OP_CREATE_VIDEO_VIEW, 30, 0);
  canvas.ExecuteOperation(op);
  ASSERT_NE(canvas.FindGroup(0), nullptr);
  EXPECT_TRUE(canvas.FindGroup(0)->visible());
  auto remove = std::make_unique<RenderOperation>(RENDER_OP_REMOVE_VIEW);
  remove->object_id_ = 30;
  remove->layer_ = 0;
  std::unique_ptr<RenderOperation> r = std::move(remove);
  EXPECT_EQ(canvas.ExecuteOperation(r), 2);
  EXPECT_EQ(canvas.FindGroup(0), nullptr);
  EXPECT_EQ(canvas.FindView(30), nullptr);
  canvas.Destroy();
}

TEST_F(CanvasGl, ExecuteResults) {
  Canvas canvas(24, true);
  std::unique_ptr<RenderOperation> gone = std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 77);
  EXPECT_EQ(canvas.ExecuteOperation(gone), 3);
  std::unique_ptr<RenderOperation> unknown = std::make_unique<RenderOperation>(0x00100099);
  EXPECT_EQ(canvas.ExecuteOperation(unknown), 3);
  std::unique_ptr<RenderOperation> flip = std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 2);
  EXPECT_EQ(canvas.ExecuteOperation(flip), 0);
  EXPECT_EQ(canvas.FindView(2)->mirror()[0], -1.0f);
  // A start-animation operation whose target is gone changes nothing.
  auto anim = std::make_unique<RenderOperation>(RENDER_OP_ADD_DISPLAY_ANIMATION, 55);
  anim->object_id_ = 9;
  std::unique_ptr<RenderOperation> a = std::move(anim);
  EXPECT_EQ(canvas.ExecuteOperation(a), 2);
  EXPECT_FALSE(canvas.HasAnimation(9));
  EXPECT_TRUE(canvas.animation_engine()->live().empty());
  canvas.Destroy();
}

// Reads the picture the views drew, through the read-back path in I420.
TEST_F(CanvasGl, ReadBackFramesSayWhatTheyHold) {
  struct Case {
    int32_t format;
    int32_t expected_format;
    int32_t target_width, target_height;
  };
  const Case cases[] = {
      {5, 5, 64, 32},
      {13, 5, 64, 32},  // no encoder surface: still I420 bytes, labelled as such
      {7, 5, 64, 32},
      {8, 8, 16, 48},  // GPU NV12: W/4 x 3H/2 target
  };
  for (const Case& c : cases) {
    Canvas canvas(24, true);
    canvas.SetSize(64, 32);
    canvas.SetFormat(c.format);
    std::vector<std::unique_ptr<qel::VideoFrame>> frames;
    canvas.SetOutputCallback(
        [&frames](std::unique_ptr<qel::VideoFrame> f) { frames.push_back(std::move(f)); });
    canvas.StartRendering();
    canvas.prepareRender(0);
    GLuint texture = 0;
    canvas.BindMainTarget(&texture, false);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);  // white: Y 235 (limited) or 255
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.FetchOutputFrame(texture, 1234, 77);
    canvas.UnbindMainTarget();
    ASSERT_EQ(frames.size(), 1u) << c.format;
    const qel::VideoFrame& f = *frames[0];
    EXPECT_EQ(static_cast<int32_t>(f.format_), c.expected_format) << c.format;
    EXPECT_EQ(f.width_, 64);
    EXPECT_EQ(f.height_, 32);
    EXPECT_EQ(f.pts_, 1234);
    EXPECT_EQ(f.capture_time_ms_, 77);
    EXPECT_EQ(canvas.output_target()->width(), c.target_width);
    EXPECT_EQ(canvas.output_target()->height(), c.target_height);
    ASSERT_NE(f.data_, nullptr);
    EXPECT_GT(f.data_[0], 200) << c.format;  // the Y plane holds the white picture
    canvas.Destroy();
  }
}

// An asymmetric picture in the main target: four quadrants of different colours and a small
// white block near one corner, so that a mirror, a flip or a shift shows in the bytes.
void DrawMarkedPicture(int32_t width, int32_t height) {
  struct Block {
    int x, y, w, h;
    float r, g, b;
  };
  const Block blocks[] = {
      {0, 0, width / 2, height / 2, 0.9f, 0.1f, 0.1f},
      {width / 2, 0, width / 2, height / 2, 0.1f, 0.8f, 0.2f},
      {0, height / 2, width / 2, height / 2, 0.2f, 0.2f, 0.9f},
      {width / 2, height / 2, width / 2, height / 2, 0.9f, 0.8f, 0.1f},
      {4, height - 10, 6, 4, 1.0f, 1.0f, 1.0f},
  };
  glEnable(GL_SCISSOR_TEST);
  for (const Block& b : blocks) {
    glScissor(b.x, b.y, b.w, b.h);
    glClearColor(b.r, b.g, b.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

// What the read-back must hold: the main target's pixels (mirrored left to right when asked)
// converted as the read-back converts them, GL's bottom-up rows turned top first.
std::vector<uint8_t> ExpectedI420(const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
                                  bool mirrored) {
  std::vector<uint8_t> source = rgba;
  if (mirrored) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        std::memcpy(&source[(y * width + x) * 4], &rgba[(y * width + (width - 1 - x)) * 4], 4);
      }
    }
  }
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3 / 2);
  uint8_t* y = out.data();
  uint8_t* u = y + width * height;
  uint8_t* v = u + width * height / 4;
  libyuv::ABGRToI420(source.data(), width * 4, y, width, u, width / 2, v, width / 2, width,
                     -height);
  return out;
}

// The read-back push picture is the composed picture, byte for byte: straight and mirrored, with
// the push root drawn straight into the read-back target and, with a (transparent) overlay layer
// present, with the layer drawn there over the push root's own target. No converter pass for a
// planar output; one read-back per frame.
TEST_F(CanvasGl, PushPictureIsTheComposedPictureByteForByte) {
  constexpr int32_t kW = 64, kH = 32;
  for (bool mirrored : {false, true}) {
    for (bool overlay : {false, true}) {
      Canvas canvas(24, true);
      canvas.SetSize(kW, kH);
      canvas.SetFormat(5);
      std::vector<std::unique_ptr<qel::VideoFrame>> frames;
      canvas.SetOutputCallback(
          [&frames](std::unique_ptr<qel::VideoFrame> f) { frames.push_back(std::move(f)); });
      canvas.StartRendering();
      if (mirrored) {
        canvas.PostOperation(std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 2));
      }
      // An image view without a picture: the layer is there and visible but draws nothing.
      if (overlay) canvas.PostOperation(Create(RENDER_OP_CREATE_IMAGE_VIEW, 40, 2));
      std::vector<uint8_t> main_pixels;
      qx::test::GlCallCounts per_frame;
      for (int frame = 0; frame < 3; ++frame) {
        canvas.prepareRender(frame);
        GLuint texture = 0;
        canvas.BindMainTarget(&texture, false);
        DrawMarkedPicture(kW, kH);
        main_pixels = qx::test::ReadPixelsRgba(0, 0, kW, kH);
        const qx::test::GlCallCounts before = qx::test::GlCalls();
        canvas.FetchOutputFrame(texture, 1000 + frame, 7);
        per_frame = qx::test::GlCalls() - before;
        canvas.UnbindMainTarget();
      }
      ASSERT_EQ(frames.size(), 3u);
      const qel::VideoFrame& f = *frames.back();
      ASSERT_EQ(f.size_, kW * kH * 3 / 2);
      const std::vector<uint8_t> expected = ExpectedI420(main_pixels, kW, kH, mirrored);
      EXPECT_EQ(std::vector<uint8_t>(f.data_, f.data_ + f.size_), expected)
          << "mirrored " << mirrored << " overlay " << overlay;
      EXPECT_EQ(per_frame.read_backs, 1);
      EXPECT_EQ(per_frame.texture_images, 0) << "targets are made once, not per frame";
      // The push root, and with the overlay layer its background (the picture under it); the
      // empty image view draws nothing.
      EXPECT_EQ(per_frame.draws, overlay ? 2 : 1) << "mirrored " << mirrored;
      EXPECT_TRUE(qx::test::NoGlError());
      canvas.Destroy();
    }
  }
}

// Push frames come from the read-back pool: a steady stream whose frames are let go before the
// next (the encoder keeps a few at most) takes its buffers from the heap once, and a frame kept
// longer gets a buffer of its own; the bytes are each frame's own picture.
TEST_F(CanvasGl, PushFramesReuseTheirBuffers) {
  constexpr int32_t kW = 64, kH = 32;
  Canvas canvas(24, true);
  canvas.SetSize(kW, kH);
  canvas.SetFormat(5);
  std::shared_ptr<qel::VideoFrame> kept;
  std::vector<uint8_t> lumas;
  canvas.SetOutputCallback([&](std::unique_ptr<qel::VideoFrame> f) {
    lumas.push_back(f->data_[0]);
    if (lumas.size() == 5) kept = std::move(f);
  });
  canvas.StartRendering();
  for (int frame = 0; frame < 20; ++frame) {
    canvas.prepareRender(frame);
    GLuint texture = 0;
    canvas.BindMainTarget(&texture, false);
    const float grey = static_cast<float>(frame * 10 + 20) / 255.0f;
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas.FetchOutputFrame(texture, frame, 0);
    canvas.UnbindMainTarget();
  }
  ASSERT_EQ(lumas.size(), 20u);
  for (size_t i = 1; i < lumas.size(); ++i) EXPECT_GT(lumas[i], lumas[i - 1]) << i;
  EXPECT_EQ(canvas.read_back_pool().counts().allocations, 2);
  EXPECT_EQ(canvas.read_back_pool().counts().reuses, 18);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->data_[0], lumas[4]);  // not overwritten by the frames after it
  canvas.Destroy();
  kept.reset();  // its buffer outlives the canvas and is freed with the frame
}

TEST_F(CanvasGl, SnapshotIsFullSizeRgbaEvenForNv12) {
  Canvas canvas(24, true);
  canvas.SetSize(64, 32);
  canvas.SetDisplaySize(128, 64);
  canvas.SetFormat(8);
  canvas.StartRendering();
  canvas.prepareRender(0);
  GLuint texture = 0;
  canvas.BindMainTarget(&texture, false);
  // Top half red, bottom half blue, in picture terms (GL's y points up).
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 16, 64, 16);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, 64, 16);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  canvas.UnbindMainTarget();
  // The plugin flips the snapshot root at initialisation, so rows come out top first.
  std::unique_ptr<RenderOperation> flip = std::make_unique<RenderOperation>(RENDER_OP_FLIP_Y, 3);
  canvas.ExecuteOperation(flip);
  auto shot = canvas.Snapshot(99);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->width_, 64);
  EXPECT_EQ(shot->height_, 32);
  EXPECT_EQ(static_cast<int32_t>(shot->format_), 4);
  EXPECT_EQ(canvas.snapshot_target()->width(), 64);
  EXPECT_EQ(canvas.snapshot_target()->height(), 32);
  ASSERT_EQ(shot->size_, 64 * 32 * 4);
  for (int y : {0, 15, 16, 31}) {
    for (int x : {0, 63}) {
      const uint8_t* p = shot->data_ + (y * 64 + x) * 4;
      const bool top = y < 16;
      EXPECT_NEAR(p[0], top ? 255 : 0, 1) << x << "," << y;
      EXPECT_NEAR(p[2], top ? 0 : 255, 1) << x << "," << y;
      EXPECT_NEAR(p[3], 255, 1);
    }
  }
  canvas.Destroy();
}

}  // namespace
}  // namespace avcore
