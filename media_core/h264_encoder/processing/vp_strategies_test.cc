// The strategies on hand-made pictures: thresholds, edge cases and exact values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_background.h"
#include "media_core/h264_encoder/processing/vp_complexity.h"
#include "media_core/h264_encoder/processing/vp_denoise.h"
#include "media_core/h264_encoder/processing/vp_dispatcher.h"
#include "media_core/h264_encoder/processing/vp_downsample.h"
#include "media_core/h264_encoder/processing/vp_rotate.h"
#include "media_core/h264_encoder/processing/vp_scene_change.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

// An I420 picture with a border of `border` samples around every plane.
struct Image {
  Image(int32_t w, int32_t h, uint8_t fill = 128, int32_t border = 16)
      : width(w), height(h), pad(border) {
    for (int32_t p = 0; p < 3; ++p) {
      const int32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
      stride[p] = pw + 2 * pad;
      data[p].assign(static_cast<size_t>(stride[p]) * (ph + 2 * pad), fill);
    }
  }
  uint8_t* Plane(int32_t p) { return data[p].data() + pad * stride[p] + pad; }
  uint8_t& At(int32_t p, int32_t x, int32_t y) { return Plane(p)[y * stride[p] + x]; }
  VpPicture Vp() {
    VpPicture v{};
    for (int32_t p = 0; p < 3; ++p) {
      v.pPlane[p] = Plane(p);
      v.iLineStride[p] = stride[p];
    }
    v.iSampleBits = 8;
    v.iWidth = width;
    v.iHeight = height;
    v.iFormat = kVpFormatI420;
    return v;
  }
  int32_t width, height, pad;
  int32_t stride[3];
  std::vector<uint8_t> data[3];
};

// `seed` tells the images of one test apart; the test seed (0 by default) moves them all.
void FillRandom(Image* img, uint32_t seed) {
  std::mt19937 rng(qx::test::TestSeed(0) + seed);
  for (auto& plane : img->data) {
    for (auto& v : plane) v = static_cast<uint8_t>(rng());
  }
}

VpSceneChangeResult RunSceneChange(int32_t method, Image* cur, Image* ref,
                                   VpSceneChangeResult in = {}) {
  VpDispatcher vp;
  EXPECT_EQ(vp.SetMethodParam(method, &in), VpOk);
  VpPicture a = cur->Vp(), b = ref->Vp();
  EXPECT_EQ(vp.ProcessMethod(method, &a, &b), VpOk);
  VpSceneChangeResult out{};
  EXPECT_EQ(vp.GetMethodResult(method, &out), VpOk);
  return out;
}

// Raises the first `count` 8x8 blocks in raster order by `delta` per sample.
void ChangeBlocks(Image* img, int32_t count, int32_t delta) {
  const int32_t bx = img->width / 8;
  for (int32_t b = 0; b < count; ++b) {
    const int32_t x0 = 8 * (b % bx), y0 = 8 * (b / bx);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) img->At(0, x0 + x, y0 + y) += delta;
    }
  }
}

TEST(VpSceneChangeTest, CameraThresholdsOf640x480) {
  // 4800 blocks: large at 4080, medium at 2400; a block needs a SAD above 320 (64 x 5 = 320
  // does not count, 64 x 6 does).
  const struct {
    int32_t blocks, delta, kind, count;
  } cases[] = {{4079, 6, 1, 4079},
               {4080, 6, 2, 4080},
               {2399, 6, 0, 2399},
               {2400, 6, 1, 2400},
               {4800, 5, 0, 0}};
  for (const auto& c : cases) {
    Image ref(640, 480), cur(640, 480);
    ChangeBlocks(&cur, c.blocks, c.delta);
    VpSceneChangeResult r = RunSceneChange(VpMethodSceneChangeVideo, &cur, &ref);
    EXPECT_EQ(r.eSceneChangeKind, c.kind) << c.blocks;
    EXPECT_EQ(r.iChangedBlockCount, c.count) << c.blocks;
  }
}

TEST(VpSceneChangeTest, PictureBelowOneBlockRowIsALargeChange) {
  Image ref(64, 7), cur(64, 7);
  EXPECT_EQ(RunSceneChange(VpMethodSceneChangeVideo, &cur, &ref).eSceneChangeKind, 2);
  Image ref8(64, 8), cur8(64, 8);
  EXPECT_EQ(RunSceneChange(VpMethodSceneChangeVideo, &cur8, &ref8).eSceneChangeKind, 0);
}

