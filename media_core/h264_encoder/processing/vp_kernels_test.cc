// The video-processing kernels: the plain forms on hand-made blocks, and (on AArch64, under
// qemu in the cross build, and on x86-64) every vector form against its plain one on random,
// smooth and extreme pictures of awkward sizes and strides.
#include "media_core/h264_encoder/processing/vp_kernels.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

TEST(VpKernelsTest, PlainStatisticsOfOneMacroblock) {
  // cur = 10 everywhere except one 200 in the lower-right block; ref = 12 everywhere.
  std::vector<uint8_t> cur(16 * 16, 10), ref(16 * 16, 12);
  cur[12 * 16 + 9] = 200;
  int32_t total = -1, sad[4], sum = 0, sq = 0, ssd = 0, diff[4];
  uint8_t max[4];
  VpAnalysisStatsC(cur.data(), ref.data(), 16, 16, 16, &total, sad, &sum, &sq, &ssd, diff, max);
  EXPECT_EQ(sad[0], 128);
  EXPECT_EQ(sad[3], 63 * 2 + 188);
  EXPECT_EQ(total, 3 * 128 + 63 * 2 + 188);
  EXPECT_EQ(diff[0], -128);
  EXPECT_EQ(diff[3], -126 + 188);
  EXPECT_EQ(max[0], 2);
  EXPECT_EQ(max[3], 188);
  EXPECT_EQ(sum, 255 * 10 + 200);
  EXPECT_EQ(sq, 255 * 100 + 40000);
  EXPECT_EQ(ssd, 255 * 4 + 188 * 188);
}

TEST(VpKernelsTest, PlainAveragesRoundEachPairThenTheirMean) {
  // Columns 0, 1: top (1 + 2 + 1) >> 1 = 2, bottom 4, (2 + 4 + 1) >> 1 = 3. Columns 2, 3: 5 and
  // 8 give 7. Columns 3, 4: 3 and 8 give 6.
  const uint8_t src[2 * 8] = {1, 2, 9, 0, 5, 9, 9, 9,  //
                              4, 4, 9, 7, 8, 9, 9, 9};
  uint8_t dst[2] = {0, 0};
  VpDownsampleHalfC(dst, 2, src, 8, 2, 1);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], 7);
  VpDownsampleThirdC(dst, 2, src, 8, 2, 1);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], 6);
  VpDownsampleQuarterC(dst, 2, src, 8, 2, 1);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], 8);  // columns 4, 5: (5 + 9 + 1) >> 1 = 7, (8 + 9 + 1) >> 1 = 9 -> 8
}

TEST(VpKernelsTest, TheFlagWordChoosesTheForm) {
  const VpKernels& plain = VpSelectKernels(0);
  EXPECT_EQ(plain.pfAnalysisStats, VpAnalysisStatsC);
  EXPECT_EQ(plain.pfDownsampleHalf, VpDownsampleHalfC);
#if defined(__aarch64__)
  EXPECT_EQ(VpSelectKernels(6).pfAnalysisStats, VpAnalysisStatsNeon);
  EXPECT_EQ(VpSelectKernels(6).pfDownsampleQuarter, VpDownsampleQuarterNeon);
#elif defined(__x86_64__)
  EXPECT_EQ(VpSelectKernels(6).pfAnalysisStats, VpAnalysisStatsSse2);
  EXPECT_EQ(VpSelectKernels(6).pfDownsampleQuarter, VpDownsampleQuarterC);
  EXPECT_EQ(&VpSelectKernels(~kVpCpuVector), &plain);
#else
  // No vector forms on this target: every flag word runs the plain kernels.
  EXPECT_EQ(&VpSelectKernels(6), &plain);
#endif
}

#if defined(__aarch64__) || defined(__x86_64__)

// Random values of a seeded engine, in a closed range.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t Next() { return static_cast<uint32_t>(engine_()); }
  int32_t Range(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(engine_);
  }

 private:
  std::mt19937 engine_;
};

// A plane of the given kind: 0 noise, 1 a smooth surface with a little noise, 2 only 0 and 255.
std::vector<uint8_t> MakePlane(Random* rng, int32_t stride, int32_t rows, int32_t kind) {
  std::vector<uint8_t> p(static_cast<size_t>(stride) * rows);
  const int32_t base = rng->Range(0, 255), spread = rng->Range(1, 8);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < stride; ++x) {
      int32_t v;
      if (kind == 0) {
        v = static_cast<int32_t>(rng->Next() & 255);
      } else if (kind == 1) {
        v = base + (x + y) / 4 + rng->Range(-spread, spread);
      } else {
        v = (rng->Next() & 1) ? 255 : 0;
      }
      p[static_cast<size_t>(y) * stride + x] =
          static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return p;
}

