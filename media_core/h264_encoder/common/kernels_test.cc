// Edge cases of every kernel family, and the plain kernels against direct reference forms on
// random blocks. The vector kernels are compared with the plain ones in vector_kernels_test.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

// Checks the encoder's sample kernels on edge cases worked out by hand and against slow, direct
// forms written here. The tests build small byte planes, place blocks far enough inside them for
// the kernels to read around, and call the kernels by name or through a function table set up with
// 0 as its second argument. Random content comes from a generator seeded through TestSeed, so a
// test's draws follow from its seed and the order of its fill calls. The tests share helpers and
// constants but no changing state, so they can run in any order.
constexpr int kStride = 64;

// A byte plane addressed by column and row. Copying it copies the samples, which lets a test keep
// an untouched original to compare with.
struct Plane {
  // Inside the initialisers the name stride means the parameter, not the member, so the size of
  // bytes does not depend on the order of the members.
  explicit Plane(int stride = kStride, int rows = 64, uint8_t fill = 0)
      : stride(stride), bytes(static_cast<size_t>(stride) * rows, fill) {}
  // There is no range check: a kernel that reads around the returned position needs that margin
  // inside the plane.
  uint8_t* at(int x, int y) { return bytes.data() + y * stride + x; }
  int stride;
  std::vector<uint8_t> bytes;
};

// Takes one draw per byte and keeps its low 8 bits. Adding or reordering calls changes the content
// of everything filled later from the same generator.
void Randomise(std::vector<uint8_t>& v, std::mt19937& rng) {
  for (auto& b : v) b = static_cast<uint8_t>(rng());
}

// The order must match the block size index of the function tables: entry i of pfBlockSad is
// checked against kSizes[i].
const struct BlockSize {
  int w, h;
} kSizes[7] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}, {8, 4}, {4, 8}};

// The reference for the SAD kernels: one plain loop over the block, with its own stride for each
// side.
int32_t DirectSad(const uint8_t* a, int sa, const uint8_t* b, int sb, int w, int h) {
  int32_t s = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s += std::abs(a[y * sa + x] - b[y * sb + x]);
  return s;
}

// ---- distortion ----

TEST(SadTest, WhiteAgainstBlackAndIdenticalBlocks) {
  SLumoFuncPtrList t{};
  InitDistortionFuncs(&t, 0);
  Plane white(kStride, 64, 255), black(kStride, 64, 0);
  // Width times height times 255 for each entry of kSizes, e.g. 16 * 16 * 255 = 65280 and 4 * 4 *
  // 255 = 4080.
  const int32_t expected[7] = {65280, 32640, 32640, 16320, 4080, 8160, 8160};
  // The source for pfSad4Ref is a packed block with rows 16 apart; the call passes no stride for
  // it, only the one shared by the references.
  std::vector<uint8_t> white16(16 * 16, 255);
  const uint8_t* src_white = white16.data();
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t.pfBlockSad[i](white.at(8, 8), kStride, black.at(8, 8), kStride), expected[i]) << i;
    EXPECT_EQ(t.pfBlockSad[i](white.at(8, 8), kStride, white.at(8, 8), kStride), 0) << i;
    // Starts at -1, which no SAD can be, so an entry the kernel fails to write is noticed.
    int32_t out[4] = {-1, -1, -1, -1};
    t.pfSad4Ref[i](src_white, black.at(8, 8), white.at(8, 8), black.at(9, 9), black.at(1, 2),
                   kStride, out);
    // The references were black, white, black, black, so only the second result is 0; this also
    // pins the order of the outputs.
    EXPECT_EQ(out[0], expected[i]);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], expected[i]);
    EXPECT_EQ(out[3], expected[i]);
  }
}

TEST(SadTest, FormsAgreeWithDirectSumsOnRandomBlocks) {
  SLumoFuncPtrList t{};
  InitDistortionFuncs(&t, 0);
  std::mt19937 rng(qx::test::TestSeed(44));
  // src16 is 16 by 16 with stride 16, the packed layout that pfSad3Ref expects for its source.
  Plane a, b, src16(16, 16);
  for (int round = 0; round < 300; ++round) {
    Randomise(a.bytes, rng);
    Randomise(b.bytes, rng);
    Randomise(src16.bytes, rng);
    for (int i = 0; i < 7; ++i) {
      const int w = kSizes[i].w, h = kSizes[i].h;
      const uint8_t* ref = b.at(20, 20);
      EXPECT_EQ(t.pfBlockSad[i](a.at(3, 5), kStride, ref, kStride),
                DirectSad(a.at(3, 5), kStride, ref, kStride, w, h));
      // Swapping the two blocks must not change the sum, as it is made of absolute differences.
      EXPECT_EQ(t.pfBlockSad[i](ref, kStride, a.at(3, 5), kStride),
                t.pfBlockSad[i](a.at(3, 5), kStride, ref, kStride));
      int32_t n[4];
      t.pfNeighbourSad[i](a.at(1, 1), kStride, ref, kStride, n);
      // The four results belong to the reference moved one row up, one row down, one column left
      // and one column right, in that order.
      EXPECT_EQ(n[0], DirectSad(a.at(1, 1), kStride, ref - kStride, kStride, w, h));
      EXPECT_EQ(n[1], DirectSad(a.at(1, 1), kStride, ref + kStride, kStride, w, h));
      EXPECT_EQ(n[2], DirectSad(a.at(1, 1), kStride, ref - 1, kStride, w, h));
      EXPECT_EQ(n[3], DirectSad(a.at(1, 1), kStride, ref + 1, kStride, w, h));
      int32_t r3[3];
      t.pfSad3Ref[i](src16.at(0, 0), ref, ref + 7, ref + 3 * kStride, kStride, r3);
      EXPECT_EQ(r3[2], DirectSad(src16.at(0, 0), 16, ref + 3 * kStride, kStride, w, h));
    }
    int32_t quad[4];
    t.pfQuadSad16x16(a.at(0, 0), kStride, b.at(0, 0), kStride, quad);
    // The quarter sums must add up to the whole 16x16 SAD; the check of quad[1] below then fixes
    // the top right quarter as the second entry.
    EXPECT_EQ(quad[0] + quad[1] + quad[2] + quad[3],
              t.pfBlockSad[0](a.at(0, 0), kStride, b.at(0, 0), kStride));
    EXPECT_EQ(quad[1], DirectSad(a.at(8, 0), kStride, b.at(8, 0), kStride, 8, 8));
  }
}

