#include "media_core/h264_encoder/core/rc_mb_level.h"

#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

// 10 macroblocks per GOM, 100 bits per macroblock, frame QP 30 within 27..33.
SRcPictureMb Picture() {
  SRcPictureMb pic;
  pic.bMbQpAdaptation = true;
  pic.iFrameQp = 30;
  pic.iMinFrameQp = 27;
  pic.iMaxFrameQp = 33;
  pic.iGomSize = 10;
  pic.iBitsPerMb = 100 * 100;
  return pic;
}

TEST(RcMbLevelTest, ASliceGetsItsBudgetAndItsFirstGomsShare) {
  const SRcPictureMb pic = Picture();
  SRcSliceState slice;
  RcSliceStart(pic, &slice, 25, 40);  // macroblocks 25..64: GOMs 2..6
  EXPECT_EQ(slice.iStartMb, 25);
  EXPECT_EQ(slice.iEndMb, 64);
  EXPECT_EQ(slice.iTargetBits, 4000);
  EXPECT_EQ(slice.iGomIndex, 2);  // counted over the picture
  EXPECT_EQ(slice.iSliceQp, 30);
  EXPECT_EQ(slice.iGomTargetBits, 500);  // 4000 x 5 of its 40 macroblocks (25..29)
}

// A picture of several slices shares its budget (100 macroblocks, 10000 bits) out by the costs
// of the last P picture's macroblocks, else by the GOM costs, else by macroblocks; each slice
// records the costs of its own macroblocks for the next picture. A whole-picture slice takes it
// all.
TEST(RcMbLevelTest, SlicesShareThePictureByTheLastPicturesCostsOrTheGomCosts) {
  std::vector<int32_t> last(100, 10);
  for (int32_t mb = 0; mb < 50; ++mb) last[static_cast<size_t>(mb)] = 30;  // 3/4 in the top half
  std::vector<uint32_t> goms(10, 100);
  goms[9] = 600;  // the last GOM costs 6/15 of the picture
  struct Case {
    const char* name;
    bool last_bits, gom_costs;
    int32_t top, bottom, whole;
  };
  const Case cases[] = {{"last costs", true, true, 7500, 2500, 10000},
                        {"GOM costs", false, true, 3333, 6667, 10000},
                        {"neither", false, false, 5000, 5000, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRcPictureMb pic = Picture();
    pic.iPictureMbs = 100;
    std::vector<int32_t> coded(100, -1);
    pic.pMbCost = coded.data();
    if (c.last_bits) pic.pLastMbCost = last.data();
    if (c.gom_costs) {
      pic.pGomSad = goms.data();
      pic.iGomCount = 10;
    }
    SRcSliceState top, bottom, whole;
    RcSliceStart(pic, &top, 0, 50);
    RcSliceStart(pic, &bottom, 50, 50);
    RcSliceStart(pic, &whole, 0, 100);
    EXPECT_EQ(c.top, top.iTargetBits);
    EXPECT_EQ(c.bottom, bottom.iTargetBits);
    EXPECT_EQ(c.whole, whole.iTargetBits);
    // A macroblock's cost is its bits times its quantiser step: the same bits six QPs higher
    // cost twice as much.
    RcMbInit(pic, &bottom, 57, 200);
    RcMbUpdate(pic, &bottom, 245, 30, false);
    RcMbInit(pic, &bottom, 58, 245);
    RcMbUpdate(pic, &bottom, 290, 36, false);
    EXPECT_GT(coded[57], 45);
    EXPECT_NEAR(2.0, static_cast<double>(coded[58]) / coded[57], 0.01);
    EXPECT_EQ(-1, coded[56]);
  }
}

// The share of a GOM: by its cost among the costs of the slice's GOMs from it on, by their
// macroblocks without costs, all that is left for the slice's last GOM. The slice (macroblocks
// 25..64) holds half of GOM 2 and half of GOM 6: each counts with half its cost.
TEST(RcMbLevelTest, AGomsShareFollowsItsCostAmongTheGomsLeft) {
  const uint32_t costs[7] = {9, 9, 9, 1, 3, 0, 4};
  const uint32_t no_costs[7] = {};
  const struct {
    const uint32_t* costs;
    int32_t gom, used, share;
  } cases[] = {
      {costs, 2, 0, 1714},       // 4000 x 4.5 / (4.5 + 1 + 3 + 0 + 2), rounded
      {costs, 3, 1000, 500},     // 3000 x 1 / 6
      {costs, 4, 2000, 1200},    // 2000 x 3 / 5
      {costs, 5, 2000, 0},       // this GOM costs nothing
      {no_costs, 3, 1000, 857},  // 3000 x 10 of the 35 macroblocks left, rounded
      {nullptr, 4, 1000, 1200},  // 3000 x 10 / 25
      {costs, 6, 3500, 500},     // the last GOM
      {costs, 2, 4200, 0},       // overspent
  };
  for (const auto& c : cases) {
    SRcPictureMb pic = Picture();
    pic.pGomSad = c.costs;
    pic.iGomCount = c.costs != nullptr ? 7 : 0;
    SRcSliceState slice;
    RcSliceStart(pic, &slice, 25, 40);
    slice.iGomIndex = c.gom;
    slice.iBitsUsed = c.used;
    EXPECT_EQ(RcAllocateGomBits(pic, slice), c.share) << c.gom << " " << c.used;
  }
}

// GOM costs are the sums of their macroblocks' costs (a short last GOM, a negative cost taken as
// none), all halved together as often as the largest sum needs to fit 32 bits.
TEST(RcMbLevelTest, GomCostsSumTheMacroblockCosts) {
  std::vector<uint32_t> goms;
  const int32_t costs[7] = {5, 7, -3, 1, 0, 0, 9};
  RcGomCostsFromMbCosts(costs, 7, 3, &goms);
  EXPECT_EQ(std::vector<uint32_t>({12, 1, 9}), goms);
  const int32_t large[4] = {INT32_MAX, INT32_MAX, INT32_MAX, 8};
  RcGomCostsFromMbCosts(large, 4, 3, &goms);  // 3 x (2^31 - 1) needs one halving
  EXPECT_EQ(std::vector<uint32_t>({3221225470u, 4}), goms);
  RcGomCostsFromMbCosts(nullptr, 4, 3, &goms);
  EXPECT_TRUE(goms.empty());
}

// Codes one GOM of ten macroblocks at bits_per_mb each; the QP the next GOM starts with.
int32_t QpAfterGom(int32_t bits_per_mb) {
  const SRcPictureMb pic = Picture();
  SRcSliceState slice;
  RcSliceStart(pic, &slice, 0, 50);  // budget 5000
  int32_t pos = 0;
  for (int32_t mb = 0; mb < 10; ++mb) {
    EXPECT_EQ(RcMbInit(pic, &slice, mb, pos), 30);
    pos += bits_per_mb;
    RcMbUpdate(pic, &slice, pos, 30, false);
  }
  return RcMbInit(pic, &slice, 10, pos);
}

TEST(RcMbLevelTest, TheQpStepsByHowTheSpentBitsCompareWithTheBudget) {
  // The first GOM's share is 5000 / 5; left = 5000 - spent, h = left + spent - 1000 = 4000,
  // ratio = left x 10000 / (h + 1).
  const struct {
    int32_t bits_per_mb, qp;
  } cases[] = {
      {100, 30},  // on budget: ratio 9997
      {150, 31},  // ratio 8747
      {200, 32},  // ratio 7498
      {500, 32},  // the whole budget spent
      {900, 32},  // overspent: + 2, within the frame's bounds
      {75, 29},   // ratio 10622
      {0, 29},    // nothing spent: ratio 12496
  };
  for (const auto& c : cases) EXPECT_EQ(QpAfterGom(c.bits_per_mb), c.qp) << c.bits_per_mb;
}

// The top half of a picture of two slices (100 macroblocks, 10000 bits) spends its first GOM at
// bits_per_mb each: its QP steps as one slice over the whole picture steps after the same
// GOM, as long as the half has not spent all its own budget.
TEST(RcMbLevelTest, AHalfPictureSliceStepsItsQpAsAWholePictureSlice) {
  const struct {
    int32_t bits_per_mb, qp;
  } cases[] = {
      {100, 30},  // under its share: the half alone would step down
      {150, 30},  // a little over: the half alone would step up
      {200, 31},  // the half alone would step up by two
      {500, 32},  // the half's whole budget spent: + 2 either way
  };
  for (const auto& c : cases) {
    SRcPictureMb pic = Picture();
    pic.iPictureMbs = 100;
    int32_t after[2] = {};
    const int32_t mbs[2] = {50, 100};
    for (int32_t k = 0; k < 2; ++k) {
      SRcSliceState slice;
      RcSliceStart(pic, &slice, 0, mbs[k]);
      int32_t pos = 0;
      for (int32_t mb = 0; mb < 10; ++mb) {
        RcMbInit(pic, &slice, mb, pos);
        pos += c.bits_per_mb;
        RcMbUpdate(pic, &slice, pos, 30, false);
      }
      after[k] = RcMbInit(pic, &slice, 10, pos);
    }
    EXPECT_EQ(c.qp, after[1]) << c.bits_per_mb;
    EXPECT_EQ(after[1], after[0]) << c.bits_per_mb;
  }
}

TEST(RcMbLevelTest, AdaptiveOffsetsStayWithinTheFrameBounds) {
  SRcPictureMb pic = Picture();
  const int8_t offsets[3] = {-6, 2, 5};
  pic.pAqOffset = offsets;
  SRcSliceState slice;
  RcSliceStart(pic, &slice, 0, 3);
  EXPECT_EQ(RcMbInit(pic, &slice, 0, 0), 27);
  EXPECT_EQ(RcMbInit(pic, &slice, 1, 0), 32);
  EXPECT_EQ(RcMbInit(pic, &slice, 2, 0), 33);
  pic.bMbQpAdaptation = false;  // the frame QP for every macroblock
  EXPECT_EQ(RcMbInit(pic, &slice, 2, 0), 30);
}

// Propagation offsets move a macroblock and the frame's bounds with it, within the limits.
TEST(RcMbLevelTest, PropagationOffsetsMoveTheMacroblockAndItsBounds) {
  SRcPictureMb pic = Picture();
  const int8_t aq[4] = {-6, 1, 0, 5};
  const float tree[4] = {-2.0f, -1.4f, -0.2f, -2.0f};
  pic.pAqOffset = aq;
  pic.pMbTreeOffset = tree;
  pic.iMinQpLimit = 26;
  pic.iMaxQpLimit = 40;
  SRcSliceState slice;
  RcSliceStart(pic, &slice, 0, 4);
  EXPECT_EQ(RcMbInit(pic, &slice, 0, 0), 26);  // 22 below 27 - 2 = 25, which the limit raises
  EXPECT_EQ(RcMbInit(pic, &slice, 1, 0), 30);  // 30 + 1 - 1.4 = 29.6
  EXPECT_EQ(RcMbInit(pic, &slice, 2, 0), 30);  // 29.8
  EXPECT_EQ(RcMbInit(pic, &slice, 3, 0), 31);  // 33 above 33 - 2
  pic.pAqOffset = nullptr;                     // without adaptive quantisation none apply
  EXPECT_EQ(RcMbInit(pic, &slice, 0, 0), 30);
}

TEST(RcMbLevelTest, SkippedMacroblocksDoNotCountTowardsTheAverageQp) {
  const SRcPictureMb pic = Picture();
  SRcSliceState slice;
  RcSliceStart(pic, &slice, 0, 10);
  RcMbInit(pic, &slice, 0, 100);
  RcMbUpdate(pic, &slice, 100, 30, false);  // no bits: a skip
  RcMbInit(pic, &slice, 1, 100);
  RcMbUpdate(pic, &slice, 180, 31, true);
  EXPECT_EQ(slice.iCountedMbs, 1);
  EXPECT_EQ(slice.iQpSum, 31);
  EXPECT_EQ(slice.iIntraMbs, 1);
  EXPECT_EQ(slice.iBitsUsed, 80);
  EXPECT_EQ(slice.iGomBits, 80);
}

// A bitrate-mode stream whose pictures are busy in their lower half: inside a P picture the QP
// steps from GOM to GOM within the picture's bounds.
TEST(RcMbLevelTest, BitrateModeStepsTheQpInsideAPicture) {
  constexpr int32_t kW = 176, kH = 144, kFrames = 8;
  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_BITRATE_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 150000;
  p.bEnableFrameSkip = false;
  p.bEnableAdaptiveQuant = false;
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  std::vector<uint8_t> frame(kW * kH * 3 / 2, 128);
  int32_t stepped_pictures = 0;
  bool within = true;
  for (int32_t f = 0; f < kFrames; ++f) {
    for (int32_t y = kH / 2; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        frame[y * kW + x] = static_cast<uint8_t>((x * 37 + y * 11 + f * 29) * (x ^ y) & 0xff);
      }
    }
    SSourcePicture pic = test::PackedI420Picture(frame.data(), 0, kW, kH);
    pic.uiTimeStamp = f * 33;
    FrameBsInfo info;
    ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0);
    if (f == 0) continue;
    const SLumoEncoderCtx& ctx = *encoder->context();
    const SLumoSvcRc& rc = ctx.pRc[0]->state();
    std::set<int32_t> qps;
    for (const SMB& mb : ctx.pLayerCoder->vMbs) {
      if (mb.uiMbType == MB_TYPE_SKIP) continue;
      qps.insert(mb.uiLumaQp);
      within = within && mb.uiLumaQp >= rc.iMinFrameQp && mb.uiLumaQp <= rc.iMaxFrameQp;
    }
    stepped_pictures += qps.size() > 1 ? 1 : 0;
  }
  DestroyH264SVCEncoder(encoder);
  EXPECT_GT(stepped_pictures, 0);
  EXPECT_TRUE(within);
}

}  // namespace
}  // namespace lumo
