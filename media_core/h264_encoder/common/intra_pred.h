// Intra prediction kernels (16x16 luma, 4x4 luma, 8x8 chroma of 4:2:0): (packed destination,
// block in the reconstructed plane, stride). The neighbours are read around src: the row above,
// the column left and the corner; the caller guarantees the mode may use them. Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_INTRA_PRED_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_INTRA_PRED_H_

#include <cstdint>

namespace lumo {

// The plane prediction's parameters of an N x N block (N 16 luma, 8 chroma): the sample at
// column x, row y is (a + b (x - (N/2 - 1)) + c (y - (N/2 - 1)) + 16) >> 5, clipped to 0..255.
struct SPlaneParams {
  // Fixed point with 5 fraction bits: b and c are the change per column and per row in 1/32 of a
  // sample, so b = 32 rises by one per column.
  int32_t a, b, c;
};
// Meant for N of 16 or 8 only: any other size would silently take the 8x8 scaling below. Reads N
// samples above, N to the left and the corner.
template <int N>
inline SPlaneParams PlanePredictionParams(const uint8_t* src, int32_t stride) {
  constexpr int kHalf = N / 2;
  const uint8_t* top = src - stride;
  auto t = [&](int i) { return static_cast<int32_t>(top[i]); };  // t(-1) is the corner
  auto l = [&](int i) { return static_cast<int32_t>(src[i * stride - 1]); };
  int32_t h = 0, v = 0;
  // At i = kHalf the lower index is -1, which for t and for l is the same corner sample, so the
  // corner enters both gradients with the largest weight.
  for (int i = 1; i <= kHalf; ++i) {
    h += i * (t(kHalf - 1 + i) - t(kHalf - 1 - i));
    v += i * (l(kHalf - 1 + i) - l(kHalf - 1 - i));
  }
  // The scale brings either size to the same unit. A top row rising by 1 per sample, corner
  // included, gives h = 408 for N = 16 and (2040 + 32) >> 6 = 32; for N = 8 it gives h = 60 and
  // (1020 + 16) >> 5 = 32.
  const int32_t b = N == 16 ? (5 * h + 32) >> 6 : (17 * h + 16) >> 5;
  const int32_t c = N == 16 ? (5 * v + 32) >> 6 : (17 * v + 16) >> 5;
  // Twice the mean of the two far edge samples, times 16. On a flat edge of 77, a is 2464 and the
  // prediction (2464 + 16) >> 5 = 77.
  return {16 * (l(N - 1) + t(N - 1)), b, c};
}

void IntraPred16x16Vertical(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16Horizontal(uint8_t* dst, const uint8_t* src, int32_t stride);
// Needs both the top row and the left column; the DcLeft and DcTop forms read one edge each, and
// Dc128 reads none.
void IntraPred16x16Dc(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16Plane(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16DcLeft(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16DcTop(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16Dc128(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4Vertical(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4Horizontal(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4Dc(uint8_t* dst, const uint8_t* src, int32_t stride);
// Reads eight samples above, four of them beyond the block's right edge. Use the Top form when
// those may not be read.
void IntraPred4x4DiagonalDownLeft(uint8_t* dst, const uint8_t* src, int32_t stride);
// This kernel and the next two read the corner as well as both edges, so all three neighbours must
// be usable.
void IntraPred4x4DiagonalDownRight(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4VerticalRight(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4HorizontalDown(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4VerticalLeft(uint8_t* dst, const uint8_t* src, int32_t stride);
// Depends on the four left samples alone, so it needs neither the row above nor the corner.
void IntraPred4x4HorizontalUp(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4DcLeft(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4DcTop(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4Dc128(uint8_t* dst, const uint8_t* src, int32_t stride);
// Same filter as the plain form, but the fourth top sample is repeated in place of the four to its
// right.
void IntraPred4x4DiagonalDownLeftTop(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4VerticalLeftTop(uint8_t* dst, const uint8_t* src, int32_t stride);
// Predicts each 4x4 quarter separately, so the result is generally not one flat value as with the
// luma DC kernels.
void IntraPredChromaDc(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaHorizontal(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaVertical(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaPlane(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaDcLeft(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaDcTop(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaDc128(uint8_t* dst, const uint8_t* src, int32_t stride);

// The coded mode of each array index (luma 4x4 and chroma).
extern const uint8_t kIntra4x4CodedMode[14];
// Indices 0 to 3 map to themselves; the rest map to 0.
extern const uint8_t kIntraChromaCodedMode[7];

#if defined(__aarch64__)
// Same parameter lists as the plain kernels, so either can sit behind one function pointer. They
// are declared for 64-bit ARM only: code built for other targets must not name them outside this
// guard.
void IntraPred16x16VerticalNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16HorizontalNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16DcNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16PlaneNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16DcLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred16x16DcTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4HorizontalNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4DcNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4DiagonalDownLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4VerticalRightNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4HorizontalDownNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4VerticalLeftNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4HorizontalUpNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4DcTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4DiagonalDownLeftTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPred4x4VerticalLeftTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaDcNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaHorizontalNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaVerticalNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaPlaneNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaDcTopNeon(uint8_t* dst, const uint8_t* src, int32_t stride);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_INTRA_PRED_H_
