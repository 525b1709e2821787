// The half-pel planes of a reconstructed, border-expanded reference, built in bands of whole
// rows and then padded plane by plane, so that the bands (and then the planes) may be built on
// threads of their own: every band reads only the full-sample plane and writes only its rows,
// and every plane's padding touches only that plane. The result does not depend on the split.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_HALF_PEL_BANDS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_HALF_PEL_BANDS_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/core/enc_picture.h"

namespace lumo {

// The built region starts 8 samples left of and above the origin and is
// ((width + 15) & ~15) + 16 by ((height + 15) & ~15) + 16 samples.
int32_t HalfPelRegionWidth(const SEncPicture& pic);
int32_t HalfPelRegionRows(const SEncPicture& pic);
// Splits the region's rows into at most count bands of whole 16-row units: the first row of
// each (first[]) and its row count (rows[]); returns the number of bands.
int32_t SplitHalfPelBands(const SEncPicture& pic, int32_t count, int32_t* first, int32_t* rows);
// The H, V and centre planes (pHalfPelPlanes[1..3], luma geometry) of the region's rows
// first_row .. first_row + rows - 1; row_buf holds at least HalfPelRegionWidth + 8 values.
void BuildHalfPelBand(const SLumoFuncPtrList& funcs, SEncPicture* pic, int32_t first_row,
                      int32_t rows, int16_t* row_buf);
// Pads half-pel plane 1, 2 or 3 out to the whole 32-sample luma border from the built region.
void PadHalfPelPlaneBorders(SEncPicture* pic, int32_t plane);
// After every band and plane: plane 0 is the full-sample plane, the planes are valid.
void FinishHalfPelPlanes(SEncPicture* pic);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_HALF_PEL_BANDS_H_
