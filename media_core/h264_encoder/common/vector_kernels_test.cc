// Every vector kernel against its plain form on a million random blocks (fewer for the kernels
// that work on whole planes), under qemu-aarch64 in the cross build. Inputs are drawn from a
// pool of random bytes that is refilled often; some rounds use smooth or sparse data so that the
// filters' thresholds and the coefficient kernels' zero runs are exercised.
#if defined(__aarch64__)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/feature_kernels.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo {
namespace {

// Iterations per table entry, not per test: a table of eleven kernels runs eleven million
// comparisons.
constexpr int kBlocks = 1000000;
constexpr int kPlanes = 20000;
// Both pool planes are kStride * kRows = 6144 bytes. The position ranges in A(), B() and the tests
// are worked out from these two sizes, so a change here means checking each of those ranges again.
constexpr int kStride = 64;
constexpr int kRows = 96;

// A seeded generator together with two sample planes. Everything a test body draws comes from the
// one state, so a seed repeats a run exactly, and an added or removed draw changes all inputs that
// follow it.
class Pool {
 public:
  // The state must not be zero, because the shifts and xors in Next() would then return zero for
  // ever; setting the lowest bit rules that out. It also means that an even seed and the odd one
  // after it give the same stream.
  explicit Pool(uint64_t seed) : state_(seed | 1), a_(kStride * kRows), b_(kStride * kRows) {
    Refill(0);
  }
  // An xorshift step followed by a multiplication that wraps at 64 bits. The upper half of the
  // product is returned, as its bits depend on more of the state than the lower ones do.
  uint32_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
  }
  // Both ends are included, so Range(24, 56) has 33 possible results. hi must not be below lo:
  // with hi = lo - 1 the modulus would be zero.
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1));
  }
  uint64_t Next64() {
    // The upper half is drawn in a statement of its own, which fixes the order of the two draws.
    // Within a single expression the compiler could choose either order.
    const uint64_t hi = Next();
    return (hi << 32) | Next();
  }
  // Every 512 iterations (block positions change on every one): full-range noise, or one time
  // in four a smooth surface with noise of a few levels and a step in its lower half, where the
  // deblocking thresholds and the intra modes behave differently.
  void Refill(int iteration) {
    if (iteration % 512 != 0) return;
    const bool smooth = (Next() & 3) == 0;
    // These three are drawn before the noise branch returns, so a noise round uses up the same
    // draws here as a smooth one.
    const int base = Range(0, 255), spread = Range(1, 12), step = Range(-20, 20);
    if (!smooth) {
      // Steps of 8 bytes end exactly at the end of the planes, since 6144 is a multiple of 8. A
      // plane size that is not would make the last copy run past the vector.
      for (size_t i = 0; i < a_.size(); i += 8) {
        const uint64_t x = Next64(), y = Next64();
        std::memcpy(&a_[i], &x, 8);
        std::memcpy(&b_[i], &y, 8);
      }
      return;
    }
    for (size_t i = 0; i < a_.size(); ++i) {
      const uint32_t r = Next();
      // The noise is centred near zero: a spread of 12 gives -6..5, and a spread of 1 gives no
      // noise at all, hence flat planes. One draw serves both planes, its low bits for a_ and its
      // upper half for b_.
      const int noise_a = static_cast<int>(r % spread) - spread / 2;
      const int noise_b = static_cast<int>((r >> 16) % spread) - spread / 2;
      a_[i] = static_cast<uint8_t>(std::clamp(base + noise_a, 0, 255));
      // Only b_ has the step, from row 48 downwards. Blocks from B() start in rows 24 to 56, so
      // some lie across it: a 16-row block from row 40 has its last eight rows shifted.
      b_[i] = static_cast<uint8_t>(
          std::clamp(base + noise_b + ((i / kStride) >= 48 ? step : 0), 0, 255));
    }
  }
  // A block position with room for filters on every side.
  uint8_t* A() { return a_.data() + Range(24, 56) * kStride + Range(8, 24); }
  // A 16x16 block from here ends at row 72 and column 40 at the latest. That leaves at least 24
  // rows above and below it, 8 columns on its left and 24 on its right for kernels that read
  // around the block.
  uint8_t* B() { return b_.data() + Range(24, 56) * kStride + Range(8, 24); }
  // The start of the plane, for kernels with a fixed row pitch of their own, which read the bytes
  // as one run and ignore kStride.
  uint8_t* BaseA() { return a_.data(); }
  // Most callers pass i % 3 as kind, so full-range, medium and sparse blocks take turns. Kind 1
  // covers -4096..4096 with both ends included.
  void Coefficients(int16_t* c, int n, int kind) {
    for (int i = 0; i < n; ++i) {
      const uint32_t r = Next();
      switch (kind) {
        case 0:
          c[i] = static_cast<int16_t>(r);
          break;  // full range
        case 1:
          c[i] = static_cast<int16_t>(static_cast<int>(r % 8193) - 4096);
          break;
        default:
          // One draw in eight gives a level from -2 to 2, and a fifth of those are zero again, so
          // about one coefficient in ten is non-zero.
          c[i] =
              (r & 7) == 0 ? static_cast<int16_t>(static_cast<int>(r >> 8) % 5 - 2) : 0;  // sparse
      }
    }
  }

 private:
  uint64_t state_;
  std::vector<uint8_t> a_, b_;
};