TEST(VpSceneChangeTest, ScreenMarksStaticAndScrolledBlocks) {
  // 32 x 32: 4 x 4 blocks. The current picture is the reference moved up by 8 lines, so its
  // block rows 0-2 equal the reference at (0, +8); the last row is new.
  Image ref(32, 32), cur(32, 32);
  FillRandom(&ref, 7);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) cur.At(0, x, y) = y + 8 < 32 ? ref.At(0, x, y + 8) : 9;
  }
  std::vector<uint8_t> kinds(16, 0xFF);
  VpSceneChangeResult in{};
  in.pBlockStaticKind = kinds.data();
  in.sScrollInfo.bScrollDetected = true;
  in.sScrollInfo.iScrollDy = 8;
  VpSceneChangeResult r = RunSceneChange(VpMethodSceneChangeScreen, &cur, &ref, in);
  for (int32_t b = 0; b < 12; ++b) EXPECT_EQ(kinds[b], kVpBlockScrolledStatic) << b;
  for (int32_t b = 12; b < 16; ++b) EXPECT_EQ(kinds[b], kVpBlockChanged) << b;
  int64_t complexity = 0;
  for (int32_t x = 0; x < 32; ++x) {
    for (int32_t y = 24; y < 32; ++y) complexity += std::abs(9 - ref.At(0, x, y));
  }
  EXPECT_EQ(r.iPictureComplexity, complexity);
  // Both components set: displaced blocks are never tested.
  in.sScrollInfo.iScrollDx = 8;
  RunSceneChange(VpMethodSceneChangeScreen, &cur, &ref, in);
  for (int32_t b = 0; b < 16; ++b) EXPECT_EQ(kinds[b], kVpBlockChanged) << b;
  // Identical pictures: all co-located static.
  in.sScrollInfo.iScrollDx = 0;
  RunSceneChange(VpMethodSceneChangeScreen, &ref, &ref, in);
  for (int32_t b = 0; b < 16; ++b) EXPECT_EQ(kinds[b], kVpBlockCollocatedStatic) << b;
}

// A textured screen: random rows of a few shades.
void FillText(Image* img, uint32_t seed) {
  std::mt19937 rng(qx::test::TestSeed(0) + seed);
  for (int32_t y = 0; y < img->height; ++y) {
    for (int32_t x = 0; x < img->width; ++x) img->At(0, x, y) = static_cast<uint8_t>(rng() % 200);
  }
}

VpScrollParam RunScroll(Image* cur, Image* ref, VpScrollParam in = {}) {
  VpDispatcher vp;
  EXPECT_EQ(vp.SetMethodParam(VpMethodScroll, &in), VpOk);
  VpPicture a = cur->Vp(), b = ref->Vp();
  b.iLineStride[0] = a.iLineStride[0];
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &a, &b), VpOk);
  VpScrollParam out{};
  EXPECT_EQ(vp.GetMethodResult(VpMethodScroll, &out), VpOk);
  return out;
}

TEST(VpScrollTest, ScrollByFortyLinesIsReportedAsForty) {
  Image ref(640, 480), cur(640, 480);
  FillText(&ref, 3);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) cur.At(0, x, y) = y + 40 < 480 ? ref.At(0, x, y + 40) : 0;
  }
  VpScrollParam r = RunScroll(&cur, &ref);
  EXPECT_TRUE(r.bScrollDetected);
  EXPECT_EQ(r.iScrollDx, 0);
  EXPECT_EQ(r.iScrollDy, 40);
  // The other direction: content moved down by 40.
  Image down(640, 480);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) down.At(0, x, y) = y >= 40 ? ref.At(0, x, y - 40) : 0;
  }
  r = RunScroll(&down, &ref);
  EXPECT_TRUE(r.bScrollDetected);
  EXPECT_EQ(r.iScrollDy, -40);
}

TEST(VpScrollTest, IdenticalFlatAndSmallRegions) {
  Image ref(320, 240);
  FillText(&ref, 5);
  VpScrollParam r = RunScroll(&ref, &ref);
  EXPECT_TRUE(r.bScrollDetected);
  EXPECT_EQ(r.iScrollDy, 0);
  Image flat(320, 240, 50);
  EXPECT_FALSE(RunScroll(&flat, &flat).bScrollDetected);
  VpScrollParam region{};
  region.bRegionGiven = true;
  region.iWidth = 100;
  region.iHeight = 200;
  region.iScrollDy = 5;
  r = RunScroll(&ref, &ref, region);
  EXPECT_FALSE(r.bScrollDetected);
  EXPECT_EQ(r.iScrollDy, 0);
  // A region running past the picture's right edge is not examined.
  region.iWidth = 600;
  EXPECT_FALSE(RunScroll(&ref, &ref, region).bScrollDetected);
  region.iWidth = 300;
  EXPECT_TRUE(RunScroll(&ref, &ref, region).bScrollDetected);
}

