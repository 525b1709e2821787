/*
 * Judges whether an oversized picture moves to temporal layer 0, and edits a finished slice in
 * place, counting bits from the top bit of byte 0.
 */
#include "media_core/h264_encoder/core/temporal_promotion.h"

#include <cstring>

namespace lumo {

namespace {

int32_t GetBit(const uint8_t* data, int64_t pos) { return (data[pos >> 3] >> (7 - (pos & 7))) & 1; }

void SetBit(uint8_t* data, int64_t pos, int32_t bit) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (pos & 7));
  if (bit != 0) {
    data[pos >> 3] |= mask;
  } else {
    data[pos >> 3] &= static_cast<uint8_t>(~mask);
  }
}

// Bits [from, to) move to [from + 1, to + 1), and bit from becomes 0; back to front, in place.
void ShiftBitsRight(uint8_t* data, int64_t from, int64_t to) {
  for (int64_t pos = to - 1; pos >= from; --pos) SetBit(data, pos + 1, GetBit(data, pos));
  SetBit(data, from, 0);
}

}  // namespace

bool ShouldPromoteToBaseLayer(const SLogContext* log, const SPromotionInput& in) {
  const int64_t actual_bits = static_cast<int64_t>(in.iActualBytes) * 8;
  if (in.iTemporalId <= 0 || in.iRefTemporalId != 0) return false;
  // 1.5 times the budget in bytes is bits * 3 / 16, so 10000 bits give 1875 bytes, which must be
  // exceeded; the 64-bit product cannot overflow.
  if (!(in.iTargetBits < in.iRefTargetBits && in.iRefActualBytes < in.iActualBytes &&
        static_cast<int64_t>(in.iTargetBits) * 3 / 16 < in.iActualBytes)) {
    return false;
  }
  LumoLog(log, LUMO_LOG_LEVEL_WARNING,
          "targetBits %d < RefTargetBits %d, && actBits %d > RefActBits %d, && actBits>1.5 "
          "targetBits,  changed t%d to t0",
          in.iTargetBits, in.iRefTargetBits, static_cast<int32_t>(actual_bits),
          in.iRefActualBytes * 8, in.iTemporalId);
  return true;
}

int32_t InsertMarkingBit(uint8_t* rbsp, int32_t* size, int32_t capacity, int32_t marking_pos,
                         int32_t header_end, bool cabac) {
  const int32_t n = *size;
  // The last byte must be nonzero because it holds the stop bit; a refusal leaves data and size
  // untouched.
  if (n < 1 || rbsp[n - 1] == 0 || marking_pos < 0 || marking_pos > header_end) return 1;
  if (!cabac) {
    int32_t trailing = 0;
    while (((rbsp[n - 1] >> trailing) & 1) == 0) ++trailing;
    const int64_t stop = static_cast<int64_t>(n - 1) * 8 + (7 - trailing);
    // With n = 10, a last byte of 0x80 puts stop at 72 and the size stays 10; 0x01 puts it at 79
    // and needs 11.
    const int32_t grown = static_cast<int32_t>((stop + 1) / 8 + 1);
    if (grown > capacity) return 1;
    // The shift writes only the top bit of the new byte, so the rest must be zeroed here.
    if (grown > n) rbsp[n] = 0;
    // The stop bit moves with the data; the alignment zeros after it stay zeros.
    ShiftBitsRight(rbsp, marking_pos, stop + 1);
    *size = grown;
    return 0;
  }
  if (header_end % 8 == 0) {
    if (n + 1 > capacity) return 1;
    const int32_t at = header_end / 8;
    memmove(rbsp + at + 1, rbsp + at, static_cast<size_t>(n - at));
    rbsp[at] = 0xff;
    *size = n + 1;
  }
  // The bit at header_end is an alignment one and is overwritten; the slice data behind it stays
  // put.
  ShiftBitsRight(rbsp, marking_pos, header_end);
  return 0;
}

}  // namespace lumo
