#include "media_core/h264_encoder/core/paraset_strategy.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

struct Recorder {
  std::vector<std::string> lines;
  static void Trace(void* ctx, int32_t, const char* text) {
    static_cast<Recorder*>(ctx)->lines.push_back(text);
  }
};

SLayerParamConfig Layer(int w, int h) {
  SLayerParamConfig l{};
  l.iVideoWidth = w;
  l.iVideoHeight = h;
  l.fFrameRate = 30;
  return l;
}

TEST(ParasetStrategyTest, CountsPerStrategy) {
  const struct {
    int32_t strategy;
    bool simulcast;
    int32_t layers, sps, subset, pps;
  } cases[] = {
      {CONSTANT_ID, true, 3, 3, 0, 12},
      {CONSTANT_ID, false, 2, 1, 1, 3},
      {INCREASING_ID, false, 1, 1, 0, 2},
      {SPS_LISTING, false, 1, 32, 32, 1},
      {SPS_LISTING, true, 2, 64, 0, 2},
      {SPS_PPS_LISTING, false, 1, 32, 32, 57},
      {99, false, 1, 1, 0, 2},  // unknown values take CONSTANT_ID
  };
  for (const auto& c : cases) {
    auto s = CreateParametersetStrategy(c.strategy, c.simulcast, c.layers);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSpsCount(), c.sps) << c.strategy;
    EXPECT_EQ(s->GetSubsetSpsCount(), c.subset) << c.strategy;
    EXPECT_EQ(s->GetPpsCount(), c.pps) << c.strategy;
    EXPECT_EQ(s->GetAllParamSetCount(), c.sps + c.subset + c.pps);
  }
}

TEST(ParasetStrategyTest, IncreasingIdsWrapAfter32Idrs) {
  auto s = CreateParametersetStrategy(INCREASING_ID, false, 1);
  SLumoSps sps[MAX_SPS_COUNT];
  SLumoPps pps[MAX_PPS_COUNT];
  SLayerParamConfig l = Layer(640, 480);
  s->InitSps(sps, nullptr, false, &l, 640, 480, 1, 0, true, 1, false);
  s->InitPps(pps, sps, nullptr, 0, false, false, true, false, false);
  EXPECT_EQ(s->GetCurrentSpsId(0, 0), 0u);
  for (int idr = 1; idr <= 32; ++idr) {
    s->UpdateAfterIdr(PARA_SET_TYPE_AVCSPS, 0);
    s->UpdateAfterIdr(PARA_SET_TYPE_PPS, 0);
    EXPECT_EQ(s->GetCurrentSpsId(0, 0), static_cast<uint32_t>(idr % 32)) << idr;
    EXPECT_EQ(s->GetCurrentPpsId(0), static_cast<uint32_t>(idr % 57));
  }
  EXPECT_EQ(s->GetKindState(PARA_SET_TYPE_AVCSPS).bUsedParaSetIdInBs[31], 1);
}

TEST(ParasetStrategyTest, SpsListingReusesAndAddsAndSurvivesARestart) {
  auto s = CreateParametersetStrategy(SPS_LISTING, false, 1);
  SLumoSps sps[MAX_SPS_COUNT];
  SLayerParamConfig small = Layer(640, 480), large = Layer(1280, 720);
  EXPECT_EQ(s->InitSps(sps, nullptr, false, &small, 640, 480, 1, 0, true, 1, false), 0);
  EXPECT_EQ(s->InitSps(sps, nullptr, false, &small, 640, 480, 1, 0, true, 1, false), 0);  // reused
  EXPECT_EQ(s->InitSps(sps, nullptr, false, &large, 1280, 720, 1, 0, true, 1, false),
            1);  // new size, new id
  EXPECT_EQ(sps[1].iMbWidth, 80);
  EXPECT_EQ(sps[1].uiSpsId, 1u);
  // A new encoder restored from the saved state finds both sets again.
  SParaSetSavedState saved;
  s->SaveState(&saved);
  auto again = CreateParametersetStrategy(SPS_LISTING, false, 1);
  again->RestoreState(saved);
  EXPECT_EQ(again->InitSps(sps, nullptr, false, &large, 1280, 720, 1, 0, true, 1, false), 1);
  EXPECT_EQ(again->InitSps(sps, nullptr, false, &small, 640, 480, 1, 0, true, 1, false), 0);
  // 32 different sizes fill the list; the 33rd starts it again at 0.
  for (int i = 2; i < 32; ++i) {
    SLayerParamConfig l = Layer(160 + 16 * i, 96);
    EXPECT_EQ(again->InitSps(sps, nullptr, false, &l, 160 + 16 * i, 96, 1, 0, true, 1, false), i);
  }
  SLayerParamConfig extra = Layer(96, 96);
  EXPECT_EQ(again->InitSps(sps, nullptr, false, &extra, 96, 96, 1, 0, true, 1, false), 0);
}

TEST(ParasetStrategyTest, ListingWithSeveralLayersFallsBackToConstantIds) {
  Recorder rec;
  const SLogContext log{Recorder::Trace, &rec};
  auto s = CreateParametersetStrategy(SPS_LISTING, false, 2);
  int32_t strategy = SPS_LISTING;
  EXPECT_EQ(s->CheckStrategyForLayers(&log, &strategy), 0);
  EXPECT_EQ(strategy, CONSTANT_ID);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0],
            "ParamValidationExt(), eSpsPpsIdStrategy setting (2) with multiple svc SpatialLayers "
            "(2) not supported! "
            "eSpsPpsIdStrategy adjusted to CONSTANT_ID");
  auto simulcast = CreateParametersetStrategy(SPS_LISTING, true, 2);
  strategy = SPS_LISTING;
  EXPECT_EQ(simulcast->CheckStrategyForLayers(&log, &strategy), 1);
  EXPECT_EQ(strategy, SPS_LISTING);
}

TEST(ParasetStrategyTest, PpsListingAndItsTable) {
  auto s = CreateParametersetStrategy(SPS_PPS_LISTING, false, 1);
  SLumoSps sps[MAX_SPS_COUNT];
  SLumoPps pps[MAX_PPS_COUNT];
  SLayerParamConfig a = Layer(640, 480), b = Layer(320, 240);
  ASSERT_EQ(s->InitSps(sps, nullptr, false, &a, 640, 480, 1, 0, true, 1, false), 0);
  ASSERT_EQ(s->InitSps(sps, nullptr, false, &b, 320, 240, 1, 0, true, 1, false), 1);
  EXPECT_EQ(s->InitPps(pps, &sps[0], nullptr, 0, false, false, true, false, false), 0);
  EXPECT_EQ(s->InitPps(pps, &sps[0], nullptr, 0, false, false, true, false, false), 0);
  EXPECT_EQ(s->InitPps(pps, &sps[1], nullptr, 0, false, false, true, false, false), 1);
  EXPECT_EQ(pps[1].iSpsId, 1u);
  s->BuildPpsTable();  // two listed SPS: slot i of SPS k is (2i + k) mod 57
  EXPECT_EQ(s->GetPpsIdForSps(0, 3), 6u);
  EXPECT_EQ(s->GetPpsIdForSps(1, 3), 7u);
  EXPECT_EQ(s->GetPpsIdForSps(1, 30), 4u);  // 61 mod 57
  EXPECT_EQ(s->GetPpsIdForSps(5, 3), 7u);   // layer 5 copies layer 5 mod 2
}

}  // namespace
}  // namespace lumo