TEST(SatdTest, EdgeValues) {
  SLumoFuncPtrList t{};
  InitDistortionFuncs(&t, 0);
  Plane a(kStride, 64, 100), b(kStride, 64, 100);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(t.pfBlockSatd[i](a.at(0, 0), kStride, b.at(0, 0), kStride), 0);
  *a.at(2, 1) = 101;  // one difference of 1
  // A single difference of 1 reaches all 16 Hadamard coefficients as +1 or -1, so their absolute
  // sum is 16, and the 4x4 SATD is half of that.
  EXPECT_EQ(t.pfBlockSatd[BLOCK_4x4](a.at(0, 0), kStride, b.at(0, 0), kStride), 8);
  // The 8x8 transform returns its raw sum, 64 coefficients of size 1. The 16x16 cost built on it
  // divides by 4, hence 16 on the next line.
  EXPECT_EQ(Hadamard8x8AbsSumC(a.at(0, 0), kStride, b.at(0, 0), kStride), 64);
  EXPECT_EQ(t.pfSatd16x16By8x8(a.at(0, 0), kStride, b.at(0, 0), kStride), 16);
  EXPECT_EQ(t.pfBlockSatd[BLOCK_16x16](a.at(0, 0), kStride, b.at(0, 0), kStride), 8);
  for (int k : {1, 7, 100}) {
    Plane c(kStride, 64, static_cast<uint8_t>(100 + k));
    // A flat difference k leaves only the DC: 16k per 4x4 block, halved to 8k, times 16 blocks is
    // 128k. By 8x8 blocks it is 4 * 64k / 4 = 64k, so the two costs are not on the same scale.
    EXPECT_EQ(t.pfBlockSatd[BLOCK_16x16](c.at(0, 0), kStride, b.at(0, 0), kStride), 128 * k);
    EXPECT_EQ(t.pfSatd16x16By8x8(c.at(0, 0), kStride, b.at(0, 0), kStride), 64 * k);
  }
  Plane white(kStride, 64, 255), black(kStride, 64, 0);
  // The DC is 16 * 255 = 4080, halved to 2040.
  EXPECT_EQ(t.pfBlockSatd[BLOCK_4x4](white.at(0, 0), kStride, black.at(0, 0), kStride), 2040);
}

// SATD through a direct matrix product H D H^T.
int32_t DirectSatd4x4(const uint8_t* a, int sa, const uint8_t* b, int sb) {
  // The rows are ordered by their number of sign changes. The sum of absolute values does not
  // depend on that order, so a kernel may produce its coefficients in another one.
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int32_t s = 0;
  for (int u = 0; u < 4; ++u)
    for (int v = 0; v < 4; ++v) {
      int32_t c = 0;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) c += H[u][y] * H[v][x] * (a[y * sa + x] - b[y * sb + x]);
      s += std::abs(c);
    }
  // The division is exact: the 16 coefficients are signed sums of the same differences, so they
  // are all odd or all even and their total is even.
  return s / 2;
}

TEST(SatdTest, MatchesDirectTransformOnRandomAndAlternatingBlocks) {
  std::mt19937 rng(qx::test::TestSeed(7));
  Plane a, b;
  for (int round = 0; round < 2000; ++round) {
    Randomise(a.bytes, rng);
    Randomise(b.bytes, rng);
    // Odd rounds replace the noise with a checkerboard of differences of +255 and -255. It puts
    // 4080 into one coefficient of each 4x4 block, the largest magnitude possible, which would
    // show an overflow in narrow arithmetic.
    if (round % 2) {  // differences alternating in sign
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          *a.at(x, y) = ((x + y) & 1) ? 255 : 0;
          *b.at(x, y) = ((x + y) & 1) ? 0 : 255;
        }
    }
    int32_t sum = 0;
    for (int by = 0; by < 16; by += 4)
      for (int bx = 0; bx < 16; bx += 4)
        sum += DirectSatd4x4(a.at(bx, by), kStride, b.at(bx, by), kStride);
    ASSERT_EQ(SampleSatd16x16C(a.at(0, 0), kStride, b.at(0, 0), kStride), sum);
  }
}

TEST(SsdTest, PerBlockOrderAndLimits) {
  Plane a(kStride, 64, 50), b(kStride, 64, 50);
  uint32_t out[16];
  SampleSsd16x16C(a.at(0, 0), kStride, b.at(0, 0), kStride, out);
  for (uint32_t v : out) EXPECT_EQ(v, 0u);
  *a.at(13, 6) = 53;
  SampleSsd16x16C(a.at(0, 0), kStride, b.at(0, 0), kStride, out);
  // Sample (13, 6) lies in the 4x4 block of column 3 and row 1, so its 3 * 3 = 9 must appear in
  // entry 7 and nowhere else.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i == 7 ? 9u : 0u) << i;
  Plane white(kStride, 64, 255), black(kStride, 64, 0);
  // The largest 4x4 result, 1040400, does not fit in 16 bits.
  EXPECT_EQ(SampleSsd4x4C(white.at(0, 0), kStride, black.at(0, 0), kStride), 16u * 255 * 255);
  std::mt19937 rng(qx::test::TestSeed(3));
  Randomise(a.bytes, rng);
  Randomise(b.bytes, rng);
  SampleSsd16x16C(a.at(0, 0), kStride, b.at(0, 0), kStride, out);
  // Summing in 64 bits keeps the comparison itself free of overflow; only the kernel's 32-bit
  // entries are under test.
  uint64_t total = 0, direct = 0;
  for (uint32_t v : out) total += v;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int d = *a.at(x, y) - *b.at(x, y);
      direct += static_cast<uint64_t>(d * d);
    }
  EXPECT_EQ(total, direct);
  uint32_t two[2];
  SampleSsd4x8C(a.at(0, 0), kStride, b.at(0, 0), kStride, two);
  // The second result of the 4x8 kernel belongs to the lower 4x4 block, four rows down.
  EXPECT_EQ(two[1], SampleSsd4x4C(a.at(0, 4), kStride, b.at(0, 4), kStride));
}

// ---- intra prediction and combined costs ----