TEST(VpKernelsVectorTest, StatisticsEqualThePlainForm) {
  const uint32_t seed = qx::test::TestSeed();
  Random rng(seed);
  for (int32_t round = 0; round < 600; ++round) {
    const int32_t w = rng.Range(16, 200), h = rng.Range(16, 80);
    const int32_t stride = w + rng.Range(0, 40);
    const int32_t kind = round % 3;
    const std::vector<uint8_t> cur = MakePlane(&rng, stride, h, kind);
    const std::vector<uint8_t> ref = MakePlane(&rng, stride, h, kind == 1 ? 1 : rng.Range(0, 2));
    const size_t mbs = static_cast<size_t>(w >> 4) * (h >> 4);
    // Which outputs are wanted changes from round to round; unwanted ones stay untouched.
    const bool sums = (round & 4) != 0, ssd = (round & 8) != 0, bgd = (round & 16) != 0;
    struct Out {
      int32_t total = -7;
      std::vector<int32_t> sad, sum, sq, ssd, diff;
      std::vector<uint8_t> max;
    } out[2];
    for (Out& o : out) {
      o.sad.assign(4 * mbs, -7);
      o.sum.assign(mbs, -7);
      o.sq.assign(mbs, -7);
      o.ssd.assign(mbs, -7);
      o.diff.assign(4 * mbs, -7);
      o.max.assign(4 * mbs, 7);
    }
    VpAnalysisStatsFunc f[2] = {VpAnalysisStatsC, VpSelectKernels(kVpCpuVector).pfAnalysisStats};
    // Some rounds the picture against itself, as the texture analysis reads it.
    const uint8_t* against = round % 4 == 3 ? cur.data() : ref.data();
    for (int32_t k = 0; k < 2; ++k) {
      Out& o = out[k];
      f[k](cur.data(), against, w, h, stride, &o.total, o.sad.data(), sums ? o.sum.data() : nullptr,
           sums ? o.sq.data() : nullptr, ssd ? o.ssd.data() : nullptr,
           bgd ? o.diff.data() : nullptr, bgd ? o.max.data() : nullptr);
    }
    ASSERT_EQ(out[0].total, out[1].total) << round << " " << qx::test::SeedTrace(seed);
    ASSERT_EQ(out[0].sad, out[1].sad) << round;
    ASSERT_EQ(out[0].sum, out[1].sum) << round;
    ASSERT_EQ(out[0].sq, out[1].sq) << round;
    ASSERT_EQ(out[0].ssd, out[1].ssd) << round;
    ASSERT_EQ(out[0].diff, out[1].diff) << round;
    ASSERT_EQ(out[0].max, out[1].max) << round;
  }
}

#if defined(__aarch64__)
TEST(VpKernelsVectorTest, AveragesEqualThePlainForm) {
  Random rng(qx::test::TestSeed(0xa11));
  const VpDownsampleFunc plain[3] = {VpDownsampleHalfC, VpDownsampleThirdC, VpDownsampleQuarterC};
  const VpDownsampleFunc vector[3] = {VpDownsampleHalfNeon, VpDownsampleThirdNeon,
                                      VpDownsampleQuarterNeon};
  for (int32_t round = 0; round < 1500; ++round) {
    const int32_t s = round % 3, step = s + 2;
    // Widths around the 16-sample groups of the vector form.
    const int32_t ow = rng.Range(1, 70), oh = rng.Range(1, 12);
    const int32_t ss = step * ow + rng.Range(0, 20);
    const int32_t ds = ow + rng.Range(0, 20);
    const std::vector<uint8_t> src = MakePlane(&rng, ss, step * oh, round % 3 == 2 ? 2 : 0);
    std::vector<uint8_t> a(static_cast<size_t>(ds) * oh, 77), b = a;
    plain[s](a.data(), ds, src.data(), ss, ow, oh);
    vector[s](b.data(), ds, src.data(), ss, ow, oh);
    ASSERT_EQ(a, b) << "step " << step << " " << ow << "x" << oh;
  }
}

#endif  // defined(__aarch64__)

#endif  // defined(__aarch64__) || defined(__x86_64__)

}  // namespace
}  // namespace lumo
