// Block feature kernels of the screen-content feature search: the sum of a block's samples, and
// the sum of every block position of a plane with the histogram of the sums. Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_FEATURE_KERNELS_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_FEATURE_KERNELS_H_

#include <cstdint>

namespace lumo {

int32_t SumBlock8x8C(const uint8_t* src, int32_t stride);
int32_t SumBlock16x16C(const uint8_t* src, int32_t stride);
// Feature of every position (w x h positions, row stride w); times[sum] counts each.
void ComputeFeatures8x8C(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                         uint16_t* features, uint32_t* times);
void ComputeFeatures16x16C(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                           uint16_t* features, uint32_t* times);

#if defined(__aarch64__)
int32_t SumBlock8x8Neon(const uint8_t* src, int32_t stride);
int32_t SumBlock16x16Neon(const uint8_t* src, int32_t stride);
void ComputeFeatures8x8Neon(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                            uint16_t* features, uint32_t* times);
void ComputeFeatures16x16Neon(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                              uint16_t* features, uint32_t* times);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_FEATURE_KERNELS_H_
