/*
 * Builds the table that pairs each kernel's plain form with its NEON form, both wrapped as
 * functions that take a call count. An adapter template per call signature holds the loop, picks
 * inputs by call index and ends by storing a result in g_sink. Input comes from one Data object
 * made on first use, except in Expand, which has a plane of its own. Kernels that change their
 * input work on copies, so the shared planes and coefficients stay the same from case to case.
 * g_sink and the static work buffers have no locking, so cases have to run one after another.
 */
#include "bench/h264_encoder/kernel_cases.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo_bench {
namespace {

using namespace lumo;  // NOLINT: the kernel names are the point of this file

// Offset() is written for this size. Its largest start is row 79, column 79, so a 16x16 block ends
// at row and column 95, which leaves 32 rows and columns for filter taps and shifted references.
// Shrinking either constant without changing Offset() would move reads out of the plane.
constexpr int kStride = 128;
constexpr int kRows = 128;

// Two noisy planes and coefficient blocks; a call at index i reads at offset Offset(i).
struct Data {
  // Sizes are set by the adapters: coef and levels each hold 64 blocks of 64 values, and every
  // vector starts zeroed, which the sparse fill of levels relies on.
  Data() : a(kStride * kRows), b(kStride * kRows), coef(4096), levels(4096), table(6 * 64) {
    // A fixed seed gives the same data in each process, since the standard fixes the output of
    // mt19937. All fills draw from this one generator in sequence, so adding or moving a draw
    // changes all the data after it, and timings from before and after are then taken on different
    // input.
    std::mt19937 rng(44);
    for (auto& v : a) v = static_cast<uint8_t>(rng());
    // b is a plus noise of -4 to 4, so the same offset in both planes gives a small residual. The
    // sum is cut to 8 bits without clamping: a pixel of 2 with noise -4 becomes 254, so a few
    // differences near black and white are large.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(a[i] + rng() % 9 - 4);
    // Values run from -128 to 128, both ends included, hence 257 and not 256.
    for (auto& c : coef) c = static_cast<int16_t>(static_cast<int>(rng() % 257) - 128);
    // Entries run from 16 to 79, so none is zero or negative.
    for (auto& t : table) t = static_cast<int32_t>(rng() % 64 + 16);
    // Levels as the quantiser leaves them: non-zero ever more rarely towards the end of a block
    // (about one position in two at the start, one in 18 at the end), mostly 1 in size, now and
    // then 2 or 3.
    for (size_t i = 0; i < levels.size(); ++i) {
      const int pos = static_cast<int>(i % 64);
      // The threshold out of 1000 is 4000 / (8 + pos): 500 at position 0, 250 at position 8 and 56
      // at position 63. A skipped position keeps the zero it was created with.
      if (static_cast<int>(rng() % 1000) >= 500 * 8 / (8 + pos)) continue;
      // One non-zero level in eight gets size 2 or 3, the others size 1; the next draw picks the
      // sign.
      const int size = rng() % 8 == 0 ? 2 + static_cast<int>(rng() % 2) : 1;
      levels[i] = static_cast<int16_t>(rng() % 2 == 0 ? size : -size);
    }
  }
  // Rows step by 7 within 32..79 and columns by 13 within 16..79, so the pattern repeats after 192
  // calls. Index 0 gives row 32, column 16, and index 1 gives row 39, column 29. There are always
  // 32 rows above and 16 columns to the left for kernels that read neighbours. The index must not
  // be negative, and i * 13 has to fit in an int.
  int Offset(int i) const { return (32 + (i * 7) % 48) * kStride + 16 + (i * 13) % 64; }
  std::vector<uint8_t> a, b;
  std::vector<int16_t> coef, levels;
  // Read only by the DequantizeBlock8x8 case, which fetches it through Shared() because the Coef
  // adapter hands its kernel nothing but the coefficients.
  std::vector<int32_t> table;
};

// The static is built on the first call, which happens inside the first case that runs, so that
// run's time includes the fill. Taking the best of several rounds removes it from the result.
Data& Shared() {
  static Data data;
  return data;
}

// A write to a volatile must be carried out, so the compiler can't drop the work that leads to the
// stored value. An adapter that left this out could end up timing an empty loop.
volatile int32_t g_sink;

// For kernels that compare two blocks and return one number. The second block uses the next index,
// so the two lie at different positions and differ by far more than the noise between the planes.
template <typename F>
std::function<void(int)> Cost(F f) {
  // f is captured by value because the adapter's parameter is gone by the time the returned
  // function runs.
  return [f](int calls) {
    Data& d = Shared();
    int32_t acc = 0;
    for (int i = 0; i < calls; ++i)
      acc += f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i + 1), kStride);
    g_sink = acc;
  };
}
// One source block against four references: the position itself, one to the right, one below and
// one diagonal. Source offsets are multiples of 16, eight to a row of the plane: i = 9 gives 144,
// which is row 1, column 16. The references take unaligned positions from Offset().
template <typename F>
std::function<void(int)> Multi(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int32_t out[4];
    for (int i = 0; i < calls; ++i) {
      const uint8_t* r = d.b.data() + d.Offset(i);
      f(d.a.data() + 16 * (i % 64), r, r + 1, r + kStride, r + kStride + 1, kStride, out);
    }
    g_sink = out[0];
  };
}
// 256 bytes hold the largest prediction, 16x16. The kernel gets a block position in the plane and
// reads the neighbours around it, which the margins of Offset() keep inside the plane.
template <typename F>
std::function<void(int)> Pred(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[256];
    for (int i = 0; i < calls; ++i) f(dst, d.a.data() + d.Offset(i), kStride);
    g_sink = dst[0];
  };
}
// Both planes are read at the same offset, so the transform sees mostly differences of -4 to 4, as
// after a good prediction. 64 outputs cover one 8x8 block or four 4x4 blocks.
template <typename F>
std::function<void(int)> Residual(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int16_t c[64];
    for (int i = 0; i < calls; ++i)
      f(c, d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i), kStride);
    g_sink = c[0];
  };
}
template <typename F>
std::function<void(int)> Levels(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int32_t acc = 0;
    // i % 60 stays within the 64 blocks: the last one read ends at 59 * 64 + 64 = 3840 of 4096
    // values.
    for (int i = 0; i < calls; ++i) acc += f(d.levels.data() + 64 * (i % 60));
    g_sink = acc;
  };
}
// Also used for DequantizeFourBlocks4x4, whose wrapper passes the first table on as its scale and
// ignores the second.
template <typename F>
std::function<void(int)> Quant(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int16_t c[64];
    const int16_t fo[8] = {10922, 10922, 10922, 10922, 8192, 8192, 8192, 8192};
    const int16_t mu[8] = {13107, 8066, 13107, 8066, 8066, 5243, 8066, 5243};
    for (int i = 0; i < calls; ++i) {
      // These kernels overwrite their input, so each call needs a fresh copy; otherwise the second
      // call would quantise levels that are already quantised. The copy is timed too, equally for
      // both forms, which draws their ratio slightly towards 1.
      std::memcpy(c, d.coef.data() + 64 * (i % 60), sizeof(c));
      f(c, fo, mu);
    }
    g_sink = c[0];
  };
}
// Prediction and output are separate buffers here, so nothing builds up from call to call. The
// coefficients are passed from the shared area without a copy: a kernel that wrote to them would
// change the input of later calls and cases.
template <typename F>
std::function<void(int)> Idct(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[16 * 16];
    for (int i = 0; i < calls; ++i)
      f(dst, 16, d.b.data() + d.Offset(i), kStride, d.coef.data() + 64 * (i % 60));
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Copy(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[32 * 16];
    for (int i = 0; i < calls; ++i) f(dst, 32, d.a.data() + d.Offset(i), kStride);
    g_sink = dst[0];
  };
}
// The source comes before the destination in this signature. The buffer has 17 rows of 32 bytes
// because the half-sample blocks are up to 17 wide and 17 high.
template <typename F>
std::function<void(int)> Half(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    uint8_t dst[32 * 17];
    for (int i = 0; i < calls; ++i) f(d.a.data() + d.Offset(i), kStride, dst, 32, w, h);
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Mc(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    uint8_t dst[16 * 16];
    for (int i = 0; i < calls; ++i) {
      // The low four bits of i become x and the next four y: i = 37 gives (5, 2). 256 calls cover
      // every pair, while a run of 64 calls reaches only y from 0 to 3.
      f(d.a.data() + d.Offset(i), kStride, dst, 16, static_cast<int16_t>(i & 15),
        static_cast<int16_t>((i >> 4) & 15), w, h);
    }
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Deblock(F f) {
  return [f](int calls) {
    Data& d = Shared();
    // Filtering is in place, so it runs on a copy of b. The copy is made once per type F, not per
    // kernel: kernels with the same signature share it, and each call filters what earlier calls
    // left behind.
    static std::vector<uint8_t> work(d.b);
    const int8_t tc0[4] = {1, 2, 3, 4};
    for (int i = 0; i < calls; ++i) f(work.data() + d.Offset(i), kStride, 40, 10, tc0);
    g_sink = work[0];
  };
}
template <typename F>
std::function<void(int)> Deblock4(F f) {
  return [f](int calls) {
    Data& d = Shared();
    static std::vector<uint8_t> work(d.b);
    for (int i = 0; i < calls; ++i) f(work.data() + d.Offset(i), kStride, 40, 10);
    g_sink = work[0];
  };
}

// The reference index is three ahead of the source index, which puts the two blocks 21 or 27 rows
// apart.
template <typename F>
std::function<void(int)> Out4(F f) {  // (src, ss, ref, rs, out[4])
  return [f](int calls) {
    Data& d = Shared();
    int32_t out[4];
    for (int i = 0; i < calls; ++i)
      f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i + 3), kStride, out);
    g_sink = out[0];
  };
}
// Like Multi but without the diagonal reference, so the kernel fills three results.
template <typename F>
std::function<void(int)> Multi3(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int32_t out[3];
    for (int i = 0; i < calls; ++i) {
      const uint8_t* r = d.b.data() + d.Offset(i);
      f(d.a.data() + 16 * (i % 64), r, r + 1, r + kStride, kStride, out);
    }
    g_sink = out[0];
  };
}
// The results are unsigned, hence the cast for the sink. The array is shared by the 16x16 and the
// 8x8 case and has to hold the larger result.
template <typename F>
std::function<void(int)> SsdArray(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint32_t out[16];
    for (int i = 0; i < calls; ++i)
      f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i + 1), kStride, out);
    g_sink = static_cast<int32_t>(out[0]);
  };
}
template <typename F>
std::function<void(int)> Cost4x4(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t pred[16];
    int32_t mode = 0, acc = 0;
    for (int i = 0; i < calls; ++i)
      acc += f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i), kStride, pred, &mode, 4,
               8, 8);
    // The chosen mode is added to the cost so that both outputs of the kernel count as used.
    g_sink = acc + mode;
  };
}
template <typename F>
std::function<void(int)> Cost16(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t scratch[256];
    int32_t mode = 0, acc = 0;
    for (int i = 0; i < calls; ++i)
      acc += f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i), kStride, &mode, 6,
               scratch);
    g_sink = acc + mode;
  };
}
// The second pair of pointers comes from the same two planes, at an index five further on, and
// without strides of its own. The scratch area has room for two 8x8 predictions.
template <typename F>
std::function<void(int)> CostChroma(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t scratch[128];
    int32_t mode = 0, acc = 0;
    for (int i = 0; i < calls; ++i) {
      acc += f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i), kStride, &mode, 6,
               scratch, d.a.data() + d.Offset(i + 5), d.b.data() + d.Offset(i + 5));
    }
    g_sink = acc + mode;
  };
}
// The area is large enough for kernels that need more than one block. Several wrappers take their
// tables from it as well, such as c + 64 and c + 128 for QuantizeBlock8x8, so those tables hold
// coefficient data from -128 to 128.
template <typename F>
std::function<void(int)> Coef(F f) {  // in-place work on a copied 256-coefficient area
  return [f](int calls) {
    Data& d = Shared();
    int16_t c[256];
    for (int i = 0; i < calls; ++i) {
      // Renewed for every call because the kernels overwrite it. The last start is 39 * 64 = 2496,
      // so the copy ends at 2752 of 4096 values.
      std::memcpy(c, d.coef.data() + 64 * (i % 40), sizeof(c));
      f(c);
    }
    g_sink = c[0];
  };
}
template <typename F>
std::function<void(int)> Idct8(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[32 * 16];
    // These kernels add to what dst already holds, so it needs defined pixels first. It is filled
    // once per run, not per call, so the residuals of successive calls add up. The kernels get no
    // stride.
    std::memcpy(dst, d.b.data(), sizeof(dst));
    for (int i = 0; i < calls; ++i) f(dst, d.coef.data() + 64 * (i % 40));
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Average(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    uint8_t dst[32 * 16];
    for (int i = 0; i < calls; ++i)
      f(dst, 32, d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i), kStride, w, h);
    g_sink = dst[0];
  };
}
// The call index is not used, so every call does the same work on the same 64x64 area.
template <typename F>
std::function<void(int)> Planes(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    // Static, so the three 16 KB planes are allocated once per type F and not in every timed run.
    static std::vector<uint8_t> ph(kStride * kRows), pv(kStride * kRows), pc(kStride * kRows);
    std::vector<int16_t> row(kStride + 8);
    // Row 16, column 16 leaves a margin on all sides for the filter: a 64x64 area ends at row and
    // column 79 of 128.
    const int org = 16 * kStride + 16;
    for (int i = 0; i < calls; ++i) {
      f(ph.data() + org, pv.data() + org, pc.data() + org, d.a.data() + org, kStride, w, h,
        row.data());
    }
    g_sink = pc[org];
  };
}
template <typename F>
std::function<void(int)> PlanePredict(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    // The two noise planes stand for four, by way of slightly shifted origins. Row 39 or more and
    // column 40 or more leave room for the negative vectors below.
    uint8_t* planes[4] = {d.a.data() + 40 * kStride + 40, d.b.data() + 40 * kStride + 40,
                          d.a.data() + 41 * kStride + 40, d.b.data() + 39 * kStride + 41};
    uint8_t dst[16 * 16];
    for (int i = 0; i < calls; ++i) {
      // x runs from -6 to 6 and y from -5 to 5. 13 and 11 have no common factor, so 143 calls go
      // through every pair; i = 20 gives (1, 4).
      f(dst, 16, planes, kStride, static_cast<int16_t>(i % 13 - 6),
        static_cast<int16_t>(i % 11 - 5), w, h);
    }
    g_sink = dst[0];
  };
}
// The picture shrinks with the border: 32 gives 320x176, and 16 gives 320 - 2 * 16 = 288 by 176 -
// 2 * 16 = 144, the sizes in the case names.
template <typename F>
std::function<void(int)> Expand(F f, int border) {
  return [f, border](int calls) {
    // With a border of 32 the picture and its borders fill the plane exactly: 32 + 320 + 32 = 384
    // and 32 + 176 + 32 = 240. A larger border would write outside it. The plane starts zeroed and
    // is never filled with other data.
    static std::vector<uint8_t> plane(static_cast<size_t>(320 + 64) * (176 + 64));
    const int stride = 320 + 64;
    for (int i = 0; i < calls; ++i)
      f(plane.data() + border * stride + border, stride, 320 - 2 * (32 - border),
        176 - 2 * (32 - border));
    g_sink = plane[0];
  };
}
// Both chroma blocks lie in one work plane. Indices nine apart are always 15 or 33 rows apart, so
// the two 8-row blocks don't overlap and neither filter changes the other's input.
template <typename F>
std::function<void(int)> DeblockChroma(F f) {
  return [f](int calls) {
    Data& d = Shared();
    static std::vector<uint8_t> work(d.b);
    const int8_t tc[4] = {1, 2, 3, 4};
    for (int i = 0; i < calls; ++i)
      f(work.data() + d.Offset(i), work.data() + d.Offset(i + 9), kStride, 40, 10, tc);
    g_sink = work[0];
  };
}
template <typename F>
std::function<void(int)> DeblockChroma4(F f) {
  return [f](int calls) {
    Data& d = Shared();
    static std::vector<uint8_t> work(d.b);
    for (int i = 0; i < calls; ++i)
      f(work.data() + d.Offset(i), work.data() + d.Offset(i + 9), kStride, 40, 10);
    g_sink = work[0];
  };
}

