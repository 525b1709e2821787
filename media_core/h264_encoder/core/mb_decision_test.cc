// The macroblock loops, decisions and searches on small hand-made pictures: what they decide,
// what they write and how they react to an overflowing slice buffer.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/core/cavlc_tables.h"
#include "media_core/h264_encoder/core/feature_search.h"
#include "media_core/h264_encoder/core/half_pel_bands.h"
#include "media_core/h264_encoder/core/mb_cache_setup.h"
#include "media_core/h264_encoder/core/mb_decision_helpers.h"
#include "media_core/h264_encoder/core/mb_inter.h"
#include "media_core/h264_encoder/core/mb_intra.h"
#include "media_core/h264_encoder/core/mb_loops.h"
#include "media_core/h264_encoder/core/mb_test_layer.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

using test::MbTestLayer;
using test::TestPicture;

// Fills the three planes of a picture with f(plane, x, y).
template <typename F>
void Fill(TestPicture* pic, int32_t width, int32_t height, F f) {
  for (int p = 0; p < 3; ++p) {
    const int32_t w = p == 0 ? width : width / 2, h = p == 0 ? height : height / 2;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) *pic->At(p, x, y) = static_cast<uint8_t>(f(p, x, y));
    }
  }
}

// The bits written so far (the writer's cache stored by a copy of it).
std::string BitsOf(SBitWriter bs, const std::vector<uint8_t>& buf) {
  const int32_t n = BsGetBitsPos(&bs);
  BsFlush(&bs);
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += ((buf[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

TEST(MbLoopsTest, StaticPSliceIsOneSkipRunOfAllMacroblocks) {
  MbTestLayer t(4, 2);
  auto gradient = [](int p, int32_t x, int32_t y) { return p == 0 ? 3 * x + 5 * y : 128 + x - y; };
  Fill(&t.src(), 64, 32, gradient);
  Fill(&t.ref(), 64, 32, gradient);
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  std::vector<uint8_t> buf(64 * 1024);
  auto slice = std::make_unique<SEncSlice>();
  InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
  slice->eSliceType = P_SLICE;
  slice->iCountMbNumInSlice = 8;
  ASSERT_EQ(CodePSlice(t.ctx(), slice.get()), 0);
  EXPECT_EQ(BitsOf(slice->sBsWrite, buf), "0001001");  // ue(8)
  EXPECT_EQ(slice->iMbSkipCount, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.mb(i)->uiMbType, MB_TYPE_SKIP) << i;
  for (int32_t y = 0; y < 32; ++y) {
    EXPECT_EQ(std::memcmp(t.rec().At(0, 0, y), t.ref().At(0, 0, y), 64), 0) << y;
  }
}

// An I slice of noise into a buffer too small for any macroblock.
int32_t CodeNoiseIntoTinyBuffer(int32_t qp, uint8_t* final_qp) {
  MbTestLayer t(1, 1);
  std::mt19937 rng(qx::test::TestSeed(7));
  Fill(&t.src(), 16, 16, [&](int, int32_t, int32_t) { return rng() & 255; });
  t.ctx()->eSliceType = I_SLICE;
  std::vector<uint8_t> buf(820);
  auto slice = std::make_unique<SEncSlice>();
  InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
  slice->eSliceType = I_SLICE;
  slice->iSliceQp = qp;
  slice->iCountMbNumInSlice = 1;
  const int32_t ret = CodeISlice(t.ctx(), slice.get());
  *final_qp = t.mb(0)->uiLumaQp;
  return ret;
}

TEST(MbLoopsTest, OverflowIsRecodedTwoQpHigherUntilAbove49) {
  uint8_t qp = 0;
  EXPECT_EQ(CodeNoiseIntoTinyBuffer(47, &qp), EncReturnOverflow);
  EXPECT_EQ(qp, 51);  // 47, then 49, then 51
  EXPECT_EQ(CodeNoiseIntoTinyBuffer(50, &qp), EncReturnOverflow);
  EXPECT_EQ(qp, 50);  // no second try above 49
}

TEST(MbLoopsTest, SelectsTheLoopBySliceTypeAndSizeLimit) {
  EXPECT_EQ(SelectSliceCodingFunc(false, false), &CodePSlice);
  EXPECT_EQ(SelectSliceCodingFunc(false, true), &CodePSliceSizeLimited);
  EXPECT_EQ(SelectSliceCodingFunc(true, false), &CodeISlice);
  EXPECT_EQ(SelectSliceCodingFunc(true, true), &CodeISliceSizeLimited);
}

TEST(MbLoopsTest, InterleavesAn8x8BlockIntoFourCavlcBlocks) {
  int16_t coeffs[64], out[64];
  for (int i = 0; i < 64; ++i) coeffs[i] = static_cast<int16_t>(i % 4 == 3 ? 0 : i + 1);
  uint8_t flags[6] = {9, 9, 9, 9, 9, 9};
  InterleaveCoeff8x8ForCavlc(out, coeffs, flags);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 16; ++k) EXPECT_EQ(out[16 * i + k], coeffs[4 * k + i]);
  }
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[4], 1);
  EXPECT_EQ(flags[5], 0);  // array 3 takes only the zero coefficients
}

// An IDR and two P pictures of moving synthetic content coded with the given kernels: the
// slices' bytes followed by the last reconstruction's luma.
std::string CodeMovingPictures(uint32_t cpu_flags) {
  constexpr int32_t kMbW = 4, kMbH = 3;
  MbTestLayer t(kMbW, kMbH, 0, cpu_flags);
  t.ctx()->sMbParams.iSubPelRefine = 7;
  t.ctx()->sMbParams.bEnableSub8x8 = true;
  InitMotionSearchFuncs(t.funcs(), 0, true);
  std::string out;
  std::mt19937 rng(qx::test::TestSeed(3));
  for (int f = 0; f < 3; ++f) {
    Fill(&t.src(), 16 * kMbW, 16 * kMbH, [&](int p, int32_t x, int32_t y) {
      const int32_t mx = x - 2 * f, my = y + f;
      const bool square = mx > 20 && mx < 40 && my > 10 && my < 30;
      return (p == 0 ? 3 * mx + my : 100 + mx - my) + (square ? 60 : 0) + (rng() & 7);
    });
    if (f > 0) t.SwapReference();
    const bool idr = f == 0;
    t.layer()->iRefCount = idr ? 0 : 1;
    t.ctx()->eSliceType = idr ? I_SLICE : P_SLICE;
    std::vector<uint8_t> buf(64 * 1024);
    auto slice = std::make_unique<SEncSlice>();
    InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
    slice->eSliceType = t.ctx()->eSliceType;
    slice->iSliceQp = 24;
    slice->iCountMbNumInSlice = kMbW * kMbH;
    EXPECT_EQ(idr ? CodeISlice(t.ctx(), slice.get()) : CodePSlice(t.ctx(), slice.get()), 0);
    WriteSliceTrailingBits(slice.get(), false);
    out.append(reinterpret_cast<const char*>(buf.data()),
               static_cast<size_t>(slice->sBsWrite.pCurBuf - buf.data()));
    SEncPicture* rec = t.layer()->pDecPic;
    uint8_t* planes[3] = {rec->pData[0], rec->pData[1], rec->pData[2]};
    ExpandPictureBorders(planes, 16 * kMbW, 16 * kMbH, rec->iLineSize,
                         t.funcs()->pfExpandLumaPicture, t.funcs()->pfExpandChromaPicture);
  }
  const SEncPicture* rec = t.layer()->pDecPic;
  for (int32_t y = 0; y < 16 * kMbH; ++y) {
    out.append(reinterpret_cast<const char*>(rec->pData[0] + y * rec->iLineSize[0]), 16 * kMbW);
  }
  return out;
}

TEST(MbLoopsTest, VectorKernelsCodeTheSameStreamAsThePlainOnes) {
  // On a build without vector kernels both tables are the plain ones.
  const std::string plain = CodeMovingPictures(0);
  EXPECT_GT(plain.size(), 200u);
  EXPECT_TRUE(CodeMovingPictures(kCpuNeon) == plain);
  int32_t cores = 0;
  EXPECT_TRUE(CodeMovingPictures(DetectCpuFeatures(&cores)) == plain);
}

TEST(MbIntraTest, PredictedModeIsTheSmallerNeighbourOrDcWhenOneIsMissing) {
  int8_t modes[48];
  std::memset(modes, -1, sizeof(modes));
  const int32_t pos = kCacheNnzLumaPos[5];
  EXPECT_EQ(PredictIntra4x4Mode(modes, pos), 2);
  modes[pos - 1] = 5;
  EXPECT_EQ(PredictIntra4x4Mode(modes, pos), 2);  // top still missing
  modes[pos - 8] = 3;
  EXPECT_EQ(PredictIntra4x4Mode(modes, pos), 3);
}

TEST(MbIntraTest, TopLeftMacroblockHasOnlyTheDcPredictors) {
  MbTestLayer t(2, 2);
  Fill(&t.src(), 32, 32, [](int, int32_t x, int32_t y) { return 40 + x + y; });
  SMB* mb = t.mb(0);
  mb->iMbXY = 0;
  mb->uiNeighborAvail = 0;
  auto slice = std::make_unique<SEncSlice>();
  SMbCache* cache = &slice->sMbCacheInfo;
  SetMbCachePointers(t.ctx(), mb, cache, 0);
  DecideIntra16x16(t.funcs(), mb, cache, 4);
  EXPECT_EQ(mb->uiI16x16PredMode, 6);  // DC with neither neighbour: 128
  DecideIntraChroma(t.funcs(), mb, cache, 4);
  EXPECT_EQ(mb->uiChromaPredMode, 6);
}

// The type TryIntraInPMb gives the second macroblock of a row of vertical stripes against an
// inter cost of ratio times its intra 16x16 cost: with only the left neighbour, intra 16x16
// cannot follow the stripes, while intra 4x4 predicts every block below the first row from the
// one above.
uint32_t IntraTypeOfStripes(bool fast_decision, double ratio) {
  MbTestLayer t(2, 1);
  auto stripes = [](int p, int32_t x, int32_t) { return p == 0 ? ((x / 2) % 2 ? 200 : 40) : 128; };
  Fill(&t.src(), 32, 16, stripes);
  Fill(&t.rec(), 32, 16, stripes);
  t.ctx()->sMbParams.bPresetFastDecision = fast_decision;
  SMB* mb = t.mb(1);
  mb->iMbXY = 1;
  mb->iMbX = 1;
  mb->uiNeighborAvail = MB_LEFT_AVAIL;
  mb->uiLumaQp = 26;
  mb->uiChromaQp = 26;
  auto slice = std::make_unique<SEncSlice>();
  SMbCache* cache = &slice->sMbCacheInfo;
  SetMbCachePointers(t.ctx(), mb, cache, 1);
  constexpr int32_t kLambda = 4;
  const int32_t c16 = DecideIntra16x16(t.funcs(), mb, cache, kLambda);
  int32_t best = static_cast<int32_t>(c16 * ratio);
  EXPECT_EQ(TryIntraInPMb(t.ctx(), slice.get(), mb, cache, kLambda, &best), 1);
  return mb->uiMbType;
}

TEST(MbIntraTest, FastDecisionTriesIntra4x4OnlyWhereIntra16x16CostsUnderHalfTheInterCost) {
  EXPECT_EQ(IntraTypeOfStripes(false, 1.5), MB_TYPE_INTRA4x4);
  EXPECT_EQ(IntraTypeOfStripes(true, 1.5), MB_TYPE_INTRA16x16);
  EXPECT_EQ(IntraTypeOfStripes(true, 2.5), MB_TYPE_INTRA4x4);
}

TEST(MbIntraTest, RaisedQpMovesTwoStepsWithItsChromaQp) {
  SMB mb{};
  mb.uiLumaQp = 48;
  RaiseMbQp(&mb, 0);
  EXPECT_EQ(mb.uiLumaQp, 50);
  EXPECT_EQ(mb.uiChromaQp, kChromaQpTable[50]);
  RaiseMbQp(&mb, -2);
  EXPECT_EQ(mb.uiLumaQp, 51);
  EXPECT_EQ(mb.uiChromaQp, kChromaQpTable[49]);
}

TEST(MotionSearchTest, CurrentPictureVectorsMustPointAtCodedSamples) {
  EXPECT_TRUE(IsIbcVectorUsable(-16, 0));
  EXPECT_FALSE(IsIbcVectorUsable(-15, 0));
  EXPECT_TRUE(IsIbcVectorUsable(0, -16));
  EXPECT_FALSE(IsIbcVectorUsable(-16, 1));
  EXPECT_FALSE(IsIbcVectorUsable(5, -15));
}

TEST(MotionSearchTest, UnknownMethodInstallsTheDiamondSearch) {
  PGenericFunc entry = nullptr;
  EXPECT_EQ(SetMeMethod(5, &entry), 0);
  EXPECT_EQ(entry, reinterpret_cast<PGenericFunc>(DiamondSearch));
  EXPECT_EQ(SetMeMethod(8, &entry), 1);
  EXPECT_EQ(entry, reinterpret_cast<PGenericFunc>(HexagonSearch));
}

// Per picture: screen content searches 16x16 blocks with the diamond-cross (hexagon-cross for
// method 8) and 8x8 (and, with sub-8x8 partitions, 4x4) blocks with the feature searches, or
// with the cross searches alone when the feature search is off, and only a picture that runs it
// updates the switch; camera content its 16x16 blocks with the plain diamond whatever the
// method; the other slots keep the set-up's searches.
TEST(MotionSearchTest, EachPictureInstallsTheSearchesOfItsContent) {
  const auto f = [](auto fn) { return reinterpret_cast<PGenericFunc>(fn); };
  const struct {
    bool screen, feature;
    int32_t method;
    bool sub8x8;
    PGenericFunc want16, want8, want4, want_switch;
  } cases[] = {
      {false, true, 0, true, f(DiamondSearch), f(DiamondCrossFeatureSearch), f(DiamondSearch),
       f(KeepFeatureSearchSwitch)},
      {false, false, 8, false, f(DiamondSearch), f(HexagonCrossFeatureSearch), f(HexagonSearch),
       f(KeepFeatureSearchSwitch)},
      {true, true, 0, false, f(DiamondCrossSearch), f(DiamondCrossFeatureSearch), f(DiamondSearch),
       f(UpdateFeatureSearchSwitch)},
      {true, true, 0, true, f(DiamondCrossSearch), f(DiamondCrossFeatureSearch),
       f(DiamondCrossFeatureSearch), f(UpdateFeatureSearchSwitch)},
      {true, true, 8, true, f(HexagonCrossSearch), f(HexagonCrossFeatureSearch),
       f(HexagonCrossFeatureSearch), f(UpdateFeatureSearchSwitch)},
      {true, false, 0, true, f(DiamondCrossSearch), f(DiamondCrossSearch), f(DiamondCrossSearch),
       f(KeepFeatureSearchSwitch)},
      {true, false, 8, true, f(HexagonCrossSearch), f(HexagonCrossSearch), f(HexagonCrossSearch),
       f(KeepFeatureSearchSwitch)},
  };
  for (const auto& c : cases) {
    SLumoFuncPtrList table{};
    InitMotionSearchFuncs(&table, c.method, false);
    const PGenericFunc set_up_8x4 = table.pfSearchMethod[BLOCK_8x4];
    SetMeFunctions(&table, nullptr, c.screen, c.feature, c.method, c.sub8x8);
    SCOPED_TRACE(::testing::Message() << c.screen << c.feature << c.method << c.sub8x8);
    EXPECT_EQ(table.pfSearchMethod[BLOCK_16x16], c.want16);
    EXPECT_EQ(table.pfSearchMethod[BLOCK_8x8], c.want8);
    EXPECT_EQ(table.pfSearchMethod[BLOCK_4x4], c.want4);
    EXPECT_EQ(table.pfSearchMethod[BLOCK_8x4], set_up_8x4);
    EXPECT_EQ(table.pfFeatureSearch[kFeatureSlotSwitch], c.want_switch);
  }
}

// The motion-cost step: the feature search only while the switch is on and the last P picture
// cost at most 30 per macroblock (nothing measured yet: off).
TEST(MotionSearchTest, FeatureSearchStaysOutOfCostlyMotion) {
  EXPECT_FALSE(FeatureSearchApplies(true, -1));
  EXPECT_TRUE(FeatureSearchApplies(true, 0));
  EXPECT_TRUE(FeatureSearchApplies(true, 30));
  EXPECT_FALSE(FeatureSearchApplies(true, 31));
  EXPECT_FALSE(FeatureSearchApplies(false, 0));
}

// A horizontal ramp displaced by 30 samples: every step right lowers the cost.
struct SRampSearch {
  std::vector<uint8_t> ref = std::vector<uint8_t>(128 * 48);
  std::vector<uint8_t> src = std::vector<uint8_t>(16 * 16);
  SMeBlock me;
  SMeSearchData data{};
  SLumoFuncPtrList funcs{};
  SRampSearch() {
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 128; ++x) ref[y * 128 + x] = static_cast<uint8_t>(x * 2);
    }
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) src[y * 16 + x] = ref[(16 + y) * 128 + 40 + 30 + x];
    }
    InitEncoderFunctionList(&funcs, 0);
    me.uiBlockSize = BLOCK_16x16;
    me.pEncMb = src.data();
    me.iEncStride = 16;
    me.pRefMb = ref.data() + 16 * 128 + 40;
    me.iRefStride = 128;
    me.iLambda = 0;
    data.sWindow = {-16, -16, 64, 16};
    me.sMv = {0, 0};
    me.uiSadCost = static_cast<uint32_t>(funcs.pfBlockSad[0](src.data(), 16, me.pRefMb, 128));
  }
};

