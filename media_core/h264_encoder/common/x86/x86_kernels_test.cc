// Every x86-64 vector kernel against its plain form: random blocks at odd strides, blocks of only
// 0 and 255 (the largest differences and sums), and coefficients at the ends of the 16-bit
// range. The SSSE3 and AVX2 forms are checked where the CPU has them.
#if defined(__x86_64__)
#include "media_core/h264_encoder/common/x86/x86_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

// Cases per kernel. The planes are refilled at every multiple of 256, so one kernel sees 782 plane
// fillings (iterations 0, 256, ..., 199936), each used for up to 256 different places, pitches and
// parameters.
constexpr int kIterations = 200000;
// Must stay the largest entry of kStrides: the planes hold 97 x 48 = 4656 samples, and only then
// does a block placed by row and pitch stay inside them.
constexpr int kMaxStride = 97;
// Tied to the row range in Origin(): the lowest block starts at row 30 and ends at row 45, which
// leaves row 46 for kernels that read one row below.
constexpr int kRows = 48;
// Odd and even row pitches, from the tightest a 16-wide block allows.
constexpr int32_t kStrides[] = {16, 17, 31, 33, 64, 67, 96, 97};

// Two sample planes refilled every 256 iterations in one of four kinds, and 16-bit values.
class Samples {
 public:
  // The planes hold zeros until the first Refill() with a multiple of 256, so a caller must refill
  // at iteration 0 before drawing blocks.
  explicit Samples(uint32_t seed) : rng_(seed), a_(kMaxStride * kRows), b_(kMaxStride * kRows) {}

