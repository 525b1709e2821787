#include "media_core/h264_encoder/core/rate_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/rc_mb_level.h"
#include "media_core/h264_encoder/core/trace_recorder_test_util.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

SRcParams Params(int32_t bitrate, float fps, int32_t stages) {
  SRcParams p{};
  p.iRCMode = 1;
  p.iBitsVaryPercentage = 10;
  p.iMinQp = 12;
  p.iMaxQp = 42;
  p.iDecompositionStages = stages;
  p.iVideoWidth = 640;
  p.iVideoHeight = 480;
  p.fFrameRate = fps;
  p.iSpatialBitrate = bitrate;
  p.iMaxSpatialBitrate = bitrate * 2;
  return p;
}

TEST(RateControlTest, QStepTable) {
  EXPECT_EQ(RcQpToQStep(0), 63);
  EXPECT_EQ(RcQpToQStep(4), 100);
  EXPECT_EQ(RcQpToQStep(51), 22807);
  EXPECT_EQ(RcQStepToQp(63), 0);
  for (int qp = 1; qp <= 51; ++qp) EXPECT_EQ(RcQStepToQp(RcQpToQStep(qp)), qp) << qp;
}

TEST(RateControlTest, GomStepFormsItsRatioIn64Bits) {
  // left x 10000 = 3e9 would wrap in 32 bits and read as a large overspend (+2).
  EXPECT_EQ(RcGomQpUpdate(30, 400000, 100000, 0, 0, false, 0, 20, 40), 30);
  EXPECT_EQ(RcGomQpUpdate(30, 1000, 1000, 0, 0, false, 0, 20, 40), 32);   // nothing left
  EXPECT_EQ(RcGomQpUpdate(30, 1000, 1000, 0, 0, true, 0, 20, 40), 38);    // fast converge
  EXPECT_EQ(RcGomQpUpdate(30, 1000, 500, 0, 600, false, 0, 20, 40), 28);  // GOM over its target
  EXPECT_EQ(RcGomQpUpdate(30, 1000, 0, 300, 100, false, 0, 20, 40), 32);  // ratio 8326
  EXPECT_EQ(RcGomQpUpdate(30, 1000, 0, 0, 100, false, 0, 20, 40), 29);    // ratio 11098
  EXPECT_EQ(RcGomQpUpdate(30, 1000, 0, 0, 100, true, 2, 20, 40), 30);
  EXPECT_EQ(RcGomQpUpdate(39, 1000, 1000, 0, 0, false, 0, 20, 40), 40);  // clipped
}

TEST(RateControlTest, TemporalLayersWeightsAndBounds) {
  CountingAllocator allocator(16);
  CLumoRateControl rc(&allocator, nullptr);
  ASSERT_EQ(rc.Init(Params(800000, 30.0f, 2)), 0);
  EXPECT_GT(allocator.GetUsage(), 0);
  rc.PictureInit(true, 0, 1000);
  const SLumoSvcRc& s = rc.state();
  const int8_t expected_tids[8] = {0, 2, 1, 2, 0, 2, 1, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.iTlOfFrames[i], expected_tids[i]) << i;
  EXPECT_EQ(s.iBitsPerFrame, 26667);
  EXPECT_EQ(s.iGopNumberInVGop, 2);
  // tid 0 weight 800: f = 800 x 4 x 26667; min = (f x 55 + 100000) / 200000, max = f x 150 /
  // 200000.
  const int64_t f = 800LL * 4 * 26667;
  EXPECT_EQ(s.pTemporalOverRc[0].iMinBitsTl, (f * 55 + 100000) / 200000);
  EXPECT_EQ(s.pTemporalOverRc[0].iMaxBitsTl, (f * 150 + 100000) / 200000);
  EXPECT_EQ(s.pTemporalOverRc[2].iMinQp, 16);
  EXPECT_EQ(s.pTemporalOverRc[2].iMaxQp, 46);
  // The first I frame of a 640x480 layer at 0.087 bits per pixel starts at QP 30.
  EXPECT_EQ(s.iInitialQp, 30);
  EXPECT_EQ(s.iTargetBits, 4 * 26667);
}

// Frames whose size follows the QStep of their QP (with 15 % noise); I frames cost five P frames.
int32_t SyntheticBytes(int32_t qp, bool intra, std::mt19937& rng) {
  std::uniform_real_distribution<double> noise(0.85, 1.15);
  const double bits = (intra ? 5.0 : 1.0) * 54.0e6 / RcQpToQStep(qp) * noise(rng);
  return static_cast<int32_t>(bits / 8);
}

