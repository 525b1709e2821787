// The parts of the macroblock record that the shared kernels read and write: its type, its motion
// vectors and reference indices, its non-zero coefficient counts and its transform size. The
// encoding core owns the records (one per macroblock of a layer) and the arrays they point into.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_MB_RECORD_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_MB_RECORD_H_

#include <cstdint>

namespace lumo {

// Macroblock type bits.
constexpr uint32_t MB_TYPE_INTRA4x4 = 0x01;
constexpr uint32_t MB_TYPE_INTRA16x16 = 0x02;
constexpr uint32_t MB_TYPE_16x16 = 0x08;
constexpr uint32_t MB_TYPE_16x8 = 0x10;
constexpr uint32_t MB_TYPE_8x16 = 0x20;
constexpr uint32_t MB_TYPE_8x8 = 0x40;
constexpr uint32_t MB_TYPE_8x8_REF0 = 0x80;
constexpr uint32_t MB_TYPE_SKIP = 0x100;
constexpr uint32_t MB_TYPE_INTRA_PCM = 0x200;
constexpr uint32_t MB_TYPE_INTRA_BC = 0x400;
constexpr uint32_t MB_TYPE_BACKGROUND = 0x10000;
constexpr uint32_t MB_TYPE_INTRA_MASK = 0x207;
constexpr uint32_t MB_TYPE_INTER_MASK = 0x1F8;

// A motion vector in quarter luma samples.
struct SMVUnitXY {
  int16_t iMvX;
  int16_t iMvY;
};

struct SMB {
  uint32_t uiMbType;
  SMVUnitXY* sMv;         // 16 vectors, raster order of the 4x4 blocks
  int8_t* pRefIndex;      // 4 reference indices, one per 8x8 quadrant in raster order
  int8_t* pNonZeroCount;  // 16 luma counts in raster order, then 8 chroma
  bool bTransform8x8Flag;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_MB_RECORD_H_
