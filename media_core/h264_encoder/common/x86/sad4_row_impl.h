// The entries of the line search's row kernels for 8-wide blocks, shared by the SSE4.1 and AVX2
// files: four consecutive positions of one row go to the file's row form ROWS<H>(src16, r0, rs,
// out4), any other four references to the SSE2 form. Internal linkage, as each file is built
// for its own instruction set.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_X86_SAD4_ROW_IMPL_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_X86_SAD4_ROW_IMPL_H_

#include <cstdint>

#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

inline bool ConsecutiveRefs(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                            const uint8_t* r3) {
  return r1 == r0 + 1 && r2 == r0 + 2 && r3 == r0 + 3;
}

}  // namespace
}  // namespace lumo

#define LUMO_DEFINE_SAD4_ROW_FORM(SIZE, H, SUFFIX, ROWS)                                       \
  void SampleSad4Ref##SIZE##SUFFIX(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                   const uint8_t* r2, const uint8_t* r3, intptr_t rs,          \
                                   int32_t* out4) {                                            \
    if (!ConsecutiveRefs(r0, r1, r2, r3)) {                                                    \
      return SampleSad4Ref##SIZE##Sse2(src16, r0, r1, r2, r3, rs, out4);                       \
    }                                                                                          \
    ROWS<H>(src16, r0, rs, out4);                                                              \
  }
#define LUMO_DEFINE_SAD4_ROW_FORMS(SUFFIX, ROWS)  \
  LUMO_DEFINE_SAD4_ROW_FORM(8x8, 8, SUFFIX, ROWS) \
  LUMO_DEFINE_SAD4_ROW_FORM(8x16, 16, SUFFIX, ROWS)

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_X86_SAD4_ROW_IMPL_H_
