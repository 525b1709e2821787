/*
 * Turns the values of one slice into an H.264 slice header in two steps. InitSliceHeader derives
 * the record's fields (order count LSBs, reference count override, QP delta) from the caller's
 * input, and WriteSliceHeader then puts that record out field by field in syntax order, noting the
 * bit positions of its parts. The record keeps pointers to the parameter sets, not copies, so both
 * sets must outlive it. UeCodeLength stands apart and only computes the size of a code.
 */
#include "media_core/h264_encoder/core/slice_header.h"

#include <algorithm>

namespace lumo {

namespace {

// Code lengths of ue(v) for values below 256: 2 x floor(log2(v + 1)) + 1.
struct UeLengthTable {
  uint8_t length[256];
  // Filled at compile time, since kUeLength is constexpr. For v = 6, 7 >> 2 is 1 and 7 >> 3 is 0,
  // so bits stops at 2 and the length is 5.
  constexpr UeLengthTable() : length() {
    for (int v = 0; v < 256; ++v) {
      int bits = 0;
      while (((v + 1) >> (bits + 1)) != 0) ++bits;
      length[v] = static_cast<uint8_t>(2 * bits + 1);
    }
  }
};
constexpr UeLengthTable kUeLength;

}  // namespace

int32_t UeCodeLength(uint32_t value) {
  if (value < 256) return kUeLength.length[value];
  int32_t bits = 0;
  // Widened to 64 bits before adding one, so that 0xFFFFFFFF does not wrap to zero; it gives bits
  // = 32 and a length of 65.
  uint64_t v = static_cast<uint64_t>(value) + 1;
  while ((v >> (bits + 1)) != 0) ++bits;
  return 2 * bits + 1;
}

void InitSliceHeader(const SLogContext* log, const SSliceHeaderInput& in, SSliceHeader* h) {
  *h = SSliceHeader{};
  h->iFirstMbInSlice = in.iFirstMbInSlice;
  h->eSliceType = in.eSliceType;
  h->iFrameNum = in.iFrameNum;
  h->uiIdrPicId = in.uiIdrPicId;
  h->pSps = in.pSps;
  h->pPps = in.pPps;
  if (in.pRefSyntax != nullptr) {
    h->sRefSyntax = *in.pRefSyntax;
    h->bLongTermRefFlag = in.pRefSyntax->bLongTermRefFlag;
  }
  // The mask keeps as many low bits as the SPS announces, because WriteSliceHeader writes the
  // field with that same width. With 16 bits an order count of 70000 becomes 4464. Without an SPS,
  // 16 bits are assumed.
  const uint32_t poc_bits = in.pSps != nullptr ? in.pSps->uiLog2MaxPocLsb : 16;
  h->iPicOrderCntLsb =
      static_cast<int32_t>(static_cast<uint32_t>(in.iPoc) & ((1u << poc_bits) - 1));
  if (in.eSliceType == P_SLICE) {
    h->uiNumRefIdxL0Active = 1;
    h->uiRefCount = in.uiRefCount;
    // The override is needed only when the slice uses fewer references than the SPS allows: 2 of 4
    // sets it, 4 of 4 does not. A count of 0 leaves the default in force.
    if (in.uiRefCount != 0 && in.pSps != nullptr && in.uiRefCount < in.pSps->iNumRefFrames) {
      h->bNumRefIdxActiveOverride = true;
      h->uiNumRefIdxL0Active = in.uiRefCount;
    }
  }
  const int32_t init_qp = in.pPps != nullptr ? in.pPps->iPicInitQp : 26;
  int32_t qp = in.iGlobalQp;
  if (qp < 0 || qp > 51) {
    LumoLog(log, LUMO_LOG_LEVEL_ERROR,
            "pEncCtx->iGlobalQp = %d, pCurSliceHeader->iSliceQpDelta = %d, slice_qp_delta must be "
            "in range [-26, 25]\n",
            qp, qp - init_qp);
    // A delta outside the range makes the slice undecodable; code at the nearest valid QP.
    qp = std::clamp(qp, 0, 51);
  }
  // The syntax carries the QP relative to the PPS's initial value, so with an initial QP of 26 the
  // clamped range 0..51 maps to -26..25.
  h->iSliceQpDelta = static_cast<int8_t>(qp - init_qp);
  h->uiDisableDeblockingFilterIdc = in.uiDisableDeblockingFilterIdc;
  h->iSliceAlphaC0Offset = in.iAlphaOffset;
  h->iSliceBetaOffset = in.iBetaOffset;
  h->bInterLayerPred = in.bInterLayerPred;
  h->uiRefLayerDqId = in.uiRefLayerDqId;
}

int32_t WriteSliceHeader(const SLogContext* log, SBitWriter* bs, const SSliceHeader& h,
                         int32_t nal_type, int32_t nal_ref_idc, bool cabac,
                         SSliceHeaderBits* bits) {
  SSliceHeaderBits local{};
  SSliceHeaderBits& out = bits != nullptr ? *bits : local;
  out.iHeaderBitsStart = BsGetBitsPos(bs);
  out.iMarkingBitPos = -1;
  // Both parameter sets must be set here, although InitSliceHeader accepts null for either: they
  // give the field widths, the PPS id and the deblocking switch.
  const SLumoSps& sps = *h.pSps;
  const SLumoPps& pps = *h.pPps;
  // Results of the writes are gathered in e and looked at only at the end, so a full writer does
  // not stop the sequence early; after a return of 1 the output and the positions are not usable.
  int32_t e = BsWriteUE(bs, static_cast<uint32_t>(h.iFirstMbInSlice));
  e |= BsWriteUE(bs, static_cast<uint32_t>(h.eSliceType));
  e |= BsWriteUE(bs, pps.iPpsId);
  e |= BsWriteBits(bs, static_cast<int32_t>(sps.uiLog2MaxFrameNum),
                   static_cast<uint32_t>(h.iFrameNum));
  if (nal_type == NAL_UNIT_CODED_SLICE_IDR) e |= BsWriteUE(bs, h.uiIdrPicId);
  e |= BsWriteBits(bs, static_cast<int32_t>(sps.uiLog2MaxPocLsb),
                   static_cast<uint32_t>(h.iPicOrderCntLsb));
  if (h.eSliceType == P_SLICE) {
    e |= BsWriteOneBit(bs, h.bNumRefIdxActiveOverride);
    if (h.bNumRefIdxActiveOverride) e |= BsWriteUE(bs, h.uiNumRefIdxL0Active - 1u);
    // ref_pic_list_modification_flag_l0: the default order, or a long-term picture or an older
    // short-term picture first.
    const SRefPicSyntax& r = h.sRefSyntax;
    e |= BsWriteOneBit(bs, r.bModifyList);
    if (r.bModifyList) {
      if (r.bModifyShortTerm) {
        e |= BsWriteUE(bs, 0);  // modification_of_pic_nums_idc: a picture number below this one
        e |= BsWriteUE(bs, r.uiAbsDiffPicNumMinus1);
      } else {
        e |= BsWriteUE(bs, 2);  // modification_of_pic_nums_idc: long_term_pic_num follows
        e |= BsWriteUE(bs, r.uiLongTermPicNum);
      }
      e |= BsWriteUE(bs, 3);  // end of the modifications
    }
  }
  // Taken even when nal_ref_idc is 0, so a caller can still learn where the marking would have to
  // be inserted.
  out.iMarkingInsertPos = BsGetBitsPos(bs);
  if (nal_ref_idc != 0) {
    out.iMarkingBitPos = out.iMarkingInsertPos;
    if (nal_type == NAL_UNIT_CODED_SLICE_IDR) {
      e |= BsWriteOneBit(bs, 0);  // no_output_of_prior_pics_flag
      e |= BsWriteOneBit(bs, h.bLongTermRefFlag);
    } else {
      // adaptive_ref_pic_marking_mode_flag: the sliding window, or the operations.
      const SRefPicSyntax& r = h.sRefSyntax;
      e |= BsWriteOneBit(bs, r.bAdaptiveMarking);
      if (r.bAdaptiveMarking) {
        for (int32_t k = 0; k < r.iMmcoCount; ++k) {
          e |= BsWriteUE(bs, r.sMmco[k].uiOp);
          e |= BsWriteUE(bs, r.sMmco[k].uiValue);
        }
        // Operation 0 closes the list of marking operations; without it a decoder would read the
        // QP delta as another operation.
        e |= BsWriteUE(bs, 0);
      }
    }
  }
  out.iHeaderBits = BsGetBitsPos(bs) - out.iHeaderBitsStart;
  if (cabac && h.eSliceType != I_SLICE) e |= BsWriteUE(bs, h.uiCabacInitIdc);
  e |= BsWriteSE(bs, h.iSliceQpDelta);
  if (pps.bDeblockingFilterControlPresentFlag) {
    if (h.uiDisableDeblockingFilterIdc > 6) {
      LumoLog(log, LUMO_LOG_LEVEL_ERROR, "Invalid uiDisableDeblockingFilterIdc %d",
              h.uiDisableDeblockingFilterIdc);
    }
    e |= BsWriteUE(bs, h.uiDisableDeblockingFilterIdc);
    // With idc 1 the filter is off and the syntax has no offsets. Otherwise half of each
    // FilterOffset is written: 4 goes out as 2, which the decoder doubles again.
    if (h.uiDisableDeblockingFilterIdc != 1) {
      e |= BsWriteSE(bs, h.iSliceAlphaC0Offset / 2);
      e |= BsWriteSE(bs, h.iSliceBetaOffset / 2);
    }
  }
  if (h.bInterLayerPred) {
    e |= BsWriteUE(bs, h.uiRefLayerDqId);
    e |= BsWriteOneBit(bs, 0);  // constrained_intra_resampling_flag
    e |= BsWriteOneBit(bs, 0);  // slice_skip_flag
    e |= BsWriteOneBit(bs, 1);  // adaptive_base_mode_flag: each macroblock says
    e |= BsWriteOneBit(bs, 0);  // adaptive_motion_prediction_flag
    e |= BsWriteOneBit(bs, 0);  // default_motion_prediction_flag
    e |= BsWriteOneBit(bs, 0);  // adaptive_residual_prediction_flag
    e |= BsWriteOneBit(bs, 0);  // default_residual_prediction_flag
  }
  out.iHeaderEndPos = BsGetBitsPos(bs);
  return e != 0 ? 1 : 0;
}

}  // namespace lumo
