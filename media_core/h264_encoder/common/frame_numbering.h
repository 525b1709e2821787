// Per-picture numbering of a spatial layer (NAL unit type, slice type, nal_ref_idc, frame_num,
// picture order count) and the 4x4-block offset table of a picture. Thread-compatible: called by
// the thread that drives the encoder, between pictures.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_FRAME_NUMBERING_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_FRAME_NUMBERING_H_

#include <cstdint>

namespace lumo {

// Frame types of the encoder interface.
constexpr int32_t videoFrameTypeIDR = 1;
constexpr int32_t videoFrameTypeI = 2;
constexpr int32_t videoFrameTypeP = 3;
constexpr int32_t videoFrameTypeSkip = 4;

// H.264 values written for the current picture.
constexpr int32_t NAL_UNIT_CODED_SLICE = 1;
constexpr int32_t NAL_UNIT_CODED_SLICE_IDR = 5;
constexpr int32_t P_SLICE = 0;
constexpr int32_t I_SLICE = 2;

// The numbering state of one spatial layer.
struct SLayerNumbering {
  int32_t iFrameNum;
  int32_t iPOC;              // in steps of 2
  int32_t iPFrameCount;      // P pictures since the last IDR
  int32_t iIdrResetCounter;  // the layer's further counter an IDR clears
  uint8_t uiIdrResetFlag;    // and its byte flag
  bool bAdvanceFrameNum;     // set after a reference picture of the layer was coded
  int32_t iLog2MaxFrameNum;  // of the active SPS
  int32_t iLog2MaxPocLsb;
};

// What the numbering writes for the picture about to be coded.
struct SPictureKind {
  int32_t eNalUnitType;
  int32_t eSliceType;
  int32_t eNalRefIdc;
};

// frame_num + 1, or 0 at 2^log2_max_frame_num - 1, when the advance flag is set; clears it.
void AdvanceFrameNum(SLayerNumbering* layer);
// The inverse of AdvanceFrameNum (flag unchanged).
void RollbackFrameNum(SLayerNumbering* layer);
// Numbers the next picture of type 1 (IDR), 2 (I) or 3 (P); other types change nothing.
void PrepareFrameNumbering(int32_t frame_type, SLayerNumbering* layer, SPictureKind* picture);
// Undoes PrepareFrameNumbering of a P or I picture that is dropped.
void RollbackFrameNumbering(SLayerNumbering* layer, SPictureKind* picture);

// Byte offsets of the 16 luma 4x4 blocks (luma block order), then 4 Cb and 4 Cr blocks.
void InitBlockOffsetTable(int32_t* table24, int32_t luma_stride, int32_t chroma_stride);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_FRAME_NUMBERING_H_
