// Border expansion of reconstructed pictures: 32 replicated samples around luma, 16 around each
// chroma plane, so motion search and compensation may read outside the picture. Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_EXPAND_BORDER_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_EXPAND_BORDER_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_types.h"

namespace lumo {

void ExpandLumaBorderC(uint8_t* plane, int32_t stride, int32_t width, int32_t height);
void ExpandChromaBorderC(uint8_t* plane, int32_t stride, int32_t width, int32_t height);
#if defined(__aarch64__)
void ExpandLumaBorderNeon(uint8_t* plane, int32_t stride, int32_t width, int32_t height);
void ExpandChromaBorderNeon(uint8_t* plane, int32_t stride, int32_t width, int32_t height);
#endif

// Expands the three planes of a picture: luma with luma_routine; chroma (half size) with
// chroma_entries[1] when the luma width is a multiple of 32, else chroma_entries[0]; pictures
// narrower than 32 with the byte-wise routine.
void ExpandPictureBorders(uint8_t* const planes[3], int32_t luma_width, int32_t luma_height,
                          const int32_t strides[3], PExpandBorderFunc luma_routine,
                          const PExpandBorderFunc chroma_entries[2]);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_EXPAND_BORDER_H_
