/*
 * Runs planes through process_luma and through the two kernels and checks the resulting bytes.
 * Expected values come from a double-precision evaluation of the formula, from the source plane
 * itself, or from a copy of the destination taken before the call. The buffer tests also read the
 * filter's own fields and the captured standard output, to see when the copy used for in-place
 * work is made, kept or replaced. The kernel comparisons are built for AArch64 alone and demand
 * equal bytes, not merely close ones.
 */
#include "media_core/sharpen/cas.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/sharpen/cas_kernel.h"
#include "media_core/sharpen/tulvo_log.h"
#include "tests/support/test_kit.h"

namespace tulvo {
namespace {

// A plane whose stride may exceed its width. The padding belongs to bytes and starts at zero, so
// comparing two bytes vectors compares the padding as well.
struct Plane {
  Plane(int w, int h, int s) : width(w), height(h), stride(s), bytes(size_t(s) * h, 0) {}
  uint8_t* row(int y) { return bytes.data() + size_t(y) * stride; }
  uint8_t at(int x, int y) const { return bytes[size_t(y) * stride + x]; }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

// Padding is filled too. The standard fixes the output of mt19937, so the same size, stride and
// seed give the same plane on every platform.
Plane RandomPlane(int w, int h, int s, uint32_t seed) {
  Plane p(w, h, s);
  std::mt19937 rng(seed);
  for (auto& b : p.bytes) b = static_cast<uint8_t>(rng());
  return p;
}

// The sharpening formula as written, in double precision.
double Reference(const Plane& p, int x, int y, double strength) {
  // Reads neighbours without a bounds check, so x and y must lie at least one pixel inside the
  // plane.
  auto px = [&](int dx, int dy) { return double(p.at(x + dx, y + dy)); };
  const double a = px(-1, -1), b = px(0, -1), c = px(1, -1), d = px(-1, 0), e = px(0, 0),
               f = px(1, 0), g = px(-1, 1), h = px(0, 1), i = px(1, 1);
  const double mn = std::min({b, d, e, f, h}), mn2 = std::min({mn, a, c, g, i});
  const double mx = std::max({b, d, e, f, h}), mx2 = std::max({mx, a, c, g, i});
  const double lo = mn + mn2, hi = mx + mx2;
  // An all-zero neighbourhood would otherwise divide 0 by 0.
  if (hi == 0) return 0;
  const double amp = std::sqrt(std::clamp(std::min(lo, 511 - hi) / hi, 0.0, 1.0));
  const double peak = 16 - 11.99 * strength;
  const double w = -amp / peak;
  // A flat 100 at strength 0.75 gives peak 7.0075 and w = -0.1427, so (400w + 100) / (1 + 4w) =
  // 42.92 / 0.4292 = 100. Rounding may leave such a result just under the integer, and trunc then
  // lowers it by one.
  const double out = ((b + d + f + h) * w + e) / (1 + 4 * w);
  return std::clamp(std::trunc(out), 0.0, 255.0);
}

// gtest builds a new fixture for each test, so a copy buffer left in cas_ by one test is not seen
// by the next.
class CasTest : public ::testing::Test {
 protected:
  void SetUp() override { cas_ = CreateCas(0.75f); }
  void TearDown() override { DestroyCas(cas_); }
  Cas* cas_ = nullptr;
};

// Here diff is 0, so the output has to be e exactly. On a 32-pixel row the NEON kernel takes
// columns 2 to 17 in one step and leaves 18 to 29 to CasRowPlain, so both paths meet each value.
TEST_F(CasTest, FlatPlanesStayFlat) {
  for (int value = 0; value < 256; ++value) {
    Plane src(32, 9, 32), dst(32, 9, 32);
    std::memset(src.bytes.data(), value, src.bytes.size());
    ASSERT_EQ(kCasOk, process_luma(cas_, src.bytes.data(), 32, dst.bytes.data(), 32, 32, 9));
    for (uint8_t b : dst.bytes) ASSERT_EQ(value, b) << "flat value " << value;
  }
}

TEST_F(CasTest, MatchesReferenceWithinOneAndKeepsBorders) {
  const float strengths[] = {0.75f, 0.0f, -2.0f, 1.0f, 5.0f};
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  for (float strength : strengths) {
    Cas* cas = CreateCas(strength);
    Plane src = RandomPlane(67, 23, 80, seed);
    // The strides differ (80 and 72) so that using one in place of the other shows up.
    Plane dst(67, 23, 72);
    ASSERT_EQ(kCasOk, process_luma(cas, src.bytes.data(), 80, dst.bytes.data(), 72, 67, 23));
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 67; ++x) {
        const bool border = y < 2 || y >= 21 || x < 2 || x >= 65;
        if (border) {
          ASSERT_EQ(src.at(x, y), dst.at(x, y)) << "border " << x << "," << y;
        } else {
          // Both sides truncate: 99.99999 on one side and 100.0 on the other become 99 and 100,
          // hence the tolerance of one.
          ASSERT_NEAR(Reference(src, x, y, strength), dst.at(x, y), 1.0)
              << "strength " << strength << " seed " << seed << " at " << x << "," << y;
        }
      }
    }
    DestroyCas(cas);
  }
}

TEST_F(CasTest, BrightDotGetsDarkerSurround) {
  Plane src(9, 9, 9), dst(9, 9, 9);
  std::memset(src.bytes.data(), 20, src.bytes.size());
  src.row(4)[4] = 200;
  ASSERT_EQ(kCasOk, process_luma(cas_, src.bytes.data(), 9, dst.bytes.data(), 9, 9, 9));
  // Left of the dot, lo = 40 and hi = 400 give amp = sqrt(0.1) = 0.316 and weight -0.0451. With
  // diff = 180 the output is 20 - 8.12 / 0.819 = 10.09, stored as 10. At the dot, diff is -720 and
  // the output 239.
  EXPECT_LT(dst.at(3, 4), 20);
  EXPECT_LT(dst.at(5, 4), 20);
  EXPECT_LT(dst.at(4, 3), 20);
  EXPECT_LT(dst.at(4, 5), 20);
  EXPECT_GE(dst.at(4, 4), 200);
}

// The ends of the range, -2 and 5, are kept; values outside it become 0.85. NaN has its own case
// because every ordered comparison with it is false, so a check for "too small or too large" alone
// would let it pass.
TEST(CasCreateTest, StrengthOutsideRangeFallsBack) {
  const struct {
    float given, kept;
  } cases[] = {{0.75f, 0.75f}, {-2.0f, -2.0f}, {5.0f, 5.0f},
               {7.0f, 0.85f},  {-2.5f, 0.85f}, {NAN, 0.85f}};
  for (const auto& c : cases) {
    Cas* cas = CreateCas(c.given);
    EXPECT_EQ(c.kept, cas->strength) << c.given;
    EXPECT_EQ(1, cas->threads);
    // The copy buffer is not made at creation; the in-place test below sees it after a call.
    EXPECT_EQ(nullptr, cas->buffer);
    DestroyCas(cas);
  }
  DestroyCas(nullptr);
}

TEST_F(CasTest, SmoothsAboveCriticalStrength) {
  // With strength above 16 / 11.99 the weight turns positive: the dot's neighbours get brighter.
  Cas* cas = CreateCas(3.0f);
  Plane src(9, 9, 9), dst(9, 9, 9);
  std::memset(src.bytes.data(), 20, src.bytes.size());
  src.row(4)[4] = 200;
  ASSERT_EQ(kCasOk, process_luma(cas, src.bytes.data(), 9, dst.bytes.data(), 9, 9, 9));
  // Strength 3 gives peak -19.97 and weight +0.0158, so the neighbour rises to 20 + 2.85 / 1.063 =
  // 22.68 and the dot falls to 189.
  EXPECT_GT(dst.at(3, 4), 20);
  EXPECT_LT(dst.at(4, 4), 200);
  DestroyCas(cas);
}

TEST_F(CasTest, BadArgumentsTouchNothing) {
  Plane src = RandomPlane(16, 8, 16, 1);
  Plane dst(16, 8, 16);
  // A known fill makes a stray write visible in the comparison at the end.
  std::memset(dst.bytes.data(), 0xee, dst.bytes.size());
  const std::vector<uint8_t> before = dst.bytes;
  // A stride of 15 cannot hold a row of 16 pixels; source and destination are tried separately.
  EXPECT_EQ(kCasBadArguments,
            process_luma(cas_, src.bytes.data(), 15, dst.bytes.data(), 16, 16, 8));
  EXPECT_EQ(kCasBadArguments,
            process_luma(cas_, src.bytes.data(), 16, dst.bytes.data(), 15, 16, 8));
  EXPECT_EQ(kCasBadArguments, process_luma(cas_, nullptr, 16, dst.bytes.data(), 16, 16, 8));
  EXPECT_EQ(kCasBadArguments, process_luma(cas_, src.bytes.data(), 16, nullptr, 16, 16, 8));
  EXPECT_EQ(kCasNullFilter,
            process_luma(nullptr, src.bytes.data(), 16, dst.bytes.data(), 16, 16, 8));
  EXPECT_EQ(before, dst.bytes);
}

TEST_F(CasTest, SmallPlanesAreCopied) {
  // Too narrow, too low, and both: the interior needs a width of at least 4 and a height of at
  // least 5.
  const int sizes[][2] = {{3, 9}, {9, 4}, {1, 1}};
  for (const auto& size : sizes) {
    Plane src = RandomPlane(size[0], size[1], size[0], 7);
    Plane dst(size[0], size[1], size[0]);
    ASSERT_EQ(kCasOk, process_luma(cas_, src.bytes.data(), size[0], dst.bytes.data(), size[0],
                                   size[0], size[1]));
    EXPECT_EQ(src.bytes, dst.bytes);
  }
}

TEST_F(CasTest, InPlaceEqualsOutOfPlaceAndKeepsItsBuffer) {
  Plane src = RandomPlane(40, 12, 48, 3);
  Plane expected(40, 12, 48);
  expected.bytes = src.bytes;  // stride padding stays as it was in both
  // The out-of-place run must come first, since the next call overwrites src. Filtering in place
  // needs a copy because the kernels read row y - 1 after they have written it.
  ASSERT_EQ(kCasOk, process_luma(cas_, src.bytes.data(), 48, expected.bytes.data(), 48, 40, 12));
  ASSERT_EQ(kCasOk, process_luma(cas_, src.bytes.data(), 48, src.bytes.data(), 48, 40, 12));
  EXPECT_EQ(expected.bytes, src.bytes);
  uint8_t* const first = cas_->buffer;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(40, cas_->bufferWidth);
  EXPECT_EQ(12, cas_->bufferHeight);
  EXPECT_EQ(48, cas_->bufferStride);

  // A width change alone keeps the buffer and logs nothing.
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(kCasOk, process_luma(cas_, src.bytes.data(), 48, src.bytes.data(), 48, 30, 12));
  // gtest allows one capture of standard output at a time, so this one has to end before the next
  // begins.
  EXPECT_EQ(std::string::npos, ::testing::internal::GetCapturedStdout().find("size changed"));
  EXPECT_EQ(40, cas_->bufferWidth);

  // A new height reallocates and logs the change.
  ::testing::internal::CaptureStdout();
  Plane taller = RandomPlane(40, 20, 48, 4);
  ASSERT_EQ(kCasOk, process_luma(cas_, taller.bytes.data(), 48, taller.bytes.data(), 48, 40, 20));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Searches for the message inside the output because each log line also carries a function name
  // and a line number.
  EXPECT_NE(std::string::npos,
            out.find("Cas pixel size changed, last[40x12, stride 48], curr[40x20, stride 48]"))
      << out;
  EXPECT_EQ(20, cas_->bufferHeight);
}

void* FailingAllocator(size_t) { return nullptr; }

TEST_F(CasTest, FailedCopyBufferLeavesPlaneAlone) {
  internal::SetAllocatorForTest(FailingAllocator);
  Plane plane = RandomPlane(16, 8, 16, 9);
  const std::vector<uint8_t> before = plane.bytes;
  ::testing::internal::CaptureStdout();
  const int32_t result = process_luma(cas_, plane.bytes.data(), 16, plane.bytes.data(), 16, 16, 8);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Restored before the checks and the retry. The allocator is not tied to cas_, so leaving it in
  // place would carry the failure into later calls.
  internal::SetAllocatorForTest(nullptr);
  EXPECT_EQ(kCasNoMemory, result);
  EXPECT_EQ(before, plane.bytes);
  EXPECT_EQ(nullptr, cas_->buffer);
  EXPECT_NE(std::string::npos, out.find("Cas alloc image buffer failed"));
  // The next call allocates again and works.
  EXPECT_EQ(kCasOk, process_luma(cas_, plane.bytes.data(), 16, plane.bytes.data(), 16, 16, 8));
}

// Builds the va_list that FormatLogLine takes. The buffer must hold kLogLineBytes, and the fixed
// name and line give a prefix of 13 characters.
size_t Format(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatLogLine(buffer, "Fn", 12, format, args);
  va_end(args);
  return n;
}

TEST(TulvoLogTest, LineShapeAndCut) {
  char buffer[kLogLineBytes];
  EXPECT_EQ(std::strlen("[TULVO-Fn:12]x=3\n"), Format(buffer, "x=%d", 3));
  EXPECT_STREQ("[TULVO-Fn:12]x=3\n", buffer);
  const std::string big(5000, 'a');
  // 13 + 5000 characters are cut to 4094; with the newline the length is 4095, and the terminating
  // zero takes the last byte.
  EXPECT_EQ(4095u, Format(buffer, "%s", big.c_str()));
  EXPECT_EQ('\n', buffer[4094]);
  EXPECT_EQ('\0', buffer[4095]);
}

// Asks twice because a first query and a later one take different paths; bit 5 (0x20) is set in
// 0x68.
TEST(CpuFeaturesTest, ReportsNeonFromTheFeatureWord) {
  EXPECT_TRUE(internal::CpuHasNeon());
  EXPECT_TRUE(internal::CpuHasNeon());
}

#if defined(__aarch64__)
TEST(CasNeonTest, FilterUsesNeonKernel) {
  Cas* cas = CreateCas(0.75f);
  // Compares the function pointer, since equal output from both kernels could not tell which one
  // was chosen.
  EXPECT_EQ(&internal::CasKernelNeon, cas->kernel);
  DestroyCas(cas);
}

TEST(CasNeonTest, IdenticalToPlainKernel) {
  // 1.3344 and 16 / 11.99 bring peak to zero or close to it, where the weight becomes huge or not
  // finite and the final clamp decides the pixel.
  const float strengths[] = {0.75f, 0.0f, -2.0f, 1.0f, 1.3344f, 16.0f / 11.99f, 5.0f};
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  // Widths below 4 are only copied, 20 is the first with a full NEON step, and 68 fits four steps
  // with no rest. Heights 1 and 5 give no interior row and one.
  for (int width = 1; width <= 70; ++width) {
    for (int height : {1, 5, 6, 11}) {
      const int stride = width + int(rng() % 5);
      Plane src = RandomPlane(width, height, stride, rng());
      // Mix in flat runs and extremes, where the arithmetic sits on its boundaries.
      for (int k = 0; k < width * height / 3; ++k)
        src.bytes[rng() % src.bytes.size()] = (k & 1) ? 255 : 0;
      for (float strength : strengths) {
        const float peak = 16.0f - 11.99f * strength;
        Plane plain(width, height, stride), neon(width, height, stride);
        internal::CasKernelPlain(src.bytes.data(), stride, plain.bytes.data(), stride, width,
                                 height, peak);
        internal::CasKernelNeon(src.bytes.data(), stride, neon.bytes.data(), stride, width, height,
                                peak);
        // Both destinations start at zero, so a nonzero write into the padding by one kernel fails
        // here too.
        ASSERT_EQ(plain.bytes, neon.bytes)
            << "w " << width << " h " << height << " strength " << strength << " seed " << seed;
      }
    }
  }
}

TEST(CasNeonTest, IdenticalOnLargeRandomPlanes) {
  const uint32_t first_seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(first_seed));
  for (uint32_t seed : {first_seed, first_seed + 1, first_seed + 2}) {
    // Each interior row has 1276 pixels: 79 NEON steps and a rest of 12.
    Plane src = RandomPlane(1280, 64, 1280, seed);
    Plane plain(1280, 64, 1280), neon(1280, 64, 1280);
    internal::CasKernelPlain(src.bytes.data(), 1280, plain.bytes.data(), 1280, 1280, 64, 7.0075f);
    internal::CasKernelNeon(src.bytes.data(), 1280, neon.bytes.data(), 1280, 1280, 64, 7.0075f);
    ASSERT_EQ(plain.bytes, neon.bytes) << "seed " << seed;
  }
}
#endif

}  // namespace
}  // namespace tulvo
