// Plain forward transforms. Every sum and difference is kept as 16 bits, as in the vector
// variants.
#include <algorithm>

#include "media_core/h264_encoder/common/coding_kernels.h"

namespace lumo {
namespace {

// Keeps the low 16 bits, so a value out of range wraps instead of saturating: 40000 becomes
// -25536.
inline int16_t W(int32_t v) { return static_cast<int16_t>(v); }

// The 4x4 core butterfly on x0..x3 into y0..y3 (frequencies 0..3).
inline void Core4(int16_t x0, int16_t x1, int16_t x2, int16_t x3, int16_t* y, int step) {
  // Inputs 1, 2, 3, 4 give s0 = 5, s1 = 5, d0 = -3, d1 = -1 and so the outputs 10, -7, 0, -1.
  const int16_t s0 = W(x0 + x3), s1 = W(x1 + x2), d0 = W(x0 - x3), d1 = W(x1 - x2);
  y[0] = W(s0 + s1);
  y[step] = W(2 * d0 + d1);
  y[2 * step] = W(s0 - s1);
  y[3 * step] = W(d0 - 2 * d1);
}

// One 4x4 block: out[v * vstep + h * hstep].
void Dct4x4(int16_t* out, int vstep, int hstep, const uint8_t* src, int32_t ss, const uint8_t* pred,
            int32_t ps) {
  int16_t t[16];  // t[4 * y + h]
  for (int y = 0; y < 4; ++y) {
    const uint8_t* s = src + y * ss;
    const uint8_t* p = pred + y * ps;
    Core4(W(s[0] - p[0]), W(s[1] - p[1]), W(s[2] - p[2]), W(s[3] - p[3]), t + 4 * y, 1);
  }
  // The column pass needs all four rows of t, so it cannot be merged into the loop above.
  for (int h = 0; h < 4; ++h) {
    int16_t col[4];
    Core4(t[h], t[4 + h], t[8 + h], t[12 + h], col, 1);
    for (int v = 0; v < 4; ++v) out[v * vstep + h * hstep] = col[v];
  }
}

// One pass of the 8x8 forward transform over x[0..7] (step apart) into y (ystep apart).
void Dct8(const int16_t* x, int xstep, int16_t* y, int ystep) {
  auto X = [&](int i) { return x[i * xstep]; };
  const int16_t s07 = W(X(0) + X(7)), s16 = W(X(1) + X(6)), s25 = W(X(2) + X(5)),
                s34 = W(X(3) + X(4));
  const int16_t d07 = W(X(0) - X(7)), d16 = W(X(1) - X(6)), d25 = W(X(2) - X(5)),
                d34 = W(X(3) - X(4));
  const int16_t a0 = W(s07 + s34), a1 = W(s16 + s25), a2 = W(s07 - s34), a3 = W(s16 - s25);
  // The inner sum is 1.5 times d07, with the shift rounding towards minus infinity: d07 = -3 gives
  // -3 + -2 = -5. Replacing a shift by a division would change the results for negative odd
  // values.
  const int16_t a4 = W(d16 + d25 + W(d07 + (d07 >> 1)));
  const int16_t a5 = W(d07 - d34 - W(d25 + (d25 >> 1)));
  const int16_t a6 = W(d07 + d34 - W(d16 + (d16 >> 1)));
  const int16_t a7 = W(d16 - d25 + W(d34 + (d34 >> 1)));
  y[0] = W(a0 + a1);
  y[4 * ystep] = W(a0 - a1);
  y[2 * ystep] = W(a2 + (a3 >> 1));
  y[6 * ystep] = W((a2 >> 1) - a3);
  y[1 * ystep] = W(a4 + (a7 >> 2));
  y[3 * ystep] = W(a5 + (a6 >> 2));
  y[5 * ystep] = W(a6 - (a5 >> 2));
  y[7 * ystep] = W((a4 >> 2) - a7);
}

}  // namespace

void ForwardDct4x4C(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                    int32_t ps) {
  Dct4x4(coef, 4, 1, src, ss, pred, ps);
}

void ForwardDct4x4QuadC(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                        int32_t ps) {
  // The steps 1 and 4 store each block as coef[v + 4 * h], the transpose of what ForwardDct4x4C
  // writes with its steps 4 and 1. Code that reads the coefficients has to know which of the two
  // produced them.
  for (int b = 0; b < 4; ++b) {
    const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
    Dct4x4(coef + 16 * b, 1, 4, src + oy * ss + ox, ss, pred + oy * ps + ox, ps);
  }
}

void ForwardDct8x8C(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                    int32_t ps) {
  int16_t r[64], t[64];  // t[8 * y + h]: rows transformed first
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) r[8 * y + x] = W(src[y * ss + x] - pred[y * ps + x]);
    Dct8(r + 8 * y, 1, t + 8 * y, 1);
  }
  for (int h = 0; h < 8; ++h) Dct8(t + h, 8, coef + 8 * h, 1);  // coef[v + 8 h]
}