TEST(RateControlTest, BitrateModeMeetsItsTargetOnSyntheticFrames) {
  const uint32_t seed = qx::test::TestSeed(19);
  for (int stages : {0, 2}) {
    CountingAllocator allocator(16);
    CLumoRateControl rc(&allocator, nullptr);
    ASSERT_EQ(rc.Init(Params(800000, 30.0f, stages)), 0);
    std::mt19937 rng(seed);
    int64_t total_bits = 0;
    const int gop = 1 << stages;
    for (int frame = 0; frame < 300; ++frame) {
      const bool intra = frame == 0;
      const int pos = frame % gop;
      const int tid = pos == 0 ? 0 : (stages == 2 ? (pos == 2 ? 1 : 2) : 0);
      const int32_t qp = rc.PictureInit(intra, tid, 1000);
      ASSERT_GE(qp, 12);
      ASSERT_LE(qp, 46);
      const int32_t bytes = SyntheticBytes(qp, intra, rng);
      rc.PictureUpdate(bytes);
      total_bits += static_cast<int64_t>(bytes) * 8;
    }
    const double kbps = total_bits / 10.0 / 1000.0;  // 300 frames at 30 fps = 10 s
    EXPECT_NEAR(kbps, 800.0, 80.0) << "stages " << stages;
    RecordProperty(stages == 0 ? "kbps_one_layer" : "kbps_three_layers", std::to_string(kbps));
  }
}

// The bitrate modes hold the bitrate beyond the configured QP range 22..34: content that needs
// a QP above it opens the ceiling up to 51, content beyond QP 51 has pictures skipped, easy content
// lowers the floor. Quality mode keeps the range. Pictures cost `cost` times SyntheticBytes; their
// complexity puts the first I picture near QP 51 in the bitrate modes.
TEST(RateControlTest, BitrateModesWidenTheQpRangeAndSkipToHoldTheBitrate) {
  struct Case {
    const char* name;
    int32_t mode;
    double cost;
    bool held;                 // the bitrate within 10 % over the last 8 s
    bool above, below, skips;  // QPs above 34, below 22; pictures skipped
    bool beyond;               // the decisions asked to weigh bits beyond QP 51
  };
  const Case cases[] = {
      {"hard content", 1, 6.0, true, true, false, false, false},
      {"beyond QP 51", 1, 20.0, true, true, false, true, true},
      {"easy content", 4, 1.0 / 8, true, false, true, false, false},
      {"quality mode keeps the range", 0, 6.0, false, false, false, false, false},
  };
  const uint32_t seed = qx::test::TestSeed(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingAllocator allocator(16);
    CLumoRateControl rc(&allocator, nullptr);
    SRcParams p = Params(800000, 30.0f, 0);
    p.iRCMode = c.mode;
    p.iMinQp = 22;
    p.iMaxQp = 34;
    ASSERT_EQ(rc.Init(p), 0);
    std::mt19937 rng(seed);
    int64_t bits_late = 0;
    int32_t lowest = 51, highest = 0, skipped = 0, beyond = 0;
    for (int frame = 0; frame < 300; ++frame) {
      const bool intra = frame % 60 == 0;  // the intra period wins over a skip
      if (!intra && rc.HoldsBitrate() && rc.JudgeFrameSkip()) {
        rc.UpdateBufferWhenSkipped();
        ++skipped;
        continue;
      }
      const int32_t qp = rc.PictureInit(intra, 0, 12000000);
      if (frame > 0) {
        lowest = std::min(lowest, qp);
        highest = std::max(highest, qp);
      }
      // Only a P picture at QP 51 looks beyond it, by at most 12 steps.
      if (intra || qp < 51) {
        EXPECT_EQ(0, rc.QpBeyondMax()) << frame;
      }
      EXPECT_LE(rc.QpBeyondMax(), 12);
      beyond = std::max(beyond, rc.QpBeyondMax());
      const int32_t bytes = static_cast<int32_t>(SyntheticBytes(qp, intra, rng) * c.cost);
      rc.PictureUpdate(bytes);
      if (frame >= 60) bits_late += static_cast<int64_t>(bytes) * 8;
    }
    const double kbps = bits_late / 8.0 / 1000.0;
    EXPECT_EQ(c.held, std::fabs(kbps - 800.0) <= 80.0) << kbps << " kbit/s";
    EXPECT_EQ(c.above, highest > 34) << highest;
    EXPECT_EQ(c.below, lowest < 22) << lowest;
    EXPECT_EQ(c.skips, skipped > 0) << skipped;
    EXPECT_EQ(c.beyond, beyond > 0) << beyond;
    EXPECT_GE(lowest, 12);
  }
}

