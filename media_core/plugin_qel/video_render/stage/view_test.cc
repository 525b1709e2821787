/*
 * Checks the layout, operations, transform and bitmap rules of View, then ViewGroup, ObjectMap and
 * the context defaults. The first tests need no drawing: they use a probe subclass that counts the
 * calls made by Render and records what Draw was given. The later ones share a fixture that
 * creates a GL context and a shader library, draw into a RenderTarget and read single pixels back.
 */
#include "media_core/plugin_qel/video_render/stage/view.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/stage/basic_view.h"
#include "media_core/plugin_qel/video_render/stage/object_map.h"
#include "media_core/plugin_qel/video_render/stage/video_render_context.h"
#include "media_core/plugin_qel/video_render/stage/view_group.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/log_capture.h"

namespace avcore {
namespace {

// A view that only records what the base class asks of it.
class ProbeView : public View {
 public:
  using View::View;
  // Returns 0, which is also what Render gives for a hidden view, so the tests count draws to tell
  // the two apart.
  int32_t Draw(int64_t draw_arg) override {
    ++draws;
    last_arg = draw_arg;
    texture_at_draw = texture_;
    return 0;
  }
  // Disowns every code, so that each operation reaches the generic switch of HandleOperation.
  int32_t OnOperation(std::unique_ptr<RenderOperation>& /*op*/) override {
    return kRenderNotOwnCode;
  }
  void OnSizeChanged() override { ++size_changes; }
  bool UpdateLayout() override {
    ++layouts;
    return layout_result;
  }
  // Writes the size without SetSize, so the life state stays kLaidOut and Render has to notice the
  // change by comparing pixel sizes.
  void SetSizeFraction(float w, float h) {
    size_[0] = w;
    size_[1] = h;
  }
  void Rebuild() { BuildModelMatrix(); }