// The strides are fixed: 16 bytes between source rows and 32 between prediction rows. Quarter q
// fills the 64 coefficients from coef + 64 * q.
void ForwardDct8x8QuadC(int16_t* coef, const uint8_t* src16, const uint8_t* pred32) {
  for (int q = 0; q < 4; ++q) {
    const int ox = (q & 1) * 8, oy = (q >> 1) * 8;
    ForwardDct8x8C(coef + 64 * q, src16 + oy * 16 + ox, 16, pred32 + oy * 32 + ox, 32);
  }
}

namespace {

// y = H x with H rows 1 1 1 1 / 1 1 -1 -1 / 1 -1 -1 1 / 1 -1 1 -1.
template <typename T>
inline void Hadamard4(T x0, T x1, T x2, T x3, T* y, int step) {
  const T s01 = static_cast<T>(x0 + x1), s23 = static_cast<T>(x2 + x3);
  const T d01 = static_cast<T>(x0 - x1), d23 = static_cast<T>(x2 - x3);
  y[0] = static_cast<T>(s01 + s23);
  y[step] = static_cast<T>(s01 - s23);
  y[2 * step] = static_cast<T>(d01 - d23);
  y[3 * step] = static_cast<T>(d01 + d23);
}

}  // namespace

void LumaDcHadamardC(int16_t* out16, const int16_t* coef_area) {
  // Sixteen 16-bit inputs can add up to 16 * 32768 = 524288, so both passes run in 32 bits and
  // only the halved result is clamped.
  int32_t d[16];
  for (int b = 0; b < 16; ++b) {
    const int q = b >> 2, sub = b & 3;
    // Turns the block order (8x8 quarters, then 4x4 blocks inside them) into a raster position: b
    // = 5 has q = 1 and sub = 1, hence bx = 3, by = 0 and d[3].
    const int bx = (q & 1) * 2 + (sub & 1), by = (q >> 1) * 2 + (sub >> 1);
    d[4 * by + bx] = coef_area[16 * b];
  }
  int32_t t[16];
  for (int y = 0; y < 4; ++y)
    Hadamard4(d[4 * y], d[4 * y + 1], d[4 * y + 2], d[4 * y + 3], t + 4 * y, 1);
  for (int x = 0; x < 4; ++x) {
    int32_t col[4];
    Hadamard4(t[x], t[4 + x], t[8 + x], t[12 + x], col, 1);
    for (int y = 0; y < 4; ++y) {
      out16[4 * y + x] = static_cast<int16_t>(std::clamp((col[y] + 1) >> 1, -32768, 32767));
    }
  }
}

// Works in place without rounding or clamping; sums wrap at 16 bits. The rows go through t first,
// so the column pass can overwrite dc16.
void LumaDcInverseHadamard(int16_t* dc16) {
  int16_t t[16];
  for (int y = 0; y < 4; ++y) {
    Hadamard4<int16_t>(dc16[4 * y], dc16[4 * y + 1], dc16[4 * y + 2], dc16[4 * y + 3], t + 4 * y,
                       1);
  }
  for (int x = 0; x < 4; ++x) Hadamard4<int16_t>(t[x], t[4 + x], t[8 + x], t[12 + x], dc16 + x, 4);
}

void RotatedResidual4x4C(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                         int32_t ps) {
  // Samples are stored back to front, the top left one in coef[15], and scaled by 4, which keeps
  // them within -1020..1020.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      coef[15 - (4 * y + x)] = W(4 * (src[y * ss + x] - pred[y * ps + x]));
  }
}

}  // namespace lumo