TEST(MotionSearchTest, DiamondSearchStopsAfterSixteenMoves) {
  SRampSearch s;
  DiamondSearch(&s.funcs, &s.me, &s.data);
  EXPECT_EQ(s.me.sMv.iMvX, 16);
  EXPECT_EQ(s.me.sMv.iMvY, 0);
}

TEST(MotionSearchTest, CrossSearchFindsTheDisplacementAlongTheRow) {
  SRampSearch s;
  CrossSearch(&s.funcs, &s.me, &s.data);
  EXPECT_EQ(s.me.sMv.iMvX, 30);
  EXPECT_EQ(s.me.uiSadCost, 0u);
}

TEST(MotionSearchTest, PredictorOutsideTheWindowStartsClamped) {
  SRampSearch s;
  InitMotionSearchFuncs(&s.funcs, 0, false);
  s.data.sWindow = {-16, -16, 20, 16};
  s.me.sMvp = {400, 0};  // 100 samples right, far outside
  s.me.iSubPelRefine = 1;
  SearchBlockMotion(&s.funcs, &s.me, &s.data);
  // The start at x 19 is the window's last column, and nothing right of it is searched.
  EXPECT_EQ(s.me.sMv.iMvX, 4 * 19);
}

// The stored candidate (the ramp's true displacement, 30 samples right) with no pattern search:
// only the candidate check can bring the block there.
TEST(MotionSearchTest, StoredCandidateStartsPartitionsInsideTheWindow) {
  const struct {
    const char* name;
    uint8_t size;
    bool check_installed;
    int16_t window_max_x;
    int16_t expected_x;  // full samples
  } cases[] = {
      {"8x8 takes it", BLOCK_8x8, true, 64, 30},
      {"16x16 never", BLOCK_16x16, true, 64, 0},
      {"outside the window", BLOCK_8x8, true, 30, 0},
      {"feature search off", BLOCK_8x8, false, 64, 0},
  };
  for (const auto& c : cases) {
    SRampSearch s;
    InitMotionSearchFuncs(&s.funcs, 0, false);
    for (auto& f : s.funcs.pfSearchMethod) f = nullptr;
    InitFeatureSearchFuncs(&s.funcs, 0, c.check_installed);
    s.me.uiBlockSize = c.size;
    s.me.iSubPelRefine = 1;
    s.me.sStoredCandidate = {30, 0};
    s.data.sWindow.iMaxX = c.window_max_x;
    SearchBlockMotion(&s.funcs, &s.me, &s.data);
    EXPECT_EQ(s.me.sMv.iMvX, 4 * c.expected_x) << c.name;
    EXPECT_EQ(s.me.sMv.iMvY, 0) << c.name;
    if (c.expected_x != 0) {
      EXPECT_EQ(s.me.uiSatdCost, 0u) << c.name;
    }
  }
}

