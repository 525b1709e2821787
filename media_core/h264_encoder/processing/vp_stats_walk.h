// The macroblock walk shared by the plain and the vector analysis-statistics kernels: each
// kernel supplies the statistics of one 8x8 block (or of two side by side); the walk stores them
// per block and per macroblock (null outputs are not written) and sums the frame SAD.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_STATS_WALK_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_STATS_WALK_H_

#include <cstdint>

namespace lumo {

struct VpBlockStats {
  int32_t sad;   // sum of |cur - ref|
  int32_t diff;  // sum of cur - ref
  int32_t max;   // largest |cur - ref|
  int32_t ssd;   // sum of (cur - ref)^2
  int32_t sum;   // sum of cur
  int32_t sq;    // sum of cur^2
};

// pair(cur, ref, stride, out) fills out[0] and out[1] with the VpBlockStats of the 8x8 block at
// those addresses and of the one right of it.
template <typename Pair>
void VpWalkStatisticsPairs(Pair pair, const uint8_t* cur, const uint8_t* ref, int32_t width,
                           int32_t height, int32_t stride, int32_t* total_sad, int32_t* block_sad,
                           int32_t* luma_sum, int32_t* luma_sq_sum, int32_t* mb_ssd,
                           int32_t* diff_sum, uint8_t* max_diff) {
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  int32_t total = 0;
  for (int32_t my = 0; my < mh; ++my) {
    for (int32_t mx = 0; mx < mw; ++mx) {
      const int32_t idx = my * mw + mx;
      int32_t sum = 0;
      int32_t sq = 0;
      int32_t ssd = 0;
      for (int32_t half = 0; half < 2; ++half) {
        const int32_t off = (16 * my + 8 * half) * stride + 16 * mx;
        VpBlockStats st[2];
        pair(cur + off, ref + off, stride, st);
        for (int32_t i = 0; i < 2; ++i) {
          const VpBlockStats& s = st[i];
          const int32_t k = 4 * idx + 2 * half + i;
          block_sad[k] = s.sad;
          total += s.sad;
          if (diff_sum != nullptr) diff_sum[k] = s.diff;
          if (max_diff != nullptr) max_diff[k] = static_cast<uint8_t>(s.max);
          sum += s.sum;
          sq += s.sq;
          ssd += s.ssd;
        }
      }
      if (luma_sum != nullptr) luma_sum[idx] = sum;
      if (luma_sq_sum != nullptr) luma_sq_sum[idx] = sq;
      if (mb_ssd != nullptr) mb_ssd[idx] = ssd;
    }
  }
  *total_sad = total;
}

// block(cur, ref, stride) -> VpBlockStats of the 8x8 block at those addresses.
template <typename Block>
void VpWalkStatistics(Block block, const uint8_t* cur, const uint8_t* ref, int32_t width,
                      int32_t height, int32_t stride, int32_t* total_sad, int32_t* block_sad,
                      int32_t* luma_sum, int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum,
                      uint8_t* max_diff) {
  VpWalkStatisticsPairs(
      [&block](const uint8_t* c, const uint8_t* r, int32_t s, VpBlockStats* out) {
        out[0] = block(c, r, s);
        out[1] = block(c + 8, r + 8, s);
      },
      cur, ref, width, height, stride, total_sad, block_sad, luma_sum, luma_sq_sum, mb_ssd,
      diff_sum, max_diff);
}

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_STATS_WALK_H_
