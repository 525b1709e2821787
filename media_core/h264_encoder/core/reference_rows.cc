#include "media_core/h264_encoder/core/reference_rows.h"

#include <algorithm>
#include <thread>

#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/core/half_pel_bands.h"

namespace lumo {
namespace {

// The six-tap filters read three rows below the one they build; the region starts 8 rows
// above the picture: region row r needs the luma rows up to r - 5.
constexpr int32_t kRowsBelowRead = 3;
constexpr int32_t kRegionMargin = 8;

}  // namespace

void CReferenceRowBuilder::Reset() { *this = CReferenceRowBuilder(); }

void CReferenceRowBuilder::Run(const SLumoFuncPtrList& funcs, SEncPicture* pic,
                               const CDeblockRows& filter, int32_t mb_width, int32_t mb_height,
                               int16_t* row_buf) {
  uint8_t* luma = pic->pData[0];
  const int32_t stride = pic->iLineSize[0];
  const int32_t width = pic->iWidthInPixel, height = pic->iHeightInPixel;
  const int32_t region_rows = HalfPelRegionRows(*pic);
  while (!done_) {
    int32_t k = filtered_mb_rows_;
    while (k < mb_height && filter.RowFiltered(k, mb_width)) ++k;
    filtered_mb_rows_ = k;
    const bool all = k >= mb_height;
    // Filtering macroblock row k changes the last three luma rows of row k - 1 but no higher
    // ones: with rows 0 .. k - 1 filtered, rows 0 .. k - 2 are final.
    const int32_t final_rows = all ? height : std::min(16 * std::max(k - 1, 0), height);
    if (final_rows > final_rows_) {
      ExpandLumaRowSides(luma, stride, width, final_rows_, final_rows - final_rows_);
      final_rows_ = final_rows;
    }
    if (!top_ && final_rows_ > 0) {
      ExpandLumaTop(luma, stride, width);
      top_ = true;
    }
    // The rows below the picture copy its last row: only once every row is final (when the
    // height is not a multiple of 16 they overwrite decoded rows of the last macroblock row).
    if (all) ExpandLumaBottom(luma, stride, width, height);
    const int32_t ready = all ? region_rows
                          : top_
                              ? std::min(final_rows_ - kRowsBelowRead + kRegionMargin, region_rows)
                              : 0;
    if (ready > built_rows_) {
      BuildHalfPelBand(funcs, pic, built_rows_, ready - built_rows_, row_buf);
      built_rows_ = ready;
    }
    if (all) {
      done_ = true;
      return;
    }
    // The filter takes a few microseconds per macroblock row: spin, and give the processor
    // away only when its thread does not come on.
    for (int32_t spins = 0; !filter.RowFiltered(k, mb_width); ++spins) {
      if (spins >= 64) std::this_thread::yield();
    }
  }
}

}  // namespace lumo