  int draws = 0;
  int size_changes = 0;
  int layouts = 0;
  bool layout_result = true;
  int64_t last_arg = -1;
  // Differs from -1, the texture a view starts with, so a child that was not drawn can be told
  // from one drawn without a texture.
  int32_t texture_at_draw = -2;
};

// Call it after a Render that draws, since that is what builds the matrix. The tolerance takes up
// rounding in the chained float products.
void ExpectMapped(const View& view, float x, float y, float ex, float ey) {
  const float p[3] = {x, y, -10.0f};
  float out[3];
  view.model_matrix().TransformPoint(p, out);
  EXPECT_NEAR(out[0], ex, 1e-4f) << "x of (" << x << ", " << y << ")";
  EXPECT_NEAR(out[1], ey, 1e-4f) << "y of (" << x << ", " << y << ")";
}

TEST(ViewLayout, FirstRenderLaysOutAndDraws) {
  ProbeView view(5, 0);
  view.SetSizeFraction(0.5f, 0.25f);
  EXPECT_EQ(view.Render(101, 99, 1234), 0);
  EXPECT_EQ(view.pixel_width(), 50);   // 50.5 truncated
  EXPECT_EQ(view.pixel_height(), 24);  // 24.75 truncated
  EXPECT_EQ(view.size_changes, 1);
  EXPECT_EQ(view.life_state(), View::kLaidOut);
  EXPECT_EQ(view.draws, 1);
  EXPECT_EQ(view.last_arg, 1234);
}

// Each case is laid out at 50 pixels first, then rendered with a slightly different fraction. At
// 0.494 the width is 49.4, which is 0.6 away from 50, so it counts as new and is cut to 49.
TEST(ViewLayout, OnlyMoreThanHalfAPixelCountsAsASizeChange) {
  struct Case {
    float width_fraction;
    bool changes;
    int pixel_width;
  };
  const Case cases[] = {
      {0.504f, false, 50},  // 50.4: within half a pixel of 50
      {0.496f, false, 50},  // 49.6
      {0.506f, true, 50},   // 50.6: new size, truncated again
      {0.494f, true, 49},   // 49.4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width_fraction);
    ProbeView view(5, 0);
    view.SetSizeFraction(0.5f, 1.0f);
    view.Render(100, 100, 0);
    // Going through SetSize here would force a layout and bypass the threshold under test.
    view.SetSizeFraction(c.width_fraction, 1.0f);
    view.Render(100, 100, 0);
    EXPECT_EQ(view.size_changes, c.changes ? 2 : 1);
    EXPECT_EQ(view.layouts, c.changes ? 1 : 0);  // dirty only on a change
    EXPECT_EQ(view.pixel_width(), c.pixel_width);
  }
}

TEST(ViewLayout, HiddenOrUndisplayedViewsAreLaidOutButNotDrawn) {
  // The values 0, 1 and 2 each lack at least one of the two bits. The size change still counts,
  // because Render lays out before it looks at visibility.
  for (int visibility : {0, 1, 2}) {
    SCOPED_TRACE(visibility);
    ProbeView view(5, 0);
    view.set_visibility(visibility);
    EXPECT_EQ(view.Render(64, 64, 0), 0);
    EXPECT_EQ(view.size_changes, 1);
    EXPECT_EQ(view.draws, 0);
  }
  ProbeView view(5, 0);
  view.SetDisplayed(false);
  EXPECT_EQ(view.visibility(), View::kShown);
  view.SetDisplayed(true);
  EXPECT_EQ(view.visibility(), View::kShown | View::kDisplayed);
}

TEST(ViewLayout, FailedLayoutIsRetriedOnTheNextRender) {
  ProbeView view(5, 0);
  // The first layout leaves the dirty flag clear; only the halved size that follows sets it.
  view.Render(64, 64, 0);
  view.SetSizeFraction(0.5f, 0.5f);
  view.layout_result = false;
  view.Render(64, 64, 0);
  EXPECT_TRUE(view.dirty());
  // The size is unchanged here, so the second UpdateLayout call comes from the dirty flag alone.
  view.Render(64, 64, 0);
  EXPECT_EQ(view.layouts, 2);
  view.layout_result = true;
  view.Render(64, 64, 0);
  EXPECT_FALSE(view.dirty());
  // With the flag cleared by the success above, this render adds no fourth layout.
  view.Render(64, 64, 0);
  EXPECT_EQ(view.layouts, 3);
}

TEST(ViewOperations, PositionSizeRotationFlipsAndRemoval) {
  ProbeView view(5, 0);
  qx::test::LogCapture log;
  struct Case {
    float x, y, z;
    float ex, ey, ez;
  };
  // The last case gives 2 * 1 - 1 = 1 and 1 - 2 * 1 = -1, while z passes through unchanged.
  const Case positions[] = {{0.5f, 0.5f, 0, 0, 0, 0}, {0, 0, 0, -1, 1, 0}, {1, 1, 2, 1, -1, 2}};
  for (const Case& c : positions) {
    std::unique_ptr<RenderOperation> op =
        std::make_unique<RenderOpVector3>(RENDER_OP_SET_POSITION, 5, c.x, c.y, c.z);
    EXPECT_EQ(view.HandleOperation(op), 0);
    EXPECT_EQ(op, nullptr);  // consumed
    EXPECT_FLOAT_EQ(view.position()[0], c.ex);
    EXPECT_FLOAT_EQ(view.position()[1], c.ey);
    EXPECT_FLOAT_EQ(view.position()[2], c.ez);
  }
  EXPECT_TRUE(log.Contains("gif set before pos 0.500000 0.500000 0.000000"));
  EXPECT_TRUE(log.Contains("gif set pos -1.000000 1.000000 0.000000"));

  std::unique_ptr<RenderOperation> flip = std::make_unique<RenderOperation>(RENDER_OP_FLIP_X, 5);
  EXPECT_EQ(view.HandleOperation(flip), 0);
  ASSERT_NE(flip, nullptr);  // left to the caller
  EXPECT_EQ(view.mirror()[0], -1.0f);
  // The same operation can be sent again because a flip does not consume it, and the second flip
  // undoes the first.
  EXPECT_EQ(view.HandleOperation(flip), 0);
  EXPECT_EQ(view.mirror()[0], 1.0f);
  std::unique_ptr<RenderOperation> flip_y = std::make_unique<RenderOperation>(RENDER_OP_FLIP_Y, 5);
  EXPECT_EQ(view.HandleOperation(flip_y), 0);
  EXPECT_EQ(view.mirror()[1], -1.0f);

  std::unique_ptr<RenderOperation> unknown = std::make_unique<RenderOperation>(0x10999, 5);
  EXPECT_EQ(view.HandleOperation(unknown), kRenderUnknown);
  EXPECT_NE(unknown, nullptr);

  // Makes the view laid out before it is removed, and accounts for the first of the two draws
  // counted at the end.
  view.Render(64, 64, 0);
  std::unique_ptr<RenderOperation> remove =
      std::make_unique<RenderOperation>(RENDER_OP_MARK_REMOVED, 5);
  EXPECT_EQ(view.HandleOperation(remove), 0);
  EXPECT_NE(remove, nullptr);
  EXPECT_FALSE(view.IsAlive());
  std::unique_ptr<RenderOperation> size =
      std::make_unique<RenderOpVector3>(RENDER_OP_SET_SIZE, 5, 0.5f, 0.5f, 1.0f);
  EXPECT_EQ(view.HandleOperation(size), 0);
  EXPECT_EQ(view.life_state(), View::kRemoved);  // a removed view stays removed
  EXPECT_FLOAT_EQ(view.size()[0], 0.5f);
  view.SetSize(0.25f, 0.25f);
  EXPECT_EQ(view.life_state(), View::kRemoved);
  // The removed state skips the forced layout, so the drop from 64 to 16 pixels is found by the
  // size comparison instead.
  EXPECT_EQ(view.Render(64, 64, 0), 0);  // still drawn like a laid-out view
  EXPECT_EQ(view.draws, 2);
}

// Size applies before position: x = 1 becomes 1 * 0.5 + 0.5 = 1.0 and x = -1 becomes 0.0, while y
// is only halved.
TEST(ViewTransform, PositionAndSizeMapTheMeshIntoTheTarget) {
  ProbeView view(5, 0);
  view.SetPosition(0.5f, 0.0f);
  view.SetSize(0.5f, 0.5f);
  view.Render(200, 100, 0);
  ExpectMapped(view, 1, 1, 1.0f, 0.5f);
  ExpectMapped(view, -1, -1, 0.0f, -0.5f);
}

// The target is 200 x 100, so one unit is 100 pixels across but 50 pixels up, and a rigid quarter
// turn has to take (1, 0) to (0, 2). The zero axis passes the view's null check, so that case
// relies on Matrix4::Rotate leaving the matrix alone.
TEST(ViewTransform, RotationIsRigidOnANonSquareTargetAndSkippedWithoutAxisOrAngle) {
  const float z_axis[3] = {0, 0, 1};
  const float zero_axis[3] = {0, 0, 0};
  struct Case {
    float angle;
    const float* axis;
    float ex, ey;  // where (1, 0) lands
  };
  const Case cases[] = {
      {1.5707963f, z_axis, 0.0f, 2.0f},  // 100 pixels right becomes 100 pixels up
      {0.0f, z_axis, 1.0f, 0.0f},
      {1.5707963f, zero_axis, 1.0f, 0.0f},
      {1.5707963f, nullptr, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    ProbeView view(5, 0);
    // For the null case nothing is set at all, as SetRotation reads three floats from its axis.
    if (c.axis != nullptr) view.SetRotation(c.angle, c.axis);
    view.Render(200, 100, 0);
    ExpectMapped(view, 1, 0, c.ex, c.ey);
  }
}

TEST(ViewTransform, MirrorNegatesTheSize) {
  ProbeView view(5, 0);
  // One flip makes the x scale -1, so the right edge lands on the left and y stays.
  view.FlipX();
  view.Render(64, 64, 0);
  ExpectMapped(view, 1, 1, -1, 1);
}

TEST(ViewBitmap, FirstBitmapFixesTheImageSize) {
  ProbeView view(5, 0);
  qx::test::LogCapture log;
  view.SetBitmap(nullptr);
  EXPECT_TRUE(log.Contains("view setTxt Bitmap null!"));
  // Without pixels the image size stays 0 x 0, so a later bitmap can still fix it.
  view.SetBitmap(std::make_shared<DrawBitmap>(nullptr, 0, 4, 4, 2, nullptr));
  EXPECT_TRUE(log.Contains("view bitmap ptr null !"));
  EXPECT_NE(view.pending_bitmap(), nullptr);  // kept
  EXPECT_EQ(view.image_width(), 0);
  view.SetBitmap(DrawBitmap::Adopt(static_cast<uint8_t*>(calloc(32, 1)), 4, 2));
  EXPECT_EQ(view.image_width(), 4);
  EXPECT_EQ(view.image_height(), 2);
  EXPECT_TRUE(view.dirty());
  // Has as many pixels as the first, 8, so the mismatch shows only because width and height are
  // compared one by one.
  view.SetBitmap(DrawBitmap::Adopt(static_cast<uint8_t*>(calloc(32, 1)), 2, 4));
  EXPECT_TRUE(log.Contains("unmatched data when set Texture Bitmap !"));
  EXPECT_EQ(view.image_width(), 4);
  EXPECT_EQ(view.pending_bitmap()->width_, 2);
}

// The map hands out weak references: an entry can outlive its view and then locks to null.
TEST(ObjectMapTest, KeepsTheFirstEntryAndNeverOwns) {
  qx::test::LogCapture log;
  ObjectMap<View> map;
  auto first = std::make_shared<ProbeView>(5, 0);
  auto second = std::make_shared<ProbeView>(5, 1);
  map.Add(5, first);
  // The duplicate id is logged and dropped, which is why the entry expires below although the
  // second view is still held.
  map.Add(5, second);
  EXPECT_TRUE(log.Contains("video render vid has id 5"));
  EXPECT_EQ(map.Get(5).lock(), first);
  EXPECT_EQ(map.Get(6).lock(), nullptr);
  first.reset();
  EXPECT_TRUE(map.Get(5).expired());
  // Erasing an id that is not in the map logs nothing, while an expired entry is still found and
  // logged.
  map.Erase(6);
  EXPECT_FALSE(log.Contains("video render vid erase id 6"));
  map.Erase(5);
  EXPECT_TRUE(log.Contains("video render vid erase id 5"));
  EXPECT_FALSE(map.Contains(5));
}

// Compares a fresh context with literal values, so a changed default fails here first.
TEST(VideoRenderContextTest, StartsWithTheDocumentedValues) {
  VideoRenderContext context;
  EXPECT_EQ(context.render_mode_, 2);
  EXPECT_EQ(context.next_view_id_, 10);
  EXPECT_EQ(context.next_animation_id_, 10);
  EXPECT_EQ(context.next_mix_layer_, 11);
  EXPECT_EQ(context.uninitialised_, 1);
  EXPECT_EQ(context.output_format_, 5);
  EXPECT_EQ(context.render_time_average_.window_, 10);
  EXPECT_EQ(context.main_flow_layer_, -1);
  EXPECT_EQ(context.main_flow_view_id_, -1);
  EXPECT_EQ(context.main_rect_[2], 1.0f);
  EXPECT_EQ(context.output_state_.load(), 0);
  EXPECT_FLOAT_EQ(context.sticker_configs_.max_load_factor(), 1.0f);
}

// The tests below draw and need the GL context.
class ViewGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = qx::test::GlContext::Create();
    // A fatal failure in SetUp keeps the test body from running without a context.
    ASSERT_NE(gl_, nullptr);
  }
  // Runs before the fixture's members are destroyed, so the programs are released while the
  // context still exists.
  void TearDown() override { library_.ReleasePrograms(); }

