// SEncSlice: one slice of a picture being coded: its bit writer, its place in the picture, the
// values the syntax writers carry from macroblock to macroblock, and its macroblock cache.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SLICE_RECORD_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SLICE_RECORD_H_

#include <cstdint>

#include "media_core/h264_encoder/common/bit_writer.h"
#include "media_core/h264_encoder/common/frame_numbering.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/core/cabac_engine.h"
#include "media_core/h264_encoder/core/mb_cache.h"
#include "media_core/h264_encoder/core/rc_mb_level.h"

namespace lumo {

class CCodedRows;

// Slice types as coded (slice_type % 5): P_SLICE and I_SLICE of frame_numbering.h.

// A macroblock did not fit into the slice buffer.
constexpr int32_t EncReturnOverflow = ENC_RETURN_MEMOVERFLOWFOUND;

struct SEncSlice {
  SBitWriter sBsWrite{};
  int32_t iSliceIdx = 0;
  int32_t iFirstMbInSlice = 0;
  int32_t iCountMbNumInSlice = 0;
  int32_t iLastMbIdx = 0;
  int32_t eSliceType = I_SLICE;
  int32_t iSliceQp = 26;    // slice QP (pic_init_qp + slice_qp_delta)
  uint8_t uiLastMbQp = 26;  // QP of the last coded macroblock (mb_qp_delta base)
  int32_t iMbSkipRun = 0;   // pending P_Skip run of CAVLC
  int32_t iChromaQpIndexOffset = 0;
  bool bTransform8x8ModeFlag = false;  // from the PPS
  int32_t iNumRefIdxActive = 1;
  // Deblocking values of the slice header.
  int32_t iDisableDeblockingFilterIdc = 0;
  int32_t iSliceAlphaC0Offset = 0;
  int32_t iSliceBetaOffset = 0;
  // Running statistics.
  int32_t iMbCodedCount = 0;
  int64_t iTotalQp = 0;
  int32_t iMbSkipCount = 0;
  int32_t iIntraMbCount = 0;
  bool bMdRunning = false;
  SMbCache sMbCacheInfo;
  // CABAC: the coder, and the absolute vector differences (clamped to 64) of the bottom row of
  // every macroblock column and of the right column of the last macroblock, for the contexts.
  SCabacEncoder sCabacCtx;
  uint8_t uiMvdTopLine[kCabacMaxMbWidth * 4][2] = {};
  uint8_t uiMvdLeftColumn[4][2] = {};
  // Size-limited slicing: the last macroblock (inclusive) of the slice's partition, the byte
  // limit, and the macroblock the slice ended in front of (-1: it reached the partition's end).
  int32_t iPartitionEndMb = -1;
  int32_t iSliceSizeConstraint = 0;
  int32_t iNextSliceFirstMb = -1;
  // Re-balancing of fixed slices: the slice's coding time (microseconds) and its share of the
  // picture's summed coding speeds (percent).
  uint32_t uiSliceConsumeTime = 0;
  int32_t iSliceLoadRatio = 0;
  // The macroblock level of the rate control: the slice's budget and spending.
  SRcSliceState sRcSlice;
  // Bit positions in the slice's RBSP of its header's reference marking (where it would go when
  // the header was written with nal_ref_idc 0) and of the header's end.
  int32_t iMarkingInsertPos = -1;
  int32_t iHeaderEndPos = 0;
  // Screen content with intra block copy: the slice may predict blocks from its own picture,
  // and with the screen tools on it searches there and tries each coded 4x4 block with and
  // without the transform. The trials' counts of non-zero blocks coded with the transform and
  // without it (kept from picture to picture: they turn the tools on and off).
  bool bSliceIbc = false;
  // Scalable enhancement slice with inter-layer prediction: every coded macroblock carries
  // base_mode_flag.
  bool bAdaptiveBaseMode = false;
  bool bScreenToolsOn = false;
  int32_t iTransformCount = 0;
  int32_t iTransformSkipCount = 0;
  // The cross searches' cost reductions of the current macroblock by block size (+ 7 when
  // searched in the current picture), and the slice's sum of the reductions that the chosen
  // partitions and the feature search brought (the feature-search switch reads it).
  int32_t iIbcCostTable[14] = {};
  int64_t iIbcCost = 0;
  // The sum over the slice's searched macroblocks of the motion cost of their best 16x16
  // vector (its bits against the predicted vector x lambda); macroblocks settled before the
  // search add nothing.
  int64_t iMotionCost = 0;
  // The screen-content optimisations are on (a copy of the layer's switch).
  bool bSliceSccOpt = false;
  // Where the coder publishes its count of coded macroblocks for the in-loop filter that runs
  // behind the slices (null: nobody follows).
  CCodedRows* pCodedRows = nullptr;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SLICE_RECORD_H_