  // Draws a kind from 0 to 4 (4 lands in the default branch) and overwrites both planes. On other
  // iterations it returns before touching the generator, so the planes and the random sequence
  // stay as they were.
  void Refill(int iteration) {
    if (iteration % 256 != 0) return;
    const int kind = static_cast<int>(rng_() % 5);
    // The base brightness is 0 to 255 and the step -30 to 30, so an edge may rise, fall or vanish.
    const int base = static_cast<int>(rng_() % 256), step = static_cast<int>(rng_() % 61) - 30;
    // A spread of 1 gives no noise at all; a spread of 10 gives noise from -5 to 4.
    const int spread = 1 + static_cast<int>(rng_() % 10);
    for (size_t i = 0; i < a_.size(); ++i) {
      // One draw per sample whatever the kind; the kinds below take different bits of it for the
      // two planes.
      const uint32_t r = rng_();
      switch (kind) {
        case 0:  // full-range noise
          a_[i] = static_cast<uint8_t>(r);
          b_[i] = static_cast<uint8_t>(r >> 8);
          break;
        case 1:  // only the extremes
          // Separate bits for A and B, so differences of -255, 0 and 255 all occur next to each
          // other.
          a_[i] = (r & 1) ? 255 : 0;
          b_[i] = (r & 2) ? 255 : 0;
          break;
        case 2:  // one plane white, the other black
          // Every difference is 255, the peak for the sums. For one 4x4 block a single transformed
          // row is non-zero with lanes of 1020, its horizontal maximum is 2040, and so is the
          // SATD; a 16x16 block gives 16 x 2040 = 32640. The SAD of that block is 256 x 255 =
          // 65280, which no longer fits in a signed 16-bit lane.
          a_[i] = 255;
          b_[i] = 0;
          break;
        case 3:  // near-equal planes
          // Samples of 128 to 135 in both planes, so differences stay within -7 to 7 and the costs
          // are small.
          a_[i] = static_cast<uint8_t>(128 + (r & 7));
          b_[i] = static_cast<uint8_t>(128 + ((r >> 3) & 7));
          break;
        default: {  // smooth, with a step between columns and rows 7 and 8 (where edges go)
          // Rows and columns are counted at pitch 97, so the steps form straight edges only for a
          // kernel that is run at kMaxStride; at another pitch they are scattered over the block.
          const int x = static_cast<int>(i % kMaxStride), y = static_cast<int>(i / kMaxStride);
          const int noise = static_cast<int>(r % static_cast<uint32_t>(spread)) - spread / 2;
          // Counts 0, 1 or 2: the column step and the row step add up. With base 100, step 20 and
          // no noise, plane A goes from 100 to 120 across one edge and to 140 beyond both, while B
          // goes to 80 and 60.
          const int on_far_side = ((x & 15) >= 8 ? 1 : 0) + ((y & 15) >= 8 ? 1 : 0);
          // The clamp keeps a bright or dark base from wrapping: 250 + 2 * 30 = 310 becomes 255,
          // not 54.
          a_[i] = static_cast<uint8_t>(std::clamp(base + noise + on_far_side * step, 0, 255));
          b_[i] = static_cast<uint8_t>(std::clamp(base - noise - on_far_side * step, 0, 255));
        }
      }
    }
    // Swapping half of the time makes the uniform difference -255 as well as 255. The extra draw
    // is made for kind 2 alone.
    if (kind == 2 && (rng_() & 1)) std::swap(a_, b_);
  }
  // Every pitch is at least 16, which Origin() relies on: it takes a remainder by stride - 15, and
  // that must not be zero.
  int32_t Stride() { return kStrides[rng_() % (sizeof(kStrides) / sizeof(kStrides[0]))]; }
  // A copy of plane A, for the in-place kernels.
  std::vector<uint8_t> CopyA() const { return a_; }
  // A block origin with room for 16 columns and 16 rows, plus one row above and below (the samples
  // left and right of a row are the neighbouring rows' ends at the tightest pitch).
  const uint8_t* A(int32_t stride) { return Origin(a_, stride); }
  // Each call draws a new origin, so two calls with the same pitch usually return different
  // blocks, and the order of calls is part of what a seed reproduces.
  const uint8_t* B(int32_t stride) { return Origin(b_, stride); }
  // Starts at offset 0, 16, ..., 240. A block of 16 rows ends at sample 495 at the latest, far
  // inside the plane.
  const uint8_t* Contiguous16() { return a_.data() + (rng_() % 16) * 16; }  // rows of pitch 16
  // Fills n values of one kind: the full 16-bit range, the ends of the range and values around
  // zero, or small ones. The kind is drawn once per call, so one array never mixes kinds.
  void Values(int16_t* v, int n) {
    const int kind = static_cast<int>(rng_() % 3);
    for (int i = 0; i < n; ++i) {
      const uint32_t r = rng_();
      if (kind == 0) {
        v[i] = static_cast<int16_t>(r);
      } else if (kind == 1) {
        // -32768 matters most here: its magnitude does not fit in 16 bits, so an absolute value or
        // negation in a 16-bit lane leaves it negative.
        static const int16_t kEnds[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
        v[i] = kEnds[r % 7];
      } else {
        // The remainder is 0 to 1024, so the values run from -512 to 512, both ends included.
        v[i] = static_cast<int16_t>(static_cast<int32_t>(r % 1025) - 512);
      }
    }
  }
  // Tests take their own choices from here, so that the same seed replays sizes, vectors and
  // thresholds together with the samples.
  uint32_t Next() { return rng_(); }

 private:
  const uint8_t* Origin(const std::vector<uint8_t>& plane, int32_t stride) {
    // At most stride - 16, so 16 columns fit in the row; at pitch 16 the only possible column is
    // 0.
    const int32_t x = static_cast<int32_t>(rng_() % static_cast<uint32_t>(stride - 15));
    // Rows 1 to 30. In the worst case, pitch 97, row 30 and column 81, the row below the block
    // ends at 46 * 97 + 81 + 15 = 4558, still under 4656.
    const int32_t y = 1 + static_cast<int32_t>(rng_() % static_cast<uint32_t>(kRows - 18));
    return plane.data() + y * stride + x;
  }

  // The standard fixes the output of mt19937 for a given seed, and the draws are reduced with %
  // instead of library distributions, so a seed gives the same cases with every standard library.
  std::mt19937 rng_;
  std::vector<uint8_t> a_, b_;
};

// Turns function pointers of different types into one comparable type, so that a single case table
// can hold the expected entries of differently typed slots.
template <typename F>
const void* V(F f) {
  return reinterpret_cast<const void*>(f);
}

// True when the CPU reports at least one of the given bits. The core count is a required output of
// the detection and is dropped.
bool Has(uint32_t feature) {
  int32_t cores = 0;
  return (DetectCpuFeatures(&cores) & feature) != 0;
}

// Runs body once per iteration on a fresh Samples with the given seed; body returns true when the
// two forms agree. Kernels whose bodies draw alike therefore see identical cases. Mismatches are
// counted instead of ending the loop, and the check is an EXPECT, so the remaining kernels of a
// table still run after a failure.
template <typename Body>
void Compare(const char* name, uint32_t seed, Body body) {
  SCOPED_TRACE(name);
  Samples s(seed);
  int mismatches = 0, first = -1;
  for (int i = 0; i < kIterations; ++i) {
    s.Refill(i);
    if (!body(s)) {
      // Only the first failing iteration is kept; with the seed printed below it is enough to
      // replay the case.
      if (first < 0) first = i;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << name << ": first mismatch at iteration " << first << " ("
                           << qx::test::SeedTrace(seed) << ")";
}

TEST(X86KernelsTest, SadAndSatdOfEveryBlockSize) {
  const uint32_t seed = qx::test::TestSeed();
  // One row per vector kernel: its plain counterpart, and the feature bit without which the row is
  // skipped.
  const struct {
    const char* name;
    PSampleSadSatdCostFunc plain, vec;
    uint32_t feature;
  } kCosts[] = {
#define LUMO_COST(size)                                                                   \
  {"SampleSad" #size "Sse2", SampleSad##size##C, SampleSad##size##Sse2, kCpuSse2},        \
      {"SampleSatd" #size "Sse2", SampleSatd##size##C, SampleSatd##size##Sse2, kCpuSse2}, \
      {"SampleSatd" #size "Ssse3", SampleSatd##size##C, SampleSatd##size##Ssse3, kCpuSsse3},
      LUMO_X86_SIZES(LUMO_COST)
#undef LUMO_COST
          {"SampleSatd16x16Avx2", SampleSatd16x16C, SampleSatd16x16Avx2, kCpuAvx2},
      {"SampleSatd16x8Avx2", SampleSatd16x8C, SampleSatd16x8Avx2, kCpuAvx2},
      {"SampleSatd8x16Avx2", SampleSatd8x16C, SampleSatd8x16Avx2, kCpuAvx2},
      {"SampleSatd8x8Avx2", SampleSatd8x8C, SampleSatd8x8Avx2, kCpuAvx2},
  };
  for (const auto& k : kCosts) {
    // Calling a kernel whose instructions the CPU lacks would end the process with an illegal
    // instruction, so the test must come before the call.
    if (!Has(k.feature)) continue;
    Compare(k.name, seed, [&](Samples& s) {
      // The two pitches are drawn apart, so a kernel that mixed up sa and sb would give a
      // different cost.
      const int32_t sa = s.Stride(), sb = s.Stride();
      const uint8_t* a = s.A(sa);
      const uint8_t* b = s.B(sb);
      return k.plain(a, sa, b, sb) == k.vec(a, sa, b, sb);
    });
  }
}

TEST(X86KernelsTest, NeighbourQuadAndMultiReferenceSad) {
  const uint32_t seed = qx::test::TestSeed();
  // The 16x16 quad kernel shares the signature of the neighbour kernels, two blocks in and four
  // costs out, so it sits in the same table.
  const struct {
    const char* name;
    PSampleSadNeighbourFunc plain, vec;
  } kFour[] = {
#define LUMO_NEIGHBOUR(size) \
  {"SampleNeighbourSad" #size, SampleNeighbourSad##size##C, SampleNeighbourSad##size##Sse2},
      LUMO_X86_SIZES(LUMO_NEIGHBOUR)
#undef LUMO_NEIGHBOUR
          {"SampleQuadSad16x16", SampleQuadSad16x16C, SampleQuadSad16x16Sse2},
  };
  for (const auto& k : kFour) {
    Compare(k.name, seed, [&](Samples& s) {
      const int32_t sa = s.Stride(), sb = s.Stride();
      const uint8_t* a = s.A(sa);
      // The origin is never in row 0, so reads one row above the block or one sample to its left
      // stay inside the plane, even from column 0.
      const uint8_t* b = s.B(sb);
      int32_t x[4], y[4];
      k.plain(a, sa, b, sb, x);
      k.vec(a, sa, b, sb, y);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  const struct {
    const char* name;
    PSampleSad3RefFunc plain3, vec3;
    PSampleSad4RefFunc plain4, vec4;
  } kRefs[] = {
#define LUMO_REF(size)                                                      \
  {"SampleSadRef" #size, SampleSad3Ref##size##C, SampleSad3Ref##size##Sse2, \
   SampleSad4Ref##size##C, SampleSad4Ref##size##Sse2},
      LUMO_X86_SIZES(LUMO_REF)
#undef LUMO_REF
  };
  for (const auto& k : kRefs) {
    Compare(k.name, seed, [&](Samples& s) {
      // The references share one pitch, while the source block has none to pass: its rows lie 16
      // samples apart.
      const int32_t rs = s.Stride();
      const uint8_t* src = s.Contiguous16();
      // A braced list is evaluated from left to right, so the four origins are drawn in a fixed
      // order and the case can be replayed.
      const uint8_t* r[4] = {s.B(rs), s.B(rs), s.B(rs), s.B(rs)};
      int32_t x[4], y[4];
      k.plain3(src, r[0], r[1], r[2], rs, x);
      k.vec3(src, r[0], r[1], r[2], rs, y);
      // Three results only: the fourth element of x and y has not been written yet. The outcome is
      // saved because the four-reference calls reuse both arrays.
      const bool same = std::memcmp(x, y, 3 * sizeof(int32_t)) == 0;
      k.plain4(src, r[0], r[1], r[2], r[3], rs, x);
      k.vec4(src, r[0], r[1], r[2], r[3], rs, y);
      return same && std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  // The line search's lines: four consecutive positions of a row (the SSE4.1 and AVX2 forms'
  // own paths), four positions one row apart (the SSE2 8-wide forms' column path), and any
  // four references (the fallback of each).
  const struct {
    const char* name;
    PSampleSad4RefFunc plain, vec;
    uint32_t feature;
  } kLines[] = {{"SampleSad4Ref8x8Sse2", SampleSad4Ref8x8C, SampleSad4Ref8x8Sse2, kCpuSse2},
                {"SampleSad4Ref8x16Sse2", SampleSad4Ref8x16C, SampleSad4Ref8x16Sse2, kCpuSse2},
                {"SampleSad4Ref8x8Sse41", SampleSad4Ref8x8C, SampleSad4Ref8x8Sse41, kCpuSse41},
                {"SampleSad4Ref8x16Sse41", SampleSad4Ref8x16C, SampleSad4Ref8x16Sse41, kCpuSse41},
                {"SampleSad4Ref8x8Avx2", SampleSad4Ref8x8C, SampleSad4Ref8x8Avx2, kCpuAvx2},
                {"SampleSad4Ref8x16Avx2", SampleSad4Ref8x16C, SampleSad4Ref8x16Avx2, kCpuAvx2}};
  for (const auto& k : kLines) {
    if (!Has(k.feature)) continue;
    Compare(k.name, seed, [&](Samples& s) {
      const int32_t rs = s.Stride();
      const uint8_t* src = s.Contiguous16();
      // The kind decides how the four references lie to each other, which is what the kernels may
      // test for when they choose a path.
      const uint32_t kind = s.Next() % 3;  // 0 a row, 1 a column, 2 any four
      // A column reads 19 rows: rows of the sample planes copied one below the other.
      std::vector<uint8_t> column(static_cast<size_t>(rs) * 19);
      // Sixteen rows for the tallest block and three more for the fourth reference make 19. Each
      // row is copied from its own random origin, so neighbouring rows are unrelated and a
      // reference taken one row off changes the SAD.
      if (kind == 1) {
        for (int32_t row = 0; row < 19; ++row) {
          std::memcpy(column.data() + row * rs, s.B(rs), static_cast<size_t>(rs));
        }
      }
      // The column is at most rs - 8, so eight samples fit in the row. The last sample read is
      // then 18 * rs + (rs - 8) + 7 = 19 * rs - 1, exactly the end of the buffer.
      const uint8_t* r0 = kind == 1 ? column.data() + s.Next() % (rs - 7) : s.B(rs);
      // For kind 2 the step is not used; the other three references get origins of their own.
      const intptr_t step = kind == 0 ? 1 : rs;
      const uint8_t* r[4] = {r0, kind < 2 ? r0 + step : s.B(rs), kind < 2 ? r0 + 2 * step : s.B(rs),
                             kind < 2 ? r0 + 3 * step : s.B(rs)};
      int32_t x[4], y[4];
      k.plain(src, r[0], r[1], r[2], r[3], rs, x);
      k.vec(src, r[0], r[1], r[2], r[3], rs, y);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
}

TEST(X86KernelsTest, ForwardTransformAndReconstruction) {
  const uint32_t seed = qx::test::TestSeed();
  const struct {
    const char* name;
    PResidualTransformFunc plain, vec;
    // Coefficients written: 16 for one block, 64 for four.
    int n;
  } kDcts[] = {{"ForwardDct4x4", ForwardDct4x4C, ForwardDct4x4Sse2, 16},
               {"ForwardDct4x4Quad", ForwardDct4x4QuadC, ForwardDct4x4QuadSse2, 64}};
  for (const auto& k : kDcts) {
    Compare(k.name, seed, [&](Samples& s) {
      int16_t x[64], y[64];
      const int32_t ss = s.Stride(), ps = s.Stride();
      const uint8_t* src = s.A(ss);
      const uint8_t* pred = s.B(ps);
      k.plain(x, src, ss, pred, ps);
      k.vec(y, src, ss, pred, ps);
      // Only the first n coefficients are compared, because x and y start uninitialised and the
      // single-block form leaves the rest unset.
      return std::memcmp(x, y, sizeof(int16_t) * k.n) == 0;
    });
  }
  const struct {
    const char* name;
    PIdctAddFunc plain, vec;
  } kIdcts[] = {{"IdctAdd4x4", IdctAdd4x4C, IdctAdd4x4Sse2},
                {"IdctAddFour4x4Col", IdctAddFour4x4ColC, IdctAddFour4x4ColSse2}};
  for (const auto& k : kIdcts) {
    Compare(k.name, seed, [&](Samples& s) {
      int16_t coef[64];
      // Arbitrary values, not the output of a forward transform, so the sums inside the inverse
      // transform reach the ends of the 16-bit range. Both forms take coef as const, so one array
      // serves both calls.
      s.Values(coef, 64);
      const int32_t ps = s.Stride(), ds = s.Stride();
      const uint8_t* pred = s.A(ps);
      // The output lands in the plain and the vector buffer at the same place, with a guard
      // sample after each row that must stay as it was.
      std::vector<uint8_t> x(static_cast<size_t>(ds) * 10, 0x5A), y(x);
      // Starting at offset 1 puts a guard sample in front of the first row too.
      k.plain(x.data() + 1, ds, pred, ps, coef);
      k.vec(y.data() + 1, ds, pred, ps, coef);
      // The whole buffers are compared, so a vector store that runs past the block fails the case
      // even when the block itself is right.
      return x == y;
    });
  }
}

TEST(X86KernelsTest, Quantisers) {
  const uint32_t seed = qx::test::TestSeed();
  const struct {
    const char* name;
    PDequantizeFunc plain, vec;
  } kDequants[] = {
      {"DequantizeBlock4x4", DequantizeBlock4x4C, DequantizeBlock4x4Sse2},
      {"DequantizeFourBlocks4x4", DequantizeFourBlocks4x4C, DequantizeFourBlocks4x4Sse2}};
  for (const auto& k : kDequants) {
    // The kernels work in place, hence the copy d taken before the first call. Table entries come
    // from the full 16-bit range, negative ones included, so both forms have to agree on sign
    // handling as well.
    Compare(k.name, seed, [&](Samples& s) {
      int16_t c[64], d[64], m[8];
      s.Values(c, 64);
      s.Values(m, 8);
      std::memcpy(d, c, sizeof(c));
      k.plain(c, m);
      k.vec(d, m);
      return std::memcmp(c, d, sizeof(c)) == 0;
    });
  }
  const struct {
    const char* name;
    PQuantizeFunc plain, vec;
    int n;
  } kQuants[] = {{"QuantizeBlock4x4", QuantizeBlock4x4C, QuantizeBlock4x4Sse2, 16},
                 {"QuantizeFourBlocks4x4", QuantizeFourBlocks4x4C, QuantizeFourBlocks4x4Sse2, 64}};
  for (const auto& k : kQuants) {
    Compare(k.name, seed, [&](Samples& s) {
      int16_t c[64], d[64], f[8], m[8];
      s.Values(c, 64);
      s.Values(f, 8);
      s.Values(m, 8);
      std::memcpy(d, c, sizeof(c));
      k.plain(c, f, m);
      k.vec(d, f, m);
      // All 64 values are compared for the single-block kernel too: the last 48 start out equal in
      // c and d, so a write beyond the block shows up.
      return std::memcmp(c, d, sizeof(c)) == 0;
    });
  }
  Compare("QuantizeFourBlocks4x4Max", seed, [&](Samples& s) {
    // This form also reports four values through its last argument; mx and my must match along
    // with the coefficients.
    int16_t c[64], d[64], f[8], m[8], mx[4], my[4];
    s.Values(c, 64);
    s.Values(f, 8);
    s.Values(m, 8);
    std::memcpy(d, c, sizeof(c));
    QuantizeFourBlocks4x4MaxC(c, f, m, mx);
    QuantizeFourBlocks4x4MaxSse2(d, f, m, my);
    return std::memcmp(c, d, sizeof(c)) == 0 && std::memcmp(mx, my, sizeof(mx)) == 0;
  });
  Compare("QuantizeLumaDc", seed, [&](Samples& s) {
    // The DC form takes one f and one m as scalars instead of tables of eight, so two drawn values
    // are enough.
    int16_t c[16], d[16], fm[2];
    s.Values(c, 16);
    s.Values(fm, 2);
    std::memcpy(d, c, sizeof(c));
    QuantizeLumaDcC(c, fm[0], fm[1]);
    QuantizeLumaDcSse2(d, fm[0], fm[1]);
    return std::memcmp(c, d, sizeof(c)) == 0;
  });
}

// The quantisers take a shorter path when no table entry is negative (the encoder's tables):
// tables of only such entries, from 0 to 32767, against coefficients up to -32768.
TEST(X86KernelsTest, QuantisersWithNonNegativeTables) {
  const uint32_t seed = qx::test::TestSeed();
  // Fills both tables with entries of 0 to 32767. In one case out of four every entry comes from
  // the fixed list, which holds both ends of that range.
  auto tables = [](Samples& s, int16_t* f, int16_t* m) {
    static const int16_t kEnds[] = {0, 1, 2, 10922, 13107, 32766, 32767};
    const bool ends = (s.Next() & 3) == 0;
    for (int i = 0; i < 8; ++i) {
      const uint32_t r = s.Next(), q = s.Next();
      // Masking with 0x7FFF clears the sign bit, so the cast cannot give a negative entry.
      f[i] = ends ? kEnds[r % 7] : static_cast<int16_t>(r & 0x7FFF);
      m[i] = ends ? kEnds[q % 7] : static_cast<int16_t>(q & 0x7FFF);
    }
  };
  Compare("QuantizeNonNegative", seed, [&](Samples& s) {
    // c stays untouched as the common input. Each quantiser overwrites its array, so expected and
    // got are reloaded from c before every pair of calls. Four kernel pairs share one verdict: a
    // failure tells the iteration, not which pair differed.
    int16_t c[64], f[8], m[8], expected[64], got[64], mx[4], my[4];
    s.Values(c, 64);
    tables(s, f, m);
    bool same = true;
    std::memcpy(expected, c, sizeof(c));
    std::memcpy(got, c, sizeof(c));
    QuantizeBlock4x4C(expected, f, m);
    QuantizeBlock4x4Sse2(got, f, m);
    same = same && std::memcmp(expected, got, 16 * sizeof(int16_t)) == 0;
    std::memcpy(expected, c, sizeof(c));
    std::memcpy(got, c, sizeof(c));
    QuantizeFourBlocks4x4C(expected, f, m);
    QuantizeFourBlocks4x4Sse2(got, f, m);
    same = same && std::memcmp(expected, got, sizeof(c)) == 0;
    std::memcpy(expected, c, sizeof(c));
    std::memcpy(got, c, sizeof(c));
    QuantizeFourBlocks4x4MaxC(expected, f, m, mx);
    QuantizeFourBlocks4x4MaxSse2(got, f, m, my);
    same =
        same && std::memcmp(expected, got, sizeof(c)) == 0 && std::memcmp(mx, my, sizeof(mx)) == 0;
    std::memcpy(expected, c, sizeof(c));
    std::memcpy(got, c, sizeof(c));
    QuantizeLumaDcC(expected, f[0], m[0]);
    // The scalar form gets the first entry of each table, so it too sees non-negative factors
    // only.
    QuantizeLumaDcSse2(got, f[0], m[0]);
    return same && std::memcmp(expected, got, 16 * sizeof(int16_t)) == 0;
  });
}

TEST(X86KernelsTest, LumaDeblocking) {
  const uint32_t seed = qx::test::TestSeed();
  // Edges where the smooth planes step (rows and columns 8, 24, ...; the planes' own pitch, which
  // is odd), at every QP's thresholds and at random ones.
  auto EdgeAt = [](Samples& s) {
    // Columns 8, 24, ..., 72 and rows 8 or 24. Sixteen samples along the edge end at column 87 or
    // row 39 at most, inside the 97 x 48 plane.
    const uint32_t x = 8 + 16 * (s.Next() % 5), y = 8 + 16 * (s.Next() % 2);
    return static_cast<size_t>(y * kMaxStride + x);
  };
  // Draws a QP of 0 to 51 and reads alpha, beta and tc0 for it. Alpha and beta are each replaced,
  // independently and in one case out of eight, by a random value (0 to 255, 0 to 18), which gives
  // pairs that belong to no single QP.
  auto thresholds = [](Samples& s, int32_t* alpha, int32_t* beta, int8_t* tc0) {
    const int32_t qp = static_cast<int32_t>(s.Next() % 52);
    *alpha = (s.Next() & 7) == 0 ? static_cast<int32_t>(s.Next() % 256) : kDeblockAlpha[qp];
    *beta = (s.Next() & 7) == 0 ? static_cast<int32_t>(s.Next() % 19) : kDeblockBeta[qp];
    // One tc0 for each group of four samples along the 16-sample edge, drawn separately so that
    // filtered and unfiltered groups meet in one call.
    for (int g = 0; g < 4; ++g) {
      const uint32_t bs = s.Next() % 4;  // 0: the group is not filtered
      tc0[g] = kDeblockTc0[qp][bs];
    }
  };
  const struct {
    const char* name;
    PLumaDeblockLt4Func plain, vec;
    bool vertical;
  } kLt4[] = {{"DeblockLumaLt4Hor", DeblockLumaLt4HorC, DeblockLumaLt4HorSse2, false},
              {"DeblockLumaLt4Ver", DeblockLumaLt4VerC, DeblockLumaLt4VerSse2, true}};
  for (const auto& k : kLt4) {
    Compare(k.name, seed, [&](Samples& s) {
      const int32_t stride = kMaxStride;
      int32_t alpha, beta;
      int8_t tc0[4];
      thresholds(s, &alpha, &beta, tc0);
      // The filters work in place, so each form gets its own copy of plane A. Comparing the full
      // planes also catches samples changed away from the edge.
      std::vector<uint8_t> x = s.CopyA(), y = x;
      const size_t at = EdgeAt(s);
      k.plain(x.data() + at, stride, alpha, beta, tc0);
      k.vec(y.data() + at, stride, alpha, beta, tc0);
      return x == y;
    });
  }
  const struct {
    const char* name;
    PLumaDeblockEq4Func plain, vec;
  } kEq4[] = {{"DeblockLumaEq4Hor", DeblockLumaEq4HorC, DeblockLumaEq4HorSse2},
              {"DeblockLumaEq4Ver", DeblockLumaEq4VerC, DeblockLumaEq4VerSse2}};
  for (const auto& k : kEq4) {
    Compare(k.name, seed, [&](Samples& s) {
      const int32_t stride = kMaxStride;
      int32_t alpha, beta;
      int8_t tc0[4];
      // tc0 is filled but not passed on: these filters take no clipping table. Sharing the lambda
      // keeps the draws in step with the test of the other strength.
      thresholds(s, &alpha, &beta, tc0);
      std::vector<uint8_t> x = s.CopyA(), y = x;
      const size_t at = EdgeAt(s);
      k.plain(x.data() + at, stride, alpha, beta);
      k.vec(y.data() + at, stride, alpha, beta);
      return x == y;
    });
  }
}

TEST(X86KernelsTest, ChromaDeblocking) {
  const uint32_t seed = qx::test::TestSeed();
  // Cb in the upper, Cr in the lower half of one plane. Half of the cases use the plane's own odd
  // pitch with the edges where the smooth planes step (columns and rows 8, 24, ...), the others a
  // random pitch and place.
  struct Edge {
    // Offsets rather than pointers, because the same place is applied to two separate copies of
    // the plane.
    int32_t stride;
    size_t cb, cr;
  };
  auto place = [](Samples& s) {
    Edge e;
    if (s.Next() & 1) {
      e.stride = kMaxStride;
      // Cb starts at row 8 and Cr at row 24, both rows where the planes step. Cr may lie 16
      // columns further right, at most at column 88, so its eight samples end at column 95 of 97.
      const uint32_t x = 8 + 16 * (s.Next() % 5);
      e.cb = 8 * kMaxStride + x;
      e.cr = 24 * kMaxStride + 16 * (s.Next() % 2) + x;
    } else {
      e.stride = s.Stride();
      // Columns 2 to stride - 8: two samples to the left of the edge and eight from it onwards
      // stay in the row.
      const uint32_t x = 2 + s.Next() % static_cast<uint32_t>(e.stride - 9);
      // Cb starts at rows 2 to 13 and so ends by row 20; Cr starts at rows 26 to 37 and reads from
      // row 24 on. The two areas never overlap, and the last one ends at row 44.
      e.cb = (2 + s.Next() % 12) * static_cast<uint32_t>(e.stride) + x;
      e.cr = (26 + s.Next() % 12) * static_cast<uint32_t>(e.stride) + x;
    }
    return e;
  };
  auto thresholds = [](Samples& s, int32_t* alpha, int32_t* beta, int8_t* tc) {
    const int32_t qp = static_cast<int32_t>(s.Next() % 52);
    *alpha = (s.Next() & 7) == 0 ? static_cast<int32_t>(s.Next() % 256) : kDeblockAlpha[qp];
    *beta = (s.Next() & 7) == 0 ? static_cast<int32_t>(s.Next() % 19) : kDeblockBeta[qp];
    for (int g = 0; g < 4; ++g) {
      const uint32_t bs = s.Next() % 4;  // 0: the pair is not filtered
      // One value in 16 is a free one from -4 to 35, so zero and negative limits occur whatever
      // the table holds. The others are the table entry plus one, the way H.264 derives the chroma
      // limit from tc0.
      tc[g] = (s.Next() & 15) == 0 ? static_cast<int8_t>(static_cast<int32_t>(s.Next() % 40) - 4)
                                   : static_cast<int8_t>(kDeblockTc0[qp][bs] + 1);
    }
  };
  const struct {
    const char* name;
    PChromaDeblockLt4Func plain, vec;
  } kLt4[] = {{"DeblockChromaLt4Hor", DeblockChromaLt4HorC, DeblockChromaLt4HorSse2},
              {"DeblockChromaLt4Ver", DeblockChromaLt4VerC, DeblockChromaLt4VerSse2}};
  for (const auto& k : kLt4) {
    Compare(k.name, seed, [&](Samples& s) {
      int32_t alpha, beta;
      int8_t tc[4];
      thresholds(s, &alpha, &beta, tc);
      std::vector<uint8_t> x = s.CopyA(), y = x;
      const Edge e = place(s);
      k.plain(x.data() + e.cb, x.data() + e.cr, e.stride, alpha, beta, tc);
      // Both chroma blocks are filtered by one call, each form on its own copy, so an error in
      // either block fails the comparison.
      k.vec(y.data() + e.cb, y.data() + e.cr, e.stride, alpha, beta, tc);
      return x == y;
    });
  }
  const struct {
    const char* name;
    PChromaDeblockEq4Func plain, vec;
  } kEq4[] = {{"DeblockChromaEq4Hor", DeblockChromaEq4HorC, DeblockChromaEq4HorSse2},
              {"DeblockChromaEq4Ver", DeblockChromaEq4VerC, DeblockChromaEq4VerSse2}};
  for (const auto& k : kEq4) {
    Compare(k.name, seed, [&](Samples& s) {
      int32_t alpha, beta;
      int8_t tc[4];
      thresholds(s, &alpha, &beta, tc);
      std::vector<uint8_t> x = s.CopyA(), y = x;
      const Edge e = place(s);
      k.plain(x.data() + e.cb, x.data() + e.cr, e.stride, alpha, beta);
      k.vec(y.data() + e.cb, y.data() + e.cr, e.stride, alpha, beta);
      return x == y;
    });
  }
}

TEST(X86KernelsTest, PlaneIntraPrediction) {
  const uint32_t seed = qx::test::TestSeed();
  const struct {
    const char* name;
    PIntraPredFunc plain, vec;
    int n;
  } kPlanes[] = {{"IntraPred16x16Plane", IntraPred16x16Plane, IntraPred16x16PlaneSse2, 16},
                 {"IntraPredChromaPlane", IntraPredChromaPlane, IntraPredChromaPlaneSse2, 8}};
  for (const auto& k : kPlanes) {
    Compare(k.name, seed, [&](Samples& s) {
      // The block one row and one column in, so that the corner above-left is in the plane.
      const int32_t stride = s.Stride();
      // Moving one row down and one column right makes the drawn origin itself the above-left
      // neighbour. The block then starts at row 31 at the latest and still ends inside the plane.
      const uint8_t* src = s.A(stride) + stride + 1;
      uint8_t x[256], y[256];
      // Different fill values, so a byte that either form leaves unwritten cannot pass by chance
      // as long as the other does not hold the same value; a byte skipped by both always differs.
      std::memset(x, 0xA5, sizeof(x));
      std::memset(y, 0x5A, sizeof(y));
      k.plain(x, src, stride);
      k.vec(y, src, stride);
      // The prediction is packed at a pitch of n: 256 bytes for luma, 64 for one chroma block.
      return std::memcmp(x, y, static_cast<size_t>(k.n * k.n)) == 0;
    });
  }
}

TEST(X86KernelsTest, ChromaPrediction) {
  const uint32_t seed = qx::test::TestSeed();
  Compare("ChromaPredict", seed, [&](Samples& s) {
    // 5 and 12 are not powers of two, so widths that a vector loop cannot cover in one equal step
    // are exercised too.
    static const int32_t kWidths[] = {2, 4, 8, 16, 5, 12};
    const int32_t w = kWidths[s.Next() % 6], h = 1 + static_cast<int32_t>(s.Next() % 8);
    const int32_t ss = s.Stride(), ds = s.Stride();
    const uint8_t* src = s.A(ss);
    // Both components run from -32 to 31, which gives every combination of the low three bits (the
    // eighth-sample fraction of H.264 chroma) with both signs.
    const int16_t mvx = static_cast<int16_t>(s.Next() % 64) - 32;
    const int16_t mvy = static_cast<int16_t>(s.Next() % 64) - 32;
    // One row more than the tallest block, with equal fill in both buffers: writes to the right of
    // the block or below it show as differences.
    std::vector<uint8_t> x(static_cast<size_t>(ds) * 9, 0xA5), y(x);
    ChromaPredictC(src, ss, x.data(), ds, mvx, mvy, w, h);
    ChromaPredictSse2(src, ss, y.data(), ds, mvx, mvy, w, h);
    return x == y;
  });
}

TEST(X86KernelsTest, PredictionFromHalfPelPlanes) {
  const uint32_t seed = qx::test::TestSeed();
  // Four planes (full, horizontal, vertical, centre) of one pitch with a margin of 8 around the
  // block for the vector's whole-sample part and the second plane's one-sample step.
  constexpr int32_t kMargin = 8;
  Compare("PlanePredict", seed, [&](Samples& s) {
    // The widths 16, 8 and 4 are listed twice, so they make up three quarters of the cases; 5 and
    // 12 take an eighth each.
    static const int32_t kWidths[] = {16, 8, 4, 16, 8, 4, 5, 12};
    const int32_t w = kWidths[s.Next() % 8], h = 1 + static_cast<int32_t>(s.Next() % 16);
    // The pitch is the block width, both margins and up to four spare samples, so it is often odd
    // and rarely a multiple of 16.
    const int32_t ps = w + 2 * kMargin + static_cast<int32_t>(s.Next() % 5);
    const int32_t ds = s.Stride();
    std::vector<uint8_t> plane_buf[4];
    uint8_t* planes[4];
    for (int p = 0; p < 4; ++p) {
      const uint8_t* pool = (p & 1) != 0 ? s.A(kMaxStride) : s.B(kMaxStride);
      plane_buf[p].resize(static_cast<size_t>(ps) * (h + 2 * kMargin));
      for (size_t i = 0; i < plane_buf[p].size(); ++i) {
        // Plane p walks the pool in steps of p + 1, so planes filled from the same pool still
        // differ and reading the wrong one is noticed. The remainder keeps the index below 97 * 16
        // = 1552; from the furthest origin, 2991, that ends at 4542.
        plane_buf[p][i] = pool[(i * (p + 1)) % (kMaxStride * 16)];
      }
      planes[p] = plane_buf[p].data() + kMargin * ps + kMargin;
    }
    // From -16 to 15 in quarter samples, thus -4 to 3 whole samples. With one more sample for the
    // second plane this stays well inside the margin of 8.
    const int16_t mvx = static_cast<int16_t>(static_cast<int32_t>(s.Next() % 32) - 16);
    const int16_t mvy = static_cast<int16_t>(static_cast<int32_t>(s.Next() % 32) - 16);
    std::vector<uint8_t> x(static_cast<size_t>(ds) * 17, 0xA5), y(x);
    PlanePredictCopyC(x.data(), ds, planes, ps, mvx, mvy, w, h);
    PlanePredictCopySse2(y.data(), ds, planes, ps, mvx, mvy, w, h);
    if (x != y) return false;
    // The reference form: the plane itself at whole and half positions, else the average.
    std::vector<uint8_t> rx(static_cast<size_t>(ds) * 17, 0x5A), ry(rx);
    // Goes in as the pitch of the scratch buffer and comes back as the pitch of whatever the
    // returned pointer refers to.
    int32_t sx = ds, sy = ds;
    const uint8_t* px = PlanePredictRefC(rx.data(), &sx, planes, ps, mvx, mvy, w, h);
    const uint8_t* py = PlanePredictRefSse2(ry.data(), &sy, planes, ps, mvx, mvy, w, h);
    // Both forms must make the same choice between scratch buffer and plane, report the same pitch
    // and leave the same scratch contents. A returned plane pointer is not compared as an address;
    // its samples are checked below.
    if (sx != sy || (px == rx.data()) != (py == ry.data()) || rx != ry) return false;
    for (int32_t row = 0; row < h; ++row) {
      if (std::memcmp(px + row * sx, py + row * sy, static_cast<size_t>(w)) != 0) return false;
    }
    return true;
  });
}

TEST(X86KernelsTest, HalfPelPlanes) {
  const uint32_t seed = qx::test::TestSeed();
  Samples s(seed);
  // Whole planes of random sizes with a border of 3 above and left, 4 below and right of the
  // picture (what the six taps read); the outputs start from distinct fill values.
  for (int round = 0; round < 3000; ++round) {
    // The argument is always a multiple of 256, so the planes are refilled in every round.
    s.Refill(256 * (round % 64));
    const int32_t w = 1 + static_cast<int32_t>(s.Next() % 90);
    const int32_t h = 1 + static_cast<int32_t>(s.Next() % 6);
    // At least w + 8: three samples to the left, the picture, and five or more to the right.
    const int32_t stride = w + 8 + static_cast<int32_t>(s.Next() % 9);
    std::vector<uint8_t> src(static_cast<size_t>(stride) * (h + 8));
    const uint8_t* pool = s.A(kMaxStride);
    // The pool is shorter than the largest source, so it repeats; the remainder keeps the index
    // inside the sample plane.
    for (size_t i = 0; i < src.size(); ++i) src[i] = pool[i % (kMaxStride * 16)];
    const uint8_t* origin = src.data() + 3 * stride + 3;
    // First index the form (0 plain, 1 SSE2, 2 AVX2), second the output plane.
    std::vector<uint8_t> planes[3][3];
    std::vector<int16_t> rows[3];
    for (int k = 0; k < 3; ++k) {
      // Fills of 0x00, 0x11 and 0x22 by plane, the same for each form. The borders are compared as
      // well, so a store outside the picture counts unless both forms make it.
      for (int p = 0; p < 3; ++p) planes[k][p].assign(src.size(), static_cast<uint8_t>(0x11 * p));
      // A six-tap filter over w positions spans w + 5 samples, hence the five extra entries. The
      // buffer is scratch and is not compared.
      rows[k].assign(static_cast<size_t>(w) + 5, 0);
    }
    auto build = [&](int k, PBuildHalfPelPlanesFunc f) {
      f(planes[k][0].data() + 3 * stride + 3, planes[k][1].data() + 3 * stride + 3,
        planes[k][2].data() + 3 * stride + 3, origin, stride, w, h, rows[k].data());
    };
    build(0, BuildHalfPelPlanesC);
    build(1, BuildHalfPelPlanesSse2);
    const bool avx2 = Has(kCpuAvx2);
    // Without AVX2 the third set keeps its fill values, which is why the comparison below is
    // guarded by the same flag.
    if (avx2) build(2, BuildHalfPelPlanesAvx2);
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(planes[0][p], planes[1][p])
          << "plane " << p << " " << w << "x" << h << " " << qx::test::SeedTrace(seed);
      if (avx2) {
        ASSERT_EQ(planes[0][p], planes[2][p])
            << "AVX2 plane " << p << " " << w << "x" << h << " " << qx::test::SeedTrace(seed);
      }
    }
  }
}

TEST(X86KernelsTest, TableTakesTheBestFormTheFlagsAllow) {
  // The kernels are only compared by address and never called, so combinations of flags that this
  // CPU lacks can be checked too. With SSSE3 added only the SATD entries change; the other columns
  // stay with SSE2.
  const struct {
    uint32_t flags;
    const void *satd16x16, *satd8x8, *sad16x16, *dct, *quant, *idct;
  } kCases[] = {
      {0, V(SampleSatd16x16C), V(SampleSatd8x8C), V(SampleSad16x16C), V(ForwardDct4x4C),
       V(QuantizeBlock4x4C), V(IdctAdd4x4C)},
      {kCpuNeon, V(SampleSatd16x16C), V(SampleSatd8x8C), V(SampleSad16x16C), V(ForwardDct4x4C),
       V(QuantizeBlock4x4C), V(IdctAdd4x4C)},
      {kCpuSse2, V(SampleSatd16x16Sse2), V(SampleSatd8x8Sse2), V(SampleSad16x16Sse2),
       V(ForwardDct4x4Sse2), V(QuantizeBlock4x4Sse2), V(IdctAdd4x4Sse2)},
      {kCpuSse2 | kCpuSsse3, V(SampleSatd16x16Ssse3), V(SampleSatd8x8Ssse3), V(SampleSad16x16Sse2),
       V(ForwardDct4x4Sse2), V(QuantizeBlock4x4Sse2), V(IdctAdd4x4Sse2)},
      {kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2, V(SampleSatd16x16Avx2), V(SampleSatd8x8Avx2),
       V(SampleSad16x16Sse2), V(ForwardDct4x4Sse2), V(QuantizeBlock4x4Sse2), V(IdctAdd4x4Sse2)},
  };
  // The line search's 8-wide four-reference SADs: SSE2, SSE4.1, AVX2 by the flags.
  const struct {
    uint32_t flags;
    const void* sad4_8x8;
  } kLineCases[] = {{kCpuSse2, V(SampleSad4Ref8x8Sse2)},
                    {kCpuSse2 | kCpuSse41, V(SampleSad4Ref8x8Sse41)},
                    {kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2, V(SampleSad4Ref8x8Avx2)}};
  for (const auto& c : kLineCases) {
    // Value initialisation zeroes the table, so a slot that the setup does not fill is null and
    // fails the comparison.
    SLumoFuncPtrList t{};
    ASSERT_EQ(InitEncoderFunctionList(&t, c.flags), 0);
    // Slot 3 holds the 8x8 form: the block sizes start 16x16, 16x8, 8x16, 8x8.
    EXPECT_EQ(V(t.pfSad4Ref[3]), c.sad4_8x8) << c.flags;
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    SLumoFuncPtrList t{};
    // An ASSERT, because the entries mean nothing if the setup reports an error.
    ASSERT_EQ(InitEncoderFunctionList(&t, c.flags), 0);
    EXPECT_EQ(V(t.pfBlockSatd[0]), c.satd16x16);
    EXPECT_EQ(V(t.pfBlockSatd[3]), c.satd8x8);
    EXPECT_EQ(V(t.pfBlockSad[0]), c.sad16x16);
    EXPECT_EQ(V(t.pfForwardDct4x4), c.dct);
    EXPECT_EQ(V(t.pfQuantizeBlock4x4), c.quant);
    EXPECT_EQ(V(t.pfIdctAdd4x4), c.idct);
  }
}

TEST(X86KernelsTest, FeatureBitsSelectTheForms) {
  int32_t cores = 0;
  const uint32_t flags = DetectCpuFeatures(&cores);
  EXPECT_NE(flags & kCpuSse2, 0u);  // part of x86-64
  EXPECT_EQ(flags & kCpuNeon, 0u);
  // No bit other than these four may be reported on x86-64, so a newly detected feature has to be
  // added to this mask.
  EXPECT_EQ(flags & ~(kCpuSse2 | kCpuSsse3 | kCpuSse41 | kCpuAvx2), 0u);
}

}  // namespace
}  // namespace lumo
#endif  // defined(__x86_64__)
