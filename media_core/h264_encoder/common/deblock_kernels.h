// In-loop deblocking edge filters of H.264 (normal and strong, luma and chroma, across
// horizontal and vertical edges), their threshold tables and the non-zero flag routine.
// Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_DEBLOCK_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_DEBLOCK_KERNELS_H_

#include <cstdint>

namespace lumo {

// Indexed by index A (alpha, tc0) or index B (beta), 0..51.
extern const uint8_t kDeblockAlpha[52];
extern const uint8_t kDeblockBeta[52];
// Columns bS 0..3; bS 0 holds -1 (a luma segment skipped; a chroma one gets tc0 + 1 = 0).
extern const int8_t kDeblockTc0[52][4];

// Luma: pix at the first q0 sample of the edge; 16 positions, tc0[k] for positions 4k..4k+3
// (negative: skipped). Hor = horizontal edge (p above, q below); Ver = vertical edge.
void DeblockLumaLt4HorC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                        const int8_t* tc0);
void DeblockLumaEq4HorC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
void DeblockLumaLt4VerC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                        const int8_t* tc0);
void DeblockLumaEq4VerC(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
// Chroma: 8 positions in each of Cb and Cr, tc[k] for positions 2k and 2k + 1 (0 or less:
// skipped).
void DeblockChromaLt4HorC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                          const int8_t* tc);
void DeblockChromaEq4HorC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta);
void DeblockChromaLt4VerC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                          const int8_t* tc);
void DeblockChromaEq4VerC(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta);
// Each of the 24 bytes becomes 1 when it is not 0.
void NonZeroCountsToFlagsC(int8_t* counts24);

#if defined(__aarch64__)
void DeblockLumaLt4HorNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0);
void DeblockLumaEq4HorNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
void DeblockLumaLt4VerNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0);
void DeblockLumaEq4VerNeon(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
void DeblockChromaLt4HorNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc);
void DeblockChromaEq4HorNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta);
void DeblockChromaLt4VerNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc);
void DeblockChromaEq4VerNeon(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta);
void NonZeroCountsToFlagsNeon(int8_t* counts24);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_DEBLOCK_KERNELS_H_
