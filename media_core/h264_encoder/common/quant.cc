// Plain quantisation kernels: q = ((|x| + f) * m) >> 16 in 32-bit arithmetic, the sign of x
// restored, stored as 16 bits.
#include <cstdlib>

#include "media_core/h264_encoder/common/coding_kernels.h"

namespace lumo {
namespace {

// The product cannot overflow: the largest case, (32768 + 32767) * 32767, is 2147385345, just
// under 2^31. For x = -100, f = 10, m = 6554 it gives 110 * 6554 >> 16 = 11.
inline int32_t Magnitude(int16_t x, int16_t f, int16_t m) {
  return ((std::abs(static_cast<int32_t>(x)) + f) * m) >> 16;
}
inline int16_t Quant(int16_t x, int16_t f, int16_t m) {
  const int32_t q = Magnitude(x, f, m);
  // Negating after the shift rounds both signs towards zero alike; shifting a negative product
  // would round it down.
  return static_cast<int16_t>(x < 0 ? -q : q);
}

// Eight coefficients against the eight table entries, from buffers that do not overlap: the
// compiler vectorises it.
inline void Quantize8(int16_t* __restrict coef, const int16_t* __restrict f8,
                      const int16_t* __restrict m8) {
  for (int i = 0; i < 8; ++i) coef[i] = Quant(coef[i], f8[i], m8[i]);
}

}  // namespace

// The same eight table entries serve both halves of the block.
void QuantizeBlock4x4C(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  Quantize8(coef, f8, m8);
  Quantize8(coef + 8, f8, m8);
}

// The first entry of each table stands for all sixteen positions.
void QuantizeBlock4x4FlatC(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  for (int i = 0; i < 16; ++i) coef[i] = Quant(coef[i], f8[0], m8[0]);
}

void QuantizeFourBlocks4x4C(int16_t* coef, const int16_t* f8, const int16_t* m8) {
  for (int i = 0; i < 64; i += 8) Quantize8(coef + i, f8, m8);
}

void QuantizeFourBlocks4x4MaxC(int16_t* coef, const int16_t* f8, const int16_t* m8, int16_t* max4) {
  for (int b = 0; b < 4; ++b) {
    int16_t largest = 0;
    for (int i = 16 * b; i < 16 * b + 16; ++i) {
      // The maximum is taken from the magnitude, before the sign returns, so a level of -7 counts
      // as 7.
      const int16_t q = static_cast<int16_t>(Magnitude(coef[i], f8[i & 7], m8[i & 7]));
      if (q > largest) largest = q;
      coef[i] = static_cast<int16_t>(coef[i] < 0 ? -q : q);
    }
    max4[b] = largest;
  }
}

void QuantizeLumaDcC(int16_t* coef, int16_t f, int16_t m) {
  for (int i = 0; i < 16; ++i) coef[i] = Quant(coef[i], f, m);
}

void QuantizeChromaDcC(int16_t* coef, int16_t f, int16_t m) {
  for (int i = 0; i < 4; ++i) coef[i] = Quant(coef[i], f, m);
}

// The multiplier table comes before the rounding table here, the reverse of the other kernels. The
// result is the OR of all levels: non-zero when some level is non-zero, but neither a count nor a
// maximum, and it may be negative.
int32_t QuantizeBlock8x8C(int16_t* coef, const int16_t* m64, const int16_t* f64) {
  int32_t any = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t x = coef[i];
    const int16_t q = x > 0 ? static_cast<int16_t>(((x + f64[i]) * m64[i]) >> 16)
                            : static_cast<int16_t>(-(((f64[i] - x) * m64[i]) >> 16));
    coef[i] = q;
    any |= q;
  }
  return any;
}

void QuantizeCoefficientsMax(int16_t* coef, const int16_t* f8, const int16_t* m8, int16_t* max) {
  int16_t largest = 0;
  for (int i = 0; i < 16; ++i) {
    const int16_t q = static_cast<int16_t>(Magnitude(coef[i], f8[0], m8[0]));
    if (q > largest) largest = q;
    coef[i] = static_cast<int16_t>(coef[i] < 0 ? -q : q);
  }
  *max = largest;
}

// Reads the first coefficient of four consecutive 16-entry blocks and forms their 2x2 Hadamard
// sums: 10, 2, 4, 0 become 16, 12, 8, 4.
void ChromaDcSums(const int16_t* coef_area, int16_t* t) {
  const int16_t d0 = coef_area[0], d1 = coef_area[16], d2 = coef_area[32], d3 = coef_area[48];
  t[0] = static_cast<int16_t>(d0 + d1 + d2 + d3);
  t[1] = static_cast<int16_t>(d0 - d1 + d2 - d3);
  t[2] = static_cast<int16_t>(d0 + d1 - d2 - d3);
  t[3] = static_cast<int16_t>(d0 - d1 - d2 + d3);
}

int32_t ChromaDcTransformQuantC(int16_t* coef_area, int16_t f, int16_t m, int16_t* levels4,
                                int16_t* levels_copy4) {
  int16_t t[4];
  ChromaDcSums(coef_area, t);
  // The DC positions are cleared once their sums are held in t, so this must follow ChromaDcSums.
  for (int b = 0; b < 4; ++b) coef_area[16 * b] = 0;
  int32_t non_zero = 0;
  for (int k = 0; k < 4; ++k) {
    levels4[k] = Quant(t[k], f, m);
    levels_copy4[k] = levels4[k];
    non_zero += levels4[k] != 0;
  }
  return non_zero;
}

int32_t ChromaDcNonZeroCheckC(const int16_t* coef_area, int16_t f, int16_t m) {
  int16_t t[4];
  ChromaDcSums(coef_area, t);
  // Turns the test for a non-zero level into one comparison, without a multiplication per sum.
  // With m = 6554 and f = 3, h is 9 - 3 = 6: a sum of 7 gives 10 * 6554 >> 16 = 1, while 6 gives 9
  // * 6554 >> 16 = 0. The check on m avoids a division by zero.
  const int16_t h = static_cast<int16_t>((m != 0 ? 65535 / m : 0) - f);
  for (int k = 0; k < 4; ++k) {
    if (std::abs(static_cast<int32_t>(t[k])) > h) return 1;
  }
  return 0;
}

}  // namespace lumo
