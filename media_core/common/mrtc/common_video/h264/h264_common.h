// Routines over H.264 Annex B byte streams shared by the send path and the bitstream parsers:
// finding NAL units, reading a NAL unit's type, and removing or inserting the
// emulation-prevention bytes (0x03) that keep 00 00 00..03 out of a NAL payload.
//
// Stateless, so thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_COMMON_H_
#define MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/common/mrtc/bits/buffer.h"

namespace mrtc {
namespace H264 {

// NAL unit types this code tells apart.
enum NaluType : uint8_t {
  kSlice = 1,
  kIdr = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kAud = 9,
  kEndOfSequence = 10,
  kEndOfStream = 11,
  kFiller = 12,
  kPrefix = 14,
  kSliceExtension = 20,
  kSliceExtensionDepth = 21,
};

// Slice types after the reduction modulo 5.
enum SliceType : uint32_t { kP = 0, kB = 1, kI = 2, kSp = 3, kSi = 4 };

// One NAL unit of a buffer.
struct NaluIndex {
  // Where its start code begins: at the first of four bytes for 00 00 00 01, else of three.
  uint64_t start_offset;
  // The first byte after 00 00 01 (the NAL header).
  uint64_t payload_start_offset;
  // Bytes from payload_start_offset up to the next unit's start_offset, or to the end.
  uint64_t payload_size;
};

// The NAL units of an Annex B buffer in stream order; empty when no start code is found (also
// for buffers shorter than 3 bytes). A start code whose payload would begin within the last
// three bytes is not found.
std::vector<NaluIndex> FindNaluStartIndices(const uint8_t* buffer, size_t buffer_size);

// The low five bits of a NAL header byte.
uint8_t NaluTypeOf(uint8_t header_byte);

// `data` without its emulation-prevention bytes (every 03 of 00 00 03 is dropped).
std::vector<uint8_t> UnescapeRbsp(const uint8_t* data, size_t length);

// Appends `data` to `destination` with emulation-prevention bytes inserted, reserving its size
// plus `length` first.
void EscapeRbsp(const uint8_t* data, size_t length, rtc::Buffer* destination);

}  // namespace H264
}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_COMMON_VIDEO_H264_H264_COMMON_H_
