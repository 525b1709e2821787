// tulvo: the system's small media-processing library. Its one filter, Cas, is contrast-adaptive
// sharpening of one 8-bit plane (the luma of screen video before encoding).
//
// Thread contract: a Cas filter is thread-compatible. A call runs entirely on the caller's thread
// and uses the filter's copy buffer, so one filter serves one thread at a time.
#ifndef MEDIA_CORE_SHARPEN_CAS_H_
#define MEDIA_CORE_SHARPEN_CAS_H_

#include <cstdint>

namespace tulvo {

// Runs the sharpening over one plane: rows of `width` pixels, `height` rows. `peak` is
// 16 - 11.99 x strength. The source and destination must not overlap.
using CasKernel = void (*)(const uint8_t* src, int32_t src_stride, uint8_t* dst, int32_t dst_stride,
                           int32_t width, int32_t height, float peak);

struct Cas {
  int32_t threads = 1;
  float strength = 0.85f;
  CasKernel kernel = nullptr;
  // Copy of the source plane for in-place calls (malloc'ed, bufferStride x bufferHeight bytes);
  // null until the first in-place call.
  uint8_t* buffer = nullptr;
  int32_t bufferWidth = 0;  // width at the first allocation; only logged
  int32_t bufferHeight = 0;
  int32_t bufferStride = 0;
};

// A new filter with `strength`, or 0.85 when it lies outside [-2, 5] (NaN included). The NEON
// kernel is chosen when the CPU reports NEON and this build has it. Never null.
Cas* CreateCas(float strength);
// Frees the buffer and the filter; null does nothing.
void DestroyCas(Cas* cas);

enum CasResult : int32_t {
  kCasOk = 0,
  kCasBadArguments = 1,  // a stride below the width or a null plane; nothing was written
  kCasNullFilter = 2,
  kCasNoMemory = 3,  // the copy buffer of an in-place call could not be made; dst untouched
};

// Sharpens src into dst. src == dst works in place through the filter's copy buffer.
[[nodiscard]] int32_t process_luma(Cas* cas, const uint8_t* src, int32_t src_stride, uint8_t* dst,
                                   int32_t dst_stride, int32_t width, int32_t height);

}  // namespace tulvo

#endif  // MEDIA_CORE_SHARPEN_CAS_H_
