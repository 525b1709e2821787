/*
 * Creates sharpening filters and runs them over one luma plane. CreateCas fixes the strength and
 * picks the kernel; process_luma checks its arguments, turns the strength into the kernel's peak
 * value and calls the kernel. In-place calls first copy the plane into a buffer that the filter
 * keeps between calls and DestroyCas frees.
 */
#include "media_core/sharpen/cas.h"

#include <cstdlib>
#include <cstring>

#include "media_core/sharpen/cas_kernel.h"
#include "media_core/sharpen/tulvo_log.h"

namespace tulvo {
namespace internal {
void* AllocateBuffer(size_t size);
}  // namespace internal

Cas* CreateCas(float strength) {
  Cas* cas = new Cas();
  cas->threads = 1;
  // The comparison is false for NaN, which therefore also gets the default.
  cas->strength = (strength >= -2.0f && strength <= 5.0f) ? strength : 0.85f;
  // Set before the CPU check, so the kernel is never null, even in builds without NEON.
  cas->kernel = internal::CasKernelPlain;
  TULVO_LOG(kLogInfo, "init cas, cas_strength = %f, cas_planes = %d, cas_threads = %d",
            cas->strength, 1, cas->threads);
  if (internal::CpuHasNeon()) {
#if defined(__aarch64__)
    cas->kernel = internal::CasKernelNeon;
    TULVO_LOG(kLogInfo, "cas: CPU can support neon");
#endif
  }
  return cas;
}

void DestroyCas(Cas* cas) {
  if (cas == nullptr) return;
  std::free(cas->buffer);
  delete cas;
}

int32_t process_luma(Cas* cas, const uint8_t* src, int32_t src_stride, uint8_t* dst,
                     int32_t dst_stride, int32_t width, int32_t height) {
  if (cas == nullptr) return kCasNullFilter;
  if (dst_stride < width || src == nullptr || dst == nullptr || src_stride < width || width < 0 ||
      height < 0) {
    return kCasBadArguments;
  }
  // The default strength 0.85 gives 16 - 10.1915 = 5.8085.
  const float peak = 16.0f - 11.99f * cas->strength;
  // Only equal start addresses count as in place; the caller must not pass planes that overlap in
  // another way.
  if (src == dst) {
    // Widening before the multiplication keeps large planes from overflowing 32 bits.
    const size_t size = static_cast<size_t>(src_stride) * static_cast<size_t>(height);
    if (cas->buffer == nullptr) {
      cas->buffer = static_cast<uint8_t*>(internal::AllocateBuffer(size));
      // The size depends on stride and height alone, so a new width with the same stride reuses
      // the buffer.
      cas->bufferWidth = width;
    } else if (cas->bufferHeight != height || cas->bufferStride != src_stride) {
      TULVO_LOG(kLogWarning,
                "Cas pixel size changed, last[%dx%d, stride %d], curr[%dx%d, stride %d]",
                cas->bufferWidth, cas->bufferHeight, cas->bufferStride, width, height, src_stride);
      std::free(cas->buffer);
      cas->buffer = static_cast<uint8_t*>(internal::AllocateBuffer(size));
    }
    if (cas->buffer == nullptr) {
      cas->bufferHeight = 0;
      cas->bufferStride = 0;
      TULVO_LOG(kLogError, "Cas alloc image buffer failed");
      return kCasNoMemory;
    }
    cas->bufferHeight = height;
    cas->bufferStride = src_stride;
    // Copies whole strides, so the last row must also be readable to its full stride.
    std::memcpy(cas->buffer, src, size);
    cas->kernel(cas->buffer, src_stride, dst, src_stride, width, height, peak);
  } else {
    cas->kernel(src, src_stride, dst, dst_stride, width, height, peak);
  }
  return kCasOk;
}

}  // namespace tulvo
