// A new reference's luma borders and half-pel planes built row by row while its in-loop filter
// still runs on another thread: a luma row is final once the macroblock row below it has been
// filtered, so the expansion and the half-pel filters can follow the filter a couple of
// macroblock rows behind instead of waiting for the whole picture. What comes out is what the
// whole-picture expansion (ExpandLumaBorderC) and the half-pel bands give; the chroma borders and
// the padding of the half-pel planes are left to the caller.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_REFERENCE_ROWS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_REFERENCE_ROWS_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/core/deblocking.h"
#include "media_core/h264_encoder/core/enc_picture.h"

namespace lumo {

class CReferenceRowBuilder {
 public:
  // Ready for a new picture: nothing of it built.
  void Reset();
  // Expands and builds everything the filtered rows of pic (mb_width by mb_height macroblocks,
  // half-pel planes prepared) allow, and waits for the filter until the whole picture is done.
  // The filter must be running or done on another thread (it never waits for this one). A call
  // after the filter ended finishes what an earlier one left. row_buf holds at least
  // HalfPelRegionWidth + 8 values.
  void Run(const SLumoFuncPtrList& funcs, SEncPicture* pic, const CDeblockRows& filter,
           int32_t mb_width, int32_t mb_height, int16_t* row_buf);
  // Whether the last Run built the whole picture.
  bool done() const { return done_; }

 private:
  int32_t filtered_mb_rows_ = 0;  // leading macroblock rows seen filtered
  int32_t final_rows_ = 0;        // leading luma rows with their side borders
  int32_t built_rows_ = 0;        // leading half-pel region rows built
  bool top_ = false;              // the rows above the picture written
  bool done_ = false;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_REFERENCE_ROWS_H_
