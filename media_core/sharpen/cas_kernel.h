// The plane kernels of Cas. Both compute every pixel with the same sequence of single-precision
// operations (exact IEEE division and square root), so the NEON kernel's output is identical to
// the portable one's, byte for byte; the library is built with -ffp-contract=off so that the
// compiler does not fuse multiply-adds in one of them only.
#ifndef MEDIA_CORE_SHARPEN_CAS_KERNEL_H_
#define MEDIA_CORE_SHARPEN_CAS_KERNEL_H_

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tulvo {
namespace internal {

// One output pixel from its 3x3 neighbourhood (a b c / d e f / g h i).
//
// The output is written as e + ((b + d + f + h) - 4e) x w / (1 + 4w), which is algebraically the
// sharpening formula ((b + d + f + h) x w + e) / (1 + 4w) but keeps a flat neighbourhood exact:
// with the direct form, rounding turns many flat values v into v - 0.00001, which truncation then
// darkens by one.
inline uint8_t CasPixel(int a, int b, int c, int d, int e, int f, int g, int h, int i, float peak) {
  const int mn = std::min({b, d, e, f, h});
  const int mn2 = std::min({mn, a, c, g, i});
  const int mx = std::max({b, d, e, f, h});
  const int mx2 = std::max({mx, a, c, g, i});
  const float lo = static_cast<float>(mn + mn2);
  // hi is 0 only for an all-zero neighbourhood, whose output is 0 either way; dividing by 1
  // there keeps the arithmetic finite.
  const float hi = static_cast<float>(std::max(mx + mx2, 1));
  float ratio = std::fmin(lo, 511.0f - hi) / hi;
  ratio = std::fmin(std::fmax(ratio, 0.0f), 1.0f);
  const float amp = std::sqrt(ratio);
  const float weight = -amp / peak;
  const float diff = static_cast<float>(b + d + f + h - 4 * e);
  const float num = diff * weight;
  const float den = 1.0f + 4.0f * weight;
  float out = static_cast<float>(e) + num / den;
  // fmax/fmin turn NaN (a degenerate strength) into the bound, as the NEON maxnm/minnm do.
  out = std::fmin(std::fmax(out, 0.0f), 255.0f);
  return static_cast<uint8_t>(static_cast<int>(out));
}

// Rows 0, 1, h-2, h-1 and columns 0, 1, w-2, w-1 copied; the whole plane when w < 4 or h < 5.
void CopyBorders(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride,
                 int32_t width, int32_t height);
// The interior pixels [x_begin, x_end) of row y with CasPixel.
void CasRowPlain(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride,
                 int32_t y, int32_t x_begin, int32_t x_end, float peak);

void CasKernelPlain(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride,
                    int32_t width, int32_t height, float peak);
#if defined(__aarch64__)
// 16 pixels per step; the rest of a row through CasRowPlain.
void CasKernelNeon(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride,
                   int32_t width, int32_t height, float peak);
#endif

// The CPU feature word: 0x12345678 until the first query, which stores 0x68 and reports NEON;
// later queries report bit 5 of the word.
bool CpuHasNeon();

// Allocation of the copy buffer; tests swap in a failing one. nullptr restores malloc.
using Allocator = void* (*)(size_t);
void SetAllocatorForTest(Allocator allocator);

}  // namespace internal
}  // namespace tulvo

#endif  // MEDIA_CORE_SHARPEN_CAS_KERNEL_H_