  // All four texels have the same colour, so filtering cannot change what a test reads back.
  GLuint SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t texel[16] = {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a};
    GLuint id = 0;
    GlUtil::CreateTexture(&id, texel, GL_RGBA, 2, 2, 0);
    return id;
  }

  std::unique_ptr<qx::test::GlContext> gl_;
  ShaderLibrary library_;
};

// Reads from the framebuffer bound at the time, so the target under test must still be bound.
std::vector<uint8_t> Pixel(int x, int y) { return qx::test::ReadPixelsRgba(x, y, 1, 1); }

TEST_F(ViewGlTest, BasicViewDrawsItsTextureWhereItIsPlaced) {
  BasicView view(1, 0);
  view.SetShaderLibrary(&library_);
  RenderTarget target;
  ASSERT_EQ(target.Init(16, 16), 0);
  target.Bind(true);
  // No texture is set yet, so the view reports that it has nothing to draw.
  EXPECT_EQ(view.Render(16, 16, 0), kRenderNothingToDraw);
  view.SetTexture(static_cast<int32_t>(SolidTexture(200, 100, 50, 255)));
  // Half size covers pixels 4 to 11 of 16 on each axis: (8, 8) lies inside and (1, 1) keeps the
  // clear colour.
  view.SetSize(0.5f, 0.5f);
  EXPECT_EQ(view.Render(16, 16, 0), kRenderDrawn);
  EXPECT_EQ(Pixel(8, 8), (std::vector<uint8_t>{200, 100, 50, 255}));
  EXPECT_EQ(Pixel(1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
  // With its own projection the size no longer counts: the whole target is covered.
  view.SetOwnProjection(true);
  EXPECT_EQ(view.Render(16, 16, 0), kRenderDrawn);
  EXPECT_EQ(Pixel(1, 1), (std::vector<uint8_t>{200, 100, 50, 255}));
  target.Unbind();
  EXPECT_TRUE(qx::test::NoGlError());
}

// The repeated 8 x 4 call matches the existing target; 6 x 6 differs, so the old target is
// released and a new one made.
TEST_F(ViewGlTest, RenderToTargetRemakesTheTargetForANewSize) {
  BasicView view(1, 0);
  view.SetShaderLibrary(&library_);
  view.SetTexture(static_cast<int32_t>(SolidTexture(10, 20, 30, 255)));
  GLuint texture = 0;
  EXPECT_EQ(view.RenderToTarget(8, 4, &texture, 0), kRenderDrawn);
  ASSERT_NE(view.target(), nullptr);
  EXPECT_EQ(texture, view.target()->texture());
  EXPECT_EQ(view.target()->width(), 8);
  EXPECT_EQ(view.RenderToTarget(8, 4, &texture, 0), kRenderDrawn);
  EXPECT_EQ(view.target()->width(), 8);
  EXPECT_EQ(view.RenderToTarget(6, 6, &texture, 0), kRenderDrawn);
  EXPECT_EQ(view.target()->width(), 6);
  // Bound without clearing, so that the picture just drawn can be read.
  view.target()->Bind(false);
  EXPECT_EQ(Pixel(3, 3), (std::vector<uint8_t>{10, 20, 30, 255}));
  view.target()->Unbind();
}

// The child starts with texture 5 and the group with 77, so the recorded number shows whose
// texture was drawn. Modes 4 and -1 lie just outside the accepted range and must not reach the
// child.
TEST_F(ViewGlTest, GroupDrawModesHandTexturesAsTheySay) {
  struct Case {
    int32_t mode;
    int32_t result;
    int32_t child_texture;  // what the child draws with, -2 when not drawn
  };
  const Case cases[] = {
      {0, 0, 77},
      {1, 0, 5},
      {2, 0, 5},
      {3, 0, 77},
      {4, kRenderUnknown, -2},
      {-1, kRenderUnknown, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ViewGroup group(0, 3);
    group.SetShaderLibrary(&library_);
    auto child = std::make_shared<ProbeView>(11, 3);
    child->SetTexture(5);
    group.AddChild(child);
    group.SetTexture(77);
    group.SetDrawMode(c.mode);
    group.Render(16, 16, 42);
    EXPECT_EQ(child->texture_at_draw, c.child_texture);
    if (c.result == 0) {
      EXPECT_EQ(child->last_arg, 42);
      EXPECT_EQ(child->pixel_width(), 16);  // laid out against the group
    }
    // Render's result is not looked at above, so Draw is asked directly. It comes last because it
    // draws the child again and overwrites last_arg with 0.
    EXPECT_EQ(group.Draw(0), c.result);
  }
}

// The group has no children, so the green pixel can only come from the background.
TEST_F(ViewGlTest, GroupBackgroundIsDrawnFirstInModeTwo) {
  ViewGroup group(0, 3);
  group.SetShaderLibrary(&library_);
  group.SetTexture(static_cast<int32_t>(SolidTexture(0, 255, 0, 255)));
  group.SetDrawMode(ViewGroup::kOverBackground);
  RenderTarget target;
  ASSERT_EQ(target.Init(8, 8), 0);
  target.Bind(true);
  group.Render(8, 8, 0);
  EXPECT_EQ(Pixel(4, 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  target.Unbind();
}

TEST_F(ViewGlTest, GroupChildrenAndOperationsGoToTheBackground) {
  ViewGroup group(0, 3);
  auto a = std::make_shared<ProbeView>(11, 3);
  auto b = std::make_shared<ProbeView>(12, 3);
  // Shares id 11 with the first child, to show that RemoveChild takes out one match and leaves b
  // and c.
  auto c = std::make_shared<ProbeView>(11, 3);
  group.AddChild(a);
  group.AddChild(b);
  group.AddChild(c);
  group.RemoveChild(11);
  ASSERT_EQ(group.children().size(), 2u);
  EXPECT_EQ(group.children().front(), b);
  group.RemoveChild(99);
  EXPECT_EQ(group.children().size(), 2u);

  std::unique_ptr<RenderOperation> move =
      std::make_unique<RenderOpVector3>(RENDER_OP_SET_POSITION, 0, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(group.HandleOperation(move), 0);
  EXPECT_FLOAT_EQ(group.background()->position()[0], -1.0f);
  // The group's own position stays 0 because the background consumed the operation.
  EXPECT_FLOAT_EQ(group.position()[0], 0.0f);
  qx::test::LogCapture log;
  std::unique_ptr<RenderOperation> unknown = std::make_unique<RenderOperation>(0x10999, 0);
  EXPECT_EQ(group.HandleOperation(unknown), kRenderUnknown);
  EXPECT_TRUE(log.Contains("on config failure, ret=3"));
}

}  // namespace
}  // namespace avcore