TEST(VpScrollTest, DifferentSizesAreRefused) {
  Image a(64, 64), b(64, 48);
  VpScroll s(6);
  VpPicture pa = a.Vp(), pb = b.Vp();
  EXPECT_EQ(s.ProcessMethod(0, &pa, &pb), VpInvalidParam);
}

// Statistics arrays for a picture.
struct Stats {
  explicit Stats(int32_t mbs)
      : block_sad(4 * mbs),
        ssd(mbs, -1),
        sum(mbs, -1),
        sq(mbs, -1),
        diff(4 * mbs, -1),
        maxd(4 * mbs, 0xEE),
        weight(mbs),
        offset(mbs),
        block_intra(4 * mbs, -1),
        mb_intra(mbs, -1),
        qp(mbs, 99.0f),
        units(mbs) {
    r.pBlockSad = block_sad.data();
    r.pMbSsd = ssd.data();
    r.pMbLumaSum = sum.data();
    r.pMbLumaSqSum = sq.data();
    r.pBlockDiffSum = diff.data();
    r.pBlockMaxDiff = maxd.data();
    r.pMbTextureWeight = weight.data();
    r.pMbTextureOffset = offset.data();
    r.pBlockIntraCost = block_intra.data();
    r.pMbIntraCost = mb_intra.data();
    r.pMbQpOffset = qp.data();
  }
  std::vector<int32_t> block_sad, ssd, sum, sq, diff;
  std::vector<uint8_t> maxd;
  std::vector<float> weight, offset;
  std::vector<int32_t> block_intra, mb_intra;
  std::vector<float> qp;
  std::vector<VpMbTextureUnit> units;
  VpAnalysisResult r{};
};

void RunAnalysis(Image* cur, Image* ref, Stats* s, int32_t var, int32_t bgd, int32_t ssd) {
  VpDispatcher vp;
  VpAnalysisParam p{var, bgd, ssd, 0, &s->r};
  ASSERT_EQ(vp.SetMethodParam(VpMethodAnalysis, &p), VpOk);
  VpPicture a = cur->Vp(), b = ref->Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodAnalysis, &a, &b), VpOk);
}