// One P picture thirty times its budget puts the rate control a second deep in debt. The
// pictures after it take their model's QP up to 51, and a slice that overspends every GOM (ten
// times its share per macroblock) steps its QP up GOM by GOM, but no further than the picture's
// usual range reaches above the picture's QP: opened to 51, it smeared the slice's last rows.
TEST(RateControlTest, DeepInDebtTheGomStepsKeepToTheRangeAboveThePictureQp) {
  CountingAllocator allocator(16);
  CLumoRateControl rc(&allocator, nullptr);
  SRcParams p = Params(800000, 30.0f, 0);
  p.iMinQp = 22;
  p.iMaxQp = 34;
  ASSERT_EQ(rc.Init(p), 0);
  const int32_t range = rc.state().iFrameDeltaQpLower + rc.state().iFrameDeltaQpUpper;
  std::mt19937 rng(qx::test::TestSeed(29));
  int32_t in_debt = 0;  // pictures above the configured maximum whose range stays below 51
  for (int frame = 0; frame < 120; ++frame) {
    const bool intra = frame % 60 == 0;
    if (!intra && rc.JudgeFrameSkip()) {
      rc.UpdateBufferWhenSkipped();
      continue;
    }
    const int32_t qp = rc.PictureInit(intra, 0, 12000000);
    const SRcPictureMb pic = rc.PictureMbLevel(nullptr);
    if (!intra) {
      SRcSliceState slice;
      RcSliceStart(pic, &slice, 0, pic.iPictureMbs);
      const int32_t bits = std::max(1, pic.iBitsPerMb / 10);
      int32_t pos = 0, highest = 0;
      for (int32_t mb = 0; mb < pic.iPictureMbs; ++mb) {
        const int32_t mb_qp = RcMbInit(pic, &slice, mb, pos);
        highest = std::max(highest, mb_qp);
        pos += bits;
        RcMbUpdate(pic, &slice, pos, mb_qp, false);
      }
      EXPECT_LE(highest, qp + range) << frame << " at QP " << qp;
      EXPECT_EQ(pic.iMaxFrameQp, highest) << frame;  // the overspending slice climbs to its bound
      if (qp > p.iMaxQp && qp + range < 51) ++in_debt;
    }
    rc.PictureUpdate(SyntheticBytes(qp, intra, rng) * (frame == 40 ? 30 : 1));
  }
  EXPECT_GE(in_debt, 2);
}