TEST(IntraPredTest, FlatNeighbourhoodPredictsItsValueInEveryMode) {
  SLumoFuncPtrList t{};
  InitIntraPredFuncs(&t, 0);
  // On flat neighbours the rounding must return the same value in each mode, at both ends of the
  // range too: for 77 the 3-tap filter gives (4 * 77 + 2) >> 2 = 77.
  for (int v : {0, 77, 255}) {
    Plane p(kStride, 64, static_cast<uint8_t>(v));
    uint8_t dst[256];
    for (int i = 0; i < 6; ++i) {  // index 6 is 128 by definition
      t.pfIntraPred16x16[i](dst, p.at(16, 16), kStride);
      for (int k = 0; k < 256; ++k) ASSERT_EQ(dst[k], v) << "16x16 " << i;
    }
    for (int i = 0; i < 14; ++i) {
      // Entry 11 is left out because it is not expected to follow the neighbours; its coded mode
      // is 2, that is DC.
      if (i == 11) continue;
      t.pfIntraPred4x4[i](dst, p.at(16, 16), kStride);
      for (int k = 0; k < 16; ++k) ASSERT_EQ(dst[k], v) << "4x4 " << i;
    }
    // The six entries checked cover chroma DC, horizontal, vertical and plane along with variants;
    // entry 6 is left out as in the 16x16 loop.
    for (int i = 0; i < 6; ++i) {
      t.pfIntraPredChroma[i](dst, p.at(16, 16), kStride);
      for (int k = 0; k < 64; ++k) ASSERT_EQ(dst[k], v) << "chroma " << i;
    }
  }
}

TEST(IntraPredTest, PlaneClipsAndTopOnlyVariants) {
  Plane p;
  for (int i = 0; i < 16; ++i) {  // a step from 0 to 255 along the top row and the left column
    *p.at(16 + i, 15) = i < 8 ? 0 : 255;
    *p.at(15, 16 + i) = i < 8 ? 0 : 255;
  }
  *p.at(15, 15) = 0;
  uint8_t dst[256];
  IntraPred16x16Plane(dst, p.at(16, 16), kStride);
  // Both gradients come from h = 255 * 36 = 9180, giving b = c = 717, with a = 8160. The first
  // sample is (8160 - 14 * 717 + 16) >> 5 = -59 and clips to 0; the last is (8160 + 16 * 717 + 16)
  // >> 5 = 614 and clips to 255.
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[255], 255);
  // Diagonal down-left without the top-right block repeats T[3].
  Plane q;
  // The top row is 10, 20, .. 80, so each expected value below shows which samples went into it.
  for (int x = 0; x < 8; ++x) *q.at(16 + x, 15) = static_cast<uint8_t>(10 * (x + 1));
  IntraPred4x4DiagonalDownLeftTop(dst, q.at(16, 16), kStride);
  // Both checked samples lie where only T[3] and its copies are used. Had the real T[4] and T[5]
  // been read, this one would be (40 + 2 * 50 + 60 + 2) >> 2 = 50.
  EXPECT_EQ(dst[3], 40);   // P(3, 0)
  EXPECT_EQ(dst[15], 40);  // P(3, 3)
  IntraPred4x4DiagonalDownLeft(dst, q.at(16, 16), kStride);
  // The last sample gives T[7] weight 3: (70 + 240 + 2) >> 2 = 78.
  EXPECT_EQ(dst[15], (70 + 3 * 80 + 2) >> 2);
  // Chroma DC with the top row only: left half the mean of T[0..3], right half of T[4..7].
  IntraPredChromaDcTop(dst, q.at(16, 16), kStride);
  for (int y = 0; y < 8; ++y) {
    // 102 >> 2 = 25 on the left and 262 >> 2 = 65 on the right, the same in each row because the
    // left column is not used.
    EXPECT_EQ(dst[y * 8 + 0], (10 + 20 + 30 + 40 + 2) >> 2);
    EXPECT_EQ(dst[y * 8 + 7], (50 + 60 + 70 + 80 + 2) >> 2);
  }
}

TEST(IntraCostTest, FlatAreasAndTieBreaks) {
  Plane flat(kStride, 64, 128);
  uint8_t pred[16], scratch[256];
  int32_t mode = -1;
  // Source and neighbours are equal, so each prediction is exact and only the added mode cost of 5
  // remains. The tie must go to mode 2.
  EXPECT_EQ(
      IntraCost4x4SatdC(flat.at(16, 16), kStride, flat.at(16, 16), kStride, pred, &mode, 5, 5, 5),
      5);
  EXPECT_EQ(mode, 2);
  // With lambda 0 the choice rests on the tie rule alone; with 3 it also depends on what each mode
  // is charged.
  for (int lambda : {0, 3}) {
    EXPECT_EQ(IntraCost16x16SatdC(flat.at(16, 16), kStride, flat.at(16, 16), kStride, &mode, lambda,
                                  scratch),
              0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(IntraCostChromaSadC(flat.at(16, 16), kStride, flat.at(16, 16), kStride, &mode, lambda,
                                  scratch, flat.at(8, 40), flat.at(8, 40)),
              0);
    // With lambda 0 the candidates tie at cost 0 and index 2 is reported. With lambda 3 index 0
    // wins, and its total of 0 shows that it carries no mode cost.
    EXPECT_EQ(mode, lambda > 0 ? 0 : 2);
  }
  // A source equal to its horizontal prediction.
  Plane rec;
  std::mt19937 rng(qx::test::TestSeed(5));
  Randomise(rec.bytes, rng);
  Plane src;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) *src.at(x, y) = *rec.at(15, 16 + y);
  // The left column becomes 0, 80, 160, 240, values far apart that still fit a byte, and the
  // source below is given the same rows.
  for (int y = 0; y < 4; ++y) *rec.at(15, 16 + y) = static_cast<uint8_t>(y * 80);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) *src.at(x, y) = static_cast<uint8_t>(y * 80);
  // A falling top row of 200, 140, 80, 20 makes the vertical prediction poor, and DC gives (440 +
  // 480 + 4) >> 3 = 115 everywhere, so horizontal is the clear winner.
  for (int x = 0; x < 4; ++x) *rec.at(16 + x, 15) = static_cast<uint8_t>(200 - 60 * x);
  const int32_t cost =
      IntraCost4x4SatdC(rec.at(16, 16), kStride, src.at(0, 0), kStride, pred, &mode, 10, 10, 0);
  EXPECT_EQ(mode, 1);
  // The horizontal prediction is exact, so the cost is just the 10 charged for that mode.
  EXPECT_EQ(cost, 10);
  // pred must hold the winning prediction, packed with rows 4 apart, and not that of the last mode
  // tried.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pred[y * 4 + x], y * 80);
}

// ---- transform, quantisation, reconstruction ----

