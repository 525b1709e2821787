#include "media_core/h264_encoder/processing/vp_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/intra_pred.h"

namespace lumo {

namespace {

inline uint8_t Average2x2(const uint8_t* p, int32_t stride) {
  const int32_t top = (p[0] + p[1] + 1) >> 1;
  const int32_t bottom = (p[stride] + p[stride + 1] + 1) >> 1;
  return static_cast<uint8_t>((top + bottom + 1) >> 1);
}

template <int32_t kStep>
void AverageEvery(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t ow,
                  int32_t oh) {
  for (int32_t i = 0; i < oh; ++i) {
    for (int32_t j = 0; j < ow; ++j) dst[i * ds + j] = Average2x2(src + kStep * (i * ss + j), ss);
  }
}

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
#endif

}  // namespace

const VpKernels& VpSelectKernels(int32_t cpu_flags) {
#if defined(__aarch64__)
  if ((cpu_flags & kVpCpuVector) != 0) return kVector;
#else
  (void)cpu_flags;
#endif
  return kPlain;
}

void VpAnalysisStatsC(const uint8_t* cur, const uint8_t* ref, int32_t width, int32_t height,
                      int32_t stride, int32_t* total_sad, int32_t* block_sad, int32_t* luma_sum,
                      int32_t* luma_sq_sum, int32_t* mb_ssd, int32_t* diff_sum, uint8_t* max_diff) {
  const int32_t mw = width >> 4;
  const int32_t mh = height >> 4;
  int32_t total = 0;
  for (int32_t my = 0; my < mh; ++my) {
    for (int32_t mx = 0; mx < mw; ++mx) {
      const int32_t idx = my * mw + mx;
      int32_t sum = 0;
      int32_t sq = 0;
      int32_t ssd = 0;
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t off = (16 * my + 8 * (k >> 1)) * stride + 16 * mx + 8 * (k & 1);
        int32_t sad = 0;
        int32_t diff = 0;
        int32_t max = 0;
        for (int32_t y = 0; y < 8; ++y) {
          const uint8_t* c = cur + off + y * stride;
          const uint8_t* r = ref + off + y * stride;
          for (int32_t x = 0; x < 8; ++x) {
            const int32_t d = c[x] - r[x];
            const int32_t a = std::abs(d);
            sad += a;
            diff += d;
            max = std::max(max, a);
            ssd += d * d;
            sum += c[x];
            sq += c[x] * c[x];
          }
        }
        block_sad[4 * idx + k] = sad;
        total += sad;
        if (diff_sum != nullptr) diff_sum[4 * idx + k] = diff;
        if (max_diff != nullptr) max_diff[4 * idx + k] = static_cast<uint8_t>(max);
      }
      if (luma_sum != nullptr) luma_sum[idx] = sum;
      if (luma_sq_sum != nullptr) luma_sq_sum[idx] = sq;
      if (mb_ssd != nullptr) mb_ssd[idx] = ssd;
    }
  }
  *total_sad = total;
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