// A steep horizontal ramp (4 per sample) with the source a quarter sample past a whole shift:
// the quarter-pel interpolation of the ramp is exact, so only the vector 4 x 20 + 1 costs 0.
struct SQuarterRamp {
  std::vector<uint8_t> ref = std::vector<uint8_t>(64 * 48);
  std::vector<uint8_t> src = std::vector<uint8_t>(16 * 16);
  SMeBlock me;
  SMeSearchData data{};
  SLumoFuncPtrList funcs{};
  explicit SQuarterRamp(int32_t level) {
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) ref[y * 64 + x] = static_cast<uint8_t>(4 * x);
    }
    // Block at column 8: the source is the ramp at 8 + 20.25 + x.
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) src[y * 16 + x] = static_cast<uint8_t>(4 * (28 + x) + 1);
    }
    InitEncoderFunctionList(&funcs, 0);
    for (auto& f : funcs.pfSearchMethod) f = nullptr;  // the start point only
    me.uiBlockSize = BLOCK_16x16;
    me.pEncMb = src.data();
    me.iEncStride = 16;
    me.pRefMb = ref.data() + 16 * 64 + 8;
    me.iRefStride = 64;
    me.iLambda = 0;
    me.iSubPelRefine = level;
    me.sMvp = {4 * 20 + 1, 0};
    data.sWindow = {-4, -4, 30, 4};
  }
};

