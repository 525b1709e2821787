// The x86-64 vector kernels: SSE2 forms (every x86-64 CPU has SSE2) and SSSE3 / AVX2 forms that
// the function table installs only when the CPU reports the feature. Each gives exactly the
// results of its plain form on every input. Pure functions: any thread may call them at once.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_X86_X86_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_X86_X86_KERNELS_H_

#include <cstdint>

#if defined(__x86_64__)

namespace lumo {

#define LUMO_X86_SIZES(X) X(16x16) X(16x8) X(8x16) X(8x8) X(4x4) X(8x4) X(4x8)

// Distortion: SAD (SSE2), SATD (SSE2, SSSE3; the 16-wide sizes also AVX2).
#define LUMO_DECLARE_X86_COST(size)                                                            \
  int32_t SampleSad##size##Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);   \
  int32_t SampleSatd##size##Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);  \
  int32_t SampleSatd##size##Ssse3(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb); \
  void SampleNeighbourSad##size##Sse2(const uint8_t* src, int32_t ss, const uint8_t* ref,      \
                                      int32_t rs, int32_t* out4);                              \
  void SampleSad3Ref##size##Sse2(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,   \
                                 const uint8_t* r2, intptr_t rs, int32_t* out3);               \
  void SampleSad4Ref##size##Sse2(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,   \
                                 const uint8_t* r2, const uint8_t* r3, intptr_t rs,            \
                                 int32_t* out4);
LUMO_X86_SIZES(LUMO_DECLARE_X86_COST)
#undef LUMO_DECLARE_X86_COST
// Four-reference SADs of 8-wide blocks, consecutive positions in one pass (SSE4.1).
void SampleSad4Ref8x8Sse41(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,
                           const uint8_t* r2, const uint8_t* r3, intptr_t rs, int32_t* out4);
void SampleSad4Ref8x16Sse41(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,
                            const uint8_t* r2, const uint8_t* r3, intptr_t rs, int32_t* out4);
// The same, two rows per step (AVX2).
void SampleSad4Ref8x8Avx2(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,
                          const uint8_t* r2, const uint8_t* r3, intptr_t rs, int32_t* out4);
void SampleSad4Ref8x16Avx2(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,
                           const uint8_t* r2, const uint8_t* r3, intptr_t rs, int32_t* out4);
void SampleQuadSad16x16Sse2(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t* out4);
int32_t SampleSatd16x16Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t SampleSatd16x8Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t SampleSatd8x8Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t SampleSatd8x16Avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);

// Transform, quantiser and reconstruction (SSE2).
void ForwardDct4x4Sse2(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                       int32_t ps);
void ForwardDct4x4QuadSse2(int16_t* coef, const uint8_t* src, int32_t ss, const uint8_t* pred,
                           int32_t ps);
void QuantizeBlock4x4Sse2(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeFourBlocks4x4Sse2(int16_t* coef, const int16_t* f8, const int16_t* m8);
void QuantizeFourBlocks4x4MaxSse2(int16_t* coef, const int16_t* f8, const int16_t* m8,
                                  int16_t* max4);
void QuantizeLumaDcSse2(int16_t* coef, int16_t f, int16_t m);
void DequantizeBlock4x4Sse2(int16_t* coef, const int16_t* s8);
void DequantizeFourBlocks4x4Sse2(int16_t* coef, const int16_t* s8);
void IdctAdd4x4Sse2(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps, const int16_t* coef);
void IdctAddFour4x4ColSse2(uint8_t* dst, int32_t ds, const uint8_t* pred, int32_t ps,
                           const int16_t* coef);

// Plane intra prediction, 16x16 luma and 8x8 chroma (SSE2).
void IntraPred16x16PlaneSse2(uint8_t* dst, const uint8_t* src, int32_t stride);
void IntraPredChromaPlaneSse2(uint8_t* dst, const uint8_t* src, int32_t stride);
// Chroma prediction and half-pel planes (SSE2).
void ChromaPredictSse2(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                       int16_t mvy, int32_t w, int32_t h);
void PlanePredictCopySse2(uint8_t* dst, int32_t ds, uint8_t* const planes[4], int32_t ps,
                          int16_t mvx, int16_t mvy, int32_t w, int32_t h);
uint8_t* PlanePredictRefSse2(uint8_t* dst, int32_t* ds_in_out, uint8_t* const planes[4], int32_t ps,
                             int16_t mvx, int16_t mvy, int32_t w, int32_t h);
void BuildHalfPelPlanesSse2(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf);
// The half-pel planes sixteen samples per step (AVX2).
void BuildHalfPelPlanesAvx2(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, const uint8_t* src,
                            int32_t stride, int32_t w, int32_t h, int16_t* row_buf);

// Luma deblocking (SSE2).
void DeblockLumaLt4HorSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0);
void DeblockLumaEq4HorSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
void DeblockLumaLt4VerSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta,
                           const int8_t* tc0);
void DeblockLumaEq4VerSse2(uint8_t* pix, int32_t stride, int32_t alpha, int32_t beta);
// Chroma deblocking (SSE2).
void DeblockChromaLt4HorSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc);
void DeblockChromaEq4HorSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta);
void DeblockChromaLt4VerSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta,
                             const int8_t* tc);
void DeblockChromaEq4VerSse2(uint8_t* cb, uint8_t* cr, int32_t stride, int32_t alpha, int32_t beta);

}  // namespace lumo

#endif  // defined(__x86_64__)

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_X86_X86_KERNELS_H_