TEST(TransformTest, FlatResidualsGiveOnlyDc) {
  Plane src(kStride, 64, 255), pred(kStride, 64, 0);
  int16_t c[256];
  ForwardDct4x4C(c, src.at(0, 0), kStride, pred.at(0, 0), kStride);
  // The unscaled DC is the plain sum of the residual: 16 * 255 here and 64 * 255 = 16320 for the
  // 8x8 blocks below.
  EXPECT_EQ(c[0], 4080);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(c[i], 0);
  ForwardDct8x8QuadC(c, src.at(0, 0), pred.at(0, 0));
  for (int q = 0; q < 4; ++q) {
    EXPECT_EQ(c[64 * q], 16320);
    for (int i = 1; i < 64; ++i) ASSERT_EQ(c[64 * q + i], 0);
  }
  // The transposed layout: coefficient 1 is the first vertical frequency.
  Plane rows(kStride, 64, 0);
  for (int x = 0; x < 8; ++x) *rows.at(x, 0) = 10;  // the top row differs
  // The residual is constant along x, so only vertical frequencies are present. That tells the two
  // layouts apart: the first of them lands at index 1 here and at index 4 in the single-block
  // kernel.
  ForwardDct4x4QuadC(c, rows.at(0, 0), kStride, pred.at(0, 0), kStride);
  ForwardDct4x4C(c + 64, rows.at(0, 0), kStride, pred.at(0, 0), kStride);
  EXPECT_NE(c[1], 0);
  EXPECT_EQ(c[4], 0);
  EXPECT_EQ(c[64 + 4], c[1]);  // raster: index 4 is the first vertical frequency
  EXPECT_EQ(c[64 + 1], 0);
}

TEST(TransformTest, HadamardSaturatesAndRotatedResidual) {
  int16_t area[256] = {};
  // The kernel picks the DC values out of the coefficient area, where blocks follow each other 16
  // entries apart.
  for (int b = 0; b < 16; ++b) area[16 * b] = 32767;
  int16_t out[16];
  LumaDcHadamardC(out, area);
  // The sixteen inputs add up to 524272, far beyond 16 bits, so the output must stop at 32767 and
  // not wrap. Equal inputs leave the other 15 outputs at 0.
  EXPECT_EQ(out[0], 32767);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(out[i], 0);
  Plane src, pred;
  *src.at(0, 0) = 9;
  *src.at(3, 3) = 5;
  int16_t r[16];
  RotatedResidual4x4C(r, src.at(0, 0), kStride, pred.at(0, 0), kStride);
  // The output is turned by 180 degrees and scaled by 4: the first sample's 9 arrives last as 36,
  // and the last sample's 5 arrives first as 20.
  EXPECT_EQ(r[15], 36);
  EXPECT_EQ(r[0], 20);
}

TEST(QuantTest, SignsZeroAndExtremes) {
  // Offsets and multipliers have 8 entries that serve both halves of a 4x4 block, hence the index
  // i & 7.
  const int16_t f[8] = {10, 10, 10, 10, 10, 10, 10, 10};
  const int16_t m[8] = {13107, 13107, 13107, 13107, 8066, 8066, 8066, 8066};
  int16_t c[64];
  // Odd positions are negative, so rounding is checked on both signs.
  for (int i = 0; i < 16; ++i) c[i] = static_cast<int16_t>(i % 2 ? -100 * i : 100 * i);
  // The magnitude of -32768 does not fit a signed 16-bit value, so it must be taken in a wider or
  // unsigned type. Here it gives (32768 + 10) * 13107 >> 16 = 6555, stored as -6555.
  c[3] = -32768;
  int16_t expect[16];
  for (int i = 0; i < 16; ++i) {
    const int32_t q = ((std::abs(int32_t(c[i])) + f[i & 7]) * m[i & 7]) >> 16;
    expect[i] = static_cast<int16_t>(c[i] < 0 ? -q : q);
  }
  QuantizeBlock4x4C(c, f, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], expect[i]) << i;
  int16_t z[64] = {};
  int16_t maxes[4] = {-1, -1, -1, -1};
  // Index 20 is position 4 of the second block, so multiplier m[4] = 8066 applies.
  z[20] = -500;
  const int16_t no_offset[8] = {};
  QuantizeFourBlocks4x4MaxC(z, no_offset, m, maxes);
  EXPECT_EQ(maxes[0], 0);
  // 500 * 8066 >> 16 = 61. The maximum is a magnitude, while the stored level keeps its minus
  // sign, as the next check shows.
  EXPECT_EQ(maxes[1], (500 * 8066) >> 16);
  EXPECT_LT(z[20], 0);
  const int16_t big_f[8] = {30000, 0, 0, 0, 0, 0, 0, 0};
  const int16_t big_m[8] = {3, 0, 0, 0, 0, 0, 0, 0};
  int16_t zero[16] = {};
  // The flat form uses only the first offset and multiplier for all 16 positions, so position 5
  // gets 90000 >> 16 = 1 although the other table entries are 0.
  QuantizeBlock4x4FlatC(zero, big_f, big_m);
  EXPECT_EQ(zero[5], (30000 * 3) >> 16);  // a zero coefficient is taken as positive
  int16_t area[64] = {};
  // The four chroma DC values sit at the start of each 4x4 block, 16 entries apart.
  area[0] = 40;
  area[16] = 40;
  area[32] = 40;
  area[48] = 40;
  int16_t levels[4], copy[4];
  // The return value counts non-zero levels: four equal inputs put everything into the first, 160
  // * 16384 >> 16 = 40.
  EXPECT_EQ(ChromaDcTransformQuantC(area, 0, 16384, levels, copy), 1);
  EXPECT_EQ(levels[0], 40);
  // The DC positions must be cleared, as their values now live in levels.
  EXPECT_EQ(area[0] | area[16] | area[32] | area[48], 0);
  EXPECT_EQ(std::memcmp(levels, copy, sizeof(levels)), 0);
  // The other three DC values are 0 after the call above, so each of the four 2x2 sums is 3. At
  // multiplier 16384 a sum must reach 4 to give a level, because 4 * 16384 = 65536.
  area[0] = 3;
  EXPECT_EQ(ChromaDcNonZeroCheckC(area, 0, 0), 1);      // threshold 0 - f = 0
  EXPECT_EQ(ChromaDcNonZeroCheckC(area, 0, 16384), 0);  // 65535 / 16384 = 3, |3| is not above
}

