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
// The chroma half of ExpandPictureBorders.
void ExpandChromaPictureBorders(uint8_t* const planes[3], int32_t luma_width, int32_t luma_height,
                                const int32_t strides[3],
                                const PExpandBorderFunc chroma_entries[2]);

// The luma expansion in pieces, for a plane whose rows become final one band after another:
// the left and right borders of rows first .. first + count - 1, then (once the first and last
// rows have theirs) the 32 rows above and below. Together they write what ExpandLumaBorderC
// writes, in whatever order the bands come.
void ExpandLumaRowSides(uint8_t* plane, int32_t stride, int32_t width, int32_t first,
                        int32_t count);
void ExpandLumaTop(uint8_t* plane, int32_t stride, int32_t width);
void ExpandLumaBottom(uint8_t* plane, int32_t stride, int32_t width, int32_t height);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_EXPAND_BORDER_H_
