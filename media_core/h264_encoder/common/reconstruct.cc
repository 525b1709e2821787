// Plain dequantisation and reconstruction kernels, with the integer arithmetic of the H.264
// scaling and inverse transform of residual blocks.
#include <algorithm>

#include "media_core/h264_encoder/common/coding_kernels.h"

namespace lumo {
namespace {

// Keeps the low 16 bits, so intermediate results wrap as they would in 16-bit vector lanes.
inline int16_t W(int32_t v) { return static_cast<int16_t>(v); }
inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// 32-bit products that wrap instead of overflowing.
inline int32_t Mul32(int32_t a, int32_t b) {
  // Unsigned multiplication is defined to wrap, where signed overflow would be undefined
  // behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The 4x4 inverse core butterfly.
inline void Inverse4(int16_t w0, int16_t w1, int16_t w2, int16_t w3, int16_t* y, int step) {
  // e and f combine the even inputs, g and h the odd ones with a half weight made by the shift.
  // The inputs arrive by value, so y may overlap their source.
  const int16_t e = W(w0 + w2), f = W(w0 - w2), g = W((w1 >> 1) - w3), h = W(w1 + (w3 >> 1));
  y[0] = W(e + h);
  y[step] = W(f + g);
  y[2 * step] = W(f - g);
  y[3 * step] = W(e - h);
}

// coef(v, h) = coef[v * vstep + h * hstep]; rows (horizontal) first, then columns.
void IdctAdd4x4(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps, const int16_t* coef,
                int vstep, int hstep) {
  int16_t t[16];  // t[4 * v + x]
  for (int v = 0; v < 4; ++v) {
    const int16_t* c = coef + v * vstep;
    Inverse4(c[0], c[hstep], c[2 * hstep], c[3 * hstep], t + 4 * v, 1);
  }
  for (int x = 0; x < 4; ++x) {
    int16_t col[4];
    Inverse4(t[x], t[4 + x], t[8 + x], t[12 + x], col, 1);
    for (int y = 0; y < 4; ++y) {
      // Adding 32 before the shift by 6 rounds to nearest: 31 gives 0 and 32 gives 1. The clamp
      // comes after the prediction is added.
      dst[y * ds + x] = Clip255(pred[y * ps + x] + ((col[y] + 32) >> 6));
    }
  }
}

// One 1-D pass of the 8x8 inverse transform.
void Inverse8(const int16_t* d, int dstep, int16_t* g, int gstep) {
  auto D = [&](int i) { return static_cast<int32_t>(d[i * dstep]); };
  // Even-numbered e values use the even inputs and odd-numbered ones the odd inputs; the f stage
  // combines within each group.
  const int16_t e0 = W(D(0) + D(4));
  const int16_t e1 = W(-D(3) + D(5) - D(7) - (D(7) >> 1));
  const int16_t e2 = W(D(0) - D(4));
  const int16_t e3 = W(D(1) + D(7) - D(3) - (D(3) >> 1));
  const int16_t e4 = W((D(2) >> 1) - D(6));
  const int16_t e5 = W(-D(1) + D(7) + D(5) + (D(5) >> 1));
  const int16_t e6 = W(D(2) + (D(6) >> 1));
  const int16_t e7 = W(D(3) + D(5) + D(1) + (D(1) >> 1));
  const int16_t f0 = W(e0 + e6), f1 = W(e1 + (e7 >> 2)), f2 = W(e2 + e4), f3 = W(e3 + (e5 >> 2));
  const int16_t f4 = W(e2 - e4), f5 = W((e3 >> 2) - e5), f6 = W(e0 - e6), f7 = W(e7 - (e1 >> 2));
  // Outputs n and 7 - n are the sum and difference of one pair. With just d[0] = 64, f0, f2, f4
  // and f6 are 64 and the rest 0, so all eight outputs are 64.
  g[0] = W(f0 + f7);
  g[1 * gstep] = W(f2 + f5);
  g[2 * gstep] = W(f4 + f3);
  g[3 * gstep] = W(f6 + f1);
  g[4 * gstep] = W(f6 - f1);
  g[5 * gstep] = W(f4 - f3);
  g[6 * gstep] = W(f2 - f5);
  g[7 * gstep] = W(f0 - f7);
}

}  // namespace

void DequantizeBlock4x4C(int16_t* coef, const int16_t* s8) {
  for (int i = 0; i < 16; ++i) coef[i] = W(Mul32(coef[i], s8[i & 7]));
}
void DequantizeBlock4x4FlatC(int16_t* coef, const int16_t* s8) {
  for (int i = 0; i < 16; ++i) coef[i] = W(Mul32(coef[i], s8[0]));
}
void DequantizeFourBlocks4x4C(int16_t* coef, const int16_t* s8) {
  for (int i = 0; i < 64; ++i) coef[i] = W(Mul32(coef[i], s8[i & 7]));
}

void DequantizeBlock8x8C(int16_t* coef, const int32_t* table6x64, int32_t qp) {
  // qp % 6 picks the table row and qp / 6 the shift. For qp = 28, row 4 is used and k = -2: add 2,
  // then shift right by 2. For qp = 42, k = 1 and the product is doubled.
  const int32_t k = qp / 6 - 6;
  const int32_t* t = table6x64 + 64 * (qp % 6);
  for (int i = 0; i < 64; ++i) {
    const int32_t product = Mul32(coef[i], t[i]);
    if (k < 0) {
      // The rounding term is added in unsigned arithmetic so that it can wrap, then the sum is
      // made signed again so that the shift keeps the sign.
      coef[i] = W(static_cast<int32_t>(static_cast<uint32_t>(product) + (1u << (-k - 1))) >> -k);
    } else {
      coef[i] = W(Mul32(product, 1 << k));
    }
  }
}

void LumaDcInverseTransformDequantC(int16_t* dc16, int32_t scale) {
  // The transform runs in place first; one scale then serves all sixteen values.
  LumaDcInverseHadamard(dc16);
  for (int i = 0; i < 16; ++i) dc16[i] = W(Mul32(dc16[i], scale));
}

void DequantizeLumaDcLowQp(int16_t* dc16, int32_t qp) {
  static const int32_t kScale0[6] = {10, 11, 13, 14, 16, 18};
  // n must be 0 or 1, that is qp from 0 to 11, or the shift count 1 - n goes negative. For qp = 7,
  // v = 11 and n = 1, so a value of 5 becomes (55 + 1) >> 1 = 28.
  const int32_t v = kScale0[qp % 6], n = qp / 6;
  for (int i = 0; i < 16; ++i) dc16[i] = W((dc16[i] * v + (1 << (1 - n))) >> (2 - n));
}

void ChromaDcInverseTransformDequant(int16_t* dc4, int32_t scale) {
  // All four inputs are copied out first because the loop below overwrites dc4.
  const int32_t d0 = dc4[0], d1 = dc4[1], d2 = dc4[2], d3 = dc4[3];
  const int32_t t[4] = {d0 + d1 + d2 + d3, d0 - d1 + d2 - d3, d0 + d1 - d2 - d3, d0 - d1 - d2 + d3};
  for (int k = 0; k < 4; ++k) dc4[k] = W(Mul32(scale, t[k]) >> 1);
}

void IdctAdd4x4C(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps, const int16_t* coef) {
  // Steps 4 and 1 read the coefficients row by row.
  IdctAdd4x4(dst, ds, pred, ps, coef, 4, 1);
}

void IdctAdd4x4ColC(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                    const int16_t* coef) {
  // Steps 1 and 4 read the block as stored column by column, the transpose of IdctAdd4x4C.
  IdctAdd4x4(dst, ds, pred, ps, coef, 1, 4);
}

void IdctAddFour4x4ColC(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                        const int16_t* coef) {
  for (int b = 0; b < 4; ++b) {
    // Blocks go left to right, then down: b = 2 lands at x = 0, y = 4.
    const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
    IdctAdd4x4ColC(dst + oy * ds + ox, ds, pred + oy * ps + ox, ps, coef + 16 * b);
  }
}

void IdctAdd8x8C(uint8_t* dst32, const int16_t* coef) {
  int16_t c[64];
  std::copy(coef, coef + 64, c);
  // Rounding is folded into the DC term: it passes through both passes unshifted and adds 32 to
  // all 64 residuals, so the final shift by 6 rounds. The local copy keeps the caller's
  // coefficients unchanged.
  c[0] = W(c[0] + 32);
  int16_t t[64];  // t[8 * v + x]: rows (horizontal) first; coef(v, h) = c[v + 8 h]
  for (int v = 0; v < 8; ++v) Inverse8(c + v, 8, t + 8 * v, 1);
  for (int x = 0; x < 8; ++x) {
    int16_t col[8];
    Inverse8(t + x, 8, col, 1);
    for (int y = 0; y < 8; ++y) dst32[y * 32 + x] = Clip255(dst32[y * 32 + x] + (col[y] >> 6));
  }
}

void IdctAdd8x8QuadC(uint8_t* dst32, const int16_t* coef) {
  for (int q = 0; q < 4; ++q) {
    // Quadrant 3 starts 8 rows of 32 plus 8 samples in, at offset 264.
    IdctAdd8x8C(dst32 + (q >> 1) * 8 * 32 + (q & 1) * 8, coef + 64 * q);
  }
}

void IdctAddDcOnly16x16C(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                         const int16_t* dc16) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // One DC value covers a 4x4 block, which is what the full transform yields when the other
      // coefficients are zero. The sample at y = 5, x = 10 uses dc16[6].
      dst[y * ds + x] = Clip255(pred[y * ps + x] + ((dc16[4 * (y / 4) + x / 4] + 32) >> 6));
    }
  }
}

void IdctAddRotated4x4C(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                        const int16_t* coef) {
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // No transform is done here: the values are residuals in reverse order, coef[15] for the
      // top-left sample, rounded by 8 and shifted by 4.
      dst[y * ds + x] = Clip255(pred[y * ps + x] + ((coef[15 - (4 * y + x)] + 8) >> 4));
    }
  }
}

}  // namespace lumo