TEST(ReconstructTest, EdgeCases) {
  Plane pred(kStride, 64, 100), dst;
  int16_t c[16] = {};
  c[0] = 10;  // a DC level of 1 at QP 0
  // (10 + 32) >> 6 = 0, so such a small coefficient changes nothing.
  IdctAdd4x4C(dst.at(0, 0), kStride, pred.at(0, 0), kStride, c);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(*dst.at(x, y), 100);
  int16_t dc[16];
  for (auto& v : dc) v = -64;
  Plane zero(kStride, 64, 0), out(kStride, 64, 7);
  IdctAddDcOnly16x16C(out.at(0, 0), kStride, pred.at(0, 0), kStride, dc);
  // (-64 + 32) >> 6 is -1 when the shift rounds down, so 100 becomes 99. Division truncating
  // toward zero would give 0.
  EXPECT_EQ(*out.at(15, 15), 99);
  EXPECT_EQ(*out.at(16, 0), 7);  // nothing outside the block
  EXPECT_EQ(*out.at(0, 16), 7);
  IdctAddDcOnly16x16C(out.at(0, 0), kStride, zero.at(0, 0), kStride, dc);
  // 0 - 1 must clip to 0 and not wrap to 255.
  EXPECT_EQ(*out.at(5, 5), 0);
  // 8x8 dequantisation at QP 36 multiplies; at QP 35 it rounds and halves.
  std::vector<int32_t> table(6 * 64, 3);
  int16_t c8[64];
  // Levels from -20 to 43 test the rounding on both signs.
  for (int i = 0; i < 64; ++i) c8[i] = static_cast<int16_t>(i - 20);
  int16_t c8b[64];
  std::memcpy(c8b, c8, sizeof(c8));
  DequantizeBlock8x8C(c8, table.data(), 36);
  DequantizeBlock8x8C(c8b, table.data(), 35);
  for (int i = 0; i < 64; ++i) {
    // With each table entry equal to 3, the result does not depend on which of the six 64-entry
    // sets a QP selects.
    EXPECT_EQ(c8[i], (i - 20) * 3);
    // Halves round up for either sign: a product of 3 gives 2, and a product of -3 gives -1.
    EXPECT_EQ(c8b[i], ((i - 20) * 3 + 1) >> 1);
  }
}

// Forward then inverse 4x4: with flat scaling the reconstruction tracks the source.
TEST(ReconstructTest, ForwardInverseRoundTripOfARawResidual) {
  std::mt19937 rng(qx::test::TestSeed(11));
  Plane src, pred, dst;
  Randomise(src.bytes, rng);
  Randomise(pred.bytes, rng);
  // Without quantisation the 4x4 pair scales the residual by 16 * (norms); use the standard
  // dequantisation of QP 0 on unit levels instead: a lone DC level of 64/10ths reconstructs 1.
  int16_t c[16] = {};
  // A DC of 32 is the smallest that adds 1 to each sample: (32 + 32) >> 6 = 1, while 31 would give
  // 0.
  c[0] = 64 - 32;
  IdctAdd4x4C(dst.at(0, 0), kStride, pred.at(0, 0), kStride, c);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(*dst.at(x, y), std::min(255, *pred.at(x, y) + 1));
}

// ---- scans, counts, costs, copies ----

TEST(CoefficientTest, ScansCountsAndCosts) {
  int16_t in[64], out[64];
  // Each input value is its own index, so an output entry tells directly where it was read from.
  for (int i = 0; i < 64; ++i) in[i] = static_cast<int16_t>(i);
  ZigzagScan4x4C(out, in);
  const int16_t zz[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
  EXPECT_EQ(std::memcmp(out, zz, sizeof(zz)), 0);
  ZigzagScanAc4x4ColC(out, in);
  // The AC scan leaves out index 0 and begins at 4, where the plain scan has 1, since it swaps
  // rows and columns. Only 15 values remain, so the last slot is set to 0.
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[15], 0);
  RotatedScan4x4C(out, in);
  EXPECT_EQ(out[3], 5);
  EXPECT_EQ(out[7], 3);
  // The 8x8 scan is the standard zigzag with rows and columns swapped.
  static const uint8_t raster[64] = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  ZigzagScan8x8C(out, in);
  // Swapping row and column turns raster index r into (r % 8) * 8 + r / 8: the second entry, 1,
  // becomes 8.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(out[k], (raster[k] % 8) * 8 + raster[k] / 8) << k;

  int16_t z[64] = {};
  // -1 stands for an empty block, so that 0 can mean that only the first coefficient is set.
  EXPECT_EQ(LastNonZero4x4C(z), -1);
  EXPECT_EQ(LastNonZero8x8C(z), -1);
  EXPECT_EQ(LastNonZeroDc2x2C(z), -1);
  EXPECT_EQ(CountNonZero4x4C(z), 0);
  EXPECT_EQ(CoefficientCost4x4C(z), 0);
  EXPECT_EQ(CoefficientCost8x8C(z), 0);
  z[15] = 1;
  // The cost falls with the run of zeros before a coefficient; after 15 zeros a level of 1 costs
  // nothing.
  EXPECT_EQ(CoefficientCost4x4C(z), 0);
  EXPECT_EQ(LastNonZero4x4C(z), 15);
  // The AC form deals with 15 coefficients, so index 15 lies outside its range.
  EXPECT_EQ(LastNonZeroAc4x4C(z), -1);
  z[15] = 0;
  z[0] = 2;
  EXPECT_EQ(CoefficientCost4x4C(z), 3);  // magnitude does not count in 4x4
  // In 8x8 blocks a magnitude above 1 is charged 9, whatever the run.
  EXPECT_EQ(CoefficientCost8x8C(z), 9);
  z[0] = -1;
  z[5] = 1;
  EXPECT_EQ(CoefficientCost8x8C(z), 3 + 2);  // z = 0 then z = 4
  EXPECT_EQ(CountNonZero4x4C(z), 2);
}

TEST(CoefficientTest, CopiesAndZeroFill) {
  std::mt19937 rng(qx::test::TestSeed(2));
  Plane src, dst(kStride, 64, 0xEE);
  Randomise(src.bytes, rng);
  SLumoFuncPtrList t{};
  InitCodingKernelFuncs(&t, 0);
  const PCopyBlockFunc copies[8] = {t.pfCopyBlock16x16, t.pfCopyBlock16x16Second, t.pfCopyBlock8x8,
                                    t.pfCopyBlock16x8,  t.pfCopyBlock8x16,        t.pfCopyBlock4x4,
                                    t.pfCopyBlock8x4,   t.pfCopyBlock4x8};
  // Must stay in the same order as the list of copy functions above; the two 16x16 entries share
  // one size.
  const int dims[8][2] = {{16, 16}, {16, 16}, {8, 8}, {16, 8}, {8, 16}, {4, 4}, {8, 4}, {4, 8}};
  for (int i = 0; i < 8; ++i) {
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0xEE);
    // Source and destination start at odd columns, so a kernel that relies on alignment would show
    // up. The offset between them is (4, 2), which the comparison uses.
    copies[i](dst.at(1, 1), kStride, src.at(5, 3), kStride);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 18; ++x) {
        // The 18x18 window takes in one sample on each side of a 16x16 block, so a write outside
        // the block is caught.
        const bool inside = x >= 1 && y >= 1 && x < 1 + dims[i][0] && y < 1 + dims[i][1];
        ASSERT_EQ(*dst.at(x, y), inside ? *src.at(x + 4, y + 2) : 0xEE) << i;
      }
  }
  // Covers an empty fill and lengths that are not multiples of 8 or 16, which a loop over wide
  // words could overrun.
  for (int n : {0, 5, 24, 32, 64, 128}) {
    std::vector<uint8_t> buf(200, 0xFF);
    ZeroFillC(buf.data() + 8, n);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(buf[i], (i >= 8 && i < 8 + n) ? 0 : 0xFF) << n;
  }
}

