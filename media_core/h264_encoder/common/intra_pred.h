// Intra prediction kernels (16x16 luma, 4x4 luma, 8x8 chroma of 4:2:0): (packed destination,
// block in the reconstructed plane, stride). The neighbours are read around src: the row above,
// the column left and the corner; the caller guarantees the mode may use them. Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_INTRA_PRED_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_INTRA_PRED_H_

#include <cstdint>

namespace lumo {

#define LUMO_INTRA16_PLAIN(X) \
  X(16x16Vertical)            \
  X(16x16Horizontal) X(16x16Dc) X(16x16Plane) X(16x16DcLeft) X(16x16DcTop) X(16x16Dc128)
#define LUMO_INTRA4_PLAIN(X)                                                                       \
  X(4x4Vertical)                                                                                   \
  X(4x4Horizontal)                                                                                 \
  X(4x4Dc) X(4x4DiagonalDownLeft) X(4x4DiagonalDownRight) X(4x4VerticalRight) X(4x4HorizontalDown) \
      X(4x4VerticalLeft) X(4x4HorizontalUp) X(4x4DcLeft) X(4x4DcTop) X(4x4Dc128)                   \
          X(4x4DiagonalDownLeftTop) X(4x4VerticalLeftTop)
#define LUMO_INTRAC_PLAIN(X) \
  X(ChromaDc)                \
  X(ChromaHorizontal) X(ChromaVertical) X(ChromaPlane) X(ChromaDcLeft) X(ChromaDcTop) X(ChromaDc128)
#define LUMO_INTRA_DECLARE(name) \
  void IntraPred##name(uint8_t* dst, const uint8_t* src, int32_t stride);
LUMO_INTRA16_PLAIN(LUMO_INTRA_DECLARE)
LUMO_INTRA4_PLAIN(LUMO_INTRA_DECLARE)
LUMO_INTRAC_PLAIN(LUMO_INTRA_DECLARE)

// The coded mode of each array index (luma 4x4 and chroma).
extern const uint8_t kIntra4x4CodedMode[14];
extern const uint8_t kIntraChromaCodedMode[7];

#if defined(__aarch64__)
#define LUMO_INTRA_NEON(X)                                                                     \
  X(16x16VerticalNeon)                                                                         \
  X(16x16HorizontalNeon)                                                                       \
  X(16x16DcNeon) X(16x16PlaneNeon) X(16x16DcLeftNeon) X(16x16DcTopNeon) X(4x4HorizontalNeon)   \
      X(4x4DcNeon) X(4x4DiagonalDownLeftNeon) X(4x4VerticalRightNeon) X(4x4HorizontalDownNeon) \
          X(4x4VerticalLeftNeon) X(4x4HorizontalUpNeon) X(4x4DcTopNeon)                        \
              X(4x4DiagonalDownLeftTopNeon) X(4x4VerticalLeftTopNeon) X(ChromaDcNeon)          \
                  X(ChromaHorizontalNeon) X(ChromaVerticalNeon) X(ChromaPlaneNeon)             \
                      X(ChromaDcTopNeon)
LUMO_INTRA_NEON(LUMO_INTRA_DECLARE)
#endif
#undef LUMO_INTRA_DECLARE

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_INTRA_PRED_H_
