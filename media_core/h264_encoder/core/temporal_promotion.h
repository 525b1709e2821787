// Promotion of a coded picture of a higher temporal layer to temporal layer 0 when it came out
// far larger than its budget (a scene change inside a GOP): the judge, and the one header bit a
// picture coded as a non-reference needs to become a reference. Pure functions.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_TEMPORAL_PROMOTION_H_
#define MEDIA_CORE_H264_ENCODER_CORE_TEMPORAL_PROMOTION_H_

#include <cstdint>

#include "media_core/h264_encoder/common/enc_log.h"

namespace lumo {

// What the judge compares: this picture's target bits and payload bytes, those of the last
// picture below the highest temporal layer, and the temporal id of this picture's reference.
struct SPromotionInput {
  int32_t iTargetBits;
  int32_t iActualBytes;
  int32_t iRefTargetBits;
  int32_t iRefActualBytes;
  int32_t iTemporalId;
  int32_t iRefTemporalId;
};

// True (with its warning) when the picture had a smaller budget than the reference values yet
// came out larger than their picture and above 1.5 times its own budget, and its reference lies
// in temporal layer 0.
bool ShouldPromoteToBaseLayer(const SLogContext* log, const SPromotionInput& in);

// Inserts adaptive_ref_pic_marking_mode_flag = 0 at bit marking_pos of a finished slice RBSP of
// *size bytes (capacity bytes of room), whose header ends at bit header_end. CAVLC: all that
// follows moves one bit on (the stop bit's byte may grow the RBSP by one). CABAC: the slice data
// starts byte-aligned after the header's alignment ones, so only the header's end moves, into
// one of those ones; a header ending on a byte boundary first gets a byte of ones. 0, or 1 when
// the RBSP has no stop bit or no room for the byte.
[[nodiscard]] int32_t InsertMarkingBit(uint8_t* rbsp, int32_t* size, int32_t capacity,
                                       int32_t marking_pos, int32_t header_end, bool cabac);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_TEMPORAL_PROMOTION_H_