TEST(MotionSearchTest, QuarterPelPredictorStartsTheSearchAboveLevelTwo) {
  // Level 3 refines half samples only: the quarter-pel start alone reaches the exact vector.
  SQuarterRamp level3(3);
  SearchBlockMotion(&level3.funcs, &level3.me, &level3.data);
  EXPECT_EQ(level3.me.sMv.iMvX, 81);
  EXPECT_EQ(level3.me.sMv.iMvY, 0);
  EXPECT_EQ(level3.me.uiSatdCost, 0u);
  // Level 2 starts from the rounded predictor and refines half samples only.
  SQuarterRamp level2(2);
  SearchBlockMotion(&level2.funcs, &level2.me, &level2.data);
  EXPECT_EQ(level2.me.sMv.iMvX % 2, 0) << level2.me.sMv.iMvX;
  EXPECT_GT(level2.me.uiSatdCost, 0u);
  // Level 4 adds a quarter round, which finds it from the rounded start too.
  SQuarterRamp level4(4);
  level4.me.sMvp = {4 * 20, 0};
  SearchBlockMotion(&level4.funcs, &level4.me, &level4.data);
  EXPECT_EQ(level4.me.sMv.iMvX, 81);
}

TEST(MotionSearchTest, DeferredQuarterRoundsRunOnceTheBlockIsChosen) {
  SQuarterRamp ramp(4);
  ramp.me.sMvp = {4 * 20, 0};
  ramp.me.bDeferQuarterPel = true;
  SearchBlockMotion(&ramp.funcs, &ramp.me, &ramp.data);
  EXPECT_EQ(ramp.me.sMv.iMvX % 2, 0) << "half samples only during the decision";
  RefineBlockMotion(&ramp.funcs, &ramp.me, &ramp.data);
  EXPECT_EQ(ramp.me.sMv.iMvX, 81);
  EXPECT_EQ(ramp.me.uiSatdCost, 0u);
}

// The 16x16 search of macroblock 0 of a 2x2 picture whose content moved 12 samples left; the
// reference's macroblock right of it carries the vector ref_right_mv. No pattern search runs,
// so the vector comes from the start points alone.
SMVUnitXY Search16x16WithCollocated(int32_t ref_picture_type, SMVUnitXY ref_right_mv) {
  MbTestLayer t(2, 2);
  auto texture = [](int p, int32_t x, int32_t y) {
    return p == 0 ? static_cast<int32_t>((static_cast<uint32_t>(x * 7919 + y * 104729) >> 3) % 200)
                  : 128;
  };
  Fill(&t.ref(), 32, 32, texture);
  uint8_t* planes[3] = {t.ref().pic()->pData[0], t.ref().pic()->pData[1], t.ref().pic()->pData[2]};
  ExpandPictureBorders(planes, 32, 32, t.ref().pic()->iLineSize, t.funcs()->pfExpandLumaPicture,
                       t.funcs()->pfExpandChromaPicture);
  Fill(&t.src(), 32, 32, [&](int p, int32_t x, int32_t y) { return texture(p, x + 12, y); });
  std::vector<SMVUnitXY> ref_mvs(4, SMVUnitXY{0, 0});
  ref_mvs[1] = ref_right_mv;
  t.ref().pic()->sMvList = ref_mvs.data();
  t.ref().pic()->iPictureType = ref_picture_type;
  for (auto& f : t.funcs()->pfSearchMethod) f = nullptr;
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  t.ctx()->sMbParams.iSubPelRefine = 1;
  auto slice = std::make_unique<SEncSlice>();
  slice->eSliceType = P_SLICE;
  slice->iCountMbNumInSlice = 4;
  SMB* mb = t.mb(0);
  mb->iMbXY = 0;
  mb->iMbX = mb->iMbY = 0;
  mb->uiNeighborAvail = 0;
  SetMbCachePointers(t.ctx(), mb, &slice->sMbCacheInfo, 0);
  SMbModeDecision md;
  SetMbInterCache(t.ctx(), &slice->sMbCacheInfo, mb, slice.get(), &md.sRanges);
  md.sSearch.sWindow = md.sRanges.sPicture;
  md.pRefPic = t.ref().pic();
  SearchInter16x16(t.ctx(), &md, &slice->sMbCacheInfo, mb);
  return md.sMe16x16.sMv;
}

TEST(MbInterTest, CollocatedVectorsOfAPReferenceAreSearchCandidates) {
  const SMVUnitXY moved = Search16x16WithCollocated(P_SLICE, {4 * 12, 0});
  EXPECT_EQ(moved.iMvX, 4 * 12);
  EXPECT_EQ(moved.iMvY, 0);
  // An intra-coded reference has no motion to offer.
  const SMVUnitXY from_intra = Search16x16WithCollocated(I_SLICE, {4 * 12, 0});
  EXPECT_NE(from_intra.iMvX, 4 * 12);
}

// A sample of white noise at (x, y): no shift of it matches itself.
int32_t NoiseAt(int32_t x, int32_t y) {
  uint32_t h =
      static_cast<uint32_t>(x + 64) * 374761393u + static_cast<uint32_t>(y + 64) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<int32_t>((h ^ (h >> 16)) % 200);
}

// Every full-pel vector within 8 samples: the exact match of a noise block is always found.
void FullSearchWithin8(const SLumoFuncPtrList* funcs, SMeBlock* me, const SMeSearchData*) {
  for (int32_t y = -8; y <= 8; ++y) {
    for (int32_t x = -8; x <= 8; ++x) {
      const uint32_t cost = static_cast<uint32_t>(
          funcs->pfBlockSad[me->uiBlockSize](me->pEncMb, me->iEncStride,
                                             me->pRefMb + y * me->iRefStride + x, me->iRefStride) +
          MvCost(me, 4 * x, 4 * y));
      if (cost < me->uiSadCost) {
        me->uiSadCost = cost;
        me->sMv = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
      }
    }
  }
}

// The centre macroblock of a 3x3 noise picture whose two halves moved apart by 4 samples each
// way (top and bottom halves when rows, else left and right), searched at 16x16 by a full
// search; the partition decision then runs on it.
class SplitMotionMb {
 public:
  explicit SplitMotionMb(bool rows) : t_(3, 3) {
    auto texture = [](int p, int32_t x, int32_t y) { return p == 0 ? NoiseAt(x, y) : 128; };
    Fill(&t_.ref(), 48, 48, texture);
    uint8_t* planes[3] = {t_.ref().pic()->pData[0], t_.ref().pic()->pData[1],
                          t_.ref().pic()->pData[2]};
    ExpandPictureBorders(planes, 48, 48, t_.ref().pic()->iLineSize, t_.funcs()->pfExpandLumaPicture,
                         t_.funcs()->pfExpandChromaPicture);
    Fill(&t_.src(), 48, 48, [&](int p, int32_t x, int32_t y) {
      const bool first = rows ? (y % 16) < 8 : (x % 16) < 8;
      return texture(p, x + (first ? 4 : -4), y);
    });
    for (auto& f : t_.funcs()->pfSearchMethod)
      f = reinterpret_cast<PGenericFunc>(FullSearchWithin8);
    t_.layer()->iRefCount = 1;
    t_.layer()->pRefPic = t_.ref().pic();
    t_.ctx()->eSliceType = P_SLICE;
    t_.ctx()->sMbParams.iSubPelRefine = 1;
    slice_->eSliceType = P_SLICE;
    slice_->iCountMbNumInSlice = 9;
    mb_ = t_.mb(4);
    mb_->iMbXY = 4;
    mb_->iMbX = mb_->iMbY = 1;
    mb_->uiNeighborAvail = 0;
    SetMbCachePointers(t_.ctx(), mb_, cache(), 0);
    md_.iLambda = 4;
    SetMbInterCache(t_.ctx(), cache(), mb_, slice_.get(), &md_.sRanges);
    md_.sSearch.sWindow = md_.sRanges.sPicture;
    md_.pRefPic = t_.ref().pic();
    md_.iCost16x16 = md_.iCostLuma = SearchInter16x16(t_.ctx(), &md_, cache(), mb_);
    mb_->uiMbType = MB_TYPE_16x16;
  }
  uint32_t DecideWithHint(uint8_t hint) {
    DecidePartitionsWithHint(t_.ctx(), &md_, cache(), mb_, hint);
    return mb_->uiMbType;
  }
  int32_t DecideScreen() { return DecideP8x8Screen(t_.ctx(), &md_, cache(), mb_, md_.iCostLuma); }
  MbTestLayer& layer() { return t_; }
  SMB* mb() { return mb_; }
  SMbModeDecision& md() { return md_; }