TEST(VpAnalysisTest, StatisticsOfWholeMacroblocks) {
  // 40 x 40: 2 x 2 macroblocks, the last 8 rows and columns ignored.
  Image ref(40, 40, 100), cur(40, 40, 100);
  cur.At(0, 3, 2) = 110;   // MB 0, block 0: +10
  cur.At(0, 20, 12) = 90;  // MB 1, block 2: -10
  cur.At(0, 39, 39) = 0;   // outside the whole macroblocks
  Stats s(4);
  RunAnalysis(&cur, &ref, &s, 0, 1, 1);
  EXPECT_EQ(s.r.iTotalSad, 20);
  EXPECT_EQ(s.block_sad, (std::vector<int32_t>{10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.diff[0], 10);
  EXPECT_EQ(s.diff[6], -10);
  EXPECT_EQ(s.maxd[0], 10);
  EXPECT_EQ(s.maxd[6], 10);
  EXPECT_EQ(s.ssd, (std::vector<int32_t>{100, 100, 0, 0}));
  EXPECT_EQ(s.sum[0], 256 * 100 + 10);
  EXPECT_EQ(s.sq[2], 256 * 100 * 100);
  EXPECT_EQ(s.r.pCurLuma, cur.Plane(0));

  // All flags clear: only the SADs change.
  Stats t(4);
  RunAnalysis(&cur, &ref, &t, 0, 0, 0);
  EXPECT_EQ(t.r.iTotalSad, 20);
  EXPECT_EQ(t.sum[0], -1);
  EXPECT_EQ(t.ssd[0], -1);
  EXPECT_EQ(t.diff[0], -1);
  // Background with variance, no SSD.
  Stats u(4);
  RunAnalysis(&cur, &ref, &u, 1, 1, 0);
  EXPECT_EQ(u.sum[0], 256 * 100 + 10);
  EXPECT_EQ(u.diff[0], 10);
  EXPECT_EQ(u.ssd[0], -1);
}

TEST(VpAnalysisTest, IntraCostsFromTheSourceItself) {
  // Each row has its own value: vertical prediction misses, plane prediction from a vertical
  // ramp fits except at the picture's top (border).
  Image cur(32, 32, 0);
  for (int32_t y = -1; y < 32; ++y) {
    for (int32_t x = -1; x < 32; ++x) cur.At(0, x, y) = static_cast<uint8_t>(60 + 2 * y);
  }
  Stats s(4);
  s.r.bCalcIntraCost = 1;
  s.r.iIntraCostBlockSize = 16;
  RunAnalysis(&cur, &cur, &s, 0, 0, 0);
  EXPECT_EQ(s.mb_intra[0], 0);
  EXPECT_EQ(s.mb_intra[1], 0);  // plane of a ramp is exact
  int32_t vertical = 0;
  for (int32_t y = 16; y < 32; ++y) vertical += 16 * 2 * (y - 15);
  EXPECT_EQ(s.mb_intra[2], vertical);  // vertical only in the first column
  EXPECT_EQ(s.mb_intra[3], 0);
  EXPECT_EQ(s.block_intra[0], -1);  // untouched with 16x16 costs
  s.r.iIntraCostBlockSize = 8;
  RunAnalysis(&cur, &cur, &s, 0, 0, 0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(s.block_intra[k], 0);
  EXPECT_GT(s.block_intra[4], 0);  // vertical only in the first row
  for (int32_t k = 8; k < 16; ++k) EXPECT_EQ(s.block_intra[k], 0) << k;
}

VpAdaptiveQpParam RunAq(int32_t w, int32_t h, Stats* s) {
  VpDispatcher vp;
  VpAdaptiveQpParam p{};
  p.pResult = &s->r;
  p.pMbTextureUnit = s->units.data();
  EXPECT_EQ(vp.SetMethodParam(VpMethodAdaptiveQp, &p), VpOk);
  Image img(w, h);
  VpPicture a = img.Vp();
  EXPECT_EQ(vp.ProcessMethod(VpMethodAdaptiveQp, &a, nullptr), VpOk);
  VpAdaptiveQpParam out{};
  EXPECT_EQ(vp.GetMethodResult(VpMethodAdaptiveQp, &out), VpOk);
  return out;
}

TEST(VpAdaptiveQpTest, FlatPictureWeightsOne) {
  Stats s(4);
  for (int32_t k = 0; k < 4; ++k) {
    s.sum[k] = 256 * 50;
    s.sq[k] = 256 * 50 * 50;
  }
  VpAdaptiveQpParam out = RunAq(32, 32, &s);
  EXPECT_FLOAT_EQ(out.fTextureOffsetAverage, 0.5f);
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(s.units[k].iTextureVariance, 0);
    EXPECT_FLOAT_EQ(s.weight[k], 1.0f);
    EXPECT_FLOAT_EQ(s.offset[k], 0.5f);
    EXPECT_EQ(s.qp[k], 99.0f);  // no intra costs: offsets untouched
  }
}

TEST(VpAdaptiveQpTest, TextureWeightsClampAroundTheGeometricMean) {
  // One very textured macroblock among flat ones.
  Stats s(4);
  for (int32_t k = 0; k < 4; ++k) s.sum[k] = s.sq[k] = 0;
  s.sq[0] = 256 * 4000;  // variance 1024000: w = 8000 + 58.5225
  VpAdaptiveQpParam out = RunAq(32, 32, &s);
  const double big = 8000 + 58.5225, flat = 58.5225;
  const double gm = std::exp((std::log(big) + 3 * std::log(flat)) / 4);
  EXPECT_FLOAT_EQ(s.weight[0], 3.0f);  // ratio above 3
  EXPECT_FLOAT_EQ(s.offset[0], 1.5f);
  EXPECT_FLOAT_EQ(s.weight[1], 0.3f);  // flat / gm = 0.29
  EXPECT_LT(flat / gm, 0.3);
  EXPECT_FLOAT_EQ(out.fTextureOffsetAverage, (1.5f + 3 * 0.15f) / 4);
}

TEST(VpAdaptiveQpTest, QpOffsetsFromIntraAgainstInterAndSmoothing) {
  // 3 x 3 macroblocks; the third row and column keep their own offsets.
  Stats s(9);
  for (int32_t k = 0; k < 9; ++k) s.sum[k] = s.sq[k] = 0;
  s.r.bCalcIntraCost = 1;
  s.r.iIntraCostBlockSize = 16;
  s.r.fQpOffsetStrength = 1.0f;
  const int32_t intra[9] = {100, 100, 100, 0, 100, 100, 100, 100, 10};
  const int32_t inter[9] = {20, 100, 200, 20, 20, 20, 20, 20, 0};
  for (int32_t k = 0; k < 9; ++k) {
    s.mb_intra[k] = intra[k];
    s.block_sad[4 * k] = inter[k];
    s.block_sad[4 * k + 1] = s.block_sad[4 * k + 2] = s.block_sad[4 * k + 3] = 0;
  }
  RunAq(48, 48, &s);
  const float a = static_cast<float>(-std::log2(1.8));
  EXPECT_NEAR(a, -0.848, 1e-3);
  const float group = (a + 0.0f + 0.0f + a) * 0.25f;  // MBs 0, 1, 3, 4
  for (int32_t k : {0, 1, 3, 4}) EXPECT_FLOAT_EQ(s.qp[k], group) << k;
  EXPECT_FLOAT_EQ(s.qp[2], 0.0f);  // inter above intra
  EXPECT_FLOAT_EQ(s.qp[5], a);
  EXPECT_FLOAT_EQ(s.qp[8], -1.0f);  // intra 10, inter 0: -log2(2)
  EXPECT_FLOAT_EQ(s.r.fMbQpOffsetAverage, (5 * a - 1.0f) / 9);
}

struct BackgroundRun {
  explicit BackgroundRun(int32_t w, int32_t h)
      : cur(w, h),
        ref(w, h),
        stats((w >> 4) * (h >> 4)),
        map(((w + 15) >> 4) * ((h + 15) >> 4), 7) {}
  // Sets a macroblock's 8x8 statistics directly.
  void Set(int32_t mb, int32_t sad, int32_t diff, uint8_t maxd) {
    for (int32_t k = 0; k < 4; ++k) {
      stats.block_sad[4 * mb + k] = sad;
      stats.diff[4 * mb + k] = diff;
      stats.maxd[4 * mb + k] = maxd;
    }
  }
  void Run() {
    VpDispatcher vp;
    VpBackgroundParam p{map.data(), &stats.r};
    ASSERT_EQ(vp.SetMethodParam(VpMethodBackground, &p), VpOk);
    VpPicture a = cur.Vp(), b = ref.Vp();
    ASSERT_EQ(vp.ProcessMethod(VpMethodBackground, &a, &b), VpOk);
  }
  Image cur, ref;
  Stats stats;
  std::vector<uint8_t> map;
};

TEST(VpBackgroundTest, CandidatesAndNeighbourhood) {
  // 48 x 48: the middle macroblock among eight moving ones (never candidates).
  const struct {
    int32_t sad, diff;
    uint8_t maxd;
    uint8_t expect_middle;
  } cases[] = {
      {0, 0, 0, 1},     // still: candidate, kept
      {4, 0, 64, 0},    // largest difference 64: never a candidate
      {256, 0, 10, 0},  // SAD sum 1024: never a candidate
      {50, 10, 10, 0},  // SAD sum 200 with no background neighbour: cleared
  };
  for (const auto& c : cases) {
    BackgroundRun run(48, 48);
    for (int32_t mb = 0; mb < 9; ++mb) run.Set(mb, 200, 50, 70);
    run.Set(4, c.sad, c.diff, c.maxd);
    run.Run();
    EXPECT_EQ(run.map[4], c.expect_middle) << c.sad << " " << int(c.maxd);
    EXPECT_EQ(run.map[0], 0);
  }
}

TEST(VpBackgroundTest, OneRowPictureCountsItselfAsTopAndBottom) {
  // 48 x 16: the middle candidate (SAD sum 200) has itself above and below, so two
  // background neighbours; with still chroma it stays.
  BackgroundRun run(48, 16);
  run.Set(0, 200, 50, 70);
  run.Set(2, 200, 50, 70);
  run.Set(1, 50, 10, 10);
  run.Run();
  EXPECT_EQ(run.map[1], 1);
  // A chroma edge that moved against a moving neighbour clears it.
  BackgroundRun moved(48, 16);
  moved.Set(0, 200, 50, 70);
  moved.Set(2, 200, 50, 70);
  moved.Set(1, 50, 10, 10);
  for (int32_t y = 0; y < 8; ++y) moved.cur.At(1, 8, y) = 140;  // U column 0 of MB 1: +12 x 8
  moved.Run();
  EXPECT_EQ(moved.map[1], 0);
}

TEST(VpBackgroundTest, StatisticsAreReadWithTheirOwnPitch) {
  // 40 wide: the statistics hold 2 macroblocks per row, the map 3. The second row's first
  // macroblock is the only moving one.
  BackgroundRun run(40, 32);
  for (int32_t mb = 0; mb < 4; ++mb) run.Set(mb, 0, 0, 0);
  run.Set(2, 250, 0, 70);
  run.Run();
  EXPECT_EQ(run.map[0], 1);
  EXPECT_EQ(run.map[1], 1);
  EXPECT_EQ(run.map[2], 7);  // beyond the whole macroblocks: untouched
  EXPECT_EQ(run.map[3], 0);
  EXPECT_EQ(run.map[4], 1);
}

TEST(VpComplexityTest, CameraModes) {
  Stats s(6);  // 48 x 32: 6 macroblocks
  for (int32_t k = 0; k < 24; ++k) s.block_sad[k] = k;
  s.r.iTotalSad = 276;
  for (int32_t k = 0; k < 6; ++k) {
    s.sum[k] = 256 * 10;
    s.sq[k] = 256 * 100 + 256 * k;
  }
  std::vector<uint32_t> cost(6, 0);
  std::vector<int32_t> counted(6, 0);
  std::vector<uint8_t> bg = {0, 1, 0, 0, 0, 1};
  std::vector<int32_t> skip = {0, 0, 0, 0, 0, 1};
  Image img(48, 32);
  VpPicture pic = img.Vp();
  auto run = [&](int32_t mode, int32_t per_gom, int32_t skip_bg) {
    VpDispatcher vp;
    VpComplexityParam p{mode,           skip_bg,   per_gom,     0,   cost.data(),
                        counted.data(), bg.data(), skip.data(), &s.r};
    EXPECT_EQ(vp.SetMethodParam(VpMethodComplexity, &p), VpOk);
    VpResult r = vp.ProcessMethod(VpMethodComplexity, &pic, nullptr);
    EXPECT_EQ(vp.GetMethodResult(VpMethodComplexity, &p), VpOk);
    return std::make_pair(r, p.iPictureComplexity);
  };
  EXPECT_EQ(run(1, 6, 0).first, VpInvalidParam);
  EXPECT_EQ(run(0, 6, 0).second, 276);
  EXPECT_EQ(run(-1, 6, 0).second, 276);  // one GOM holds the frame SAD
  EXPECT_EQ(cost[0], 276u);
  EXPECT_EQ(counted[0], 6);
  counted.assign(6, 0);
  // GOMs of 4: {0..3} and {4, 5}; MB 1 is background-skipped, MB 5's skip info keeps it.
  auto r = run(-1, 4, 1);
  const uint32_t mb_sad[6] = {6, 22, 38, 54, 70, 86};
  EXPECT_EQ(cost[0], mb_sad[0] + mb_sad[2] + mb_sad[3]);
  EXPECT_EQ(cost[1], mb_sad[4] + mb_sad[5]);
  EXPECT_EQ(counted[0], 3);
  EXPECT_EQ(counted[1], 2);
  EXPECT_EQ(r.second, 276 - 22);
  run(-2, 3, 0);
  EXPECT_EQ(cost[0], 256u * 3);  // Q - S^2 / n = 256 x (0 + 1 + 2)
  EXPECT_EQ(cost[1], 256u * 12);
}

TEST(VpComplexityTest, ScreenGomsAndIntraMode) {
  Image cur(32, 48), ref(32, 48);
  FillRandom(&cur, 11);
  FillRandom(&ref, 12);
  std::vector<int32_t> cost(4, -1);
  VpDispatcher vp;
  VpComplexityScreenParam p{};
  p.iGomRows = 2;
  p.pGomCost = cost.data();
  ASSERT_EQ(vp.SetMethodParam(VpMethodComplexityScreen, &p), VpOk);
  VpPicture a = cur.Vp(), b = ref.Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodComplexityScreen, &a, &b), VpOk);
  ASSERT_EQ(vp.GetMethodResult(VpMethodComplexityScreen, &p), VpOk);
  EXPECT_EQ(p.iGomCount, 2);
  EXPECT_GT(cost[0], 0);
  EXPECT_GT(cost[1], 0);
  EXPECT_EQ(cost[2], -1);
  EXPECT_EQ(p.iPictureComplexity, int64_t{cost[0]} + cost[1]);
  // Against itself every macroblock costs 0.
  VpPicture c = cur.Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodComplexityScreen, &a, &c), VpOk);
  ASSERT_EQ(vp.GetMethodResult(VpMethodComplexityScreen, &p), VpOk);
  EXPECT_EQ(p.iPictureComplexity, 0);
  // Intra only on a single macroblock: nothing to add.
  Image one(16, 16);
  FillRandom(&one, 13);
  p.bIntraOnly = 1;
  ASSERT_EQ(vp.SetMethodParam(VpMethodComplexityScreen, &p), VpOk);
  VpPicture o = one.Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodComplexityScreen, &o, nullptr), VpOk);
  ASSERT_EQ(vp.GetMethodResult(VpMethodComplexityScreen, &p), VpOk);
  EXPECT_EQ(p.iPictureComplexity, 0);
  EXPECT_EQ(p.iGomCount, 1);
  // Inter without a reference, and no rows per GOM, are refused.
  p.bIntraOnly = 0;
  ASSERT_EQ(vp.SetMethodParam(VpMethodComplexityScreen, &p), VpOk);
  EXPECT_EQ(vp.ProcessMethod(VpMethodComplexityScreen, &o, nullptr), VpInvalidParam);
  p.iGomRows = 0;
  ASSERT_EQ(vp.SetMethodParam(VpMethodComplexityScreen, &p), VpOk);
  EXPECT_EQ(vp.ProcessMethod(VpMethodComplexityScreen, &o, &o), VpInvalidParam);
}