// A line of 40 positions of the cross search (a column or a row below or right of the block
// position) against a best that some positions beat.
template <typename F>
std::function<void(int)> Line(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint32_t sink = 0;
    for (int i = 0; i < calls; ++i) {
      // The first three fields vary with i, over 4 to 19, -20 to -12 and -100 to 99, so that calls
      // differ in their cost terms as well as in their pixels.
      const SLineCost line = {4 + i % 16, -20 + i % 9, (i * 37) % 200 - 100, 12};
      // Set again for each call because the kernel gets it by pointer and may lower it. Carrying a
      // lowered value over would make improvements rarer as the run goes on.
      uint32_t best = 5000;
      // 40 positions fit below or to the right of any Offset(): the last 8x8 block ends at 79 + 39
      // + 7 = 125, within the 128 rows and columns. A longer line needs this sum checked again.
      sink += static_cast<uint32_t>(f(d.a.data() + 16 * (i % 64), kStride, d.b.data() + d.Offset(i),
                                      kStride, 40, &line, &best)) +
              best;
    }
    g_sink = static_cast<int32_t>(sink);
  };
}

#if defined(__aarch64__)
// The argument has to be a single macro argument. Commas inside the parentheses of an adapter call
// are fine, but braces alone don't protect them, so lambdas must stay inside such a call.
#define LUMO_NEON(x) x
#else
// The argument is dropped before compilation, so the NEON names need not exist on other platforms.
// The empty function tests false, which is how the ratio driver knows to print a dash.
#define LUMO_NEON(x) std::function<void(int)>()
#endif

}  // namespace