 private:
  SMbCache* cache() { return &slice_->sMbCacheInfo; }
  MbTestLayer t_;
  std::unique_ptr<SEncSlice> slice_ = std::make_unique<SEncSlice>();
  SMbModeDecision md_;
  SMB* mb_ = nullptr;
};

TEST(MbInterTest, PartitionHintLimitsTheSplitsTried) {
  struct {
    uint8_t hint;
    uint32_t expected;
  } cases[] = {
      {3, MB_TYPE_16x8},   {12, MB_TYPE_16x8}, {6, MB_TYPE_8x8},
      {15, MB_TYPE_16x16}, {0, MB_TYPE_16x8},  // plain decision: 16x8 costs no more than the 8x8
                                               // split
  };
  for (const auto& c : cases) {
    SplitMotionMb m(true);
    EXPECT_EQ(m.DecideWithHint(c.hint), c.expected) << int{c.hint};
  }
  // Columns moving together cannot follow rows that moved apart: never a row or 4-way split.
  SplitMotionMb columns_hint(true);
  const uint32_t type = columns_hint.DecideWithHint(5);
  EXPECT_NE(type, MB_TYPE_16x8);
  EXPECT_NE(type, MB_TYPE_8x8);
}

TEST(MbInterTest, ScreenDecisionMergesEqualRowsOrColumnsAndLeavesStaticBlocks) {
  SplitMotionMb rows(true);
  EXPECT_EQ(rows.DecideScreen(), 1);
  EXPECT_EQ(rows.mb()->uiMbType, MB_TYPE_16x8);
  EXPECT_EQ(rows.md().sMe16x8[0].sMv.iMvX, 16);
  EXPECT_EQ(rows.md().sMe16x8[1].sMv.iMvX, -16);
  SplitMotionMb columns(false);
  EXPECT_EQ(columns.DecideScreen(), 1);
  EXPECT_EQ(columns.mb()->uiMbType, MB_TYPE_8x16);
  EXPECT_EQ(columns.md().sMe8x16[0].sMv.iMvX, 16);
  EXPECT_EQ(columns.md().sMe8x16[1].sMv.iMvX, -16);
  // A macroblock the analysis found static is not split.
  SplitMotionMb still(true);
  std::vector<uint8_t> idc(9 * 4, 1);
  still.layer().layer()->pStaticBlockIdc = idc.data();
  EXPECT_EQ(still.DecideScreen(), 0);
  EXPECT_EQ(still.mb()->uiMbType, MB_TYPE_16x16);
}

// One P macroblock whose chroma differs from the reference by cb_diff and cr_diff in every
// sample; luma is equal. Returns the decided type after the reference-QP store.
uint32_t DecideBackgroundMb(int32_t cb_diff, int32_t cr_diff, uint8_t* settled) {
  MbTestLayer t(1, 1);
  auto base = [](int p, int32_t x, int32_t y) { return p == 0 ? 60 + 3 * x + y : 100 + x + y; };
  Fill(&t.ref(), 16, 16, base);
  Fill(&t.src(), 16, 16, [&](int p, int32_t x, int32_t y) {
    return base(p, x, y) + (p == 1 ? cb_diff : p == 2 ? cr_diff : 0);
  });
  const uint8_t background = 1;
  t.layer()->pBackgroundMbFlag = &background;
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  InitBackgroundFuncs(t.funcs(), true);
  SelectBackgroundDecisionFunc(t.funcs(), true);
  auto slice = std::make_unique<SEncSlice>();
  slice->eSliceType = P_SLICE;
  SMB* mb = t.mb(0);
  mb->iMbXY = 0;
  mb->uiLumaQp = 26;
  SetMbCachePointers(t.ctx(), mb, &slice->sMbCacheInfo, 0);
  SMbModeDecision md;
  SetMbInterCache(t.ctx(), &slice->sMbCacheInfo, mb, slice.get(), &md.sRanges);
  *settled = static_cast<uint8_t>(
      DecideBackgroundSkip(t.ctx(), slice.get(), mb, &slice->sMbCacheInfo, &md));
  StoreMbRefQp(t.layer(), mb, P_SLICE);
  return mb->uiMbType;
}

// EvaluatePSkip of the single macroblock of a 16x16 picture at a skip vector (quarter samples).
int32_t EvaluateSkipAt(SMVUnitXY skip_mv) {
  MbTestLayer t(1, 1);
  Fill(&t.src(), 16, 16, [](int, int32_t x, int32_t y) { return 50 + x + 2 * y; });
  Fill(&t.ref(), 16, 16, [](int, int32_t x, int32_t y) { return 50 + x + 2 * y; });
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  auto slice = std::make_unique<SEncSlice>();
  slice->eSliceType = P_SLICE;
  SMB* mb = t.mb(0);
  mb->iMbXY = 0;
  SetMbCachePointers(t.ctx(), mb, &slice->sMbCacheInfo, 0);
  SMbModeDecision md;
  SetMbInterCache(t.ctx(), &slice->sMbCacheInfo, mb, slice.get(), &md.sRanges);
  md.sSkipMv = skip_mv;
  return EvaluatePSkip(t.ctx(), &md, mb, &slice->sMbCacheInfo, true);
}

TEST(MbInterTest, SkipVectorMoreThan12SamplesPastThePictureIsRejected) {
  EXPECT_EQ(EvaluateSkipAt({0, 4 * 28}), 1);  // the block starts 12 below the last row
  EXPECT_EQ(EvaluateSkipAt({0, 4 * 29}), 0);
  EXPECT_EQ(EvaluateSkipAt({4 * 28, 0}), 1);
  EXPECT_EQ(EvaluateSkipAt({4 * 29, 0}), 0);
  EXPECT_EQ(EvaluateSkipAt({-4 * 29, 0}), 1);  // 29 to the left still allowed
  EXPECT_EQ(EvaluateSkipAt({-4 * 30, 0}), 0);
}