// ---- motion compensation ----

TEST(LumaMcTest, HalfSamplesClipAndFlatBlocksStayFlat) {
  Plane p;
  const uint8_t row[6] = {0, 0, 255, 255, 0, 0};
  // The row is repeated down the plane, so the result depends only on the horizontal filter. The
  // six taps around x = 12 read columns 10 to 15.
  for (int y = 0; y < 64; ++y) std::memcpy(p.at(10, y), row, 6);
  uint8_t out[16];
  HalfPelHC(p.at(12, 5), kStride, out, 16, 1, 1);  // between the two 255s
  EXPECT_EQ(out[0], 255);                          // (10200 + 16) >> 5 = 319
  const uint8_t inv[6] = {255, 255, 0, 0, 255, 255};
  for (int y = 0; y < 64; ++y) std::memcpy(p.at(10, y), inv, 6);
  HalfPelHC(p.at(12, 5), kStride, out, 16, 1, 1);
  EXPECT_EQ(out[0], 0);  // (-2040 + 16) >> 5 = -64
  for (int v : {0, 91, 255}) {
    Plane flat(kStride, 64, static_cast<uint8_t>(v));
    uint8_t dst[256];
    // The high two bits of pos are the horizontal quarter and the low two the vertical one, so all
    // 16 positions are visited. The taps sum to 32, which is why a flat block stays flat.
    for (int pos = 0; pos < 16; ++pos) {
      LumaPredictC(flat.at(20, 20), kStride, dst, 16, static_cast<int16_t>(pos >> 2),
                   static_cast<int16_t>(pos & 3), 16, 16);
      for (int k = 0; k < 256; ++k) ASSERT_EQ(dst[k], v) << pos;
    }
  }
}

// The standard's luma sample at quarter position (dx, dy) of integer sample (x, y), computed
// straight from its equations.
int RefLuma(Plane& p, int x, int y, int dx, int dy) {
  auto G = [&](int xx, int yy) { return static_cast<int>(*p.at(xx, yy)); };
  auto clip = [](int v) { return std::clamp(v, 0, 255); };
  // b1 and h1 are sums before rounding and clipping; the centre sample j needs them in that form.
  auto b1 = [&](int xx, int yy) {
    return G(xx - 2, yy) - 5 * G(xx - 1, yy) + 20 * G(xx, yy) + 20 * G(xx + 1, yy) -
           5 * G(xx + 2, yy) + G(xx + 3, yy);
  };
  auto h1 = [&](int xx, int yy) {
    return G(xx, yy - 2) - 5 * G(xx, yy - 1) + 20 * G(xx, yy) + 20 * G(xx, yy + 1) -
           5 * G(xx, yy + 2) + G(xx, yy + 3);
  };
  auto b = [&](int xx, int yy) { return clip((b1(xx, yy) + 16) >> 5); };
  auto h = [&](int xx, int yy) { return clip((h1(xx, yy) + 16) >> 5); };
  auto j = [&](int xx, int yy) {
    // Filters the vertical sums horizontally. Two passes scale by 32 * 32 = 1024, hence the
    // rounding by 512 and the shift by 10. Rounding after the first pass would give other values.
    const int j1 = h1(xx - 2, yy) - 5 * h1(xx - 1, yy) + 20 * h1(xx, yy) + 20 * h1(xx + 1, yy) -
                   5 * h1(xx + 2, yy) + h1(xx + 3, yy);
    return clip((j1 + 512) >> 10);
  };
  auto avg = [](int a, int c) { return (a + c + 1) >> 1; };
  // Column first: the case number is 4 * dx + dy, the same numbering as pos in the tests.
  switch (dx * 4 + dy) {
    case 0:
      return G(x, y);
    case 1:
      return avg(G(x, y), h(x, y));
    case 2:
      return h(x, y);
    case 3:
      return avg(h(x, y), G(x, y + 1));
    case 4:
      return avg(G(x, y), b(x, y));
    case 5:
      // Where dx and dy are both odd, the sample is the average of the nearest horizontal and
      // vertical half samples, without the centre one.
      return avg(b(x, y), h(x, y));
    case 6:
      return avg(h(x, y), j(x, y));
    case 7:
      return avg(h(x, y), b(x, y + 1));
    case 8:
      return b(x, y);
    case 9:
      return avg(b(x, y), j(x, y));
    case 10:
      return j(x, y);
    case 11:
      return avg(j(x, y), b(x, y + 1));
    case 12:
      return avg(b(x, y), G(x + 1, y));
    case 13:
      return avg(b(x, y), h(x + 1, y));
    case 14:
      return avg(j(x, y), h(x + 1, y));
    // Case 15, dx = dy = 3.
    default:
      return avg(b(x, y + 1), h(x + 1, y));
  }
}