// The reference 2x2 average of a plane at every `step` samples.
std::vector<uint8_t> ReferenceAverage(Image* img, int32_t p, int32_t ow, int32_t oh, int32_t step) {
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh);
  for (int32_t i = 0; i < oh; ++i) {
    for (int32_t j = 0; j < ow; ++j) {
      const int32_t a = img->At(p, step * j, step * i), b = img->At(p, step * j + 1, step * i);
      const int32_t c = img->At(p, step * j, step * i + 1),
                    d = img->At(p, step * j + 1, step * i + 1);
      out[i * ow + j] = static_cast<uint8_t>((((a + b + 1) >> 1) + ((c + d + 1) >> 1) + 1) >> 1);
    }
  }
  return out;
}

std::vector<uint8_t> PlaneOf(Image* img, int32_t p) {
  const int32_t w = p ? img->width / 2 : img->width, h = p ? img->height / 2 : img->height;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) out.push_back(img->At(p, x, y));
  }
  return out;
}

void Downsample(Image* src, Image* dst) {
  VpDispatcher vp;
  VpPicture a = src->Vp(), b = dst->Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodDownsample, &a, &b), VpOk);
}

TEST(VpDownsampleTest, HalfAndTwoHalvings) {
  Image src(1280, 720);
  FillRandom(&src, 21);
  Image half(640, 360);
  Downsample(&src, &half);
  for (int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(PlaneOf(&half, p), ReferenceAverage(&src, p, p ? 320 : 640, p ? 180 : 360, 2)) << p;
  }
  Image quarter(320, 180);
  Downsample(&src, &quarter);
  for (int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(PlaneOf(&quarter, p), ReferenceAverage(&half, p, p ? 160 : 320, p ? 90 : 180, 2))
        << p;
  }
}

