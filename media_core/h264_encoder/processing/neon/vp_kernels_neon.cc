// NEON forms of the video-processing kernels: the analysis statistics of two 8x8 blocks from
// eight 16-sample row vectors (sums in 16-bit lanes, squares widened pairwise into 32-bit ones;
// only the statistics the caller stores),
// and the 2x2 averages of 16 destination samples from de-interleaving loads, rounded like the plain
// form.
#include <arm_neon.h>

#include "media_core/h264_encoder/processing/vp_kernels.h"
#include "media_core/h264_encoder/processing/vp_stats_walk.h"

namespace lumo {

namespace {

// The statistics of the two 8x8 blocks side by side at c and r, from 16-sample rows: the left
// block in lanes 0-7 of every byte vector, the right one in lanes 8-15, so the pairwise
// widening adds keep them apart (lanes 0-3 and 4-7 of the 16-bit sums). Only the statistics
// the caller stores are formed (kSums: sum and squares of cur; kSsd: squared differences;
// kDiff: signed difference sum and largest difference); the others are left 0.
template <bool kSums, bool kSsd, bool kDiff>
inline void BlockPair8x8(const uint8_t* c, const uint8_t* r, int32_t stride, VpBlockStats out[2]) {
  uint16x8_t sad = vdupq_n_u16(0), csum = vdupq_n_u16(0), rsum = vdupq_n_u16(0);
  uint32x4_t ssd[2] = {vdupq_n_u32(0), vdupq_n_u32(0)}, sq[2] = {vdupq_n_u32(0), vdupq_n_u32(0)};
  uint8x16_t max = vdupq_n_u8(0);
  for (int32_t y = 0; y < 8; ++y, c += stride, r += stride) {
    const uint8x16_t vc = vld1q_u8(c), vr = vld1q_u8(r);
    const uint8x16_t abd = vabdq_u8(vc, vr);
    sad = vpadalq_u8(sad, abd);
    if (kSums || kDiff) csum = vpadalq_u8(csum, vc);
    if (kDiff) {
      rsum = vpadalq_u8(rsum, vr);
      max = vmaxq_u8(max, abd);
    }
    if (kSsd) {
      ssd[0] = vpadalq_u16(ssd[0], vmull_u8(vget_low_u8(abd), vget_low_u8(abd)));
      ssd[1] = vpadalq_u16(ssd[1], vmull_high_u8(abd, abd));
    }
    if (kSums) {
      sq[0] = vpadalq_u16(sq[0], vmull_u8(vget_low_u8(vc), vget_low_u8(vc)));
      sq[1] = vpadalq_u16(sq[1], vmull_high_u8(vc, vc));
    }
  }
  const uint16x4_t sad_h[2] = {vget_low_u16(sad), vget_high_u16(sad)};
  const uint16x4_t csum_h[2] = {vget_low_u16(csum), vget_high_u16(csum)};
  const uint16x4_t rsum_h[2] = {vget_low_u16(rsum), vget_high_u16(rsum)};
  const uint8x8_t max_h[2] = {vget_low_u8(max), vget_high_u8(max)};
  for (int i = 0; i < 2; ++i) {
    const int32_t cs = kSums || kDiff ? static_cast<int32_t>(vaddv_u16(csum_h[i])) : 0;
    out[i] = {static_cast<int32_t>(vaddv_u16(sad_h[i])),
              kDiff ? cs - static_cast<int32_t>(vaddv_u16(rsum_h[i])) : 0,
              kDiff ? static_cast<int32_t>(vmaxv_u8(max_h[i])) : 0,
              kSsd ? static_cast<int32_t>(vaddvq_u32(ssd[i])) : 0,
              cs,
              kSums ? static_cast<int32_t>(vaddvq_u32(sq[i])) : 0};
  }
}

template <bool kSums, bool kSsd, bool kDiff>
void AnalysisStats(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                   int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                   int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum, uint8_t* max_diff) {
  // (A lambda rather than the function's address, so that the walk takes the pair in line.)
  VpWalkStatisticsPairs([](const uint8_t* c, const uint8_t* r, int32_t s,
                           VpBlockStats* out) { BlockPair8x8<kSums, kSsd, kDiff>(c, r, s, out); },
                        cur, ref, width, height, stride, total_sad, block_sad, luma_sum,
                        luma_sq_sum, mb_ssd, diff_sum, max_diff);
}

inline uint8x16_t Average(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  return vrhaddq_u8(vrhaddq_u8(a, b), vrhaddq_u8(c, d));
}

// 16 destination samples from the rows at top and bottom: the first two of each group of kStep.
template <int32_t kStep>
inline uint8x16_t Average16(const uint8_t* top, const uint8_t* bottom) {
  if constexpr (kStep == 2) {
    const uint8x16x2_t t = vld2q_u8(top), b = vld2q_u8(bottom);
    return Average(t.val[0], t.val[1], b.val[0], b.val[1]);
  } else if constexpr (kStep == 3) {
    const uint8x16x3_t t = vld3q_u8(top), b = vld3q_u8(bottom);
    return Average(t.val[0], t.val[1], b.val[0], b.val[1]);
  } else {
    const uint8x16x4_t t = vld4q_u8(top), b = vld4q_u8(bottom);
    return Average(t.val[0], t.val[1], b.val[0], b.val[1]);
  }
}

// Destination samples from j on, one at a time (the plain rule).
inline void AverageTail(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, int32_t step,
                        int32_t j, int32_t ow) {
  for (; j < ow; ++j) {
    const int32_t t = (top[step * j] + top[step * j + 1] + 1) >> 1;
    const int32_t b = (bottom[step * j] + bottom[step * j + 1] + 1) >> 1;
    dst[j] = static_cast<uint8_t>((t + b + 1) >> 1);
  }
}

// Each group of 16 destination samples reads kStep x 16 source samples of two rows, all within
// the kStep x ow samples the plain rule's rows span.
template <int32_t kStep>
void AverageEvery(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                  int32_t oh) {
  for (int32_t i = 0; i < oh; ++i, dst += ds) {
    const uint8_t* top = src + kStep * i * ss;
    const uint8_t* bottom = top + ss;
    int32_t j = 0;
    for (; j + 16 <= ow; j += 16) {
      vst1q_u8(dst + j, Average16<kStep>(top + kStep * j, bottom + kStep * j));
    }
    AverageTail(dst, top, bottom, kStep, j, ow);
  }
}

}  // namespace

void VpAnalysisStatsNeon(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                         int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                         int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum,
                         uint8_t* max_diff) {
  // The background analysis wants the differences only, the texture analysis the sums only.
  using Stats = decltype(&AnalysisStats<true, true, true>);
  static const Stats kForms[8] = {
      AnalysisStats<false, false, false>, AnalysisStats<false, false, true>,
      AnalysisStats<false, true, false>,  AnalysisStats<false, true, true>,
      AnalysisStats<true, false, false>,  AnalysisStats<true, false, true>,
      AnalysisStats<true, true, false>,   AnalysisStats<true, true, true>};
  const bool sums = luma_sum != nullptr || luma_sq_sum != nullptr;
  const bool diff = diff_sum != nullptr || max_diff != nullptr;
  kForms[(sums ? 4 : 0) + (mb_ssd != nullptr ? 2 : 0) + (diff ? 1 : 0)](
      cur, ref, width, height, stride, total_sad, block_sad, luma_sum, luma_sq_sum, mb_ssd,
      diff_sum, max_diff);
}

void VpDownsampleHalfNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                          int32_t oh) {
  AverageEvery<2>(dst, ds, src, ss, ow, oh);
}

void VpDownsampleThirdNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                           int32_t oh) {
  AverageEvery<3>(dst, ds, src, ss, ow, oh);
}

void VpDownsampleQuarterNeon(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                             int32_t oh) {
  AverageEvery<4>(dst, ds, src, ss, ow, oh);
}

}  // namespace lumo
