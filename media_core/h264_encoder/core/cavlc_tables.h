// The CAVLC code tables of H.264 (clause 9.2): coeff_token, total_zeros, run_before, the
// coded_block_pattern code numbers, and the chroma QP mapping.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CAVLC_TABLES_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CAVLC_TABLES_H_

#include <cstdint>

namespace lumo {

struct SVlcCode {
  uint8_t uiLen;
  uint16_t uiCode;
};

// [nC class][total coefficients 0-16][trailing ones 0-3]; class 4 is chroma DC (totals 0-4).
extern const SVlcCode kCoeffToken[5][17][4];
// [total coefficients - 1][total zeros] of 4x4 blocks, and of chroma DC.
extern const SVlcCode kTotalZeros[15][16];
extern const SVlcCode kTotalZerosChromaDc[3][4];
// [min(zeros left, 7) - 1][run before].
extern const SVlcCode kRunBefore[7][15];
// code number of a coded_block_pattern (0-47) for intra 4x4 and for inter macroblocks.
extern const uint8_t kCbpToCodeIntra[48];
extern const uint8_t kCbpToCodeInter[48];
// QPc of qPI (clamped 0-51).
extern const uint8_t kChromaQpTable[52];
// nC -> coeff_token class; 17 marks chroma DC.
int32_t CoeffTokenClass(int32_t nc);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CAVLC_TABLES_H_
