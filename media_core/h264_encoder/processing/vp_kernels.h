// The pixel kernels of the video-processing strategies, plain or vector by the CPU flag word the
// dispatcher created them with. Both forms of each kernel give the same results.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_KERNELS_H_

#include <cstdint>

namespace lumo {

// CPU flag bit that selects the vector kernels (where the target has them).
constexpr int32_t kVpCpuVector = 4;

typedef int32_t (*VpSadFunc)(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
typedef void (*VpPredFunc)(uint8_t* dst, const uint8_t* src, int32_t stride);
// Analysis statistics of whole macroblocks (see vp_analysis.h); null outputs are not written.
typedef void (*VpAnalysisStatsFunc)(const uint8_t* cur, const uint8_t* ref, int32_t width,
                                    int32_t height, int32_t stride, int32_t* total_sad,
                                    int32_t* block_sad, int32_t* luma_sum, int32_t* luma_sq_sum,
                                    int32_t* mb_ssd, int32_t* diff_sum, uint8_t* max_diff);
// 2x2 averages at every step-th sample: ow x oh destination samples.
typedef void (*VpDownsampleFunc)(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss,
                                 int32_t ow, int32_t oh);

struct VpKernels {
  VpSadFunc pfSad8x8;
  VpSadFunc pfSad16x16;
  VpPredFunc pfPred16x16Vertical;
  VpPredFunc pfPred16x16Horizontal;
  VpPredFunc pfPred16x16Plane;
  VpPredFunc pfPred8x8Vertical;
  VpPredFunc pfPred8x8Plane;
  VpAnalysisStatsFunc pfAnalysisStats;
  VpDownsampleFunc pfDownsampleHalf;  // every second sample (halving)
  VpDownsampleFunc pfDownsampleThird;
  VpDownsampleFunc pfDownsampleQuarter;
};

// The kernels for a flag word: the vector forms when it has kVpCpuVector and the target has
// them (NEON on AArch64; on x86-64 the SSE2 statistics and SADs, the rest plain), else the plain
// ones. The table lives for the whole program.
const VpKernels& VpSelectKernels(int32_t cpu_flags);

void VpAnalysisStatsC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                      int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                      int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum, uint8_t* max_diff);
void VpDownsampleHalfC(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                       int32_t oh);
void VpDownsampleThirdC(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                        int32_t oh);
void VpDownsampleQuarterC(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                          int32_t oh);

#if defined(__aarch64__)
void VpAnalysisStatsNeon(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                         int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                         int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum,
                         uint8_t* max_diff);
void VpDownsampleHalfNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                          int32_t oh);
void VpDownsampleThirdNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                           int32_t oh);
void VpDownsampleQuarterNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                             int32_t oh);
#endif
#if defined(__x86_64__)
void VpAnalysisStatsSse2(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                         int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                         int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum,
                         uint8_t* max_diff);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_KERNELS_H_
