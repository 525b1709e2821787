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

  // What the encoding core keeps of each macroblock while its slice is coded.
  int32_t iMbXY = 0;
  int16_t iMbX = 0;
  int16_t iMbY = 0;
  uint8_t uiNeighborAvail =
      0;              // MB_LEFT_AVAIL | MB_TOP_AVAIL | MB_TOPRIGHT_AVAIL | MB_TOPLEFT_AVAIL
  uint8_t uiCbp = 0;  // bits 0-3 luma 8x8 quadrants, bits 4-5 the chroma value 0-2
  uint8_t uiLumaQp = 0;
  uint8_t uiChromaQp = 0;
  int16_t iSliceIdx = 0;
  uint8_t uiChromaPredMode = 0;  // index of the chroma predictor (0 DC, 1 H, 2 V, 3 plane)
  uint8_t uiI16x16PredMode = 0;  // index of the 16x16 predictor of the function table
  uint8_t uiSubMbType[4] = {0, 0, 0, 0};
  bool bTransform8x8Allowed = false;
  int8_t iIntra4x4PredMode[16] = {};  // coded modes in raster order; 2 for other types
  // Levels in scan order: 16 luma 4x4 blocks of 16 (raster block order), the luma DC block,
  // 4 U AC and 4 V AC blocks of 16 (AC levels at 0..14), U DC and V DC of 4.
  int16_t* pCoeffLevel = nullptr;
  // Intra block copy (a syntax of the encoder's own): each luma 4x4 block coded without the
  // transform (its residual samples quantised directly) has its flag set.
  uint8_t uiAltResidual[16] = {};
  // Scalable enhancement layer: the macroblock's motion is the collocated base-layer
  // macroblock's, doubled (base_mode_flag), and neither its type nor its vectors are written.
  bool bBaseModeFlag = false;
};

constexpr uint8_t MB_LEFT_AVAIL = 0x01;
constexpr uint8_t MB_TOP_AVAIL = 0x02;
constexpr uint8_t MB_TOPRIGHT_AVAIL = 0x04;
constexpr uint8_t MB_TOPLEFT_AVAIL = 0x08;

// Offsets into SMB::pCoeffLevel.
constexpr int32_t kCoeffLumaDc = 256;
constexpr int32_t kCoeffChromaAc = 272;  // U at 272, V at 336
constexpr int32_t kCoeffChromaDc = 400;  // U at 400, V at 404
constexpr int32_t kCoeffLevelsPerMb = 408;

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_MB_RECORD_H_