// Runs body once per iteration on a new pool; body returns whether the two forms agreed.
// Mismatches are counted rather than reported one by one, so a broken kernel gives a single
// failure with the iteration that first went wrong. As the pool is built here, kernels compared
// with the same seed start from the same stream.
template <typename Body>
void Compare(const char* name, int iterations, uint64_t seed, Body body) {
  Pool pool(seed);
  int mismatches = 0, first = -1;
  for (int i = 0; i < iterations; ++i) {
    // This must come before body, since the planes are replaced here and pointers into them are
    // drawn inside body. Iteration 0 refills as well, on top of the fill done by the constructor.
    pool.Refill(i);
    if (!body(pool, i)) {
      if (first < 0) first = i;
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0) << name << ": first mismatch at iteration " << first << " (seed " << seed
                           << ")";
}

using Cost = PSampleSadSatdCostFunc;
// Each row pairs the two forms of one kernel. The name is used only in the failure message, so a
// new row needs a name that identifies it.
const struct CostPair {
  const char* name;
  Cost plain, vec;
} kCosts[] = {
    {"SampleSad16x16", SampleSad16x16C, SampleSad16x16Neon},
    {"SampleSad16x8", SampleSad16x8C, SampleSad16x8Neon},
    {"SampleSad8x16", SampleSad8x16C, SampleSad8x16Neon},
    {"SampleSad8x8", SampleSad8x8C, SampleSad8x8Neon},
    {"SampleSad4x4", SampleSad4x4C, SampleSad4x4Neon},
    {"SampleSatd16x16", SampleSatd16x16C, SampleSatd16x16Neon},
    {"SampleSatd16x8", SampleSatd16x8C, SampleSatd16x8Neon},
    {"SampleSatd8x16", SampleSatd8x16C, SampleSatd8x16Neon},
    {"SampleSatd8x8", SampleSatd8x8C, SampleSatd8x8Neon},
    {"SampleSatd4x4", SampleSatd4x4C, SampleSatd4x4Neon},
    {"SampleSatd16x16By8x8", SampleSatd16x16By8x8C, SampleSatd16x16By8x8Neon},
};

TEST(VectorKernelsTest, BlockSadAndSatd) {
  for (const auto& k : kCosts) {
    // Both forms see the same two blocks and must return the very same cost; no tolerance is
    // allowed. The start columns vary from 8 to 24, so the vector loads have to cope with
    // unaligned addresses.
    Compare(k.name, kBlocks, 1, [&](Pool& p, int) {
      const uint8_t* a = p.A();
      const uint8_t* b = p.B();
      return k.plain(a, kStride, b, kStride) == k.vec(a, kStride, b, kStride);
    });
  }
}

TEST(VectorKernelsTest, NeighbourQuadAndMultiReferenceSad) {
  const struct {
    const char* name;
    PSampleSadNeighbourFunc plain, vec;
  } neighbours[] = {
      {"SampleNeighbourSad16x16", SampleNeighbourSad16x16C, SampleNeighbourSad16x16Neon},
      {"SampleNeighbourSad16x8", SampleNeighbourSad16x8C, SampleNeighbourSad16x8Neon},
      {"SampleNeighbourSad8x16", SampleNeighbourSad8x16C, SampleNeighbourSad8x16Neon},
      {"SampleNeighbourSad8x8", SampleNeighbourSad8x8C, SampleNeighbourSad8x8Neon},
      {"SampleNeighbourSad4x4", SampleNeighbourSad4x4C, SampleNeighbourSad4x4Neon},
      {"SampleQuadSad16x16", SampleQuadSad16x16C, SampleQuadSad16x16Neon}};
  for (const auto& k : neighbours) {
    Compare(k.name, kBlocks, 2, [&](Pool& p, int) {
      // These kernels return their results through an array of four costs, and all four are
      // compared.
      int32_t x[4], y[4];
      const uint8_t* a = p.A();
      const uint8_t* b = p.B();
      k.plain(a, kStride, b, kStride, x);
      k.vec(a, kStride, b, kStride, y);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  // The rows come from LUMO_SAD_SIZES, which applies LUMO_REF to its sizes. The macro pastes the
  // size into four function names, so a size of 16x16 stands for SampleSad3Ref16x16C, its Neon
  // form and the two 4Ref forms.
  const struct {
    const char* name;
    PSampleSad3RefFunc plain3, vec3;
    PSampleSad4RefFunc plain4, vec4;
  } refs[] = {
#define LUMO_REF(size)                                                      \
  {"SampleSadRef" #size, SampleSad3Ref##size##C, SampleSad3Ref##size##Neon, \
   SampleSad4Ref##size##C, SampleSad4Ref##size##Neon},
      LUMO_SAD_SIZES(LUMO_REF)
#undef LUMO_REF
  };
  for (const auto& k : refs) {
    Compare(k.name, kBlocks, 3, [&](Pool& p, int) {
      const uint8_t* src = p.BaseA() + p.Range(0, 40) * kStride;  // rows of pitch 16 in the pool
      // The references are drawn independently and may overlap or coincide. They share one stride,
      // while the source has its own fixed pitch.
      const uint8_t* r[4] = {p.B(), p.B(), p.B(), p.B()};
      int32_t x[4], y[4];
      k.plain3(src, r[0], r[1], r[2], kStride, x);
      k.vec3(src, r[0], r[1], r[2], kStride, y);
      // Only three costs are compared here, because x[3] and y[3] have not been initialised yet.
      // The result is kept so that the four-reference pair still runs on the same blocks.
      bool same = std::memcmp(x, y, 3 * sizeof(int32_t)) == 0;
      k.plain4(src, r[0], r[1], r[2], r[3], kStride, x);
      k.vec4(src, r[0], r[1], r[2], r[3], kStride, y);
      return same && std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
}

// The cross search's line kernels: columns and rows of up to 40 positions (batches and the
// positions after the last one), the vector costs of every lambda and predictor range, and a
// starting best from "nothing yet" to one that few positions beat; the smooth rounds give
// many equal costs, where the first position must win.
TEST(VectorKernelsTest, LineSearchCosts) {
  const struct {
    const char* name;
    PSampleSadLineFunc plain, vec;
    bool column;
  } lines[] = {{"SampleSadColumn8x8", SampleSadColumn8x8C, SampleSadColumn8x8Neon, true},
               {"SampleSadRow8x8", SampleSadRow8x8C, SampleSadRow8x8Neon, false}};
  for (const auto& k : lines) {
    Compare(k.name, kBlocks / 4, 4, [&](Pool& p, int) {
      const int32_t count = p.Range(0, 40);
      // The bounds keep 40 positions of an 8x8 block inside the plane. A column starts at row 48
      // at most, so its last block ends before row 48 + 39 + 8 = 95, and column 56 + 8 just
      // reaches the row's end. A row starts at column 8 at most and ends before column 55, which
      // leaves nine bytes for wider loads.
      const uint8_t* ref = k.column ? p.BaseA() + p.Range(0, kRows - 48) * kStride + p.Range(0, 56)
                                    : p.BaseA() + p.Range(0, kRows - 9) * kStride + p.Range(0, 8);
      const uint8_t* src = p.B();
      // A quarter of the rounds are forced to a lambda of 1, which a draw from 1 to 400 would
      // rarely give.
      const int32_t lambda = (p.Next() & 3) == 0 ? 1 : p.Range(1, 400);
      const SLineCost line = {lambda, p.Range(-80, 80), p.Range(-600, 600),
                              MvComponentCost(lambda, p.Range(-600, 600))};
      const uint32_t starts[4] = {0xFFFFFFFFu, 0x3FFFFFFFu, static_cast<uint32_t>(p.Range(0, 9000)),
                                  static_cast<uint32_t>(p.Range(0, 600))};
      // Each form updates its own copy of the same starting best. With a count of 0 there is no
      // position to try, and the two must still agree on what they return and leave behind.
      uint32_t a = starts[p.Next() & 3], b = a;
      const int32_t x = k.plain(src, kStride, ref, kStride, count, &line, &a);
      const int32_t y = k.vec(src, kStride, ref, kStride, count, &line, &b);
      // The chosen position and the updated best both have to match; equal costs at different
      // positions count as a mismatch.
      return x == y && a == b;
    });
  }
}

TEST(VectorKernelsTest, IntraPredictors) {
  // bytes is the size of the predicted block: 256 for 16x16, 64 for chroma and 16 for 4x4.
  const struct {
    const char* name;
    PIntraPredFunc plain, vec;
    int bytes;
  } preds[] = {
      {"16x16Vertical", IntraPred16x16Vertical, IntraPred16x16VerticalNeon, 256},
      {"16x16Horizontal", IntraPred16x16Horizontal, IntraPred16x16HorizontalNeon, 256},
      {"16x16Dc", IntraPred16x16Dc, IntraPred16x16DcNeon, 256},
      {"16x16Plane", IntraPred16x16Plane, IntraPred16x16PlaneNeon, 256},
      {"16x16DcLeft", IntraPred16x16DcLeft, IntraPred16x16DcLeftNeon, 256},
      {"16x16DcTop", IntraPred16x16DcTop, IntraPred16x16DcTopNeon, 256},
      {"4x4Horizontal", IntraPred4x4Horizontal, IntraPred4x4HorizontalNeon, 16},
      {"4x4Dc", IntraPred4x4Dc, IntraPred4x4DcNeon, 16},
      {"4x4DiagonalDownLeft", IntraPred4x4DiagonalDownLeft, IntraPred4x4DiagonalDownLeftNeon, 16},
      {"4x4VerticalRight", IntraPred4x4VerticalRight, IntraPred4x4VerticalRightNeon, 16},
      {"4x4HorizontalDown", IntraPred4x4HorizontalDown, IntraPred4x4HorizontalDownNeon, 16},
      {"4x4VerticalLeft", IntraPred4x4VerticalLeft, IntraPred4x4VerticalLeftNeon, 16},
      {"4x4HorizontalUp", IntraPred4x4HorizontalUp, IntraPred4x4HorizontalUpNeon, 16},
      {"4x4DcTop", IntraPred4x4DcTop, IntraPred4x4DcTopNeon, 16},
      {"4x4DiagonalDownLeftTop", IntraPred4x4DiagonalDownLeftTop,
       IntraPred4x4DiagonalDownLeftTopNeon, 16},
      {"4x4VerticalLeftTop", IntraPred4x4VerticalLeftTop, IntraPred4x4VerticalLeftTopNeon, 16},
      {"ChromaDc", IntraPredChromaDc, IntraPredChromaDcNeon, 64},
      {"ChromaHorizontal", IntraPredChromaHorizontal, IntraPredChromaHorizontalNeon, 64},
      {"ChromaVertical", IntraPredChromaVertical, IntraPredChromaVerticalNeon, 64},
      {"ChromaPlane", IntraPredChromaPlane, IntraPredChromaPlaneNeon, 64},
      {"ChromaDcTop", IntraPredChromaDcTop, IntraPredChromaDcTopNeon, 64},
  };
  for (const auto& k : preds) {
    Compare(k.name, kBlocks, 4, [&](Pool& p, int) {
      // The buffers are not cleared, so only the first k.bytes may be compared; for a 4x4 mode the
      // other 240 bytes are indeterminate. The modes take their neighbours from around src, where
      // A() leaves rows above and columns to the left.
      uint8_t x[256], y[256];
      const uint8_t* src = p.A();
      k.plain(x, src, kStride);
      k.vec(y, src, kStride);
      return std::memcmp(x, y, static_cast<size_t>(k.bytes)) == 0;
    });
  }
}

TEST(VectorKernelsTest, CombinedIntraCosts) {
  Compare("IntraCost4x4Satd", kBlocks, 5, [](Pool& p, int) {
    const uint8_t* rec = p.A();
    const uint8_t* src = p.B();
    const int32_t dc = p.Range(0, 40), h = p.Range(0, 40), v = p.Range(0, 40);
    uint8_t px[16], py[16];
    // The two modes start out different on purpose of the check: a pair of kernels that left the
    // mode unwritten would fail the comparison instead of passing with equal leftovers.
    int32_t mx = -1, my = -2;
    const int32_t cx = IntraCost4x4SatdC(rec, kStride, src, kStride, px, &mx, dc, h, v);
    const int32_t cy = IntraCost4x4SatdNeon(rec, kStride, src, kStride, py, &my, dc, h, v);
    // The cost, the chosen mode and the predicted samples must all agree, so a tie between modes
    // has to be resolved the same way in both forms.
    return cx == cy && mx == my && std::memcmp(px, py, 16) == 0;
  });
  const struct {
    const char* name;
    PIntraCost16x16Func plain, vec;
  } luma[] = {{"IntraCost16x16Satd", IntraCost16x16SatdC, IntraCost16x16SatdNeon},
              {"IntraCost16x16Sad", IntraCost16x16SadC, IntraCost16x16SadNeon}};
  for (const auto& k : luma) {
    Compare(k.name, kBlocks, 6, [&](Pool& p, int) {
      const uint8_t* rec = p.A();
      const uint8_t* src = p.B();
      const int32_t lambda = p.Range(0, 100);
      uint8_t scratch[256];
      int32_t mx = -1, my = -2;
      // The order matters: && finishes both calls before mx and my are read. The scratch buffer is
      // shared by the two calls and its contents are not compared.
      return k.plain(rec, kStride, src, kStride, &mx, lambda, scratch) ==
                 k.vec(rec, kStride, src, kStride, &my, lambda, scratch) &&
             mx == my;
    });
  }
  const struct {
    const char* name;
    PIntraCostChromaFunc plain, vec;
  } chroma[] = {{"IntraCostChromaSatd", IntraCostChromaSatdC, IntraCostChromaSatdNeon},
                {"IntraCostChromaSad", IntraCostChromaSadC, IntraCostChromaSadNeon}};
  for (const auto& k : chroma) {
    Compare(k.name, kBlocks, 7, [&](Pool& p, int) {
      // The two chroma planes are drawn as separate positions in the same pool plane, and likewise
      // their sources, so one stride per pair is enough.
      const uint8_t* cb = p.A();
      const uint8_t* cr = p.A();
      const uint8_t* scb = p.B();
      const uint8_t* scr = p.B();
      const int32_t lambda = p.Range(0, 100);
      uint8_t scratch[128];
      int32_t mx = -1, my = -2;
      return k.plain(cb, kStride, scb, kStride, &mx, lambda, scratch, cr, scr) ==
                 k.vec(cb, kStride, scb, kStride, &my, lambda, scratch, cr, scr) &&
             mx == my;
    });
  }
}

TEST(VectorKernelsTest, ForwardTransforms) {
  const struct {
    const char* name;
    PResidualTransformFunc plain, vec;
    // The number of coefficients the kernel writes, which limits the comparison; after a 4x4
    // transform the other 48 entries of x and y are indeterminate.
    int n;
  } dcts[] = {{"ForwardDct4x4", ForwardDct4x4C, ForwardDct4x4Neon, 16},
              {"ForwardDct4x4Quad", ForwardDct4x4QuadC, ForwardDct4x4QuadNeon, 64},
              {"ForwardDct8x8", ForwardDct8x8C, ForwardDct8x8Neon, 64}};
  for (const auto& k : dcts) {
    Compare(k.name, kBlocks, 8, [&](Pool& p, int) {
      int16_t x[64], y[64];
      const uint8_t* s = p.A();
      const uint8_t* q = p.B();
      k.plain(x, s, kStride, q, kStride);
      k.vec(y, s, kStride, q, kStride);
      return std::memcmp(x, y, sizeof(int16_t) * k.n) == 0;
    });
  }
  Compare("ForwardDct8x8Quad", kBlocks, 9, [](Pool& p, int) {
    int16_t x[256], y[256];
    // Sixteen rows of 16 bytes are 256 bytes, or four pool rows, so a start at row 70 ends at row
    // 74. The prediction takes 16 rows of 32 bytes, which is 512 bytes or eight pool rows.
    const uint8_t* s = p.BaseA() + p.Range(0, 70) * kStride;  // 16-byte rows
    const uint8_t* q = p.B() - 8;                             // 32-byte rows
    ForwardDct8x8QuadC(x, s, q);
    ForwardDct8x8QuadNeon(y, s, q);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
  Compare("LumaDcHadamard", kBlocks, 10, [](Pool& p, int i) {
    int16_t area[256], x[16], y[16];
    // Only the full-range and medium kinds are used. Full-range values make sums that reach the
    // clamp in the plain form, while medium ones stay in range: 16 * 4096 / 2 = 32768 is the
    // extreme.
    p.Coefficients(area, 256, i % 2);
    LumaDcHadamardC(x, area);
    LumaDcHadamardNeon(y, area);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
}

TEST(VectorKernelsTest, Quantisation) {
  // Fills both arrays with values from 0 to 32767, so no negative offset or multiplier is ever
  // passed to the quantisers.
  auto offsets = [](Pool& p, int16_t* f, int16_t* m, int n) {
    for (int i = 0; i < n; ++i) {
      f[i] = static_cast<int16_t>(p.Range(0, 32767));
      m[i] = static_cast<int16_t>(p.Range(0, 32767));
    }
  };
  const struct {
    const char* name;
    PQuantizeFunc plain, vec;
    int n;
  } quants[] = {{"QuantizeBlock4x4", QuantizeBlock4x4C, QuantizeBlock4x4Neon, 16},
                {"QuantizeFourBlocks4x4", QuantizeFourBlocks4x4C, QuantizeFourBlocks4x4Neon, 64}};
  for (const auto& k : quants) {
    Compare(k.name, kBlocks, 11, [&](Pool& p, int i) {
      int16_t c[64], d[64], f[8], m[8];
      p.Coefficients(c, k.n, i % 3);
      // The quantisers overwrite their input, so each form needs a copy of its own, taken before
      // the first call. For a 16-coefficient kernel the rest of the copy carries no meaning and is
      // left out of the comparison.
      std::memcpy(d, c, sizeof(c));
      offsets(p, f, m, 8);
      k.plain(c, f, m);
      k.vec(d, f, m);
      return std::memcmp(c, d, sizeof(int16_t) * k.n) == 0;
    });
  }
  Compare("QuantizeFourBlocks4x4Max", kBlocks, 12, [&](Pool& p, int i) {
    // This form also returns four values through a separate array, checked together with all 64
    // coefficients.
    int16_t c[64], d[64], f[8], m[8], mx[4], my[4];
    p.Coefficients(c, 64, i % 3);
    std::memcpy(d, c, sizeof(c));
    offsets(p, f, m, 8);
    QuantizeFourBlocks4x4MaxC(c, f, m, mx);
    QuantizeFourBlocks4x4MaxNeon(d, f, m, my);
    return std::memcmp(c, d, sizeof(c)) == 0 && std::memcmp(mx, my, sizeof(mx)) == 0;
  });
  Compare("QuantizeLumaDc", kBlocks, 13, [&](Pool& p, int i) {
    int16_t c[16], d[16];
    p.Coefficients(c, 16, i % 3);
    std::memcpy(d, c, sizeof(c));
    // The DC quantiser takes one offset and one multiplier for the whole block instead of arrays.
    const int16_t f = static_cast<int16_t>(p.Range(0, 32767)),
                  m = static_cast<int16_t>(p.Range(0, 32767));
    QuantizeLumaDcC(c, f, m);
    QuantizeLumaDcNeon(d, f, m);
    return std::memcmp(c, d, sizeof(c)) == 0;
  });
  Compare("QuantizeBlock8x8", kBlocks, 14, [&](Pool& p, int i) {
    int16_t c[64], d[64], f[64], m[64];
    p.Coefficients(c, 64, i % 3);
    std::memcpy(d, c, sizeof(c));
    offsets(p, f, m, 64);
    // The 8x8 kernel takes m before f, the reverse of the 4x4 kernels above, and 64 entries of
    // each. Both arrays hold the same range of values, so the order of arguments cannot be told
    // from the data.
    return QuantizeBlock8x8C(c, m, f) == QuantizeBlock8x8Neon(d, m, f) &&
           std::memcmp(c, d, sizeof(c)) == 0;
  });
  Compare("ChromaDcTransformQuant", kBlocks, 15, [&](Pool& p, int i) {
    int16_t c[64], d[64], lx[4], ly[4], cx[4], cy[4];
    p.Coefficients(c, 64, i % 3);
    std::memcpy(d, c, sizeof(c));
    const int16_t f = static_cast<int16_t>(p.Range(0, 32767)),
                  m = static_cast<int16_t>(p.Range(0, 32767));
    // Four results are checked: the return value, the coefficients left in the block and the two
    // small output arrays. The block is compared in full, so a coefficient changed by just one
    // form is noticed.
    return ChromaDcTransformQuantC(c, f, m, lx, cx) ==
               ChromaDcTransformQuantNeon(d, f, m, ly, cy) &&
           std::memcmp(c, d, sizeof(c)) == 0 && std::memcmp(lx, ly, sizeof(lx)) == 0 &&
           std::memcmp(cx, cy, sizeof(cx)) == 0;
  });
  Compare("ChromaDcNonZeroCheck", kBlocks, 16, [&](Pool& p, int i) {
    int16_t c[64];
    p.Coefficients(c, 64, i % 3);
    const int16_t f = static_cast<int16_t>(p.Range(0, 2000));
    // Every sixteenth round uses a multiplier of zero. As 16 and 3 have no common factor, all
    // three coefficient kinds meet it: i = 0, 16 and 32 use kinds 0, 1 and 2.
    const int16_t m = static_cast<int16_t>((i & 15) == 0 ? 0 : p.Range(1, 32767));
    // Both forms read the same array without a copy, so the comparison relies on the check leaving
    // the coefficients as they are.
    return ChromaDcNonZeroCheckC(c, f, m) == ChromaDcNonZeroCheckNeon(c, f, m);
  });
}

TEST(VectorKernelsTest, DequantisationAndReconstruction) {
  const struct {
    const char* name;
    PDequantizeFunc plain, vec;
    int n;
  } deqs[] = {
      {"DequantizeBlock4x4", DequantizeBlock4x4C, DequantizeBlock4x4Neon, 16},
      {"DequantizeFourBlocks4x4", DequantizeFourBlocks4x4C, DequantizeFourBlocks4x4Neon, 64}};
  for (const auto& k : deqs) {
    Compare(k.name, kBlocks, 17, [&](Pool& p, int i) {
      int16_t c[64], d[64], s[8];
      p.Coefficients(c, k.n, i % 3);
      // The scale factors are drawn from the full 16-bit range, negative ones included, so
      // products overflow often and both forms must treat the excess alike.
      p.Coefficients(s, 8, 0);
      std::memcpy(d, c, sizeof(c));
      k.plain(c, s);
      k.vec(d, s);
      return std::memcmp(c, d, sizeof(int16_t) * k.n) == 0;
    });
  }
  std::vector<int32_t> table(6 * 64);
  // The table is captured by reference and redrawn every 1024 iterations, the first time at i = 0,
  // so it is filled before the first use. Redrawing 384 entries on every iteration would cost far
  // more than the kernels do.
  Compare("DequantizeBlock8x8", kBlocks, 18, [&](Pool& p, int i) {
    if (i % 1024 == 0)
      for (auto& t : table) t = static_cast<int32_t>(p.Range(0, 1 << 16));
    int16_t c[64], d[64];
    p.Coefficients(c, 64, i % 3);
    std::memcpy(d, c, sizeof(c));
    const int32_t qp = p.Range(0, 51);
    DequantizeBlock8x8C(c, table.data(), qp);
    DequantizeBlock8x8Neon(d, table.data(), qp);
    return std::memcmp(c, d, sizeof(c)) == 0;
  });
  Compare("LumaDcInverseTransformDequant", kBlocks, 19, [&](Pool& p, int i) {
    int16_t c[16], d[16];
    p.Coefficients(c, 16, i % 3);
    std::memcpy(d, c, sizeof(c));
    const int32_t scale = p.Range(0, 1 << 20);
    LumaDcInverseTransformDequantC(c, scale);
    LumaDcInverseTransformDequantNeon(d, scale);
    return std::memcmp(c, d, sizeof(c)) == 0;
  });
  const struct {
    const char* name;
    PIdctAddFunc plain, vec;
    // w and h give the area of samples to compare, n the number of coefficients to draw.
    int w, h, n;
  } idcts[] = {{"IdctAdd4x4", IdctAdd4x4C, IdctAdd4x4Neon, 4, 4, 16},
               {"IdctAddFour4x4Col", IdctAddFour4x4ColC, IdctAddFour4x4ColNeon, 8, 8, 64},
               {"IdctAddDcOnly16x16", IdctAddDcOnly16x16C, IdctAddDcOnly16x16Neon, 16, 16, 16}};
  for (const auto& k : idcts) {
    Compare(k.name, kBlocks, 20, [&](Pool& p, int i) {
      int16_t c[64];
      p.Coefficients(c, k.n, i % 3);
      const uint8_t* pred = p.B();
      uint8_t x[16 * 16], y[16 * 16];
      k.plain(x, 16, pred, kStride, c);
      k.vec(y, 16, pred, kStride, c);
      // Rows are compared one at a time over w bytes. The buffers are 16 bytes wide and not
      // initialised, so in a 4x4 case the twelve bytes after each row hold nothing to compare.
      for (int r = 0; r < k.h; ++r)
        if (std::memcmp(x + 16 * r, y + 16 * r, static_cast<size_t>(k.w)) != 0) return false;
      return true;
    });
  }
  const struct {
    const char* name;
    PIdctAdd8x8Func plain, vec;
    int n;
  } idct8[] = {{"IdctAdd8x8", IdctAdd8x8C, IdctAdd8x8Neon, 64},
               {"IdctAdd8x8Quad", IdctAdd8x8QuadC, IdctAdd8x8QuadNeon, 256}};
  for (const auto& k : idct8) {
    Compare(k.name, kBlocks, 21, [&](Pool& p, int i) {
      int16_t c[256];
      p.Coefficients(c, k.n, i % 3);
      uint8_t x[32 * 16], y[32 * 16];
      // These kernels add to the samples already in the buffer, so both copies start with the same
      // data. It is taken from two pool positions of 256 bytes each. Since all 512 bytes are set,
      // the full comparison also shows a write outside the block by one form only.
      std::memcpy(x, p.B() - 8, sizeof(x) / 2);
      std::memcpy(x + sizeof(x) / 2, p.B() - 8, sizeof(x) / 2);
      std::memcpy(y, x, sizeof(x));
      k.plain(x, c);
      k.vec(y, c);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
}

TEST(VectorKernelsTest, ScansCountsCostsCopiesAndZeroFill) {
  Compare("ZigzagScan8x8", kBlocks, 22, [](Pool& p, int i) {
    int16_t in[64], x[64], y[64];
    p.Coefficients(in, 64, i % 3);
    ZigzagScan8x8C(x, in);
    ZigzagScan8x8Neon(y, in);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
  const struct {
    const char* name;
    PLevelsFunc plain, vec;
    int n;
  } levels[] = {{"LastNonZero4x4", LastNonZero4x4C, LastNonZero4x4Neon, 16},
                {"LastNonZero8x8", LastNonZero8x8C, LastNonZero8x8Neon, 64},
                {"CountNonZero4x4", CountNonZero4x4C, CountNonZero4x4Neon, 16},
                {"CoefficientCost8x8", CoefficientCost8x8C, CoefficientCost8x8Neon, 64}};
  for (const auto& k : levels) {
    Compare(k.name, kBlocks, 23, [&](Pool& p, int i) {
      int16_t c[64];
      p.Coefficients(c, k.n, (i % 4 == 0) ? 0 : 2);
      // An empty block is rare among random ones, so every seventh is cleared. The coefficients
      // are drawn first all the same, which keeps the later draws unchanged.
      if (i % 7 == 0) std::memset(c, 0, sizeof(c));
      return k.plain(c) == k.vec(c);
    });
    // One level alone at every position, and two at every pair of a position and the end: the
    // vector forms find it from per-lane masks, the plain forms by walking.
    for (int pos = 0; pos < k.n; ++pos) {
      // Both signs, a magnitude above one, and -300, which does not fit in 8 bits: a vector form
      // that narrows the levels must still see it as non-zero.
      for (const int16_t v : {1, -1, 2, -300}) {
        int16_t c[64] = {};
        c[pos] = v;
        EXPECT_EQ(k.plain(c), k.vec(c)) << k.name << " level " << v << " at " << pos;
        // When pos is already the last position, this replaces v, and the block then holds a
        // single level of 1.
        c[k.n - 1] = 1;
        EXPECT_EQ(k.plain(c), k.vec(c)) << k.name << " level " << v << " at " << pos << " and end";
      }
    }
  }
  // The plain 16x16 copy appears twice because two vector forms are checked against it.
  const struct {
    const char* name;
    PCopyBlockFunc plain, vec;
  } copies[] = {{"CopyBlock16x16", CopyBlock16x16C, CopyBlock16x16Neon},
                {"CopyBlock16x16Second", CopyBlock16x16C, CopyBlock16x16SecondNeon},
                {"CopyBlock16x8", CopyBlock16x8C, CopyBlock16x8Neon},
                {"CopyBlock8x16", CopyBlock8x16C, CopyBlock8x16Neon},
                {"CopyBlock8x8", CopyBlock8x8C, CopyBlock8x8Neon}};
  for (const auto& k : copies) {
    Compare(k.name, kBlocks, 24, [&](Pool& p, int) {
      uint8_t x[32 * 18], y[32 * 18];
      std::memset(x, 0x5A, sizeof(x));
      std::memset(y, 0x5A, sizeof(y));
      const uint8_t* s = p.A();
      // The destination starts at row 1, column 1 of a 32-byte wide buffer. A 16x16 block covers
      // rows 1 to 16, so a whole row before and after it and the columns on both sides keep the
      // fill value, and a stray write by one form shows up. The offset also makes the destination
      // unaligned.
      k.plain(x + 33, 32, s, kStride);
      k.vec(y + 33, 32, s, kStride);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  Compare("ZeroFill", kBlocks, 25, [](Pool& p, int) {
    uint8_t x[300], y[300];
    std::memset(x, 0xA5, sizeof(x));
    std::memset(y, 0xA5, sizeof(y));
    // At most 256 bytes from offset 8 end at 264, which leaves 36 filled bytes behind the cleared
    // area.
    const int n = p.Range(0, 256);
    ZeroFillC(x + 8, n);
    ZeroFillNeon(y + 8, n);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
  // Every count below two 64-byte steps, each at every offset within a 16-byte store: exactly
  // the n bytes are cleared, none before and none after (a count such as 24 that is no whole
  // number of vector stores must not spill into the bytes that follow).
  for (int n = 0; n <= 130; ++n) {
    for (int offset = 0; offset < 16; ++offset) {
      // The largest case ends at 8 + 15 + 130 = 153, so at least 23 guard bytes follow it and at
      // least 8 come before.
      uint8_t buf[176];
      std::memset(buf, 0xA5, sizeof(buf));
      ZeroFillNeon(buf + 8 + offset, n);
      int wrong = 0;
      for (int i = 0; i < static_cast<int>(sizeof(buf)); ++i) {
        const bool inside = i >= 8 + offset && i < 8 + offset + n;
        // The comparison binds more tightly than the outer conditional, so each byte that differs
        // from its expected value adds one.
        wrong += buf[i] != (inside ? 0 : 0xA5) ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0) << "n " << n << " offset " << offset;
    }
  }
}

TEST(VectorKernelsTest, LumaInterpolation) {
  const struct {
    const char* name;
    PHalfPelFunc plain, vec;
  } halves[] = {{"HalfPelH", HalfPelHC, HalfPelHNeon},
                {"HalfPelV", HalfPelVC, HalfPelVNeon},
                {"HalfPelCentre", HalfPelCentreC, HalfPelCentreNeon}};
  const int widths[] = {4, 5, 8, 9, 16, 17};
  for (const auto& k : halves) {
    Compare(k.name, kBlocks, 26, [&](Pool& p, int i) {
      // i % 6 picks the width and i / 6 the height, so any 36 iterations in a row that start at a
      // multiple of 36 cover all pairs. The odd sizes are one more than a block size, which forces
      // a leftover column after the full vectors.
      const int w = widths[i % 6], h = widths[(i / 6) % 6];
      uint8_t x[32 * 17], y[32 * 17];
      std::memset(x, 0, sizeof(x));
      std::memset(y, 0, sizeof(y));
      const uint8_t* s = p.A() - kStride;
      k.plain(s, kStride, x, 32, w, h);
      k.vec(s, kStride, y, 32, w, h);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  const int sizes[7][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {4, 4}, {8, 4}, {4, 8}};
  Compare("LumaPredict", kBlocks, 27, [&](Pool& p, int i) {
    const int w = sizes[i % 7][0], h = sizes[i % 7][1];
    // In H.264's quarter-sample units, 64 is 16 whole samples. From column 8 this can reach before
    // the start of a row, but then it lands in the previous row, and with at least 24 rows above
    // the block it stays inside the pool.
    const int16_t mvx = static_cast<int16_t>(p.Range(-64, 64)),
                  mvy = static_cast<int16_t>(p.Range(-64, 64));
    uint8_t x[16 * 16], y[16 * 16];
    std::memset(x, 0, sizeof(x));
    std::memset(y, 0, sizeof(y));
    const uint8_t* s = p.A();
    LumaPredictC(s, kStride, x, 16, mvx, mvy, w, h);
    LumaPredictNeon(s, kStride, y, 16, mvx, mvy, w, h);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
  Compare("AverageBlocks", kBlocks, 28, [&](Pool& p, int i) {
    // Width and height grow together: 4x4, 8x8 and 16x16 for i % 3 equal to 0, 1 and 2.
    const int w = (i % 3 == 0) ? 4 : (i % 3 == 1 ? 8 : 16), h = 4 << (i % 3);
    uint8_t x[32 * 16], y[32 * 16];
    std::memset(x, 0, sizeof(x));
    std::memset(y, 0, sizeof(y));
    const uint8_t* a = p.A();
    const uint8_t* b = p.B();
    AverageBlocksC(x, 32, a, kStride, b, kStride, w, h);
    AverageBlocksNeon(y, 32, a, kStride, b, kStride, w, h);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
}

TEST(VectorKernelsTest, ChromaAndPlanePrediction) {
  const int sizes[7][2] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}};
  Compare("ChromaPredict", kBlocks, 29, [&](Pool& p, int i) {
    const int w = sizes[i % 7][0], h = sizes[i % 7][1];
    // Chroma vectors count eighths of a sample in H.264 4:2:0 video, so 40 moves the block by five
    // samples.
    const int16_t mvx = static_cast<int16_t>(p.Range(-40, 40)),
                  mvy = static_cast<int16_t>(p.Range(-40, 40));
    uint8_t x[64], y[64];
    std::memset(x, 0, sizeof(x));
    std::memset(y, 0, sizeof(y));
    const uint8_t* s = p.A();
    ChromaPredictC(s, kStride, x, 8, mvx, mvy, w, h);
    ChromaPredictNeon(s, kStride, y, 8, mvx, mvy, w, h);
    return std::memcmp(x, y, sizeof(x)) == 0;
  });
  // Planes of a 48x48 region inside a 128-wide reference.
  const int stride = 128, rows = 112;
  std::vector<uint8_t> ref(stride * rows);
  std::vector<uint8_t> hx(stride * rows), vx(stride * rows), cx(stride * rows);
  std::vector<uint8_t> hy(stride * rows), vy(stride * rows), cy(stride * rows);
  // A work row for the plane builders, lent to both forms in turn; its contents are not compared.
  std::vector<int16_t> row_buf(stride + 8);
  Compare("BuildHalfPelPlanes", kPlanes, 30, [&](Pool& p, int i) {
    if (i % 16 == 0)
      for (auto& b : ref) b = static_cast<uint8_t>(p.Next());
    // The region starts at row 32, column 32 and ends at row 80 and column 96 at most, so 32
    // samples remain on every side for the filters to read.
    const int w = p.Range(1, 64), h = p.Range(1, 48);
    const int org = 32 * stride + 32;
    // All six planes are cleared on every iteration. Without this, results of an earlier and
    // larger region would remain, and the comparison of whole planes could no longer show which
    // region was written.
    for (auto* plane : {&hx, &vx, &cx, &hy, &vy, &cy}) std::fill(plane->begin(), plane->end(), 0);
    BuildHalfPelPlanesC(hx.data() + org, vx.data() + org, cx.data() + org, ref.data() + org, stride,
                        w, h, row_buf.data());
    BuildHalfPelPlanesNeon(hy.data() + org, vy.data() + org, cy.data() + org, ref.data() + org,
                           stride, w, h, row_buf.data());
    return hx == hy && vx == vy && cx == cy;
  });
  // Changes the reference before the planes for the next comparison are built. Multiplying by an
  // odd number and adding a constant modulo 256 maps different bytes to different bytes, so the
  // noise keeps its variety.
  for (auto& b : ref) b = static_cast<uint8_t>(b * 7 + 3);
  const int org = 32 * stride + 32;
  // Starts eight rows and columns before org and covers 56 each way, that is rows and columns 24
  // to 79. The blocks below start at 52 at most, move by up to 3 samples and are up to 16 wide, so
  // they stay inside this area.
  BuildHalfPelPlanesC(hx.data() + org - 8 * stride - 8, vx.data() + org - 8 * stride - 8,
                      cx.data() + org - 8 * stride - 8, ref.data() + org - 8 * stride - 8, stride,
                      56, 56, row_buf.data());
  const int dims[3] = {4, 8, 16};
  Compare("PlanePredictCopyAndRef", kBlocks, 31, [&](Pool& p, int i) {
    const int w = dims[i % 3], h = dims[(i / 3) % 3];
    const int ox = p.Range(0, 20), oy = p.Range(0, 20);
    const int at = org + oy * stride + ox;
    // The order is fixed: whole samples, then the horizontal, vertical and centre half-sample
    // planes, all pointing at the same position.
    uint8_t* planes[4] = {ref.data() + at, hx.data() + at, vx.data() + at, cx.data() + at};
    const int16_t mvx = static_cast<int16_t>(p.Range(-12, 12)),
                  mvy = static_cast<int16_t>(p.Range(-12, 12));
    uint8_t x[256], y[256];
    std::memset(x, 0, sizeof(x));
    std::memset(y, 0, sizeof(y));
    PlanePredictCopyC(x, 16, planes, stride, mvx, mvy, w, h);
    PlanePredictCopyNeon(y, 16, planes, stride, mvx, mvy, w, h);
    if (std::memcmp(x, y, sizeof(x)) != 0) return false;
    // The second kernel may return a pointer into a plane or into the buffer it was given, and it
    // reports the stride through sx. Both forms must make the same choice, which the test below
    // checks before the samples are compared.
    int32_t sx = 16, sy = 16;
    const uint8_t* rx = PlanePredictRefC(x, &sx, planes, stride, mvx, mvy, w, h);
    const uint8_t* ry = PlanePredictRefNeon(y, &sy, planes, stride, mvx, mvy, w, h);
    if (sx != sy || (rx == x) != (ry == y)) return false;
    // The rows are read with the returned stride, which may be that of the planes and not the 16
    // of the buffer.
    for (int r = 0; r < h; ++r)
      if (std::memcmp(rx + r * sx, ry + r * sy, static_cast<size_t>(w)) != 0) return false;
    return true;
  });
}

TEST(VectorKernelsTest, BorderExpansion) {
  // Room for a 40-sample picture with 32 samples on each side, the widest border in the table.
  const int stride = 40 + 64;
  std::vector<uint8_t> x(stride * (40 + 64)), y(stride * (40 + 64));
  const struct {
    const char* name;
    PExpandBorderFunc plain, vec;
    int border;
  } expands[] = {{"ExpandLumaBorder", ExpandLumaBorderC, ExpandLumaBorderNeon, 32},
                 {"ExpandChromaBorder", ExpandChromaBorderC, ExpandChromaBorderNeon, 16}};
  for (const auto& k : expands) {
    Compare(k.name, kPlanes, 32, [&](Pool& p, int) {
      // Both buffers get the same noise everywhere, the border included. A border sample that one
      // form leaves unwritten keeps its noise and differs from the other, and so does a write
      // beyond the border.
      for (size_t i = 0; i < x.size(); ++i) x[i] = y[i] = static_cast<uint8_t>(p.Next());
      const int w = p.Range(1, 40), h = p.Range(1, 40);
      uint8_t* px = x.data() + 32 * stride + 32;
      uint8_t* py = y.data() + 32 * stride + 32;
      k.plain(px, stride, w, h);
      k.vec(py, stride, w, h);
      return x == y;
    });
  }
}

TEST(VectorKernelsTest, Deblocking) {
  auto thresholds = [](Pool& p, int32_t* alpha, int32_t* beta) {
    const int index = p.Range(0, 51);
    *alpha = kDeblockAlpha[index];
    *beta = kDeblockBeta[std::min(51, index + p.Range(-6, 6) < 0 ? 0 : index + p.Range(-6, 6))];
  };
  const struct {
    const char* name;
    PLumaDeblockLt4Func plain, vec;
    bool vertical;
  } lt4[] = {{"DeblockLumaLt4Hor", DeblockLumaLt4HorC, DeblockLumaLt4HorNeon, false},
             {"DeblockLumaLt4Ver", DeblockLumaLt4VerC, DeblockLumaLt4VerNeon, true}};
  uint8_t x[kStride * 40], y[kStride * 40];
  for (const auto& k : lt4) {
    Compare(k.name, kBlocks, 33, [&](Pool& p, int) {
      // Copies 40 rows around the chosen position. A() is at row 24 or below and column 8 or
      // beyond, so going back 20 rows and 8 columns stays inside the plane. The edge is then put
      // at row 20, column 16, with samples on both sides for either direction.
      std::memcpy(x, p.A() - 20 * kStride - 8, sizeof(x));
      std::memcpy(y, x, sizeof(x));
      int32_t alpha, beta;
      thresholds(p, &alpha, &beta);
      int8_t tc0[4];
      // Includes -1 as well as 0 to 25, so the forms must also agree on a negative limit. Four
      // values are passed for one edge, drawn separately, so neighbouring parts of the edge are
      // filtered differently.
      for (auto& t : tc0) t = static_cast<int8_t>(p.Range(-1, 25));
      k.plain(x + 20 * kStride + 16, kStride, alpha, beta, tc0);
      k.vec(y + 20 * kStride + 16, kStride, alpha, beta, tc0);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  const struct {
    const char* name;
    PLumaDeblockEq4Func plain, vec;
  } eq4[] = {{"DeblockLumaEq4Hor", DeblockLumaEq4HorC, DeblockLumaEq4HorNeon},
             {"DeblockLumaEq4Ver", DeblockLumaEq4VerC, DeblockLumaEq4VerNeon}};
  for (const auto& k : eq4) {
    Compare(k.name, kBlocks, 34, [&](Pool& p, int) {
      std::memcpy(x, p.A() - 20 * kStride - 8, sizeof(x));
      std::memcpy(y, x, sizeof(x));
      int32_t alpha, beta;
      thresholds(p, &alpha, &beta);
      k.plain(x + 20 * kStride + 16, kStride, alpha, beta);
      k.vec(y + 20 * kStride + 16, kStride, alpha, beta);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  const struct {
    const char* name;
    PChromaDeblockLt4Func plain, vec;
  } clt4[] = {{"DeblockChromaLt4Hor", DeblockChromaLt4HorC, DeblockChromaLt4HorNeon},
              {"DeblockChromaLt4Ver", DeblockChromaLt4VerC, DeblockChromaLt4VerNeon}};
  for (const auto& k : clt4) {
    Compare(k.name, kBlocks, 35, [&](Pool& p, int) {
      std::memcpy(x, p.A() - 20 * kStride - 8, sizeof(x));
      std::memcpy(y, x, sizeof(x));
      int32_t alpha, beta;
      thresholds(p, &alpha, &beta);
      int8_t tc[4];
      // H.264 adds one to tc0 for chroma, which turns the luma range -1..25 into 0..26.
      for (auto& t : tc) t = static_cast<int8_t>(p.Range(0, 26));
      // The two chroma edges lie in one buffer, 18 rows apart, so a single comparison checks both
      // planes and everything around them.
      k.plain(x + 10 * kStride + 16, x + 28 * kStride + 16, kStride, alpha, beta, tc);
      k.vec(y + 10 * kStride + 16, y + 28 * kStride + 16, kStride, alpha, beta, tc);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  const struct {
    const char* name;
    PChromaDeblockEq4Func plain, vec;
  } ceq4[] = {{"DeblockChromaEq4Hor", DeblockChromaEq4HorC, DeblockChromaEq4HorNeon},
              {"DeblockChromaEq4Ver", DeblockChromaEq4VerC, DeblockChromaEq4VerNeon}};
  for (const auto& k : ceq4) {
    Compare(k.name, kBlocks, 36, [&](Pool& p, int) {
      std::memcpy(x, p.A() - 20 * kStride - 8, sizeof(x));
      std::memcpy(y, x, sizeof(x));
      int32_t alpha, beta;
      thresholds(p, &alpha, &beta);
      k.plain(x + 10 * kStride + 16, x + 28 * kStride + 16, kStride, alpha, beta);
      k.vec(y + 10 * kStride + 16, y + 28 * kStride + 16, kStride, alpha, beta);
      return std::memcmp(x, y, sizeof(x)) == 0;
    });
  }
  Compare("NonZeroCountsToFlags", kBlocks, 37, [](Pool& p, int) {
    int8_t a[24], b[24];
    // About a quarter of the bytes are random, negative ones included, and the rest are zero. The
    // conversion runs in place, hence the copy below.
    for (auto& v : a) v = static_cast<int8_t>((p.Next() & 3) == 0 ? p.Next() : 0);
    std::memcpy(b, a, sizeof(a));
    NonZeroCountsToFlagsC(a);
    NonZeroCountsToFlagsNeon(b);
    return std::memcmp(a, b, sizeof(a)) == 0;
  });
}

TEST(VectorKernelsTest, BlockFeatures) {
  Compare("SumBlock", kBlocks, 40, [](Pool& p, int) {
    const uint8_t* a = p.A();
    return SumBlock8x8C(a, kStride) == SumBlock8x8Neon(a, kStride) &&
           SumBlock16x16C(a, kStride) == SumBlock16x16Neon(a, kStride);
  });
  // Whole planes of every width from the pool (odd widths leave partial vectors).
  Compare("ComputeFeatures", 2000, 41, [](Pool& p, int) {
    // Both block sizes share one stream. The limits on w and h keep the last block inside the
    // plane: with n = 16, w is at most 48, and the block at column 47 ends at column 63.
    const int n = (p.Next() & 1) != 0 ? 16 : 8;
    const int w = p.Range(1, kStride - n), h = p.Range(1, kRows - n);
    std::vector<uint16_t> fc(static_cast<size_t>(w) * h), fv(fc.size());
    // A 16x16 block sums to at most 256 * 255 = 65280, so a table with one counter for each sum
    // needs 65281 entries, and a sum still fits in 16 bits. The 8x8 sums use only the lower part,
    // up to 16320.
    std::vector<uint32_t> tc(65281, 0), tv(65281, 0);
    if (n == 8) {
      ComputeFeatures8x8C(p.BaseA(), kStride, w, h, fc.data(), tc.data());
      ComputeFeatures8x8Neon(p.BaseA(), kStride, w, h, fv.data(), tv.data());
    } else {
      ComputeFeatures16x16C(p.BaseA(), kStride, w, h, fc.data(), tc.data());
      ComputeFeatures16x16Neon(p.BaseA(), kStride, w, h, fv.data(), tv.data());
    }
    return fc == fv && tc == tv;
  });
  // Location lists of random histograms (top bits set now and then, odd value counts) and
  // planes.
  Compare("FeatureLists", 400, 42, [](Pool& p, int) {
    const int32_t values = p.Range(1, 300), w = p.Range(1, 40), h = p.Range(1, 12);
    std::vector<uint16_t> features(static_cast<size_t>(w) * h);
    std::vector<uint32_t> times(values, 0);
    for (uint16_t& f : features) {
      // Each feature is below values and is counted as it is drawn, so times is the true histogram
      // of features. The list starts and the fill depend on that agreement.
      f = static_cast<uint16_t>(p.Range(0, values - 1));
      ++times[f];
    }
    for (uint32_t& t : times) {
      if ((p.Next() & 7) == 0) t |= 0x80000000u;
    }
    std::vector<int32_t> sc(values), cc(values), sv(values), cv(values);
    InitFeatureListStartsC(times.data(), values, sc.data(), cc.data());
    InitFeatureListStartsNeon(times.data(), values, sv.data(), cv.data());
    if (sc != sv || cc != cv) return false;  // (filling by wrong cursors would overrun)
    // Two 16-bit entries are reserved for each feature.
    std::vector<uint16_t> lc(2 * features.size()), lv(lc.size());
    FillFeatureLocationsC(features.data(), w, h, cc.data(), lc.data());
    FillFeatureLocationsNeon(features.data(), w, h, cv.data(), lv.data());
    // The cursors matched before the fill, so comparing them again checks what the fill did to
    // them.
    return cc == cv && lc == lv;
  });
}

}  // namespace
}  // namespace lumo
#endif  // defined(__aarch64__)
