// NEON forms of the video-processing kernels: the analysis statistics of each macroblock from
// its 16-sample rows (sums in 16-bit lanes, squares widened pairwise into 32-bit ones; only the
// statistics the caller stores), and the 2x2 averages of 16 destination samples from
// de-interleaving loads, rounded like the plain form.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/processing/vp_kernels.h"

namespace lumo {

namespace {

// The statistics of every macroblock from its 16 rows, a vector each: the left 8x8 blocks in
// lanes 0-7, the right ones in lanes 8-15, so the pairwise widening adds keep them apart
// (lanes 0-3 and 4-7 of the 16-bit sums, one vector for the top blocks and one for the bottom
// ones). Pairwise adds then bring the four blocks of a sum into four lanes, stored at once.
// Only the statistics the caller stores are formed (kSums: sum and squares of cur; kSsd:
// squared differences; kDiff: signed difference sums and largest differences).
template <bool kSums, bool kSsd, bool kDiff>
void AnalysisStats(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                   int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                   int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum, uint8_t* max_diff) {
  const int32_t mw = width >> 4, mh = height >> 4;
  // Four 16-bit block sums (each at most 16320) in lanes 0-3, widened.
  auto blocks = [](uint16x8_t top, uint16x8_t bottom) {
    const uint16x8_t pairs = vpaddq_u16(top, bottom);
    return vmovl_u16(vget_low_u16(vpaddq_u16(pairs, pairs)));
  };
  uint32x4_t total = vdupq_n_u32(0);
  for (int32_t my = 0; my < mh; ++my) {
    for (int32_t mx = 0; mx < mw; ++mx) {
      const int32_t idx = my * mw + mx;
      const uint8_t* c = cur + 16 * my * stride + 16 * mx;
      const uint8_t* r = ref + 16 * my * stride + 16 * mx;
      uint16x8_t sad[2], csum[2], rsum[2];
      uint8x16_t max[2];
      uint32x4_t ssd = vdupq_n_u32(0), sq = vdupq_n_u32(0);
      for (int half = 0; half < 2; ++half) {
        sad[half] = csum[half] = rsum[half] = vdupq_n_u16(0);
        max[half] = vdupq_n_u8(0);
#pragma GCC unroll 8
        for (int32_t y = 0; y < 8; ++y, c += stride, r += stride) {
          const uint8x16_t vc = vld1q_u8(c), vr = vld1q_u8(r);
          const uint8x16_t abd = vabdq_u8(vc, vr);
          sad[half] = vpadalq_u8(sad[half], abd);
          if (kSums || kDiff) csum[half] = vpadalq_u8(csum[half], vc);
          if (kDiff) {
            rsum[half] = vpadalq_u8(rsum[half], vr);
            max[half] = vmaxq_u8(max[half], abd);
          }
          if (kSsd) {
            ssd = vpadalq_u16(ssd, vmull_u8(vget_low_u8(abd), vget_low_u8(abd)));
            ssd = vpadalq_u16(ssd, vmull_high_u8(abd, abd));
          }
          if (kSums) {
            sq = vpadalq_u16(sq, vmull_u8(vget_low_u8(vc), vget_low_u8(vc)));
            sq = vpadalq_u16(sq, vmull_high_u8(vc, vc));
          }
        }
      }
      const uint32x4_t sads = blocks(sad[0], sad[1]);
      vst1q_s32(block_sad + 4 * idx, vreinterpretq_s32_u32(sads));
      total = vaddq_u32(total, sads);
      if (kSums || kDiff) {
        const uint32x4_t sums = blocks(csum[0], csum[1]);
        if (kDiff) {
          if (diff_sum != nullptr) {
            const uint32x4_t refs = blocks(rsum[0], rsum[1]);
            vst1q_s32(diff_sum + 4 * idx, vreinterpretq_s32_u32(vsubq_u32(sums, refs)));
          }
          if (max_diff != nullptr) {
            uint8x16_t m = vpmaxq_u8(max[0], max[1]);
            m = vpmaxq_u8(m, m);
            m = vpmaxq_u8(m, m);  // lanes 0-3: the four blocks
            const uint32_t four = vgetq_lane_u32(vreinterpretq_u32_u8(m), 0);
            std::memcpy(max_diff + 4 * idx, &four, sizeof(four));
          }
        }
        if (kSums && luma_sum != nullptr) luma_sum[idx] = static_cast<int32_t>(vaddvq_u32(sums));
      }
      if (kSums && luma_sq_sum != nullptr) luma_sq_sum[idx] = static_cast<int32_t>(vaddvq_u32(sq));
      if (kSsd) mb_ssd[idx] = static_cast<int32_t>(vaddvq_u32(ssd));
    }
  }
  *total_sad = static_cast<int32_t>(vaddvq_u32(total));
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