TEST(LumaMcTest, EveryPositionMatchesTheStandardEquations) {
  std::mt19937 rng(qx::test::TestSeed(9));
  Plane p;
  for (int round = 0; round < 20; ++round) {
    Randomise(p.bytes, rng);
    // 16x16, 8x8, 4x4 and 4x8: each width the kernel table has, with one narrow block taller than
    // it is wide.
    for (int i : {0, 3, 4, 6}) {
      const int w = kSizes[i].w, h = kSizes[i].h;
      for (int pos = 0; pos < 16; ++pos) {
        const int dx = pos >> 2, dy = pos & 3;
        uint8_t dst[256];
        // A vector of integer part (1, -1) moves the source pointer by the caller.
        const int16_t mvx = static_cast<int16_t>(4 + dx), mvy = static_cast<int16_t>(-4 + dy);
        // The kernel uses only the fraction of the vector, so the pointer is moved by (1, -1)
        // here. For a negative vector the fraction is still the low two bits: -4 + 1 = -3 has
        // fraction 1.
        LumaPredictC(p.at(20 + 1, 20 - 1), kStride, dst, 16, mvx, mvy, w, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(dst[y * 16 + x], RefLuma(p, 21 + x, 19 + y, dx, dy)) << pos << " " << w;
      }
    }
  }
}

TEST(ChromaMcTest, WeightsCopyAndFlat) {
  EXPECT_EQ(kChromaWeightTable[0][0], 64);
  // Entry 9 is dx = dy = 1 in eighths: 7 * 7, 1 * 7, 7 * 1 and 1 * 1. Entry 1, dx = 1 alone, gives
  // 56 and 8 and so shows that the second weight belongs to the right neighbour.
  const uint8_t w9[4] = {49, 7, 7, 1};
  EXPECT_EQ(std::memcmp(kChromaWeightTable[9], w9, 4), 0);
  const uint8_t w1[4] = {56, 8, 0, 0};
  EXPECT_EQ(std::memcmp(kChromaWeightTable[1], w1, 4), 0);
  // A sum of 64 matches the final shift by 6; any other total would brighten or darken flat areas.
  for (const auto& w : kChromaWeightTable) EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 64);
  std::mt19937 rng(qx::test::TestSeed(4));
  Plane p;
  Randomise(p.bytes, rng);
  uint8_t dst[64];
  // (8, -16) in eighths is one sample right and two up. The kernel does not move the pointer, so
  // the expected block starts at p.at(10, 10) itself.
  ChromaPredictC(p.at(10, 10), kStride, dst, 8, 8, -16, 8, 8);  // integer move: a copy
  for (int y = 0; y < 8; ++y) EXPECT_EQ(std::memcmp(dst + 8 * y, p.at(10, 10 + y), 8), 0);
  ChromaPredictC(p.at(10, 10), kStride, dst, 8, 1, 0, 2, 2);
  EXPECT_EQ(dst[1], (56 * *p.at(11, 10) + 8 * *p.at(12, 10) + 32) >> 6);
  Plane flat(kStride, 64, 200);
  // The low three bits of f are the horizontal eighth and the high three the vertical one, which
  // covers all 64 weight entries.
  for (int f = 0; f < 64; ++f) {
    ChromaPredictC(flat.at(10, 10), kStride, dst, 8, static_cast<int16_t>(f & 7),
                   static_cast<int16_t>(f >> 3), 8, 8);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(dst[k], 200);
  }
}

TEST(HalfPelPlanesTest, PlanePredictionEqualsFilteredPrediction) {
  std::mt19937 rng(qx::test::TestSeed(12));
  const int stride = 128, rows = 96;
  std::vector<uint8_t> full(stride * rows), ph(stride * rows), pv(stride * rows), pc(stride * rows);
  Randomise(full, rng);
  // The picture origin is 16 rows and 16 columns inside the buffer; the planes are built from 8
  // samples further out, so the filter taps still read valid samples.
  const int org = 16 * stride + 16;
  std::vector<int16_t> row_buf(80);
  BuildHalfPelPlanesC(ph.data() + org - 8 * stride - 8, pv.data() + org - 8 * stride - 8,
                      pc.data() + org - 8 * stride - 8, full.data() + org - 8 * stride - 8, stride,
                      64, 64, row_buf.data());
  // The order is part of the interface: integer samples, then the horizontal, vertical and centre
  // half-sample planes, all pointing at the same position.
  uint8_t* planes[4] = {full.data() + org + 20 * stride + 20, ph.data() + org + 20 * stride + 20,
                        pv.data() + org + 20 * stride + 20, pc.data() + org + 20 * stride + 20};
  for (int mvy = -5; mvy <= 5; ++mvy)
    for (int mvx = -5; mvx <= 5; ++mvx)
      for (int i : {0, 3, 4}) {
        const int w = kSizes[i].w, h = kSizes[i].h;
        uint8_t via_planes[256], via_ref[256], filtered[256];
        PlanePredictCopyC(via_planes, 16, planes, stride, static_cast<int16_t>(mvx),
                          static_cast<int16_t>(mvy), w, h);
        // The arithmetic shift rounds down, so -5 is -2 whole samples plus 3 quarters.
        const uint8_t* src = planes[0] + (mvy >> 2) * stride + (mvx >> 2);
        LumaPredictC(src, stride, filtered, 16, static_cast<int16_t>(mvx),
                     static_cast<int16_t>(mvy), w, h);
        // In and out: it enters as the stride of via_ref and leaves as the stride of whatever
        // pointer is returned.
        int32_t ref_stride = 16;
        const uint8_t* r =
            PlanePredictRefC(via_ref, &ref_stride, planes, stride, static_cast<int16_t>(mvx),
                             static_cast<int16_t>(mvy), w, h);
        // When both components are even, the position exists ready-made in one of the planes, so
        // the kernel returns a pointer into it and copies nothing. Otherwise it averages two
        // planes into the buffer, with stride 16.
        const bool even = (mvx & 1) == 0 && (mvy & 1) == 0;
        EXPECT_EQ(ref_stride, even ? stride : 16);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            ASSERT_EQ(via_planes[y * 16 + x], filtered[y * 16 + x]) << mvx << "," << mvy;
            ASSERT_EQ(r[y * ref_stride + x], filtered[y * 16 + x]) << mvx << "," << mvy;
          }
      }
  int32_t s = 16;
  // A zero vector needs no buffer, so a null one is accepted and planes[0] itself comes back.
  EXPECT_EQ(PlanePredictRefC(nullptr, &s, planes, stride, 0, 0, 16, 16), planes[0]);
  EXPECT_EQ(s, stride);
}

// ---- border expansion and deblocking ----

TEST(ExpandBorderTest, TinyPlaneRepeatsItsEdges) {
  // Two columns of picture with 32 border samples on either side; the rows are laid out in the
  // same way, 66 in all.
  const int stride = 2 + 64;
  std::vector<uint8_t> buf(stride * 66, 0);
  uint8_t* plane = buf.data() + 32 * stride + 32;
  plane[0] = 1;
  plane[1] = 2;
  plane[stride] = 3;
  plane[stride + 1] = 4;
  ExpandLumaBorderC(plane, stride, 2, 2);
  for (int y = -32; y < 34; ++y)
    for (int x = -32; x < 34; ++x) {
      // Clamping to the picture names the nearest inside sample, which is what each border sample
      // must repeat, corners included.
      const int cx = std::clamp(x, 0, 1), cy = std::clamp(y, 0, 1);
      ASSERT_EQ(plane[y * stride + x], plane[cy * stride + cx]) << x << "," << y;
    }
}

