/*
 * Reads and writes bit fields at a position made of a byte offset and a bit offset, which the
 * writer inherits from the reader. Reads go through PeekBits, which checks bounds and assembles
 * the value, and then ConsumeBits, which advances. The exponential-Golomb readers build on these
 * two and on Seek to undo a failed read, while the writer checks for room first and advances last.
 */
#include "media_core/common/mrtc/bits/bit_buffer.h"

#include <algorithm>

#include "media_core/common/base/checks.h"

namespace rtc {
namespace {

// The bits of `byte` from bit `first` (0 is the most significant) on, `count` of them, as the
// low bits of the result.
uint8_t BitsOf(uint8_t byte, size_t first, size_t count) {
  // Needs first + count <= 8. For byte 0xA5, first 3 and count 5, the shift is 0 and the mask
  // 0x1F, giving 0x05.
  const unsigned shift = static_cast<unsigned>(8 - first - count);
  const unsigned mask = (1u << count) - 1u;
  return static_cast<uint8_t>((byte >> shift) & mask);
}

// Number of bits of the smallest unsigned representation of a non-zero value, minus one.
int Log2Floor(uint64_t value) {
  // Counts the shifts until nothing is left: 1 gives 0 and 4 gives 2.
  int log = -1;
  while (value != 0) {
    value >>= 1;
    ++log;
  }
  return log;
}

}  // namespace

BitBuffer::BitBuffer(const uint8_t* bytes, size_t byte_count)
    : bytes_(bytes), byte_count_(byte_count), byte_offset_(0), bit_offset_(0) {}

uint64_t BitBuffer::RemainingBitCount() const {
  return (static_cast<uint64_t>(byte_count_) - byte_offset_) * 8 - bit_offset_;
}

bool BitBuffer::ReadUInt8(uint8_t* val) {
  uint32_t bits = 0;
  if (!ReadBits(&bits, 8)) {
    return false;
  }
  *val = static_cast<uint8_t>(bits);
  return true;
}

bool BitBuffer::PeekBits(uint32_t* val, size_t bit_count) {
  if (val == nullptr || bit_count > 32 || RemainingBitCount() < bit_count) {
    return false;
  }
  if (bit_count == 0) {
    // Nothing to read, and at the end of the array there is no current byte to look at.
    *val = 0;
    return true;
  }
  const uint8_t* byte = bytes_ + byte_offset_;
  size_t have = 8 - bit_offset_;
  // Takes the rest of the current byte, appends whole bytes, then shifts out the surplus. Peeking
  // 9 bits at bit 3 of A5 3C collects 5 + 8 = 13 bits, 0x053C, and drops 4 to give 0x53. Up to 39
  // bits can collect, hence the 64-bit accumulator.
  uint64_t bits = BitsOf(*byte++, bit_offset_, have);
  // Only bytes holding wanted bits are touched, so the remaining-bit check above keeps every
  // access inside the array.
  while (have < bit_count) {
    bits = (bits << 8) | *byte++;
    have += 8;
  }
  bits >>= have - bit_count;
  *val = static_cast<uint32_t>(bits & ((uint64_t{1} << bit_count) - 1));
  return true;
}

bool BitBuffer::ReadBits(uint32_t* val, size_t bit_count) {
  return PeekBits(val, bit_count) && ConsumeBits(bit_count);
}

bool BitBuffer::ConsumeBytes(size_t byte_count) {
  // Keeps the multiplication by 8 from wrapping into a small count that would be accepted.
  if (byte_count > SIZE_MAX / 8) {
    return false;
  }
  return ConsumeBits(byte_count * 8);
}

bool BitBuffer::ConsumeBits(size_t bit_count) {
  if (bit_count > RemainingBitCount()) {
    return false;
  }
  // From bit 5, consuming 12 gives 17: two bytes on, at bit 1. The byte offset goes first because
  // both lines need the old bit offset.
  byte_offset_ += (bit_offset_ + bit_count) / 8;
  bit_offset_ = (bit_offset_ + bit_count) % 8;
  return true;
}

bool BitBuffer::ReadExponentialGolombWithLength(uint32_t* val, int32_t* length) {
  if (val == nullptr) {
    return false;
  }
  const size_t original_byte_offset = byte_offset_;
  const size_t original_bit_offset = bit_offset_;

  size_t zero_bit_count = 0;
  uint32_t peeked_bit = 0;
  // Peeking leaves the terminating 1 unread, because it is the top bit of the value read below.
  while (PeekBits(&peeked_bit, 1) && peeked_bit == 0) {
    ++zero_bit_count;
    if (!ConsumeBits(1)) {
      break;
    }
  }

  const size_t value_bit_count = zero_bit_count + 1;
  uint32_t value = 0;
  // 00100 has two zeros, so three bits are read: 100 is 4, and the result is 3. The leading 1
  // makes the value at least 1, so subtracting one cannot wrap.
  if (value_bit_count <= 32 && ReadBits(&value, value_bit_count)) {
    *val = value - 1;
    if (length != nullptr) {
      *length = static_cast<int32_t>(2 * zero_bit_count + 1);
    }
    return true;
  }

  RTC_CHECK(Seek(original_byte_offset, original_bit_offset));
  return false;
}

bool BitBuffer::ReadExponentialGolomb(uint32_t* val) {
  return ReadExponentialGolombWithLength(val, nullptr);
}

bool BitBuffer::ReadSignedExponentialGolomb(int32_t* val) {
  uint32_t unsigned_val = 0;
  if (val == nullptr || !ReadExponentialGolomb(&unsigned_val)) {
    return false;
  }
  // Odd values are positive, the rest zero or negative: 3 gives 2 and 4 gives -2. The largest
  // input, 2^32 - 2, gives -(2^31 - 1), which still fits.
  if ((unsigned_val & 1) != 0) {
    *val = static_cast<int32_t>((static_cast<uint64_t>(unsigned_val) + 1) / 2);
  } else {
    *val = -static_cast<int32_t>(unsigned_val / 2);
  }
  return true;
}

bool BitBuffer::Seek(size_t byte_offset, size_t bit_offset) {
  if (bit_offset > 7 || byte_offset > byte_count_ ||
      (byte_offset == byte_count_ && bit_offset != 0)) {
    return false;
  }
  byte_offset_ = byte_offset;
  bit_offset_ = bit_offset;
  return true;
}

void BitBuffer::GetCurrentOffset(size_t* out_byte_offset, size_t* out_bit_offset) {
  RTC_CHECK(out_byte_offset != nullptr);
  RTC_CHECK(out_bit_offset != nullptr);
  *out_byte_offset = byte_offset_;
  *out_bit_offset = bit_offset_;
}

// The base class sees the array as const, so the writer keeps its own mutable pointer to it.
BitBufferWriter::BitBufferWriter(uint8_t* bytes, size_t byte_count)
    : BitBuffer(bytes, byte_count), writable_bytes_(bytes) {}

bool BitBufferWriter::WriteBits(uint64_t val, size_t bit_count) {
  if (bit_count > 64 || bit_count > RemainingBitCount()) {
    return false;
  }
  // Must come before the shift below, since shifting a 64-bit value by 64 is undefined.
  if (bit_count == 0) {
    return true;
  }
  // The bits to write stand at the top of the word and are taken from there, byte by byte.
  uint64_t word = val << (64 - bit_count);
  uint8_t* byte = writable_bytes_ + byte_offset_;
  size_t left = bit_count;

  // Fills the current byte, or part of it if the field ends there. Three bits at bit 6 give first
  // = 2 and mask 0x03, leaving one bit for the last step.
  const size_t first = std::min(left, 8 - bit_offset_);
  {
    const unsigned shift = static_cast<unsigned>(8 - bit_offset_ - first);
    const uint8_t mask = static_cast<uint8_t>(((1u << first) - 1u) << shift);
    const uint8_t bits = static_cast<uint8_t>((word >> (64 - first)) << shift);
    *byte = static_cast<uint8_t>((*byte & ~mask) | (bits & mask));
    ++byte;
    word <<= first;
    left -= first;
  }
  while (left >= 8) {
    *byte++ = static_cast<uint8_t>(word >> 56);
    word <<= 8;
    left -= 8;
  }
  if (left > 0) {
    // Here left is 1 to 7. For 1 the mask is 0x80, so the byte's lower seven bits survive.
    const uint8_t mask = static_cast<uint8_t>(0xFFu << (8 - left));
    const uint8_t bits = static_cast<uint8_t>(word >> 56);
    *byte = static_cast<uint8_t>((*byte & ~mask) | (bits & mask));
  }
  return ConsumeBits(bit_count);
}

bool BitBufferWriter::WriteExponentialGolomb(uint32_t val) {
  if (val == UINT32_MAX) {
    return false;
  }
  const uint64_t code = static_cast<uint64_t>(val) + 1;
  // The code's leading zeros come from the field width: 3 becomes 4, whose log is 2, so it is
  // written in 5 bits as 00100.
  return WriteBits(code, static_cast<size_t>(2 * Log2Floor(code) + 1));
}

}  // namespace rtc
