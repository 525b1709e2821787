// NEON block feature kernels: row sums with widening adds; the per-position sums of a plane as
// eight positions at a time, from 16-bit column values (the first row's column sums, then each
// row's entering minus leaving samples) summed over the block width by vector shifts. The 16-bit
// arithmetic wraps, and every result lies in 0-65280, so the sums are exact.
#include <arm_neon.h>

#include <algorithm>
#include <vector>

#include "media_core/h264_encoder/common/feature_kernels.h"

namespace lumo {
namespace {

// s plus the 16 values a:b shifted down by 1 to 7 lanes.
inline uint16x8_t AddShifted(uint16x8_t s, uint16x8_t a, uint16x8_t b) {
  s = vaddq_u16(s, vextq_u16(a, b, 1));
  s = vaddq_u16(s, vextq_u16(a, b, 2));
  s = vaddq_u16(s, vextq_u16(a, b, 3));
  s = vaddq_u16(s, vextq_u16(a, b, 4));
  s = vaddq_u16(s, vextq_u16(a, b, 5));
  s = vaddq_u16(s, vextq_u16(a, b, 6));
  return vaddq_u16(s, vextq_u16(a, b, 7));
}

// Sums of v[j .. j + N - 1] for j = 0..7 (reads v[0 .. N + 7]).
template <int N>
inline uint16x8_t WindowSums(const uint16_t* v) {
  const uint16x8_t a = vld1q_u16(v), b = vld1q_u16(v + 8);
  const uint16x8_t s = AddShifted(a, a, b);
  if (N == 8) return s;
  return AddShifted(vaddq_u16(s, b), b, vld1q_u16(v + 16));
}

// One row of w positions: out[x] = base[x] + window sum of col at x (base null: 0).
template <int N>
void StoreRow(const uint16_t* col, const uint16_t* base, int32_t w, uint16_t* out,
              uint32_t* times) {
  for (int32_t x = 0; x < w; x += 8) {
    uint16x8_t s = WindowSums<N>(col + x);
    const int32_t n = std::min(8, w - x);
    uint16_t lanes[8];
    if (base != nullptr) {
      uint16_t above[8] = {};
      std::copy(base + x, base + x + n, above);
      s = vaddq_u16(s, vld1q_u16(above));
    }
    vst1q_u16(lanes, s);
    std::copy(lanes, lanes + n, out + x);
  }
  for (int32_t x = 0; x < w; ++x) ++times[out[x]];
}

template <int N>
void ComputeFeatures(const uint8_t* src, int32_t stride, int32_t w, int32_t h, uint16_t* features,
                     uint32_t* times) {
  if (w <= 0 || h <= 0) return;
  const int32_t width = w + N;  // the samples the positions cover
  std::vector<uint16_t> col(static_cast<size_t>(width) + 32, 0);
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    uint16x8_t acc = vdupq_n_u16(0);
    for (int32_t r = 0; r < N; ++r) acc = vaddw_u8(acc, vld1_u8(src + r * stride + i));
    vst1q_u16(col.data() + i, acc);
  }
  for (; i < width; ++i) {
    uint16_t acc = 0;
    for (int32_t r = 0; r < N; ++r) acc = static_cast<uint16_t>(acc + src[r * stride + i]);
    col[i] = acc;
  }
  StoreRow<N>(col.data(), nullptr, w, features, times);
  for (int32_t y = 1; y < h; ++y) {
    const uint8_t* leaving = src + (y - 1) * stride;
    const uint8_t* entering = src + (y + N - 1) * stride;
    for (i = 0; i + 8 <= width; i += 8) {
      vst1q_u16(col.data() + i, vsubl_u8(vld1_u8(entering + i), vld1_u8(leaving + i)));
    }
    for (; i < width; ++i) col[i] = static_cast<uint16_t>(entering[i] - leaving[i]);
    StoreRow<N>(col.data(), features + (y - 1) * w, w, features + y * w, times);
  }
}

}  // namespace

int32_t SumBlock8x8Neon(const uint8_t* src, int32_t stride) {
  uint16x8_t acc = vdupq_n_u16(0);
  for (int y = 0; y < 8; ++y, src += stride) acc = vaddw_u8(acc, vld1_u8(src));
  return static_cast<int32_t>(vaddlvq_u16(acc));
}

int32_t SumBlock16x16Neon(const uint8_t* src, int32_t stride) {
  uint16x8_t acc = vdupq_n_u16(0);
  for (int y = 0; y < 16; ++y, src += stride) acc = vpadalq_u8(acc, vld1q_u8(src));
  return static_cast<int32_t>(vaddlvq_u16(acc));
}

void ComputeFeatures8x8Neon(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                            uint16_t* features, uint32_t* times) {
  ComputeFeatures<8>(src, stride, w, h, features, times);
}

void ComputeFeatures16x16Neon(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                              uint16_t* features, uint32_t* times) {
  ComputeFeatures<16>(src, stride, w, h, features, times);
}

void InitFeatureListStartsNeon(const uint32_t* times, int32_t values, int32_t* starts,
                               int32_t* cursors) {
  // Four running sums at a time: the masked counts summed across the lanes by two shifted adds,
  // plus the total so far.
  const uint32x4_t mask = vdupq_n_u32(0x7FFFFFFFu), zero = vdupq_n_u32(0);
  uint32x4_t carry = zero;
  int32_t v = 0;
  for (; v + 4 <= values; v += 4) {
    const uint32x4_t c = vandq_u32(vld1q_u32(times + v), mask);
    uint32x4_t inclusive = vaddq_u32(c, vextq_u32(zero, c, 3));
    inclusive = vaddq_u32(inclusive, vextq_u32(zero, inclusive, 2));
    const uint32x4_t exclusive = vaddq_u32(carry, vsubq_u32(inclusive, c));
    const int32x4_t out = vreinterpretq_s32_u32(exclusive);
    vst1q_s32(starts + v, out);
    vst1q_s32(cursors + v, out);
    carry = vaddq_u32(carry, vdupq_laneq_u32(inclusive, 3));
  }
  int32_t running = static_cast<int32_t>(vgetq_lane_u32(carry, 0));
  for (; v < values; ++v) {
    starts[v] = cursors[v] = running;
    running += static_cast<int32_t>(times[v] & 0x7FFFFFFFu);
  }
}

void FillFeatureLocationsNeon(const uint16_t* features, int32_t w, int32_t h, int32_t* cursors,
                              uint16_t* locations) {
  // The entries of eight positions are formed in vectors; their places depend on the cursors,
  // so they are written one by one.
  const uint16x8_t step = {0, 4, 8, 12, 16, 20, 24, 28};
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* row = features + y * w;
    const uint16_t yq = static_cast<uint16_t>(4 * y);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint16_t xs[8];
      vst1q_u16(xs, vaddq_u16(vdupq_n_u16(static_cast<uint16_t>(4 * x)), step));
      for (int32_t k = 0; k < 8; ++k) {
        uint16_t* entry = locations + 2 * cursors[row[x + k]]++;
        entry[0] = xs[k];
        entry[1] = yq;
      }
    }
    for (; x < w; ++x) {
      uint16_t* entry = locations + 2 * cursors[row[x]]++;
      entry[0] = static_cast<uint16_t>(4 * x);
      entry[1] = yq;
    }
  }
}

}  // namespace lumo
