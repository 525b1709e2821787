// Boundary strengths of one macroblock's edges for the deblocking filter.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_EDGE_STRENGTH_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_EDGE_STRENGTH_H_

#include <cstdint>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/mb_record.h"

namespace lumo {

// strength32: the four vertical edges (left macroblock edge, then x = 4, 8, 12), then the four
// horizontal ones (top edge, then y = 4, 8, 12), four 4-sample segments each. 0 no filtering,
// 1 or 2 the normal filter, 4 the strong one. The neighbours are mb - 1 and mb - mbs_per_row.
// Turns mb's non-zero counts into flags through the table's entry on the way.
void ComputeMbEdgeStrength(const SLumoFuncPtrList* table, SMB* mb, uint8_t* strength32,
                           uint32_t mb_type, int32_t mbs_per_row, bool left_available,
                           bool top_available);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_EDGE_STRENGTH_H_