// Motion compensation reads a reference's half-pel planes once they are built, and must give
// what filtering the reference gives: every quarter position, out to the farthest vectors a
// skip may take into the border, for each partition shape.
TEST(MbInterTest, PredictionFromHalfPelPlanesEqualsFilteredPrediction) {
  MbTestLayer t(3, 3);
  std::mt19937 rng(qx::test::TestSeed(21));
  Fill(&t.ref(), 48, 48, [&](int, int32_t, int32_t) { return rng() & 255; });
  SEncPicture* ref = t.ref().pic();
  ExpandLumaBorderC(ref->pData[0], ref->iLineSize[0], 48, 48);
  for (int p = 1; p < 3; ++p) ExpandChromaBorderC(ref->pData[p], ref->iLineSize[p], 24, 24);
  t.ref().AllocateHalfPelPlanes();
  std::vector<int16_t> row_buf(static_cast<size_t>(HalfPelRegionWidth(*ref)) + 8);
  BuildHalfPelBand(*t.funcs(), ref, 0, HalfPelRegionRows(*ref), row_buf.data());
  for (int32_t plane = 1; plane < 4; ++plane) PadHalfPelPlaneBorders(ref, plane);
  FinishHalfPelPlanes(ref);
  auto slice = std::make_unique<SEncSlice>();
  SMbCache* cache = &slice->sMbCacheInfo;
  const int16_t far = 4 * 29 + 3;  // 29 samples and 3 quarters: a skip's farthest reach
  const SMVUnitXY vectors[] = {{0, 0},   {1, 0},    {2, 3},     {-3, -2},     {5, -7},
                               {far, 0}, {-far, 1}, {2, -far},  {-far, -far}, {far, far},
                               {-6, 9},  {10, 11},  {-13, -14}, {7, -far}};
  for (const uint32_t type : {MB_TYPE_16x16, MB_TYPE_16x8, MB_TYPE_8x16}) {
    for (int32_t at : {0, 4, 8}) {  // corner, centre, corner
      SMB* mb = t.mb(at);
      mb->iMbXY = at;
      mb->iMbX = static_cast<int16_t>(at % 3);
      mb->iMbY = static_cast<int16_t>(at / 3);
      mb->uiMbType = type;
      for (const SMVUnitXY& mv : vectors) {
        for (int b = 0; b < 16; ++b) mb->sMv[b] = b < 8 ? mv : SMVUnitXY{mv.iMvY, mv.iMvX};
        uint8_t luma[2][256], chroma[2][128];
        for (int k = 0; k < 2; ++k) {
          ref->bHalfPelPlanesValid = k == 0;
          SetMbRefPointers(cache, mb, ref);
          ASSERT_EQ(cache->pRefPlanes[0] != nullptr, k == 0);
          PredictInterMb(t.ctx(), cache, mb);
          std::memcpy(luma[k], cache->pMemPredLuma, 256);
          std::memcpy(chroma[k], cache->pMemPredChroma, 128);
        }
        ASSERT_EQ(0, std::memcmp(luma[0], luma[1], 256))
            << "type " << type << " mb " << at << " mv " << mv.iMvX << "," << mv.iMvY;
        ASSERT_EQ(0, std::memcmp(chroma[0], chroma[1], 128));
      }
    }
  }
}

// The whole macroblock's prediction is kept for a second ask at the same reference and vector
// only: another reference, another vector or the next macroblock predicts again.
TEST(MbInterTest, KeptPredictionFollowsReferenceVectorAndMacroblock) {
  MbTestLayer t(2, 1);
  Fill(&t.ref(), 32, 16, [](int p, int32_t x, int32_t y) { return 20 + 3 * x + y + 40 * p; });
  Fill(&t.rec(), 32, 16, [](int p, int32_t x, int32_t y) { return 200 - x - 2 * y - 30 * p; });
  auto slice = std::make_unique<SEncSlice>();
  SMbCache* cache = &slice->sMbCacheInfo;
  auto predict = [&](int32_t at, TestPicture& from, SMVUnitXY mv) {
    SMB* mb = t.mb(at);
    mb->iMbXY = at;
    mb->iMbX = static_cast<int16_t>(at);
    mb->uiMbType = MB_TYPE_16x16;
    for (int b = 0; b < 16; ++b) mb->sMv[b] = mv;
    SetMbRefPointers(cache, mb, from.pic());
    PredictInterMb(t.ctx(), cache, mb);
    // Whole-sample vectors: the prediction is the reference's samples, luma and chroma.
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const int32_t rx = 16 * at + x + mv.iMvX / 4, ry = y + mv.iMvY / 4;
        ASSERT_EQ(cache->pMemPredLuma[16 * y + x], *from.At(0, rx, ry))
            << at << " " << x << "," << y;
      }
    }
    const int32_t cx = 8 * at + mv.iMvX / 8, cy = mv.iMvY / 8;
    ASSERT_EQ(cache->pMemPredChroma[0], *from.At(1, cx, cy));
    ASSERT_EQ(cache->pMemPredChroma[64 + 9], *from.At(2, cx + 1, cy + 1));
  };
  predict(0, t.ref(), {0, 0});
  predict(0, t.ref(), {0, 0});  // kept
  predict(0, t.rec(), {0, 0});  // another reference
  predict(0, t.rec(), {8, 8});  // another vector
  SMB* next = t.mb(1);
  next->iMbXY = 1;
  next->iMbX = 1;
  SetMbCachePointers(t.ctx(), next, cache, 0);
  predict(1, t.rec(), {8, 8});  // the next macroblock
}

// The skip tests that spare the residual test: macroblock 1 of a 2x1 picture differs from the
// reference by 12 in one 4x4 block (SAD 192), which at QP 20 leaves coefficients, so only
// those tests can make it P_Skip.
struct SSkipSadCase {
  const char* name;
  int32_t left_skip_sad;  // of the left neighbour, coded P_Skip (0: it passed no SAD test)
  bool static_mb;         // the screen analysis found the macroblock static
  int32_t ref_type;       // the reference's picture type
  int32_t ref_skip_sad;   // the reference's skip SAD at the macroblock
  bool fast;              // fast decision
  uint8_t level_up;       // temporal levels between the reference and the picture
  int32_t skipped;
};

int32_t SkipWithStoredSads(const SSkipSadCase& c) {
  MbTestLayer t(2, 1);
  auto flat = [](int p, int32_t x, int32_t y) { return p == 0 ? 60 + x + y : 128; };
  Fill(&t.ref(), 32, 16, flat);
  Fill(&t.src(), 32, 16, [&](int p, int32_t x, int32_t y) {
    return flat(p, x, y) + (p == 0 && x >= 20 && x < 24 && y >= 4 && y < 8 ? 12 : 0);
  });
  std::vector<int32_t> rec_sad(2, 0), ref_sad(2, 0);
  t.rec().pic()->pMbSkipSad = rec_sad.data();
  t.ref().pic()->pMbSkipSad = ref_sad.data();
  rec_sad[0] = c.left_skip_sad;
  ref_sad[1] = c.ref_skip_sad;
  t.ref().pic()->iPictureType = c.ref_type;
  const std::vector<uint8_t> idc(8, 1);
  if (c.static_mb) t.layer()->pStaticBlockIdc = idc.data();
  t.layer()->uiTemporalId = c.level_up;
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  t.ctx()->sMbParams.bPresetFastDecision = c.fast;
  auto slice = std::make_unique<SEncSlice>();
  slice->eSliceType = P_SLICE;
  t.mb(0)->uiMbType = MB_TYPE_SKIP;
  SMB* mb = t.mb(1);
  mb->iMbXY = 1;
  mb->iMbX = 1;
  mb->uiNeighborAvail = MB_LEFT_AVAIL;
  mb->uiLumaQp = 20;
  mb->uiChromaQp = 20;
  SetMbCachePointers(t.ctx(), mb, &slice->sMbCacheInfo, 0);
  SMbModeDecision md;
  SetMbInterCache(t.ctx(), &slice->sMbCacheInfo, mb, slice.get(), &md.sRanges);
  md.sSkipMv = {0, 0};
  md.uiPreDecision = MbPreDecision(t.layer(), mb);
  md.iPredSkipSad = PredictNeighbourSkipSad(t.layer(), mb);
  const int32_t skipped = EvaluatePSkip(t.ctx(), &md, mb, &slice->sMbCacheInfo, false);
  if (skipped) {
    EXPECT_EQ(rec_sad[1], 192) << c.name;  // what the next picture reads
  }
  return skipped;
}