// The propagation offsets' mean raises the QP of P pictures that others refer to (not of the
// highest temporal layer, not without the option); the macroblock level gets the offsets.
TEST(RateControlTest, PropagationOffsetsRaiseTheFrameQpBelowTheHighestLayer) {
  const float offsets[4] = {-2.0f, -2.0f, -1.0f, -1.0f};
  struct Case {
    bool option;
    int32_t tid;
    bool raised;
  };
  for (const Case c :
       {Case{true, 0, true}, Case{true, 1, true}, Case{true, 2, false}, Case{false, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " tid " << c.tid);
    CountingAllocator allocator(16);
    CLumoRateControl plain(&allocator, nullptr), tree(&allocator, nullptr);
    SRcParams params = Params(800000, 30.0f, 2);
    params.iTemporalLayerNum = 3;
    params.bMbTree = c.option;
    ASSERT_EQ(plain.Init(params), 0);
    ASSERT_EQ(tree.Init(params), 0);
    const int8_t aq[4] = {};
    int32_t qp_plain = 0, qp_tree = 0;
    // Both code the same pictures with the same sizes; the last one is the one compared.
    for (int32_t frame = 0; frame < 9; ++frame) {
      const bool intra = frame == 0;
      const int32_t tid = frame < 8 ? (frame % 4 == 0 ? 0 : (frame % 4 == 2 ? 1 : 2)) : c.tid;
      if (frame == 8) tree.SetPropagationOffsets(offsets, -1.5f);
      qp_plain = plain.PictureInit(intra, tid, 1000);
      qp_tree = tree.PictureInit(intra, tid, 1000);
      if (frame == 8) break;
      ASSERT_EQ(qp_plain, qp_tree);
      plain.PictureUpdate(3000);
      tree.PictureUpdate(3000);
    }
    const SRcPictureMb mb = tree.PictureMbLevel(aq);
    if (c.raised) {
      EXPECT_EQ(qp_tree, qp_plain + 2);  // (QP x 100 + 150 + 50) / 100
      EXPECT_EQ(mb.pMbTreeOffset, offsets);
    } else {
      EXPECT_EQ(qp_tree, qp_plain);
      EXPECT_EQ(mb.pMbTreeOffset, nullptr);
    }
  }
}

TEST(RateControlTest, OversizedFramesAskForSkipsAndSkipsRefillTheBudget) {
  CountingAllocator allocator(16);
  CLumoRateControl rc(&allocator, nullptr);
  SRcParams p = Params(300000, 30.0f, 0);
  p.bEnableFrameSkip = true;
  ASSERT_EQ(rc.Init(p), 0);
  rc.PictureInit(true, 0, 1000);
  rc.PictureUpdate(200000);  // far over the whole VGOP's budget
  EXPECT_TRUE(rc.state().bSkipFlag);
  EXPECT_TRUE(rc.JudgeFrameSkip());
  EXPECT_FALSE(rc.state().bSkipFlag);
  const int64_t before = rc.state().iRemainingBits;
  rc.UpdateBufferWhenSkipped();
  EXPECT_EQ(rc.state().iRemainingBits, before + rc.state().iBitsPerFrame);
  EXPECT_EQ(rc.state().iSkipFrameNum, 1);
  EXPECT_GE(rc.state().iBufferFullnessSkip, 0);
  EXPECT_FALSE(rc.JudgeFrameSkip());
}

TEST(RateControlTest, FixedQpCascadeChromaQpAndBufferBasedSteps) {
  EXPECT_EQ(RcTemporalCascadeQp(30, 0, 0), 30);
  EXPECT_EQ(RcTemporalCascadeQp(30, 2, 0), 26);
  EXPECT_EQ(RcTemporalCascadeQp(30, 2, 1), 29);
  EXPECT_EQ(RcTemporalCascadeQp(30, 2, 2), 30);
  EXPECT_EQ(RcTemporalCascadeQp(2, 3, 0), 1);
  EXPECT_EQ(RcChromaQp(29, 0), 29);
  EXPECT_EQ(RcChromaQp(30, 0), 29);
  EXPECT_EQ(RcChromaQp(51, 0), 39);
  EXPECT_EQ(RcChromaQp(40, 12), 39);
  EXPECT_EQ(RcChromaQp(3, -12), 0);
  CountingAllocator allocator(16);
  CLumoRateControl rc(&allocator, nullptr);
  SRcParams p = Params(800000, 30.0f, 2);
  p.iRCMode = -1;
  p.iDLayerQp = 36;
  ASSERT_EQ(rc.Init(p), 0);
  EXPECT_EQ(rc.PictureInitFixedQp(0), 32);
  uint8_t luma = 0, chroma = 0;
  rc.MbInitFixedQp(0, &luma, &chroma);
  EXPECT_EQ(luma, 32);
  EXPECT_EQ(chroma, 31);
  EXPECT_EQ(rc.PictureInitFixedQp(2), 36);
  // Buffer-based: down one after a delivered frame, up two otherwise, floors after scene changes.
  EXPECT_EQ(rc.PictureInitBufferBased(true, 0), 35);
  EXPECT_EQ(rc.PictureInitBufferBased(false, 0), 37);
  SRcParams q = Params(800000, 30.0f, 0);
  q.iMinQp = 41;
  q.iMaxQp = 42;
  ASSERT_EQ(rc.Init(q), 0);
  rc.PictureInitFixedQp(0);                           // 0 with iDLayerQp unset
  EXPECT_EQ(rc.PictureInitBufferBased(true, 2), 43);  // the floor 41 + 2 wins over the ceiling 42
  SRcSliceBudget slice;
  RcInitSliceTarget(&slice, 40, 80, 2345);
  EXPECT_EQ(slice.iEndMbSlice, 119);
  EXPECT_EQ(slice.iTargetBitsSlice, (2345 * 80 + 50) / 100);
}

// A P picture's budget goes to its GOMs by what they cost as the last P picture coded them; the
// first P picture after the I picture has no such costs and leaves the GOM costs to its caller.
TEST(RateControlTest, GomSharesFollowTheLastPPicturesMacroblockCosts) {
  CountingAllocator allocator(16);
  CLumoRateControl rc(&allocator, nullptr);
  ASSERT_EQ(rc.Init(Params(600000, 30.0f, 0)), 0);  // 40 x 30 macroblocks, GOMs of two rows
  rc.PictureInit(true, 0, 1000);
  rc.PictureMbLevel(nullptr);
  rc.PictureUpdate(20000);
  rc.PictureInit(false, 0, 1000);
  SRcPictureMb first = rc.PictureMbLevel(nullptr);
  EXPECT_EQ(nullptr, first.pGomSad);
  ASSERT_NE(nullptr, first.pMbCost);
  ASSERT_EQ(80, first.iGomSize);
  for (int32_t mb = 0; mb < first.iPictureMbs; ++mb) first.pMbCost[mb] = mb / 80 == 2 ? 3000 : 1000;
  rc.PictureUpdate(2500);
  rc.PictureInit(false, 0, 1000);
  const SRcPictureMb next = rc.PictureMbLevel(nullptr);
  ASSERT_EQ(15, next.iGomCount);
  ASSERT_NE(nullptr, next.pGomSad);
  for (int32_t g = 0; g < 15; ++g) EXPECT_EQ(g == 2 ? 240000u : 80000u, next.pGomSad[g]) << g;
  // The whole picture as one slice: its first GOM gets 1/17 of the budget, the third 3/17.
  SRcSliceState slice;
  RcSliceStart(next, &slice, 0, next.iPictureMbs);
  EXPECT_NEAR(slice.iTargetBits / 17.0, slice.iGomTargetBits, 1.0);
  slice.iGomIndex = 2;
  EXPECT_NEAR(slice.iTargetBits * 3.0 / 15.0, RcAllocateGomBits(next, slice), 1.0);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// Pictures of 20000 bits at 30 fps (600 kbit/s) stay within a 1 Mbit/s budget but pass a
// maximum of 300 kbit/s: once half of the 5-second window has gone by, pictures are skipped so
// that the window's bits keep to the maximum; without a maximum none are.
TEST(RateControlTest, TheMaximumBitrateWindowsSkipPicturesThatWouldPassIt) {
  for (const int32_t max_bitrate : {300000, 0}) {
    CountingAllocator allocator(16);
    CLumoRateControl rc(&allocator, nullptr);
    SRcParams p = Params(1000000, 30.0f, 0);
    p.bEnableFrameSkip = true;
    p.iMaxSpatialBitrate = max_bitrate;
    ASSERT_EQ(rc.Init(p), 0);
    int32_t first_skip = -1, skips = 0;
    int64_t bits = 0;
    for (int32_t f = 0; f < 300; ++f) {
      rc.UpdateMaxBitrateWindow(f * 100 / 3);
      if (rc.JudgeFrameSkip()) {
        rc.UpdateBufferWhenSkipped();
        if (first_skip < 0) first_skip = f;
        ++skips;
        continue;
      }
      rc.PictureInit(f == 0, 0, 1000);
      rc.PictureUpdate(2500);
      rc.LogLayerFrame(0, f * 100 / 3, f == 0 ? 2 : 0, 2500);
      bits += 20000;
    }
    if (max_bitrate == 0) {
      EXPECT_EQ(skips, 0);
      continue;
    }
    EXPECT_GE(first_skip, 75);  // not before 2.5 s
    EXPECT_GT(skips, 100);
    EXPECT_LT(bits / 10.0, max_bitrate * 1.25);  // 10 s of pictures
  }
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// Timestamp mode: the skip buffer drains by the bits the elapsed time sends, never below a
// quarter second of them; pictures far above the rate fill it until pictures are skipped; a gap
// of more than a second drains only one frame interval.
TEST(RateControlTest, TimestampModeDrainsItsBufferByTheElapsedTime) {
  CountingAllocator allocator(16);
  CLumoRateControl rc(&allocator, nullptr);
  SRcParams p = Params(300000, 30.0f, 0);
  p.iRCMode = 3;
  p.bEnableFrameSkip = true;
  ASSERT_EQ(rc.Init(p), 0);
  rc.FrameDelayJudgeTimeStamp(0);
  EXPECT_FALSE(rc.JudgeFrameSkip());
  rc.PictureInit(true, 0, 1000, 0);
  EXPECT_GE(rc.state().iTargetBits, 1);
  rc.PictureUpdate(2000);  // 16000 bits
  EXPECT_EQ(rc.state().iBufferFullnessSkip, 16000);
  rc.FrameDelayJudgeTimeStamp(100);  // 100 ms send 30000 bits
  EXPECT_EQ(rc.state().iBufferFullnessSkip, -14000);
  rc.FrameDelayJudgeTimeStamp(5000);  // a long pause: one interval (33 ms, 9900 bits)
  EXPECT_EQ(rc.state().iBufferFullnessSkip, -23900);
  for (int i = 0; i < 20; ++i) rc.FrameDelayJudgeTimeStamp(5000 + 1000 * (i + 1));
  EXPECT_EQ(rc.state().iBufferFullnessSkip, -75000);  // floor: a quarter of the bitrate
  int32_t skips = 0;
  for (int32_t f = 0; f < 30; ++f) {
    const int64_t ts = 30000 + f * 33;
    rc.FrameDelayJudgeTimeStamp(ts);
    if (rc.JudgeFrameSkip()) {
      ++skips;
      continue;
    }
    rc.PictureInit(false, 0, 1000, ts);
    rc.PictureUpdate(10000);  // 80000 bits a picture: eight times the rate
  }
  EXPECT_GT(skips, 10);
  EXPECT_LT(rc.state().iBufferFullnessSkip, 150000 + 80000);
}

// An allocator whose system memory runs out for one named buffer.
class RefusingAllocator : public CountingAllocator {
 public:
  explicit RefusingAllocator(const char* refused) : CountingAllocator(16), refused_(refused) {}
  bool refusing = true;

 protected:
  bool Admit(int32_t, const char* label) override {
    return !(refusing && std::string(label) == refused_);
  }

 private:
  std::string refused_;
};

// Without its temporal records the rate control must say so at set-up, not be used half-built.
TEST(RateControlTest, AFailedAllocationOfTheTemporalRecordsFailsTheSetUp) {
  RefusingAllocator allocator("pLumoSvcRc->pTemporalOverRc");
  TraceRecorder rec;
  const SLogContext log{TraceRecorder::Trace, &rec};
  {
    CLumoRateControl rc(&allocator, &log);
    EXPECT_EQ(rc.Init(Params(500000, 30.0f, 2)), 1);
    EXPECT_TRUE(rec.Has("RcInit(), allocation of the temporal records failed"));
    EXPECT_EQ(rc.state().pTemporalOverRc, nullptr);
    // Memory back: a second set-up works and the records are in use.
    allocator.refusing = false;
    ASSERT_EQ(rc.Init(Params(500000, 30.0f, 2)), 0);
    ASSERT_NE(rc.state().pTemporalOverRc, nullptr);
    rc.PictureInit(true, 0, 1000, 0);
    rc.PictureUpdate(2000);
    EXPECT_GT(allocator.GetUsage(), 0);
  }
  EXPECT_EQ(allocator.GetUsage(), 0);  // nothing kept after the failure
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// The temporal weights (x 2000) of weight table 0 by decomposition stages and temporal id.
const int32_t kTableWeights[3][3] = {{2000, 0, 0}, {1200, 800, 0}, {800, 600, 300}};

int32_t TemporalIdAt(int32_t frame, int32_t stages) {
  const int32_t pos = frame % (1 << stages);
  if (pos == 0) return 0;
  int32_t tid = stages;
  while (pos % (1 << (stages - tid + 1)) == 0) --tid;
  return tid;
}

// What the records of one temporal layer must hold after each of its pictures, formed from the
// pictures alone by the rules of the rate control.
struct TemporalModel {
  int64_t linear_cmplx = 0, cmplx_mean = 0;
  int32_t p_frames = 0;
  int32_t gop_bits = 0;
};

// Every mode on a table of made clips (steady, detailed, a scene cut at picture 90), with one to
// three temporal layers: after each picture the temporal records hold their weights, the bits
// bounds and QP limits of the weight and bitrate formulas, their P-picture counts, the smoothed
// complexity models (old x 80 + new x 20) and the VGOP's bits of their layer; mode 3's targets
// follow its buffer formula, mode 2 steps its QP by the delivery and its update leaves the
// records alone.
TEST(RateControlTest, EveryModeKeepsItsTemporalRecordsByTheFormulas) {
  struct ClipCase {
    const char* name;
    double cost;       // times SyntheticBytes
    double cut_scale;  // complexity and cost from picture 90 on
  };
  const ClipCase clips[] = {{"steady", 1.0, 1.0}, {"detailed", 4.0, 1.0}, {"scene cut", 1.0, 3.0}};
  const uint32_t seed = qx::test::TestSeed(31);
  for (const int32_t mode : {0, 1, 2, 3}) {
    for (const ClipCase& clip : clips) {
      for (int32_t stages = 0; stages <= 2; ++stages) {
        SCOPED_TRACE(std::string(clip.name) + ", mode " + std::to_string(mode) + ", stages " +
                     std::to_string(stages));
        CountingAllocator allocator(16);
        CLumoRateControl rc(&allocator, nullptr);
        SRcParams p = Params(600000, 30.0f, stages);
        p.iRCMode = mode;
        ASSERT_EQ(rc.Init(p), 0);
        const int32_t b = 20000;  // round(600000 / 30)
        std::mt19937 rng(seed);
        TemporalModel model[3];
        int32_t buffer_qp = 0;
        for (int32_t frame = 0; frame < 150; ++frame) {
          const bool intra = frame % 60 == 0;
          const int32_t tid = intra ? 0 : TemporalIdAt(frame, stages);
          const double scale = frame >= 90 ? clip.cut_scale : 1.0;
          const int64_t complexity = static_cast<int64_t>(100000 * scale);
          const int64_t ts = frame * 100 / 3;
          if (mode == 2) {
            // Delivered pictures step down one, the others up two, within 12..42.
            const bool delivered = frame % 3 != 0;
            const int32_t qp = rc.PictureInitBufferBased(delivered, 0);
            if (frame > 0) {
              EXPECT_EQ(std::clamp(buffer_qp + (delivered ? -1 : 2), 12, 42), qp) << frame;
            }
            buffer_qp = qp;
            rc.PictureUpdate(3000);
            EXPECT_EQ(0, rc.state().iFrameDqBits);
            EXPECT_EQ(0, rc.state().iFrameCodedInVGop);
            for (int32_t t = 0; t <= stages; ++t) {
              EXPECT_EQ(0, rc.state().pTemporalOverRc[t].iTlayerWeight);
              EXPECT_EQ(0, rc.state().pTemporalOverRc[t].iPFrameNum);
            }
            continue;
          }
          if (mode == 3) rc.FrameDelayJudgeTimeStamp(ts);
          rc.UpdateMaxBitrateWindow(ts);
          if (!intra && rc.JudgeFrameSkip()) {
            rc.UpdateBufferWhenSkipped();
            continue;
          }
          const int64_t room = rc.state().iBufferSizeSkip - rc.state().iBufferFullnessSkip;
          const int32_t qp = rc.PictureInit(intra, tid, complexity, ts);
          const SLumoSvcRc& s = rc.state();
          if (s.iFrameCodedInVGop == 0) {
            for (TemporalModel& m : model) m.gop_bits = 0;
          }
          // Weights, bits bounds and QP limits of every layer.
          for (int32_t t = 0; t <= stages; ++t) {
            const STemporalRc& r = s.pTemporalOverRc[t];
            const int64_t f = static_cast<int64_t>(kTableWeights[stages][t]) * (1 << stages) * b;
            EXPECT_EQ(kTableWeights[stages][t], r.iTlayerWeight) << t;
            EXPECT_EQ((f * 55 + 100000) / 200000, r.iMinBitsTl) << t;
            EXPECT_EQ((f * 150 + 100000) / 200000, r.iMaxBitsTl) << t;
            EXPECT_EQ(std::clamp(rc.QpFloor() + 2 * t, 0, 51), r.iMinQp) << t;
            EXPECT_EQ(std::clamp(rc.QpCeiling() + 2 * t, r.iMinQp, 51), r.iMaxQp) << t;
          }
          if (!rc.HoldsBitrate()) {
            // Only the bitrate modes widen the configured range.
            EXPECT_EQ(12, rc.QpFloor());
            EXPECT_EQ(42, rc.QpCeiling());
          }
          if (mode == 3) {
            const int64_t min_th = 2 * room / 30;
            int64_t target =
                intra ? 4 * b : ((1 << stages) * b * kTableWeights[stages][tid] + 1000) / 2000;
            const int64_t max_th = intra ? room * 3 / 4 : room / 2;
            if (room >= 1) {
              target = std::clamp(target, min_th, std::max(min_th, max_th));
            } else {
              target = s.pTemporalOverRc[tid].iMinBitsTl;
            }
            EXPECT_EQ(target, s.iTargetBits) << frame;
          }
          const int32_t bytes =
              static_cast<int32_t>(SyntheticBytes(qp, intra, rng) * clip.cost * scale);
          rc.PictureUpdate(bytes);
          const int64_t bits = static_cast<int64_t>(bytes) * 8;
          TemporalModel& m = model[tid];
          m.gop_bits += static_cast<int32_t>(bits);
          if (!intra) {
            const int64_t value = bits * RcQpToQStep(qp);
            if (m.p_frames == 0) {
              m.linear_cmplx = value;
              m.cmplx_mean = complexity;
            } else {
              m.linear_cmplx = (m.linear_cmplx * 80 + value * 20 + 50) / 100;
              m.cmplx_mean = (m.cmplx_mean * 80 + complexity * 20 + 50) / 100;
            }
            m.p_frames = std::min(m.p_frames + 1, 255);
          }
          for (int32_t t = 0; t <= stages; ++t) {
            const STemporalRc& r = rc.state().pTemporalOverRc[t];
            EXPECT_EQ(model[t].p_frames, r.iPFrameNum) << frame << " tid " << t;
            EXPECT_EQ(model[t].linear_cmplx, r.iLinearCmplx) << frame << " tid " << t;
            EXPECT_EQ(model[t].cmplx_mean, r.iFrameCmplxMean) << frame << " tid " << t;
            EXPECT_EQ(model[t].gop_bits, r.iGopBitsDq) << frame << " tid " << t;
          }
        }
      }
    }
  }
}

// With three temporal layers on camera content the preset's first two analysis flags move
// weight inside each VGOP: the first -150 at positions 1 and 5 and +150 at 3 and 7, the second
// +100 at 0 and -100 at 4. Screen content and fewer layers keep the layers' weights.
TEST(RateControlTest, AnalysisFlagsShiftTheWeightsOfThreeLayerCameraVgops) {
  struct Case {
    bool flag1, flag2;
    int32_t usage, stages;
    int32_t shift[8];  // by VGOP position
  };
  const Case cases[] = {
      {false, false, 0, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {true, false, 0, 2, {0, -150, 0, 150, 0, -150, 0, 150}},
      {false, true, 0, 2, {100, 0, 0, 0, -100, 0, 0, 0}},
      {true, true, 0, 2, {100, -150, 0, 150, -100, -150, 0, 150}},
      {true, true, 1, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {true, true, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag1) + std::to_string(c.flag2) + " usage " +
                 std::to_string(c.usage) + " stages " + std::to_string(c.stages));
    CountingAllocator allocator(16);
    CLumoRateControl rc(&allocator, nullptr);
    SRcParams p = Params(800000, 30.0f, c.stages);
    p.iRCMode = 0;
    p.iUsageType = c.usage;
    p.bAnalysisFlag1 = c.flag1;
    p.bAnalysisFlag2 = c.flag2;
    ASSERT_EQ(rc.Init(p), 0);
    int32_t remaining = 0;
    for (int32_t frame = 0; frame < 24; ++frame) {
      const int32_t tid = TemporalIdAt(frame, c.stages);
      rc.PictureInit(frame == 0, tid, 1000);
      const SLumoSvcRc& s = rc.state();
      const int32_t pos = s.iFrameCodedInVGop;
      const int32_t taken =
          (pos == 0 ? s.iGopNumberInVGop * 2000 : remaining) - s.iRemainingWeights;
      EXPECT_EQ(kTableWeights[c.stages][tid] + c.shift[pos], taken) << frame;
      remaining = s.iRemainingWeights;
      rc.PictureUpdate(3000);
    }
  }
}

// Converging fast, the frame QP range is the option's difference around the QP (else 3 below and
// 5 above the last picture's for P pictures), a single slice's
// P pictures start from the last picture's QP (the GOM steps converge inside it), and an I
// picture keeps to its temporal record's limits; fixed slices keep the complexity model.
TEST(RateControlTest, FastConvergenceMovesTheFrameQpByItsDifference) {
  struct Case {
    const char* name;
    bool fast;
    uint32_t base_slice_mode;
    bool p_qp_held;  // every P picture at the QP of the one before
  };
  const Case cases[] = {
      {"single slice", true, 0, true}, {"fixed slices", true, 1, false}, {"off", false, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingAllocator allocator(16);
    CLumoRateControl rc(&allocator, nullptr);
    SRcParams p = Params(600000, 30.0f, 0);
    p.iRCMode = 0;
    p.uiBaseSliceMode = c.base_slice_mode;
    ASSERT_EQ(rc.Init(p), 0);
    rc.SetFastConverge(c.fast, 2);
    const int32_t spread = c.fast ? 2 : 3;
    const int32_t first = rc.PictureInit(true, 0, 1000);
    EXPECT_EQ(std::min(first + spread, 42), rc.state().iMaxFrameQp);
    EXPECT_EQ(std::max(first - spread, 12), rc.state().iMinFrameQp);
    rc.PictureUpdate(20000);
    int32_t last = first;
    bool held = true;
    for (int32_t frame = 1; frame < 12; ++frame) {
      // Pictures of ten times the budget at every QP.
      const int32_t qp = rc.PictureInit(false, 0, 1000);
      held = held && qp == last;
      // The range lies around the last picture's QP.
      EXPECT_EQ(std::min(last + (c.fast ? 2 : 5), 42), rc.state().iMaxFrameQp) << frame;
      EXPECT_EQ(std::max(last - (c.fast ? 2 : 3), 12), rc.state().iMinFrameQp) << frame;
      rc.PictureUpdate(25000);
      last = qp;
    }
    EXPECT_EQ(c.p_qp_held, held);
  }
}

// With adaptive quantisation (fast convergence off) the frame QP moves against the offsets' mean
// a: an I picture by a, a P picture by a within its range, whose floor rises and ceiling falls
// by a; a P picture whose QP minus a passes its layer's ceiling (42) drops the offsets instead.
TEST(RateControlTest, TheAdaptiveOffsetsMeanMovesTheFrameQp) {
  struct Case {
    const char* name;
    float average;
    int32_t p_bytes;   // of the P pictures
    int32_t intra_qp;  // the first I picture's QP (30 from the table)
    bool cleared;      // the last P picture codes without its offsets
  };
  const Case cases[] = {{"none", 0.0f, 2000, 30, false},
                        {"textured", 2.0f, 2000, 28, false},
                        {"flat", -2.0f, 2000, 32, false},
                        {"flat at the ceiling", -3.0f, 60000, 33, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingAllocator allocator(16);
    CLumoRateControl rc(&allocator, nullptr);
    SRcParams p = Params(600000, 30.0f, 0);
    p.iRCMode = 0;
    ASSERT_EQ(rc.Init(p), 0);
    rc.SetAdaptiveQuantAverage(c.average != 0.0f, c.average);
    EXPECT_EQ(c.intra_qp, rc.PictureInit(true, 0, 1000));
    rc.PictureUpdate(20000);
    int32_t last = c.intra_qp;
    for (int32_t frame = 1; frame < 30; ++frame) {
      rc.SetAdaptiveQuantAverage(c.average != 0.0f, c.average);
      const int32_t qp = rc.PictureInit(false, 0, 1000);
      const SLumoSvcRc& s = rc.state();
      if (!rc.AdaptiveQuantCleared()) {
        const int32_t shift = static_cast<int32_t>(std::lround(c.average));
        EXPECT_EQ(std::clamp(std::clamp(last - 3, 12, 42) + shift, 12, 42), s.iMinFrameQp) << frame;
        EXPECT_EQ(std::clamp(std::clamp(last + 5, 12, 42) - shift, 12, 42), s.iMaxFrameQp) << frame;
      }
      EXPECT_GE(qp, s.iMinFrameQp);
      EXPECT_LE(qp, std::max(s.iMinFrameQp, s.iMaxFrameQp));
      const int8_t offsets[1] = {1};
      EXPECT_EQ(rc.AdaptiveQuantCleared() ? nullptr : offsets,
                rc.PictureMbLevel(offsets).pAqOffset);
      rc.PictureUpdate(c.p_bytes);
      last = qp;
    }
    EXPECT_EQ(c.cleared, rc.AdaptiveQuantCleared());
  }
}

}  // namespace
}  // namespace lumo
