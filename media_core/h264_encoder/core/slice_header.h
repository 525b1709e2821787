// The slice header: its values for one slice of a picture and their writing in the H.264 slice
// header syntax (clause 7.3.3) for frame-only streams with picture order count type 0.
// Pure functions over caller-owned records.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SLICE_HEADER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SLICE_HEADER_H_

#include <cstdint>

#include "media_core/h264_encoder/common/bit_writer.h"
#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/frame_numbering.h"
#include "media_core/h264_encoder/common/param_sets.h"
#include "media_core/h264_encoder/core/ltr_marking.h"

namespace lumo {

struct SSliceHeader {
  int32_t iFirstMbInSlice;
  int32_t iFrameNum;
  int32_t iPicOrderCntLsb;
  int32_t eSliceType;
  uint8_t uiNumRefIdxL0Active;
  uint8_t uiRefCount;  // references the slice uses (0: the PPS default)
  int8_t iSliceQpDelta;
  uint8_t uiDisableDeblockingFilterIdc;
  int8_t iSliceAlphaC0Offset;  // FilterOffsetA = 2 x slice_alpha_c0_offset_div2
  int8_t iSliceBetaOffset;     // FilterOffsetB
  const SLumoPps* pPps;
  const SLumoSps* pSps;
  uint16_t uiIdrPicId;
  bool bNumRefIdxActiveOverride;
  bool bLongTermRefFlag;  // IDR: the picture becomes a long-term reference
  uint8_t uiCabacInitIdc;
  // List modification and marking operations (long-term references); default: none.
  SRefPicSyntax sRefSyntax;
  // A scalable-extension slice that uses the layer below: the fields of its extension header
  // that follow the deblocking values (restricted header, no inter-layer deblocking control,
  // no extended spatial scalability, no coefficient-level prediction) with base_mode_flag per
  // macroblock and neither motion nor residual prediction flags.
  bool bInterLayerPred = false;
  uint32_t uiRefLayerDqId = 0;
};

// Where a written header's parts lie (bit positions of the writer).
struct SSliceHeaderBits {
  int32_t iHeaderBitsStart;
  int32_t iMarkingBitPos;  // dec_ref_pic_marking, -1 when not written
  int32_t iHeaderBits;     // up to and with the reference picture marking
  // Where dec_ref_pic_marking is, or would go in a header written with nal_ref_idc 0; and the
  // position just past the header (before any CABAC alignment).
  int32_t iMarkingInsertPos;
  int32_t iHeaderEndPos;
};

struct SSliceHeaderInput {
  int32_t iFirstMbInSlice;
  int32_t eSliceType;
  int32_t iFrameNum;
  uint16_t uiIdrPicId;
  int32_t iPoc;  // the picture's order count; its LSBs are written
  int32_t iGlobalQp;
  uint8_t uiRefCount;
  uint8_t uiDisableDeblockingFilterIdc;
  int8_t iAlphaOffset;  // FilterOffsetA
  int8_t iBetaOffset;
  const SLumoSps* pSps;
  const SLumoPps* pPps;
  const SRefPicSyntax* pRefSyntax = nullptr;  // null: default list, sliding window
  bool bInterLayerPred = false;
  uint32_t uiRefLayerDqId = 0;
};

// Fills header from in. A global QP outside 0..51 is logged and clamped, so the QP delta
// always lies in -26..25 and the slice's QP in 0..51.
void InitSliceHeader(const SLogContext* log, const SSliceHeaderInput& in, SSliceHeader* header);

// Writes the header for a NAL unit of nal_type (5 IDR, 1 other) and nal_ref_idc; 0, or 1 when
// the writer is full.
[[nodiscard]] int32_t WriteSliceHeader(const SLogContext* log, SBitWriter* bs,
                                       const SSliceHeader& header, int32_t nal_type,
                                       int32_t nal_ref_idc, bool cabac, SSliceHeaderBits* bits);

// The ue(v) code length of value.
int32_t UeCodeLength(uint32_t value);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SLICE_HEADER_H_