TEST(VpDownsampleTest, BilinearKeepsAConstantAndFollowsARamp) {
  Image src(1280, 720, 77);
  Image out(426, 240, 0);
  Downsample(&src, &out);
  for (int32_t p = 0; p < 3; ++p) {
    for (uint8_t v : PlaneOf(&out, p)) ASSERT_EQ(v, 77) << p;
  }
  // A horizontal ramp stays monotonic and within a sample of the exact position.
  Image ramp(640, 360, 0);
  for (int32_t y = 0; y < 360; ++y) {
    for (int32_t x = 0; x < 640; ++x) ramp.At(0, x, y) = static_cast<uint8_t>(x / 3);
  }
  Image small(400, 200);
  Downsample(&ramp, &small);
  for (int32_t x = 0; x + 1 < 400; ++x) {
    EXPECT_LE(small.At(0, x, 10), small.At(0, x + 1, 10));
    EXPECT_NEAR(small.At(0, x, 10), (x * 1.6 + 0.3) / 3, 1.0) << x;
  }
}

TEST(VpDownsampleTest, OverSizeSourceUsesTheThirdAverage) {
  // 3842 wide: the half picture would not fit a buffer.
  Image src(3842, 96);
  FillRandom(&src, 31);
  Image third(3842 / 3, 32);
  Downsample(&src, &third);
  EXPECT_EQ(PlaneOf(&third, 0), ReferenceAverage(&src, 0, 3842 / 3, 32, 3));
}

