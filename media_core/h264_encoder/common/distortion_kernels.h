// Block distortion kernels: SAD, SATD and SSD of 8-bit blocks, and the combined intra-mode cost
// kernels. The vector (Neon) variants give the same results as the plain ones on every input.
// Pure functions: any thread may call them at once.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_DISTORTION_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_DISTORTION_KERNELS_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_types.h"

namespace lumo {

#define LUMO_SAD_SIZES(X) X(16x16) X(16x8) X(8x16) X(8x8) X(4x4) X(8x4) X(4x8)
#define LUMO_DECLARE_SAD(size)                                                                     \
  int32_t SampleSad##size##C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);          \
  int32_t SampleSatd##size##C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);         \
  void SampleNeighbourSad##size##C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, \
                                   int32_t* out4);                                                 \
  void SampleSad3Ref##size##C(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,          \
                              const uint8_t* r2, intptr_t rs, int32_t* out3);                      \
  void SampleSad4Ref##size##C(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,          \
                              const uint8_t* r2, const uint8_t* r3, intptr_t rs, int32_t* out4);
LUMO_SAD_SIZES(LUMO_DECLARE_SAD)
#undef LUMO_DECLARE_SAD

// Bits of a vector component difference (quarter samples) times lambda: the length of its
// signed Exp-Golomb code.
inline int32_t MvComponentCost(int32_t lambda, int32_t diff) {
  const uint32_t code =
      diff > 0 ? 2u * static_cast<uint32_t>(diff) - 1 : 2u * static_cast<uint32_t>(-diff);
  const int32_t length = 31 - __builtin_clz(code + 1);
  return lambda * (2 * length + 1);
}

// The cost minimum along a line of count 8x8 positions, the column below ref (position k at
// ref + k * ref_stride) or the row right of it (ref + k): a position costs its SAD plus its
// vector cost (SLineCost). The first position cheaper than *best and than every earlier one
// replaces *best; its index is returned, -1 when none was cheaper.
int32_t SampleSadColumn8x8C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t count, const SLineCost* line, uint32_t* best);
int32_t SampleSadRow8x8C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                         int32_t count, const SLineCost* line, uint32_t* best);

void SampleQuadSad16x16C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                         int32_t* out4);
// The unscaled sum of absolute 8x8 Hadamard coefficients of a - b.
int32_t Hadamard8x8AbsSumC(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t SampleSatd16x16By8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);

uint32_t SampleSsd4x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
void SampleSsd8x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out2);
void SampleSsd4x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out2);
void SampleSsd8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out4);
void SampleSsd16x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, uint32_t* out16);

// Combined intra costs: vertical, horizontal and DC predictions from the row above and the
// column left of rec (both must exist), each measured against src plus its mode cost; the
// cheapest wins with the tie-breaks of each size. Return the winner's cost, its mode through
// best_mode (4x4 and 16x16: 0 V, 1 H, 2 DC; chroma: 0 DC, 1 H, 2 V).
// 4x4: the winner's prediction goes to pred16 (row pitch 4).
int32_t IntraCost4x4SatdC(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                          uint8_t* pred16, int32_t* best_mode, int32_t cost_dc, int32_t cost_h,
                          int32_t cost_v);
// 16x16: mode costs V 0, H and DC 2 x lambda; scratch256 is clobbered.
int32_t IntraCost16x16SatdC(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                            int32_t* best_mode, int32_t lambda, uint8_t* scratch256);
int32_t IntraCost16x16SadC(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                           int32_t* best_mode, int32_t lambda, uint8_t* scratch256);
// Chroma: both 8x8 planes (sharing the strides); mode costs DC 0, H and V 2 x lambda;
// scratch128 is clobbered.
int32_t IntraCostChromaSatdC(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                             int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                             const uint8_t* rec_cr, const uint8_t* src_cr);
int32_t IntraCostChromaSadC(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                            int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                            const uint8_t* rec_cr, const uint8_t* src_cr);

#if defined(__aarch64__)
#define LUMO_NEON_SIZES5(X) X(16x16) X(16x8) X(8x16) X(8x8) X(4x4)
#define LUMO_DECLARE_NEON5(size)                                                              \
  int32_t SampleSad##size##Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);  \
  int32_t SampleSatd##size##Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb); \
  void SampleNeighbourSad##size##Neon(const uint8_t* src, int32_t ss, const uint8_t* ref,     \
                                      int32_t rs, int32_t* out4);
LUMO_NEON_SIZES5(LUMO_DECLARE_NEON5)
#undef LUMO_DECLARE_NEON5
#define LUMO_DECLARE_NEON_REF(size)                                                          \
  void SampleSad3Ref##size##Neon(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                 const uint8_t* r2, intptr_t rs, int32_t* out3);             \
  void SampleSad4Ref##size##Neon(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                 const uint8_t* r2, const uint8_t* r3, intptr_t rs,          \
                                 int32_t* out4);
LUMO_SAD_SIZES(LUMO_DECLARE_NEON_REF)
#undef LUMO_DECLARE_NEON_REF
int32_t SampleSadColumn8x8Neon(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                               int32_t count, const SLineCost* line, uint32_t* best);
int32_t SampleSadRow8x8Neon(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t count, const SLineCost* line, uint32_t* best);
void SampleQuadSad16x16Neon(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t* out4);
int32_t SampleSatd16x16By8x8Neon(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb);
int32_t IntraCost4x4SatdNeon(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                             uint8_t* pred16, int32_t* best_mode, int32_t cost_dc, int32_t cost_h,
                             int32_t cost_v);
int32_t IntraCost16x16SatdNeon(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                               int32_t* best_mode, int32_t lambda, uint8_t* scratch256);
int32_t IntraCost16x16SadNeon(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                              int32_t* best_mode, int32_t lambda, uint8_t* scratch256);
int32_t IntraCostChromaSatdNeon(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb,
                                int32_t ss, int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                                const uint8_t* rec_cr, const uint8_t* src_cr);
int32_t IntraCostChromaSadNeon(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                               int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                               const uint8_t* rec_cr, const uint8_t* src_cr);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_DISTORTION_KERNELS_H_
