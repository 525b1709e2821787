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
// The location lists of a feature index: the list of value v starts (and its write cursor
// stands) at the sum of the counts of the values below v (a count's top bit ignored).
void InitFeatureListStartsC(const uint32_t* times, int32_t values, int32_t* starts,
                            int32_t* cursors);
// Appends every position of a w x h plane of features (row stride w), row by row, to its value's
// list: entry (4 x, 4 y), two 16-bit values, at the value's cursor, which advances.
void FillFeatureLocationsC(const uint16_t* features, int32_t w, int32_t h, int32_t* cursors,
                           uint16_t* locations);

#if defined(__aarch64__)
int32_t SumBlock8x8Neon(const uint8_t* src, int32_t stride);
int32_t SumBlock16x16Neon(const uint8_t* src, int32_t stride);
void ComputeFeatures8x8Neon(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                            uint16_t* features, uint32_t* times);
void ComputeFeatures16x16Neon(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                              uint16_t* features, uint32_t* times);
void InitFeatureListStartsNeon(const uint32_t* times, int32_t values, int32_t* starts,
                               int32_t* cursors);
void FillFeatureLocationsNeon(const uint16_t* features, int32_t w, int32_t h, int32_t* cursors,
                              uint16_t* locations);
#endif

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_FEATURE_KERNELS_H_
