/*
 * Checks the frame-type decision for camera and screen content by filling a context by hand and
 * comparing the returned type, the GOP position, the scene flag and the captured log text. The
 * camera test runs a table with a fresh context per row, while the screen test carries one context
 * through a chain of calls, so its steps depend on the state left by earlier ones.
 */
#include "media_core/h264_encoder/core/frame_type.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

struct Recorder {
  std::vector<std::pair<int32_t, std::string>> lines;
  // The context pointer given to the log comes back as ctx, so the Recorder has to outlive every
  // decision made with that context.
  static void Trace(void* ctx, int32_t level, const char* text) {
    static_cast<Recorder*>(ctx)->lines.emplace_back(level, text);
  }
};

SFrameTypeContext Context(Recorder* rec, int32_t usage) {
  SFrameTypeContext ctx{};
  ctx.sParams.iUsageType = usage;
  ctx.sParams.bEnableSceneChangeDetect = true;
  ctx.sParams.iSpatialLayerNum = 1;
  ctx.sLog = {Recorder::Trace, rec};
  // 7 is a marker: an IDR turns it into 0, and any other decision must leave it alone.
  for (auto& l : ctx.sLayers) l.iGopPosition = 7;
  return ctx;
}

TEST(FrameTypeTest, CameraContent) {
  const struct {
    bool period, scene, request;
    int32_t guard;
    bool skip;
    int32_t type;
    const char* log;  // null: no line
  } cases[] = {
      {true, false, true, 0, false, 1,
       "encoding videoFrameTypeIDR due to ( bIdrPeriodFlag 1, bSceneChangeFlag 0, "
       "bEncCurFrmAsIdrFlag 1 )"},
      {false, true, false, 16, false, 1,
       "encoding videoFrameTypeIDR due to ( bIdrPeriodFlag 0, bSceneChangeFlag 1, "
       "bEncCurFrmAsIdrFlag 0 )"},
      {false, true, false, 15, false, 3, nullptr},  // guard counter below 16
      {false, false, true, 0, true, 1,
       "encoding videoFrameTypeIDR due to ( bIdrPeriodFlag 0, bSceneChangeFlag 0, "
       "bEncCurFrmAsIdrFlag 1 )"},
      {false, false, false, 0, true, 4, nullptr},
      {false, false, false, 0, false, 3, nullptr},
  };
  for (const auto& c : cases) {
    Recorder rec;
    SFrameTypeContext ctx = Context(&rec, 0);
    ctx.sPreprocess.bIdrPeriodFlag = c.period;
    ctx.sPreprocess.bSceneChangeFlag = c.scene;
    ctx.sLayers[0].bEncCurFrmAsIdrFlag = c.request;
    ctx.sLayers[0].iSceneChangeGuard = c.guard;
    EXPECT_EQ(DecideFrameType(&ctx, 1, 0, c.skip), c.type);
    // Type 1 must reset the position; types 3 and 4 must keep the marker.
    EXPECT_EQ(ctx.sLayers[0].iGopPosition, c.type == 1 ? 0 : 7);
    if (c.log == nullptr) {
      EXPECT_TRUE(rec.lines.empty());
    } else {
      ASSERT_EQ(rec.lines.size(), 1u);
      EXPECT_EQ(rec.lines[0].first, LUMO_LOG_LEVEL_WARNING);
      EXPECT_EQ(rec.lines[0].second, c.log);
    }
    // Camera content leaves the scene flag alone, even for a scene-change IDR.
    EXPECT_EQ(ctx.uiSceneFlag, 0);
  }
  // A source picture short of the configured layers does not count as a scene change.
  Recorder rec;
  SFrameTypeContext ctx = Context(&rec, 0);
  ctx.sParams.iSpatialLayerNum = 2;
  ctx.sPreprocess.bSceneChangeFlag = true;
  // A guard of 20 already passes the threshold of 16, so only the source layer count separates the
  // next two calls: 1 of 2 gives P, 2 of 2 gives IDR.
  ctx.sLayers[1].iSceneChangeGuard = 20;
  EXPECT_EQ(DecideFrameType(&ctx, 1, 1, false), 3);
  EXPECT_EQ(DecideFrameType(&ctx, 2, 1, false), 1);
}

TEST(FrameTypeTest, ScreenContentAndLongTermReferences) {
  Recorder rec;
  SFrameTypeContext ctx = Context(&rec, 1);
  ctx.sPreprocess.bSceneChangeFlag = true;
  // The guard is still 0 here, which shows that screen content does not wait for it.
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, false), 1);  // a scene change alone
  EXPECT_EQ(ctx.uiSceneFlag, 1);
  // The decision never lowers the flag, so the test clears it before each step that checks it
  // again.
  ctx.uiSceneFlag = 0;
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, true), 4);  // ... but not when the rate control skips
  // Lossless link with long-term references: a scene change makes an IDR only when all are
  // confirmed.
  ctx.sParams.bEnableLongTermReference = true;
  // bEncInitiativeLTR stays false from the zeroed context, which the long-term reference branch
  // also requires.
  ctx.sParams.bIsLosslessLink = true;
  ctx.sParams.iLTRRefNum = 2;
  ctx.sLayers[0].sLtr[0] = {true, true, true, true};
  // Only the last field, bConfirmed, is false, so one slot of two counts and the scene change
  // yields P.
  ctx.sLayers[0].sLtr[1] = {true, true, true, false};
  ctx.uiSceneFlag = 0;
  // The first IDR left 0 here; a new nonzero value makes an unwanted reset visible.
  ctx.sLayers[0].iGopPosition = 5;
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, false), 3);
  EXPECT_EQ(ctx.uiSceneFlag, 1);
  EXPECT_EQ(ctx.sLayers[0].iGopPosition, 5);
  ctx.sLayers[0].sLtr[1].bConfirmed = true;
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, false), 1);
  EXPECT_EQ(ctx.sLayers[0].iGopPosition, 0);
  // No scene change, kind 2: the scene flag only.
  ctx.sPreprocess.bSceneChangeFlag = false;
  ctx.sPreprocess.iSceneChangeKind = 2;
  ctx.uiSceneFlag = 0;
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, true), 4);
  EXPECT_EQ(ctx.uiSceneFlag, 1);
  // The IDR period and a pending request win before anything else, without a log line.
  ctx.sPreprocess.bIdrPeriodFlag = true;
  // A skip is wanted in this call and the next, yet the IDR wins both times.
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, true), 1);
  ctx.sPreprocess.bIdrPeriodFlag = false;
  ctx.sLayers[0].bEncCurFrmAsIdrFlag = true;
  EXPECT_EQ(DecideFrameType(&ctx, 1, 0, true), 1);
  // One recorder served the whole test, so this covers each IDR above.
  EXPECT_TRUE(rec.lines.empty());
}

}  // namespace
}  // namespace lumo