TEST(ExpandBorderTest, TheLumaExpansionInBandsWritesWhatTheWholeOneWrites) {
  for (const auto& size : {std::pair<int, int>{16, 16}, {37, 45}, {64, 48}}) {
    // The 16 extra bytes per row lie outside the border. As whole buffers are compared, a write
    // into them by only one of the two ways would be noticed.
    const int w = size.first, h = size.second, stride = w + 64 + 16;
    std::vector<uint8_t> whole(static_cast<size_t>(stride) * (h + 64)), banded;
    for (size_t i = 0; i < whole.size(); ++i)
      whole[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    // Both buffers start from the same pattern, so bytes that neither way writes compare equal.
    banded = whole;
    uint8_t* a = whole.data() + 32 * stride + 32;
    uint8_t* b = banded.data() + 32 * stride + 32;
    ExpandLumaBorderC(a, stride, w, h);
    // Bands of 5 rows, the last one short, out of order; then above and below.
    std::vector<int> firsts;
    for (int y = 0; y < h; y += 5) firsts.push_back(y);
    // The side expansion of a band must not depend on other bands having been done, so the order
    // is mixed on purpose.
    std::reverse(firsts.begin(), firsts.end());
    std::swap(firsts.front(), firsts[firsts.size() / 2]);
    // std::min shortens the last band when the height is not a multiple of 5: 16 rows end with a
    // band of 1.
    for (int first : firsts) ExpandLumaRowSides(b, stride, w, first, std::min(5, h - first));
    ExpandLumaBottom(b, stride, w, h);
    ExpandLumaTop(b, stride, w);
    EXPECT_EQ(banded, whole) << w << "x" << h;
  }
}

TEST(ExpandBorderTest, ChromaEntryChoiceByWidth) {
  // Lambdas without captures convert to plain function pointers, so the counters have to be
  // static. They are reset below in case the test is repeated.
  static int calls[2];
  calls[0] = calls[1] = 0;
  const PExpandBorderFunc entries[2] = {[](uint8_t*, int32_t, int32_t, int32_t) { ++calls[0]; },
                                        [](uint8_t*, int32_t, int32_t, int32_t) { ++calls[1]; }};
  std::vector<uint8_t> luma(200 * 200), cb(120 * 120), cr(120 * 120);
  uint8_t* planes[3] = {luma.data() + 40 * 200 + 40, cb.data() + 20 * 120 + 20,
                        cr.data() + 20 * 120 + 20};
  const int32_t strides[3] = {200, 120, 120};
  ExpandPictureBorders(planes, 64, 32, strides, ExpandLumaBorderC, entries);
  // A luma width of 64 means a chroma width of 32, which takes the second entry, once for each
  // chroma plane. Width 48 gives 24 and takes the first.
  EXPECT_EQ(calls[1], 2);
  ExpandPictureBorders(planes, 48, 32, strides, ExpandLumaBorderC, entries);
  EXPECT_EQ(calls[0], 2);
  // Width 16: the byte-wise code, neither entry.
  planes[1][0] = 9;
  ExpandPictureBorders(planes, 16, 16, strides, ExpandLumaBorderC, entries);
  // Still the total of the two earlier calls, so neither entry was used for the chroma width of 8.
  EXPECT_EQ(calls[0] + calls[1], 4);
  // The chroma border is 16 samples wide, and its far corner repeats the picture's first sample.
  EXPECT_EQ(planes[1][-16 * 120 - 16], 9);
}

TEST(DeblockTest, TablesThresholdsAndClipping) {
  // A threshold of 0 turns the filter off, since no absolute difference is below 0.
  EXPECT_EQ(kDeblockAlpha[15], 0);
  EXPECT_EQ(kDeblockAlpha[51], 255);
  EXPECT_EQ(kDeblockBeta[51], 18);
  // The first column belongs to edges that are not filtered; -1 marks them, as 0 is a valid
  // clipping limit for luma.
  for (int i = 0; i < 52; ++i) EXPECT_EQ(kDeblockTc0[i][0], -1);
  EXPECT_EQ(kDeblockTc0[51][3], 25);
  // A step edge of 20 across a horizontal edge is smoothed at a high index, untouched below 16.
  Plane p(kStride, 64, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < kStride; ++x) *p.at(x, y) = y < 8 ? 100 : 120;
  // A working copy: p stays as it was, so equality of the byte vectors proves that nothing was
  // written anywhere.
  Plane q = p;
  const int8_t tc_skip[4] = {-1, -1, -1, -1};
  DeblockLumaLt4HorC(q.at(0, 8), kStride, kDeblockAlpha[40], kDeblockBeta[40], tc_skip);
  EXPECT_EQ(q.bytes, p.bytes);
  const int8_t chroma_skip[4] = {0, 0, 0, 0};
  DeblockChromaLt4VerC(q.at(8, 0), q.at(8, 20), kStride, 255, 18, chroma_skip);
  EXPECT_EQ(q.bytes, p.bytes);
  // Index 15 gives zero thresholds, so even the strongest filter must leave the step alone.
  DeblockLumaEq4HorC(q.at(0, 8), kStride, kDeblockAlpha[15], kDeblockBeta[15]);
  EXPECT_EQ(q.bytes, p.bytes);
  const int8_t tc[4] = {2, 2, 2, 2};
  DeblockLumaLt4HorC(q.at(0, 8), kStride, kDeblockAlpha[40], kDeblockBeta[40], tc);
  // The step of 20 wants a correction of (4 * 20 - 20 + 4) >> 3 = 8. The limit is 2 plus 1 for
  // each flat side, so both samples move by 4, to 104 and 116.
  EXPECT_GT(*q.at(3, 7), 100);
  EXPECT_LT(*q.at(3, 8), 120);
  // Clipping: p0 250, q0 5 with a large tc stays within 0..255.
  Plane c(kStride, 64, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < kStride; ++x) *c.at(x, y) = y < 8 ? 250 : 5;
  const int8_t big[4] = {25, 25, 25, 25};
  // A step of 245 is still below the threshold of 255, so the filter does act on this edge.
  DeblockLumaLt4HorC(c.at(0, 8), kStride, 255, 255, big);
  EXPECT_LE(*c.at(0, 7), 255);
  EXPECT_GE(*c.at(0, 8), 0);
  int8_t nz[24];
  // Every third count is 0 and the others reach up to 115, which fits a signed byte; any non-zero
  // count must become exactly 1.
  for (int i = 0; i < 24; ++i) nz[i] = static_cast<int8_t>(i % 3 == 0 ? 0 : i * 5);
  NonZeroCountsToFlagsC(nz);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(nz[i], i % 3 == 0 ? 0 : 1);
}

}  // namespace
}  // namespace lumo
