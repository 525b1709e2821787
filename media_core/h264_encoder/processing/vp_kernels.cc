/*
 * Holds the plain averaging and statistics kernels and the tables through which strategies reach
 * them. VpSelectKernels hands out a reference to one of the constant tables, so a strategy picks
 * its forms once and then calls through the pointers. The three averaging kernels share one
 * template and differ only in the step between the 2x2 groups they read.
 */
#include "media_core/h264_encoder/processing/vp_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/x86/x86_kernels.h"
#include "media_core/h264_encoder/processing/vp_stats_walk.h"

namespace lumo {

namespace {

// Rounds up to three times, so the result can exceed the rounded mean: 0, 0 over 0, 1 gives top 0,
// bottom 1 and then 1, though the mean is 0.25.
inline uint8_t Average2x2(const uint8_t* p, int32_t stride) {
  const int32_t top = (p[0] + p[1] + 1) >> 1;
  const int32_t bottom = (p[stride] + p[stride + 1] + 1) >> 1;
  return static_cast<uint8_t>((top + bottom + 1) >> 1);
}

template <int32_t kStep>
void AverageEvery(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                  int32_t oh) {
  for (int32_t i = 0; i < oh; ++i) {
    // Destination (i, j) reads source rows kStep * i and the one below, columns kStep * j and the
    // next. With step 3, row 1 and column 2 start at source row 3, column 6; the third row and
    // column of each group are never read.
    for (int32_t j = 0; j < ow; ++j) dst[i * ds + j] = Average2x2(src + kStep * (i * ss + j), ss);
  }
}

// Filled by position, so the order must follow VpKernels; neighbours of the same function type
// could be swapped without a compile error.
const VpKernels kPlain = {
    SampleSad8x8C,       SampleSad16x16C,         IntraPred16x16Vertical, IntraPred16x16Horizontal,
    IntraPred16x16Plane, IntraPredChromaVertical, IntraPredChromaPlane,   VpAnalysisStatsC,
    VpDownsampleHalfC,   VpDownsampleThirdC,      VpDownsampleQuarterC};

#if defined(__aarch64__)
const VpKernels kVector = {SampleSad8x8Neon,           SampleSad16x16Neon,
                           IntraPred16x16VerticalNeon, IntraPred16x16HorizontalNeon,
                           IntraPred16x16PlaneNeon,    IntraPredChromaVerticalNeon,
                           IntraPredChromaPlaneNeon,   VpAnalysisStatsNeon,
                           VpDownsampleHalfNeon,       VpDownsampleThirdNeon,
                           VpDownsampleQuarterNeon};
#elif defined(__x86_64__)
const VpKernels kVector = {SampleSad8x8Sse2,         SampleSad16x16Sse2,  IntraPred16x16Vertical,
                           IntraPred16x16Horizontal, IntraPred16x16Plane, IntraPredChromaVertical,
                           IntraPredChromaPlane,     VpAnalysisStatsSse2, VpDownsampleHalfC,
                           VpDownsampleThirdC,       VpDownsampleQuarterC};
#endif

}  // namespace

const VpKernels& VpSelectKernels(int32_t cpu_flags) {
#if defined(__aarch64__) || defined(__x86_64__)
  // Only this bit counts: 6 selects the vector table, 2 the plain one.
  if ((cpu_flags & kVpCpuVector) != 0) return kVector;
#else
  (void)cpu_flags;
#endif
  return kPlain;
}

void VpAnalysisStatsC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                      int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                      int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum, uint8_t* max_diff) {
  // Totals for one 8x8 block, passed to VpWalkStatistics as its block function. For samples 10 and
  // 12, d is -2: sad grows by 2, diff by -2 and ssd by 4. The largest total, 64 * 255 * 255 =
  // 4161600, fits int32_t easily.
  auto block = [](const uint8_t* c, const uint8_t* r, int32_t s) {
    VpBlockStats b{0, 0, 0, 0, 0, 0};
    for (int32_t y = 0; y < 8; ++y, c += s, r += s) {
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t d = c[x] - r[x];
        const int32_t a = std::abs(d);
        b.sad += a;
        b.diff += d;
        b.max = std::max(b.max, a);
        b.ssd += d * d;
        b.sum += c[x];
        b.sq += c[x] * c[x];
      }
    }
    return b;
  };
  VpWalkStatistics(block, cur, ref, width, height, stride, total_sad, block_sad, luma_sum,
                   luma_sq_sum, mb_ssd, diff_sum, max_diff);
}

void VpDownsampleHalfC(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                       int32_t oh) {
  AverageEvery<2>(dst, ds, src, ss, ow, oh);
}

void VpDownsampleThirdC(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                        int32_t oh) {
  AverageEvery<3>(dst, ds, src, ss, ow, oh);
}

void VpDownsampleQuarterC(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                          int32_t oh) {
  AverageEvery<4>(dst, ds, src, ss, ow, oh);
}

}  // namespace lumo
