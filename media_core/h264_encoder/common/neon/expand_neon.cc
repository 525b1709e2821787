// NEON border expansion: the left and right borders of every row first, with 16-byte stores of
// the edge sample, then the first and last extended rows replicated up and down, each 64-byte
// piece loaded once into four registers and stored to every border row.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/expand_border.h"

namespace lumo {
namespace {

// The n bytes at src stored to `rows` rows from dst on, step bytes apart.
inline void ReplicateRow(uint8_t* dst, intptr_t step, int32_t rows, const uint8_t* src, int32_t n) {
  int32_t x = 0;
  for (; x + 64 <= n; x += 64) {
    const uint8x16x4_t v = vld1q_u8_x4(src + x);
    uint8_t* d = dst + x;
    for (int32_t r = 0; r < rows; ++r, d += step) vst1q_u8_x4(d, v);
  }
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t v = vld1q_u8(src + x);
    uint8_t* d = dst + x;
    for (int32_t r = 0; r < rows; ++r, d += step) vst1q_u8(d, v);
  }
  if (x == n) return;
  uint8_t* d = dst + x;
  for (int32_t r = 0; r < rows; ++r, d += step) std::memcpy(d, src + x, static_cast<size_t>(n - x));
}

template <int B>
void Expand(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + y * stride;
    const uint8x16_t left = vdupq_n_u8(row[0]), right = vdupq_n_u8(row[width - 1]);
    for (int i = 0; i < B; i += 16) {
      vst1q_u8(row - B + i, left);
      vst1q_u8(row + width + i, right);
    }
  }
  const uint8_t* first = plane - B;
  const uint8_t* last = plane + (height - 1) * stride - B;
  ReplicateRow(plane - stride - B, -static_cast<intptr_t>(stride), B, first, width + 2 * B);
  ReplicateRow(plane + height * stride - B, stride, B, last, width + 2 * B);
}

}  // namespace

void ExpandLumaBorderNeon(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  Expand<32>(plane, stride, width, height);
}

void ExpandChromaBorderNeon(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  Expand<16>(plane, stride, width, height);
}

}  // namespace lumo
