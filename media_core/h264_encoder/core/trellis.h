// Rate-distortion choice of the quantised levels of a residual block for CABAC. Going from the
// last coefficient to the first, each level may stay as rounded or drop by one (to zero from
// one); the path of least distortion + lambda x bits wins, the bits estimated from the slice's
// current context states, with the level contexts followed along each path.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_TRELLIS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_TRELLIS_H_

#include <cstdint>

namespace lumo {

// Builds the bit-cost tables (idempotent; the first trellis call builds them too).
void InitCabacCostTable();

// Cost in 1/256 bit of a bin coded with a context state byte ((state << 1) | MPS).
uint32_t CabacBinCost(uint8_t state, uint32_t bin);

// significant_coeff_flag and last_significant_coeff_flag context increments of an 8x8 block
// (frame coding) by scan position 0-62.
extern const uint8_t kCabacSig8x8Inc[63];
extern const uint8_t kCabacLast8x8Inc[63];

// One block in scan order. coef: the transform output (before quantisation) of each scan
// position; step: the quantiser step of the position in coefficient units; weight: the pixel
// squared error of a unit coefficient error there.
struct STrellisBlock {
  const int16_t* pCoef;
  const double* pStep;
  const double* pWeight;
  int32_t iCount;     // 4, 15, 16 or 64 coded positions
  int32_t iCategory;  // residual block category 0-5
};

// Rewrites levels (scan order, as the quantiser rounded them) with the cheapest choice for
// lambda (squared-error units per bit). states are the slice's CABAC context states. Returns
// 1 when a level stays non-zero, 0 when the block is cleared.
int32_t TrellisQuantCabac(const STrellisBlock& block, int16_t* levels, double lambda,
                          const uint8_t* states);

// The lambda of the level choice for a QP.
double TrellisLambda(int32_t qp);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_TRELLIS_H_
