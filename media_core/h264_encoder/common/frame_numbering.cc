#include "media_core/h264_encoder/common/frame_numbering.h"

namespace lumo {
namespace {

inline int32_t MaxFrameNum(const SLayerNumbering& l) { return 1 << l.iLog2MaxFrameNum; }
// With iLog2MaxPocLsb 4 the limit is 14, so the count runs 0, 2, up to 14 and then restarts at 0.
inline int32_t PocLimit(const SLayerNumbering& l) { return (1 << l.iLog2MaxPocLsb) - 2; }

void AdvancePoc(SLayerNumbering* layer) {
  layer->iPOC = layer->iPOC < PocLimit(*layer) ? layer->iPOC + 2 : 0;
}

}  // namespace

void AdvanceFrameNum(SLayerNumbering* layer) {
  if (layer->bAdvanceFrameNum) {
    layer->iFrameNum = layer->iFrameNum < MaxFrameNum(*layer) - 1 ? layer->iFrameNum + 1 : 0;
  }
  layer->bAdvanceFrameNum = false;
}

void RollbackFrameNum(SLayerNumbering* layer) {
  if (!layer->bAdvanceFrameNum) return;
  layer->iFrameNum = layer->iFrameNum == 0 ? MaxFrameNum(*layer) - 1 : layer->iFrameNum - 1;
}

void PrepareFrameNumbering(int32_t frame_type, SLayerNumbering* layer, SPictureKind* picture) {
  switch (frame_type) {
    case videoFrameTypeIDR:
      layer->iFrameNum = 0;
      layer->iPOC = 0;
      layer->iPFrameCount = 0;
      layer->iIdrResetCounter = 0;
      layer->uiIdrResetFlag = 0;
      *picture = {NAL_UNIT_CODED_SLICE_IDR, I_SLICE, 3};
      break;
    case videoFrameTypeI:
      AdvancePoc(layer);
      *picture = {NAL_UNIT_CODED_SLICE, I_SLICE, 3};
      AdvanceFrameNum(layer);
      break;
    case videoFrameTypeP:
      ++layer->iPFrameCount;
      AdvancePoc(layer);
      *picture = {NAL_UNIT_CODED_SLICE, P_SLICE, 2};
      AdvanceFrameNum(layer);
      break;
    default:
      break;
  }
}

void RollbackFrameNumbering(SLayerNumbering* layer, SPictureKind* picture) {
  --layer->iPFrameCount;
  layer->iPOC = layer->iPOC == 0 ? PocLimit(*layer) : layer->iPOC - 2;
  RollbackFrameNum(layer);
  picture->eSliceType = P_SLICE;
  picture->eNalUnitType = NAL_UNIT_CODED_SLICE;
}

void InitBlockOffsetTable(int32_t* table24, int32_t luma_stride, int32_t chroma_stride) {
  for (int k = 0; k < 16; ++k) {
    const int q = k >> 2, sub = k & 3;
    const int x = (q & 1) * 2 + (sub & 1), y = (q >> 1) * 2 + (sub >> 1);
    // For k = 6, q is 1 and sub is 2, so x = 2, y = 1 and the offset is 8 + 4 * luma_stride.
    table24[k] = 4 * x + 4 * y * luma_stride;
  }
  for (int plane = 0; plane < 2; ++plane) {
    for (int k = 0; k < 4; ++k) {
      table24[16 + 4 * plane + k] = 4 * (k & 1) + 4 * (k >> 1) * chroma_stride;
    }
  }
}

}  // namespace lumo
