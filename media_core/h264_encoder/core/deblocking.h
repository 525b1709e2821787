// The deblocking driver: walks the macroblocks of a reconstructed picture, or of one slice, and
// filters every macroblock edge with the edge kernels of the function table in the order of
// H.264 clause 8.7 (per macroblock in raster order, the vertical edges left to right, then the
// horizontal edges top to bottom). Keeps no state; a slice's pass touches pixels of a
// neighbouring slice only when its idc is 0.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_DEBLOCKING_H_
#define MEDIA_CORE_H264_ENCODER_CORE_DEBLOCKING_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"
#include "media_core/h264_encoder/core/slice_segment.h"

namespace lumo {

// What the driver reads of a layer.
struct SDeblockPicture {
  uint8_t* pPlane[3];  // sample (0, 0) of the reconstructed Y, U, V
  int32_t iStride[3];
  int16_t iMbWidth, iMbHeight;
  SMB* pMbList;  // iMbWidth x iMbHeight records, raster order
  const SSliceSegment* pSliceSeg;
};

// A slice's deblocking settings.
struct SDeblockSliceParams {
  uint8_t uiDisableDeblockingFilterIdc;  // 0 on, 1 off, 2 on without crossing slices
  int8_t iAlphaOffset;                   // FilterOffsetA (2 x slice_alpha_c0_offset_div2)
  int8_t iBetaOffset;                    // FilterOffsetB
};

// Loop-filter modes of a layer.
constexpr uint8_t DEBLOCKING_WHOLE_PICTURE = 0;
constexpr uint8_t DEBLOCKING_OFF = 1;
constexpr uint8_t DEBLOCKING_PER_SLICE = 2;

// Filters one macroblock (its left and top edges included).
void DeblockOneMb(const SLumoFuncPtrList* table, const SDeblockPicture& pic, SMB* mb,
                  const SDeblockSliceParams& params);
// Every macroblock of the picture with the first slice's settings (nothing for idc 1).
void DeblockPicture(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                    const SDeblockSliceParams& first_slice);
// The macroblocks of the slice starting at first_mb, following the slice map: 1 when the walk
// ended at the slice's end, else 0 (also for idc 1, which filters nothing).
int32_t DeblockSliceMbs(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                        const SDeblockSliceParams& params, int32_t first_mb);
using PDeblockSliceFunc = int32_t (*)(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                                      const SDeblockSliceParams& params, int32_t first_mb);
// The slice entry of a picture whose slices are not filtered in their threads: filters nothing.
int32_t DeblockSliceNone(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                         const SDeblockSliceParams& params, int32_t first_mb);
// Installs the table's slice deblocking entry for the next picture: the slice walk when the
// slices are filtered in their own threads and the loop-filter mode is not off, else the no-op.
void SelectSliceDeblocking(SLumoFuncPtrList* table, bool in_slice_threads, uint8_t mode);
// Runs the installed slice entry (nothing when none is installed).
int32_t DeblockSliceByTable(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                            const SDeblockSliceParams& params, int32_t first_mb);
// One picture's deblocking shared by threads that filter it together, each taking the next
// macroblock row. Macroblock x of a row is filtered once the row above has filtered x + 1, whose
// left edge changes samples that the top edge of x reads: the samples come out as the raster
// order of DeblockPicture gives them, on any number of threads. A thread only waits for a row
// taken before its own, which a running thread holds, so threads that never come cannot stall
// the others.
class CCodedRows;
struct SDeblockEdgeContext;  // the filter's state at one macroblock

class CDeblockRows {
 public:
  // Ready for a picture of rows macroblock rows; before the threads start.
  void Reset(int32_t rows);
  // Filters rows until none is left, with the first slice's settings (nothing for idc 1).
  void Run(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
           const SDeblockSliceParams& first_slice);
  // While the slices of the picture are still being coded: filters the rows whose row below
  // is coded, as long as some slice is not and every slice has begun (the rest is left to
  // Run). Called beside Run or itself on other threads, but not after Run.
  void RunBehindCoding(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                       const SDeblockSliceParams& first_slice, const CCodedRows& coded);
  // Whether row y has all mb_width macroblocks filtered; what the filter wrote is then visible
  // to the caller. Safe while other threads run.
  bool RowFiltered(int32_t y, int32_t mb_width) const {
    return done_[y].load(std::memory_order_acquire) >= mb_width;
  }

 private:
  void FilterRow(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                 SDeblockEdgeContext* ctx, int32_t y);

  std::atomic<int32_t> next_row_{0};
  int32_t rows_ = 0;
  std::unique_ptr<std::atomic<int32_t>[]> done_;  // per row: its macroblocks filtered so far
};
// By the layer's loop-filter mode: the whole picture (0), slice by slice (2), nothing otherwise.
// slices[k] and first_mbs[k] describe slice k of slice_count.
void DeblockFrameByMode(const SLumoFuncPtrList* table, const SDeblockPicture& pic, uint8_t mode,
                        const SDeblockSliceParams* slices, const int32_t* first_mbs,
                        int32_t slice_count);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_DEBLOCKING_H_
