// Quantisation and dequantisation factors per QP for the kernels' forms: quantised level =
// ((|x| + f) * m) >> 16 and dequantised coefficient = level * s (H.264 flat scaling, so the
// decoder's reconstruction is exactly ours). Offsets round a third (intra), a twelfth (inter AC)
// or a sixth (inter chroma DC) of a step up, or to the nearest level. Also the lambda and the
// motion-vector bit costs of the mode decisions.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_QUANT_TABLES_H_
#define MEDIA_CORE_H264_ENCODER_CORE_QUANT_TABLES_H_

#include <cstdint>

namespace lumo {

struct SQuantQp {
  int16_t iMf[8];  // 4x4 multipliers, pattern of two rows (index & 7)
  int16_t iOffsetIntra[8];
  int16_t iOffsetInter[8];
  int16_t iDequant[8];  // level scale << (QP / 6)
  int16_t iDcMf;        // DC multiplier (luma DC and chroma DC)
  int16_t iDcOffsetIntra;
  int16_t iDcOffsetInter;
  int16_t iDcOffsetNearest;  // rounding to the nearest level
  int32_t iLumaDcScale;      // after the inverse Hadamard: v0 << (QP / 6 - 2), QP >= 12
  int32_t iChromaDcScale;    // v0 << (QP / 6)
};

// Tables for QP 0-51.
const SQuantQp& QuantForQp(int32_t qp);

// The 8x8 transform's factors of one QP, by coefficient (either layout: the pattern is
// symmetric): quantised level = ((|x| + f) * m) >> 16, inter rounding a sixth of a step up.
struct SQuant8x8Qp {
  int16_t iMf[64];
  int16_t iOffsetInter[64];
};
const SQuant8x8Qp& Quant8x8ForQp(int32_t qp);
// Dequantisation scales of the 8x8 transform by QP % 6 (flat scaling) for the dequantiser.
const int32_t* Dequant8x8Table();
// The squared norm of 8x8 transform basis row k: a coefficient error e there is e^2 / (n_v n_h)
// in squared pixels.
double Transform8x8Norm(int32_t k);

// Lambda of the mode decisions by macroblock QP (0-51).
extern const uint32_t kLambdaTable[52];
// The decision lambda of a macroblock QP; at QP 51, beyond QP steps further (0..12) double it
// every six, as the table would go on.
int32_t DecisionLambda(int32_t qp, int32_t beyond);
// Bits of se(v) for a vector difference component; v in quarter samples.
int32_t MvdBits(int32_t v);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_QUANT_TABLES_H_
