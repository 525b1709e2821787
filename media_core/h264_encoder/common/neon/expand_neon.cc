// NEON border expansion: the left and right borders of every row first, with 16-byte stores of
// the edge sample, then whole extended rows copied up and down (the C library's copy moves 64
// bytes a step, more than a loop of 16-byte vectors does per instruction).
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/expand_border.h"

namespace lumo {
namespace {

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
  for (int32_t i = 1; i <= B; ++i) {
    std::memcpy(plane - i * stride - B, first, static_cast<size_t>(width + 2 * B));
    std::memcpy(plane + (height - 1 + i) * stride - B, last, static_cast<size_t>(width + 2 * B));
  }
}

}  // namespace

void ExpandLumaBorderNeon(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  Expand<32>(plane, stride, width, height);
}

void ExpandChromaBorderNeon(uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
  Expand<16>(plane, stride, width, height);
}

}  // namespace lumo