// Each row gives the name, the plain form and the vector form, with {} where there is none. Both
// forms must go through the same adapter with the same sizes and constants, or their ratio
// compares different work. CopyBlock16x16Second sets another NEON copy against the same plain one.
// The list is built anew on every call, and its order is the order of the output.
std::vector<KernelCase> KernelCases() {
  std::vector<KernelCase> cases = {
      {"SampleSad16x16", Cost(SampleSad16x16C), LUMO_NEON(Cost(SampleSad16x16Neon))},
      {"SampleSad8x8", Cost(SampleSad8x8C), LUMO_NEON(Cost(SampleSad8x8Neon))},
      {"SampleSad4x4", Cost(SampleSad4x4C), LUMO_NEON(Cost(SampleSad4x4Neon))},
      {"SampleSad4Ref16x16", Multi(SampleSad4Ref16x16C), LUMO_NEON(Multi(SampleSad4Ref16x16Neon))},
      {"SampleSad4Ref8x8", Multi(SampleSad4Ref8x8C), LUMO_NEON(Multi(SampleSad4Ref8x8Neon))},
      {"SampleSatd16x16", Cost(SampleSatd16x16C), LUMO_NEON(Cost(SampleSatd16x16Neon))},
      {"SampleSatd8x8", Cost(SampleSatd8x8C), LUMO_NEON(Cost(SampleSatd8x8Neon))},
      {"SampleSatd4x4", Cost(SampleSatd4x4C), LUMO_NEON(Cost(SampleSatd4x4Neon))},
      {"SampleSatd16x16By8x8", Cost(SampleSatd16x16By8x8C),
       LUMO_NEON(Cost(SampleSatd16x16By8x8Neon))},
      {"SampleSsd4x4", Cost(SampleSsd4x4C), {}},
      {"IntraPred16x16Plane", Pred(IntraPred16x16Plane), LUMO_NEON(Pred(IntraPred16x16PlaneNeon))},
      {"IntraPred16x16Dc", Pred(IntraPred16x16Dc), LUMO_NEON(Pred(IntraPred16x16DcNeon))},
      {"IntraPred4x4DiagonalDownLeft", Pred(IntraPred4x4DiagonalDownLeft),
       LUMO_NEON(Pred(IntraPred4x4DiagonalDownLeftNeon))},
      {"IntraPred4x4HorizontalDown", Pred(IntraPred4x4HorizontalDown),
       LUMO_NEON(Pred(IntraPred4x4HorizontalDownNeon))},
      {"IntraPredChromaPlane", Pred(IntraPredChromaPlane),
       LUMO_NEON(Pred(IntraPredChromaPlaneNeon))},
      {"ForwardDct4x4", Residual(ForwardDct4x4C), LUMO_NEON(Residual(ForwardDct4x4Neon))},
      {"ForwardDct4x4Quad", Residual(ForwardDct4x4QuadC),
       LUMO_NEON(Residual(ForwardDct4x4QuadNeon))},
      {"ForwardDct8x8", Residual(ForwardDct8x8C), LUMO_NEON(Residual(ForwardDct8x8Neon))},
      {"QuantizeBlock4x4", Quant(QuantizeBlock4x4C), LUMO_NEON(Quant(QuantizeBlock4x4Neon))},
      {"QuantizeFourBlocks4x4", Quant(QuantizeFourBlocks4x4C),
       LUMO_NEON(Quant(QuantizeFourBlocks4x4Neon))},
      {"DequantizeFourBlocks4x4",
       Quant([](int16_t* c, const int16_t* s, const int16_t*) { DequantizeFourBlocks4x4C(c, s); }),
       LUMO_NEON(Quant([](int16_t* c, const int16_t* s, const int16_t*) {
         DequantizeFourBlocks4x4Neon(c, s);
       }))},
      {"IdctAdd4x4", Idct(IdctAdd4x4C), LUMO_NEON(Idct(IdctAdd4x4Neon))},
      {"IdctAddFour4x4Col", Idct(IdctAddFour4x4ColC), LUMO_NEON(Idct(IdctAddFour4x4ColNeon))},
      {"IdctAddDcOnly16x16", Idct(IdctAddDcOnly16x16C), LUMO_NEON(Idct(IdctAddDcOnly16x16Neon))},
      {"ZigzagScan8x8", Levels([](const int16_t* in) {
         // The scan writes to an array while Levels adds up return values, so the wrapper returns
         // one output element to carry the result to g_sink.
         int16_t out[64];
         ZigzagScan8x8C(out, in);
         return int32_t{out[5]};
       }),
       LUMO_NEON(Levels([](const int16_t* in) {
         int16_t out[64];
         ZigzagScan8x8Neon(out, in);
         return int32_t{out[5]};
       }))},
      {"LastNonZero8x8", Levels(LastNonZero8x8C), LUMO_NEON(Levels(LastNonZero8x8Neon))},
      {"CountNonZero4x4", Levels(CountNonZero4x4C), LUMO_NEON(Levels(CountNonZero4x4Neon))},
      {"CoefficientCost8x8", Levels(CoefficientCost8x8C),
       LUMO_NEON(Levels(CoefficientCost8x8Neon))},
      {"CopyBlock16x16", Copy(CopyBlock16x16C), LUMO_NEON(Copy(CopyBlock16x16Neon))},
      {"CopyBlock8x8", Copy(CopyBlock8x8C), LUMO_NEON(Copy(CopyBlock8x8Neon))},
      {"HalfPelH17x16", Half(HalfPelHC, 17, 16), LUMO_NEON(Half(HalfPelHNeon, 17, 16))},
      {"HalfPelV16x17", Half(HalfPelVC, 16, 17), LUMO_NEON(Half(HalfPelVNeon, 16, 17))},
      {"HalfPelCentre17x17", Half(HalfPelCentreC, 17, 17),
       LUMO_NEON(Half(HalfPelCentreNeon, 17, 17))},
      {"LumaPredict16x16", Mc(LumaPredictC, 16, 16), LUMO_NEON(Mc(LumaPredictNeon, 16, 16))},
      {"LumaPredict8x8", Mc(LumaPredictC, 8, 8), LUMO_NEON(Mc(LumaPredictNeon, 8, 8))},
      {"ChromaPredict8x8", Mc(ChromaPredictC, 8, 8), LUMO_NEON(Mc(ChromaPredictNeon, 8, 8))},
      {"ChromaPredict4x4", Mc(ChromaPredictC, 4, 4), LUMO_NEON(Mc(ChromaPredictNeon, 4, 4))},
      {"DeblockLumaLt4Hor", Deblock(DeblockLumaLt4HorC), LUMO_NEON(Deblock(DeblockLumaLt4HorNeon))},
      {"DeblockLumaLt4Ver", Deblock(DeblockLumaLt4VerC), LUMO_NEON(Deblock(DeblockLumaLt4VerNeon))},
      {"DeblockLumaEq4Hor", Deblock4(DeblockLumaEq4HorC),
       LUMO_NEON(Deblock4(DeblockLumaEq4HorNeon))},
      {"SampleSad16x8", Cost(SampleSad16x8C), LUMO_NEON(Cost(SampleSad16x8Neon))},
      {"SampleSad8x16", Cost(SampleSad8x16C), LUMO_NEON(Cost(SampleSad8x16Neon))},
      {"SampleSad8x4", Cost(SampleSad8x4C), {}},
      {"SampleSad4x8", Cost(SampleSad4x8C), {}},
      {"SampleQuadSad16x16", Out4(SampleQuadSad16x16C), LUMO_NEON(Out4(SampleQuadSad16x16Neon))},
      {"SampleNeighbourSad16x16", Out4(SampleNeighbourSad16x16C),
       LUMO_NEON(Out4(SampleNeighbourSad16x16Neon))},
      {"SampleNeighbourSad8x8", Out4(SampleNeighbourSad8x8C),
       LUMO_NEON(Out4(SampleNeighbourSad8x8Neon))},
      {"SampleNeighbourSad4x4", Out4(SampleNeighbourSad4x4C),
       LUMO_NEON(Out4(SampleNeighbourSad4x4Neon))},
      {"SampleSad3Ref16x16", Multi3(SampleSad3Ref16x16C),
       LUMO_NEON(Multi3(SampleSad3Ref16x16Neon))},
      {"SampleSad3Ref8x8", Multi3(SampleSad3Ref8x8C), LUMO_NEON(Multi3(SampleSad3Ref8x8Neon))},
      {"SampleSad4Ref4x4", Multi(SampleSad4Ref4x4C), LUMO_NEON(Multi(SampleSad4Ref4x4Neon))},
      {"SampleSatd16x8", Cost(SampleSatd16x8C), LUMO_NEON(Cost(SampleSatd16x8Neon))},
      {"SampleSatd8x4", Cost(SampleSatd8x4C), {}},
      {"SampleSsd16x16", SsdArray(SampleSsd16x16C), {}},
      {"SampleSsd8x8", SsdArray(SampleSsd8x8C), {}},
      {"IntraCost4x4Satd", Cost4x4(IntraCost4x4SatdC), LUMO_NEON(Cost4x4(IntraCost4x4SatdNeon))},
      {"IntraCost16x16Satd", Cost16(IntraCost16x16SatdC),
       LUMO_NEON(Cost16(IntraCost16x16SatdNeon))},
      {"IntraCost16x16Sad", Cost16(IntraCost16x16SadC), LUMO_NEON(Cost16(IntraCost16x16SadNeon))},
      {"IntraCostChromaSatd", CostChroma(IntraCostChromaSatdC),
       LUMO_NEON(CostChroma(IntraCostChromaSatdNeon))},
      {"IntraCostChromaSad", CostChroma(IntraCostChromaSadC),
       LUMO_NEON(CostChroma(IntraCostChromaSadNeon))},
      {"IntraPred16x16Vertical", Pred(IntraPred16x16Vertical),
       LUMO_NEON(Pred(IntraPred16x16VerticalNeon))},
      {"IntraPred16x16Horizontal", Pred(IntraPred16x16Horizontal),
       LUMO_NEON(Pred(IntraPred16x16HorizontalNeon))},
      {"IntraPred4x4Dc", Pred(IntraPred4x4Dc), LUMO_NEON(Pred(IntraPred4x4DcNeon))},
      {"IntraPred4x4VerticalRight", Pred(IntraPred4x4VerticalRight),
       LUMO_NEON(Pred(IntraPred4x4VerticalRightNeon))},
      {"IntraPred4x4HorizontalUp", Pred(IntraPred4x4HorizontalUp),
       LUMO_NEON(Pred(IntraPred4x4HorizontalUpNeon))},
      {"IntraPred4x4DiagonalDownRight", Pred(IntraPred4x4DiagonalDownRight), {}},
      {"IntraPredChromaDc", Pred(IntraPredChromaDc), LUMO_NEON(Pred(IntraPredChromaDcNeon))},
      {"IntraPredChromaHorizontal", Pred(IntraPredChromaHorizontal),
       LUMO_NEON(Pred(IntraPredChromaHorizontalNeon))},
      {"LumaDcHadamard", Coef([](int16_t* c) {
         int16_t out[16];
         LumaDcHadamardC(out, c);
         // Coef passes only c[0] to g_sink, so a result written elsewhere has to be copied there
         // to count as used.
         c[0] = out[3];
       }),
       LUMO_NEON(Coef([](int16_t* c) {
         int16_t out[16];
         LumaDcHadamardNeon(out, c);
         c[0] = out[3];
       }))},
      {"QuantizeBlock8x8", Coef([](int16_t* c) { QuantizeBlock8x8C(c, c + 64, c + 128); }),
       LUMO_NEON(Coef([](int16_t* c) { QuantizeBlock8x8Neon(c, c + 64, c + 128); }))},
      {"QuantizeFourBlocks4x4Max", Coef([](int16_t* c) {
         int16_t m[4];
         // The two tables are neighbouring groups of eight values behind the four blocks, which
         // take up c[0] to c[63]. The maxima in m are dropped; the levels written to c carry the
         // result.
         QuantizeFourBlocks4x4MaxC(c, c + 64, c + 72, m);
       }),
       LUMO_NEON(Coef([](int16_t* c) {
         int16_t m[4];
         QuantizeFourBlocks4x4MaxNeon(c, c + 64, c + 72, m);
       }))},
      {"QuantizeLumaDc", Coef([](int16_t* c) { QuantizeLumaDcC(c, 1000, 8000); }),
       LUMO_NEON(Coef([](int16_t* c) { QuantizeLumaDcNeon(c, 1000, 8000); }))},
      {"ChromaDcTransformQuant", Coef([](int16_t* c) {
         int16_t l[4], k[4];
         ChromaDcTransformQuantC(c, 1000, 8000, l, k);
       }),
       LUMO_NEON(Coef([](int16_t* c) {
         int16_t l[4], k[4];
         ChromaDcTransformQuantNeon(c, 1000, 8000, l, k);
       }))},
      {"ChromaDcNonZeroCheck",
       Coef([](int16_t* c) { c[0] = static_cast<int16_t>(ChromaDcNonZeroCheckC(c, 1000, 8000)); }),
       LUMO_NEON(Coef([](int16_t* c) {
         // The kernel's answer is its return value, so it goes into c[0], the element that Coef
         // reads at the end.
         c[0] = static_cast<int16_t>(ChromaDcNonZeroCheckNeon(c, 1000, 8000));
       }))},
      {"DequantizeBlock4x4", Coef([](int16_t* c) { DequantizeBlock4x4C(c, c + 16); }),
       LUMO_NEON(Coef([](int16_t* c) { DequantizeBlock4x4Neon(c, c + 16); }))},
      {"DequantizeBlock8x8",
       Coef([](int16_t* c) { DequantizeBlock8x8C(c, Shared().table.data(), 28); }),
       LUMO_NEON(Coef([](int16_t* c) { DequantizeBlock8x8Neon(c, Shared().table.data(), 28); }))},
      {"LumaDcInverseTransformDequant",
       Coef([](int16_t* c) { LumaDcInverseTransformDequantC(c, 40); }),
       LUMO_NEON(Coef([](int16_t* c) { LumaDcInverseTransformDequantNeon(c, 40); }))},
      {"LastNonZero4x4", Levels(LastNonZero4x4C), LUMO_NEON(Levels(LastNonZero4x4Neon))},
      {"IdctAdd8x8", Idct8(IdctAdd8x8C), LUMO_NEON(Idct8(IdctAdd8x8Neon))},
      {"IdctAdd8x8Quad", Idct8(IdctAdd8x8QuadC), LUMO_NEON(Idct8(IdctAdd8x8QuadNeon))},
      {"CopyBlock16x8", Copy(CopyBlock16x8C), LUMO_NEON(Copy(CopyBlock16x8Neon))},
      {"CopyBlock8x16", Copy(CopyBlock8x16C), LUMO_NEON(Copy(CopyBlock8x16Neon))},
      {"CopyBlock16x16Second", Copy(CopyBlock16x16C), LUMO_NEON(Copy(CopyBlock16x16SecondNeon))},
      {"ZeroFill256", Coef([](int16_t* c) { ZeroFillC(c, 256); }),
       LUMO_NEON(Coef([](int16_t* c) { ZeroFillNeon(c, 256); }))},
      {"AverageBlocks16x16", Average(AverageBlocksC, 16, 16),
       LUMO_NEON(Average(AverageBlocksNeon, 16, 16))},
      {"LumaPredict4x4", Mc(LumaPredictC, 4, 4), LUMO_NEON(Mc(LumaPredictNeon, 4, 4))},
      {"ChromaPredict2x2", Mc(ChromaPredictC, 2, 2), LUMO_NEON(Mc(ChromaPredictNeon, 2, 2))},
      {"BuildHalfPelPlanes64x64", Planes(BuildHalfPelPlanesC, 64, 64),
       LUMO_NEON(Planes(BuildHalfPelPlanesNeon, 64, 64))},
      {"PlanePredictCopy16x16", PlanePredict(PlanePredictCopyC, 16, 16),
       LUMO_NEON(PlanePredict(PlanePredictCopyNeon, 16, 16))},
      {"ExpandLumaBorder320x176", Expand(ExpandLumaBorderC, 32),
       LUMO_NEON(Expand(ExpandLumaBorderNeon, 32))},
      {"ExpandChromaBorder288x144", Expand(ExpandChromaBorderC, 16),
       LUMO_NEON(Expand(ExpandChromaBorderNeon, 16))},
      {"DeblockLumaEq4Ver", Deblock4(DeblockLumaEq4VerC),
       LUMO_NEON(Deblock4(DeblockLumaEq4VerNeon))},
      {"DeblockChromaLt4Hor", DeblockChroma(DeblockChromaLt4HorC),
       LUMO_NEON(DeblockChroma(DeblockChromaLt4HorNeon))},
      {"DeblockChromaLt4Ver", DeblockChroma(DeblockChromaLt4VerC),
       LUMO_NEON(DeblockChroma(DeblockChromaLt4VerNeon))},
      {"DeblockChromaEq4Hor", DeblockChroma4(DeblockChromaEq4HorC),
       LUMO_NEON(DeblockChroma4(DeblockChromaEq4HorNeon))},
      {"NonZeroCountsToFlags",
       Coef([](int16_t* c) { NonZeroCountsToFlagsC(reinterpret_cast<int8_t*>(c)); }),
       LUMO_NEON(Coef([](int16_t* c) { NonZeroCountsToFlagsNeon(reinterpret_cast<int8_t*>(c)); }))},
      {"SampleSadColumn8x8", Line(SampleSadColumn8x8C), LUMO_NEON(Line(SampleSadColumn8x8Neon))},
      {"SampleSadRow8x8", Line(SampleSadRow8x8C), LUMO_NEON(Line(SampleSadRow8x8Neon))},
  };
  return cases;
}

}  // namespace lumo_bench
