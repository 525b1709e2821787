// Plain SSD kernels: one value per 4x4 block, in the luma 4x4 block order for 16x16.
#include "media_core/h264_encoder/common/distortion_kernels.h"

namespace lumo {

// The largest possible result is 16 * 255 * 255 = 1040400, far inside 32 bits. A difference of -3
// adds 9, just as 3 does.
uint32_t SampleSsd4x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  uint32_t sum = 0;
  for (int y = 0; y < 4; ++y, a += sa, b += sb) {
    for (int x = 0; x < 4; ++x) {
      const int32_t d = static_cast<int32_t>(a[x]) - b[x];
      sum += static_cast<uint32_t>(d * d);
    }
  }
  return sum;
}

void SampleSsd8x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out2) {
  out2[0] = SampleSsd4x4C(a, sa, b, sb);
  out2[1] = SampleSsd4x4C(a + 4, sa, b + 4, sb);
}

void SampleSsd4x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out2) {
  out2[0] = SampleSsd4x4C(a, sa, b, sb);
  out2[1] = SampleSsd4x4C(a + 4 * sa, sa, b + 4 * sb, sb);
}

void SampleSsd8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out4) {
  SampleSsd8x4C(a, sa, b, sb, out4);
  SampleSsd8x4C(a + 4 * sa, sa, b + 4 * sb, sb, out4 + 2);
}

// The pointer offsets give the order: 8x8 quarters left to right, then down, and the same again
// for the 4x4 blocks within each quarter. The block at column 12, row 0 is the second one of the
// second quarter, so its value goes to out16[5], not out16[3].
void SampleSsd16x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out16) {
  SampleSsd8x8C(a, sa, b, sb, out16);
  SampleSsd8x8C(a + 8, sa, b + 8, sb, out16 + 4);
  SampleSsd8x8C(a + 8 * sa, sa, b + 8 * sb, sb, out16 + 8);
  SampleSsd8x8C(a + 8 * sa + 8, sa, b + 8 * sb + 8, sb, out16 + 12);
}

}  // namespace lumo