TEST(VpRotateTest, QuarterTurnsMoveEverySample) {
  // 4 x 2 luma with 2 x 1 chroma, packed.
  std::vector<uint8_t> y = {1, 2, 3, 4, 5, 6, 7, 8}, u = {9, 10}, v = {11, 12};
  std::vector<uint8_t> oy(8), ou(2), ov(2);
  VpPicture src{}, dst{};
  src.pPlane[0] = y.data();
  src.pPlane[1] = u.data();
  src.pPlane[2] = v.data();
  dst.pPlane[0] = oy.data();
  dst.pPlane[1] = ou.data();
  dst.pPlane[2] = ov.data();
  src.iSampleBits = 8;
  src.iWidth = 4;
  src.iHeight = 2;
  src.iFormat = kVpFormatI420;
  VpRotate rotate(6);
  ASSERT_EQ(rotate.ProcessMethod(90, &src, &dst), VpOk);
  EXPECT_EQ(oy, (std::vector<uint8_t>{5, 1, 6, 2, 7, 3, 8, 4}));
  EXPECT_EQ(ou, (std::vector<uint8_t>{9, 10}));
  ASSERT_EQ(rotate.ProcessMethod(180, &src, &dst), VpOk);
  EXPECT_EQ(oy, (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ou, (std::vector<uint8_t>{10, 9}));
  ASSERT_EQ(rotate.ProcessMethod(270, &src, &dst), VpOk);
  EXPECT_EQ(oy, (std::vector<uint8_t>{4, 8, 3, 7, 2, 6, 1, 5}));
  EXPECT_EQ(rotate.ProcessMethod(45, &src, &dst), VpNotSupported);
  // Through the processor the angle is 0.
  VpDispatcher vp;
  EXPECT_EQ(vp.ProcessMethod(VpMethodRotate, &src, &dst), VpInvalidParam);  // stride 0
  // 16 bits per sample: two bytes move together (not sixteen).
  std::vector<uint8_t> wide = {1, 2, 3, 4, 5, 6, 7, 8}, owide(8);
  VpPicture s16{}, d16{};
  s16.pPlane[0] = wide.data();
  d16.pPlane[0] = owide.data();
  s16.iSampleBits = 16;
  s16.iWidth = 2;
  s16.iHeight = 2;
  s16.iFormat = 2;
  ASSERT_EQ(rotate.ProcessMethod(180, &s16, &d16), VpOk);
  EXPECT_EQ(owide, (std::vector<uint8_t>{7, 8, 5, 6, 3, 4, 1, 2}));
}

TEST(VpDenoiseTest, ConstantStaysAndEdgesSurvive) {
  Image flat(64, 32, 90);
  VpDispatcher vp;
  VpPicture f = flat.Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodDenoise, &f, nullptr), VpOk);
  for (int32_t p = 0; p < 3; ++p) {
    for (uint8_t v : PlaneOf(&flat, p)) ASSERT_EQ(v, 90);
  }
  // A step of 40 is an edge: neither side moves. A single sample 10 above its flat
  // surroundings is pulled towards them.
  Image img(64, 32, 100);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 32; x < 64; ++x) img.At(0, x, y) = 140;
  }
  img.At(0, 10, 10) = 110;
  VpPicture pi = img.Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodDenoise, &pi, nullptr), VpOk);
  for (int32_t y = 1; y < 31; ++y) {
    EXPECT_EQ(img.At(0, 31, y), 100);
    EXPECT_EQ(img.At(0, 32, y), 140);
  }
  EXPECT_LT(img.At(0, 10, 10), 110);
  EXPECT_GT(img.At(0, 10, 10), 100);
  // Chroma planes 4 rows high stay as they are.
  Image low(64, 8, 0);
  FillRandom(&low, 41);
  const std::vector<uint8_t> before = PlaneOf(&low, 1);
  VpPicture pl = low.Vp();
  ASSERT_EQ(vp.ProcessMethod(VpMethodDenoise, &pl, nullptr), VpOk);
  EXPECT_EQ(PlaneOf(&low, 1), before);
}

}  // namespace
}  // namespace lumo
