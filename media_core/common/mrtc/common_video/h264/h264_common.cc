/*
 * Splits an Annex B buffer into NAL units and converts payloads between their escaped and raw
 * forms. FindNaluStartIndices returns offsets into the caller's buffer, and a unit's size is
 * filled in only once the next start code or the end of the buffer is known. UnescapeRbsp and
 * EscapeRbsp each make one pass over the bytes and keep nothing between calls.
 */
#include "media_core/common/mrtc/common_video/h264/h264_common.h"

namespace mrtc {
namespace H264 {

std::vector<NaluIndex> FindNaluStartIndices(const uint8_t* buffer, size_t buffer_size) {
  std::vector<NaluIndex> sequences;
  if (buffer == nullptr || buffer_size < 3) return sequences;

  // A start code is 00 00 01; looking at the third byte first lets most positions skip ahead
  // by three, since a byte above 1 cannot be part of any start code ending later than it.
  const size_t end = buffer_size - 3;
  size_t i = 0;
  while (i < end) {
    if (buffer[i + 2] > 1) {
      i += 3;
    } else if (buffer[i + 2] == 1 && buffer[i + 1] == 0 && buffer[i] == 0) {
      NaluIndex index = {i, i + 3, 0};
      if (index.start_offset > 0 && buffer[index.start_offset - 1] == 0) --index.start_offset;
      if (!sequences.empty()) {
        NaluIndex& previous = sequences.back();
        previous.payload_size = index.start_offset - previous.payload_start_offset;
      }
      sequences.push_back(index);
      i += 3;
    } else {
      ++i;
    }
  }
  if (!sequences.empty()) {
    NaluIndex& last = sequences.back();
    last.payload_size = buffer_size - last.payload_start_offset;
  }
  return sequences;
}

uint8_t NaluTypeOf(uint8_t header_byte) { return header_byte & 0x1F; }

std::vector<uint8_t> UnescapeRbsp(const uint8_t* data, size_t length) {
  std::vector<uint8_t> out;
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    if (length - i >= 3 && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3) {
      out.push_back(0);
      out.push_back(0);
      i += 3;
    } else {
      out.push_back(data[i]);
      ++i;
    }
  }
  return out;
}

void EscapeRbsp(const uint8_t* data, size_t length, rtc::Buffer* destination) {
  destination->Reserve(destination->size() + length);
  int zero_count = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (zero_count >= 2 && byte <= 3) {
      destination->AppendByte(3);
      // The inserted 03 breaks the run, so counting restarts: five zeros become 00 00 03 00 00 03
      // 00.
      zero_count = 0;
    }
    destination->AppendByte(byte);
    zero_count = byte == 0 ? zero_count + 1 : 0;
  }
}

}  // namespace H264
}  // namespace mrtc