TEST(MbInterTest, SkipSadsOfTheNeighboursAndTheReferenceSpareTheResidualTest) {
  const SSkipSadCase cases[] = {
      {"residual decides", 0, false, P_SLICE, 0, false, 0, 0},
      {"left skip SAD above", 193, false, P_SLICE, 0, false, 0, 1},
      {"left skip SAD equal", 192, false, P_SLICE, 0, false, 0, 0},
      {"static, P reference's SAD above", 0, true, P_SLICE, 193, false, 0, 1},
      {"static, I reference", 0, true, I_SLICE, 193, false, 0, 0},
      {"not static", 0, false, P_SLICE, 193, false, 0, 0},
      {"static, reference's SAD equal", 0, true, P_SLICE, 192, false, 0, 0},
      // 150 x 1.3 = 195: one temporal level up the fast decision allows 1.3 times the SAD.
      {"fast, one level up", 0, true, P_SLICE, 150, true, 1, 1},
      {"fast, same level", 0, true, P_SLICE, 150, true, 0, 0},
      {"not fast, one level up", 0, true, P_SLICE, 150, false, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SkipWithStoredSads(c), c.skipped) << c.name;
}

TEST(MbInterTest, NeighbourSkipSadIsTheSmallestOfTheAvailableSkippedNeighbours) {
  MbTestLayer t(3, 2);
  std::vector<int32_t> sad = {40, 30, 20, 50, 0, 0};
  t.rec().pic()->pMbSkipSad = sad.data();
  for (int i = 0; i < 4; ++i) t.mb(i)->uiMbType = MB_TYPE_SKIP;
  SMB* mb = t.mb(4);  // neighbours: left 3, top 1, top-right 2, top-left 0
  mb->iMbXY = 4;
  mb->uiNeighborAvail = MB_LEFT_AVAIL | MB_TOP_AVAIL | MB_TOPRIGHT_AVAIL | MB_TOPLEFT_AVAIL;
  EXPECT_EQ(PredictNeighbourSkipSad(t.layer(), mb), 20);
  mb->uiNeighborAvail = MB_LEFT_AVAIL | MB_TOP_AVAIL;  // top-right in another slice
  EXPECT_EQ(PredictNeighbourSkipSad(t.layer(), mb), 30);
  t.mb(1)->uiMbType = MB_TYPE_16x16;  // a coded neighbour keeps no skip SAD
  EXPECT_EQ(PredictNeighbourSkipSad(t.layer(), mb), 50);
  mb->uiNeighborAvail = 0;
  EXPECT_EQ(PredictNeighbourSkipSad(t.layer(), mb), 0);
}

// The decision of a 1x1 picture whose skip residual quantises to nothing (a difference of 1 at
// QP 30) and that has no skipped neighbour: P_Skip is tried (and its SAD kept for the next
// picture) only where the background detection expects a skip and the reference is a P picture;
// elsewhere the 16x16 search finds the same vector and the macroblock becomes P_Skip after it.
int32_t SkipSadKeptByTheDecision(bool background, int32_t ref_type) {
  MbTestLayer t(1, 1);
  auto texture = [](int p, int32_t x, int32_t y) {
    return p == 0 ? 40 + ((x * 7 + y * 13) % 50) : 128;
  };
  Fill(&t.ref(), 16, 16, texture);
  uint8_t* planes[3] = {t.ref().pic()->pData[0], t.ref().pic()->pData[1], t.ref().pic()->pData[2]};
  ExpandPictureBorders(planes, 16, 16, t.ref().pic()->iLineSize, t.funcs()->pfExpandLumaPicture,
                       t.funcs()->pfExpandChromaPicture);
  Fill(&t.src(), 16, 16, [&](int p, int32_t x, int32_t y) { return texture(p, x, y) + (p == 0); });
  std::vector<int32_t> rec_sad(1, -1);
  t.rec().pic()->pMbSkipSad = rec_sad.data();
  t.ref().pic()->iPictureType = ref_type;
  const uint8_t flag = 1;
  if (background) t.layer()->pBackgroundMbFlag = &flag;
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  std::vector<uint8_t> buf(64 * 1024);
  auto slice = std::make_unique<SEncSlice>();
  InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
  slice->eSliceType = P_SLICE;
  slice->iSliceQp = 30;
  slice->iNumRefIdxActive = 1;
  slice->iCountMbNumInSlice = 1;
  EXPECT_EQ(CodePSlice(t.ctx(), slice.get()), 0);
  EXPECT_EQ(t.mb(0)->uiMbType, MB_TYPE_SKIP);
  return rec_sad[0];
}

TEST(MbInterTest, SkipIsTriedWhereTheAnalysisExpectsIt) {
  EXPECT_EQ(SkipSadKeptByTheDecision(true, P_SLICE), 256);
  EXPECT_EQ(SkipSadKeptByTheDecision(true, I_SLICE), 0);
  EXPECT_EQ(SkipSadKeptByTheDecision(false, P_SLICE), 0);
}

TEST(MbInterTest, EqualReferencesKeepTheFirstAndABetterSecondOneWins) {
  for (int better_second = 0; better_second < 2; ++better_second) {
    MbTestLayer t(1, 1);
    TestPicture second(16, 16);
    auto texture = [](int p, int32_t x, int32_t y) {
      return p == 0 ? (x * 37 + y * 91) % 200 : 128;
    };
    Fill(&t.src(), 16, 16, texture);
    Fill(&t.ref(), 16, 16, [&](int p, int32_t x, int32_t y) { return texture(p, x, y) + 9; });
    Fill(&second, 16, 16,
         [&](int p, int32_t x, int32_t y) { return texture(p, x, y) + (better_second ? 0 : 9); });
    uint8_t* planes[3] = {t.ref().pic()->pData[0], t.ref().pic()->pData[1],
                          t.ref().pic()->pData[2]};
    ExpandPictureBorders(planes, 16, 16, t.ref().pic()->iLineSize, t.funcs()->pfExpandLumaPicture,
                         t.funcs()->pfExpandChromaPicture);
    uint8_t* planes2[3] = {second.pic()->pData[0], second.pic()->pData[1], second.pic()->pData[2]};
    ExpandPictureBorders(planes2, 16, 16, second.pic()->iLineSize, t.funcs()->pfExpandLumaPicture,
                         t.funcs()->pfExpandChromaPicture);
    t.layer()->pRefList[1] = second.pic();
    t.layer()->iRefCount = 2;
    t.ctx()->eSliceType = P_SLICE;
    std::vector<uint8_t> buf(64 * 1024);
    auto slice = std::make_unique<SEncSlice>();
    InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
    slice->eSliceType = P_SLICE;
    slice->iNumRefIdxActive = 2;
    slice->iCountMbNumInSlice = 1;
    ASSERT_EQ(CodePSlice(t.ctx(), slice.get()), 0);
    EXPECT_EQ(t.mb(0)->pRefIndex[0], better_second ? 1 : 0) << better_second;
  }
}

// Three macroblocks at QP 40: the first static (it becomes P_Skip), the others moved one sample,
// whose skip residual quantises to nothing but costs more than the 16x16 match with its vector.
// Returns the second one's type.
uint32_t SecondMbTypeOfFaintShift(bool fast_decision, int32_t slope) {
  MbTestLayer t(3, 1);
  // Rows of random levels on a gentle horizontal ramp: the shift leaves a residual of the slope
  // in every sample, while no intra prediction fits the rows.
  auto faint = [slope](int p, int32_t x, int32_t y) {
    return p == 0
               ? 20 + slope * x +
                     static_cast<int32_t>(((static_cast<uint32_t>(y) + 1) * 2654435761u >> 27) % 40)
               : 128;
  };
  Fill(&t.ref(), 48, 16, faint);
  uint8_t* planes[3] = {t.ref().pic()->pData[0], t.ref().pic()->pData[1], t.ref().pic()->pData[2]};
  ExpandPictureBorders(planes, 48, 16, t.ref().pic()->iLineSize, t.funcs()->pfExpandLumaPicture,
                       t.funcs()->pfExpandChromaPicture);
  Fill(&t.src(), 48, 16,
       [&](int p, int32_t x, int32_t y) { return faint(p, x < 16 ? x : x + 1, y); });
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  t.ctx()->sMbParams.bPresetFastDecision = fast_decision;
  t.ctx()->sMbParams.bEnable8x8Search = false;
  std::vector<uint8_t> buf(64 * 1024);
  auto slice = std::make_unique<SEncSlice>();
  InitBits(&slice->sBsWrite, buf.data(), static_cast<int32_t>(buf.size()));
  slice->eSliceType = P_SLICE;
  slice->iSliceQp = 40;
  slice->iNumRefIdxActive = 1;
  slice->iCountMbNumInSlice = 3;
  EXPECT_EQ(CodePSlice(t.ctx(), slice.get()), 0);
  EXPECT_EQ(t.mb(0)->uiMbType, MB_TYPE_SKIP);
  return t.mb(1)->uiMbType;
}

TEST(MbInterTest, FastDecisionKeepsASkipOnlyWhenTheSearchDoesNotBeatIt) {
  // A residual of 4 a sample: a skip SATD of at least sixteen lambdas at QP 40.
  EXPECT_EQ(SecondMbTypeOfFaintShift(false, 4), MB_TYPE_SKIP);
  EXPECT_EQ(SecondMbTypeOfFaintShift(true, 4), MB_TYPE_16x16);
}

TEST(MbInterTest, FastDecisionKeepsASkipUnderSixteenLambdasWithoutTheSearch) {
  // A residual of 2 a sample: the search would beat the skip, but its SATD is too small for the
  // search to be made.
  EXPECT_EQ(SecondMbTypeOfFaintShift(true, 2), MB_TYPE_SKIP);
}

TEST(MbDecisionHelpersTest, BackgroundIsSkippedWhileBothChromaSadsStayWithin640) {
  uint8_t settled = 0;
  // 64 samples 10 apart: SAD 640 in each plane.
  EXPECT_EQ(DecideBackgroundMb(10, 10, &settled), MB_TYPE_SKIP);
  EXPECT_EQ(settled, 1);
  DecideBackgroundMb(10, 11, &settled);  // Cr SAD 704
  EXPECT_EQ(settled, 0);
  DecideBackgroundMb(11, 0, &settled);
  EXPECT_EQ(settled, 0);
}

TEST(MbDecisionHelpersTest, SelectorsInstallTheHelperOrItsStub) {
  SLumoFuncPtrList table{};
  const auto f = [](auto fn) { return reinterpret_cast<PGenericFunc>(fn); };
  for (const bool on : {true, false}) {
    InitBackgroundFuncs(&table, on);
    EXPECT_EQ(table.pfInterMdBackgroundDecision, nullptr) << "entry 3 is the selector's";
    EXPECT_EQ(table.pfBackgroundSkip, on ? f(DecideBackgroundSkip) : f(NoBackgroundSkip));
    EXPECT_EQ(table.pfStoreMbRefQp, on ? f(StoreMbRefQp) : f(StoreMbRefQpPlain));
  }
  SelectBackgroundDecisionFunc(&table, true);
  EXPECT_EQ(table.pfInterMdBackgroundDecision, f(DecideBackgroundSkip));
  SelectBackgroundDecisionFunc(&table, false);
  EXPECT_EQ(table.pfInterMdBackgroundDecision, f(NoBackgroundSkip));
  SelectScdPskipDecisionFunc(&table, true);
  EXPECT_EQ(table.pfScdPskipDecision, reinterpret_cast<PGenericFunc>(DecideScdPskip));
  SelectScdPskipDecisionFunc(&table, false);
  EXPECT_EQ(table.pfScdPskipDecision, reinterpret_cast<PGenericFunc>(NoScdPskip));
  SelectMvPredictorFunc(&table, true);
  EXPECT_EQ(table.pfSetMvPredictor, reinterpret_cast<PGenericFunc>(SetScrollMvPredictor));
}

// A static screen macroblock at a QP with the second option byte set.
int32_t DecideStaticScreenMb(int32_t qp) {
  MbTestLayer t(1, 1);
  auto text = [](int p, int32_t x, int32_t y) { return p == 0 ? ((x ^ y) & 4 ? 250 : 10) : 128; };
  Fill(&t.ref(), 16, 16, text);
  Fill(&t.src(), 16, 16, text);
  const uint8_t idc[4] = {1, 1, 1, 1};
  t.layer()->pStaticBlockIdc = idc;
  t.layer()->iRefCount = 1;
  t.ctx()->eSliceType = P_SLICE;
  t.ctx()->sMbParams.uiSecondOption = 1;
  auto slice = std::make_unique<SEncSlice>();
  slice->eSliceType = P_SLICE;
  slice->iSliceQp = qp;
  SMB* mb = t.mb(0);
  mb->iMbXY = 0;
  mb->uiLumaQp = static_cast<uint8_t>(qp);
  SetMbCachePointers(t.ctx(), mb, &slice->sMbCacheInfo, 0);
  SMbModeDecision md;
  SetMbInterCache(t.ctx(), &slice->sMbCacheInfo, mb, slice.get(), &md.sRanges);
  const int32_t settled = DecideScdPskip(t.ctx(), slice.get(), mb, &slice->sMbCacheInfo, &md);
  if (settled) {
    EXPECT_EQ(mb->uiMbType, MB_TYPE_SKIP);
  }
  return settled;
}

TEST(MbDecisionHelpersTest, StaticScreenSkipNeedsQpAbove14WithTheSecondOption) {
  EXPECT_EQ(DecideStaticScreenMb(14), 0);
  EXPECT_EQ(DecideStaticScreenMb(15), 1);
}

TEST(MbDecisionHelpersTest, ScrollPredictorIsTheScrollVectorInQuarterSamples) {
  SDqLayer layer;
  layer.bScrollDetected = true;
  layer.sScrollMv = {-3, 7};
  SMeBlock me;
  me.sMvp = {5, 5};
  KeepMvPredictor(&layer, &me);
  EXPECT_EQ(me.sMvp.iMvX, 5);
  SetScrollMvPredictor(&layer, &me);
  EXPECT_EQ(me.sMvp.iMvX, -12);
  EXPECT_EQ(me.sMvp.iMvY, 28);
}

}  // namespace
}  // namespace lumo
