// Bit-level reading and writing of byte arrays, most significant bit first, as H.264 parameter
// sets and slice headers are laid out (exponential-Golomb codes included).
//
// Thread-compatible: one reader or writer is used by one thread at a time. Neither class owns
// its bytes; the array must outlive the object.
#ifndef MEDIA_CORE_COMMON_MRTC_BITS_BIT_BUFFER_H_
#define MEDIA_CORE_COMMON_MRTC_BITS_BIT_BUFFER_H_

#include <cstddef>
#include <cstdint>

namespace rtc {

// Reads a byte array bit by bit. Every read returns true on success; a false result leaves the
// position and the outputs unchanged. Invariant: byte_offset_ <= byte_count_, and bit_offset_
// is 0 when byte_offset_ == byte_count_.
class BitBuffer {
 public:
  BitBuffer(const uint8_t* bytes, size_t byte_count);
  BitBuffer(const BitBuffer&) = delete;
  BitBuffer& operator=(const BitBuffer&) = delete;

  // Sets both outputs to the current position. Null outputs are a fatal check failure.
  void GetCurrentOffset(size_t* out_byte_offset, size_t* out_bit_offset);

  // Bits not read yet.
  uint64_t RemainingBitCount() const;

  // Reads one byte. False when fewer than 8 bits remain.
  [[nodiscard]] bool ReadUInt8(uint8_t* val);

  // The next bit_count (at most 32) bits as an unsigned value in the low bits of *val, without
  // moving. False when val is null, bit_count > 32 or fewer bits remain.
  [[nodiscard]] bool PeekBits(uint32_t* val, size_t bit_count);

  // PeekBits, then ConsumeBits.
  [[nodiscard]] bool ReadBits(uint32_t* val, size_t bit_count);

  // Moves the position forward. False when fewer bits or bytes remain.
  [[nodiscard]] bool ConsumeBytes(size_t byte_count);
  [[nodiscard]] bool ConsumeBits(size_t bit_count);

  // Unsigned exponential-Golomb code of at most 32 value bits (31 leading zeros). On failure the
  // position is restored to where the code started.
  [[nodiscard]] bool ReadExponentialGolomb(uint32_t* val);
  // The same; on success *length is the code's length in bits (2 * zeros + 1). On failure
  // *length is not written.
  [[nodiscard]] bool ReadExponentialGolombWithLength(uint32_t* val, int32_t* length);
  // Signed form: codes 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2.
  [[nodiscard]] bool ReadSignedExponentialGolomb(int32_t* val);

  // Moves to an absolute position. False when bit_offset > 7, byte_offset > byte count, or
  // bit_offset != 0 at the end of the array.
  [[nodiscard]] bool Seek(size_t byte_offset, size_t bit_offset);

 protected:
  const uint8_t* const bytes_;
  const size_t byte_count_;
  size_t byte_offset_;
  size_t bit_offset_;
};

// Writes into a byte array the same way, keeping the bits it does not write.
class BitBufferWriter : public BitBuffer {
 public:
  BitBufferWriter(uint8_t* bytes, size_t byte_count);

  // Writes the low bit_count (at most 64) bits of val. False, writing nothing, when fewer bits
  // remain.
  [[nodiscard]] bool WriteBits(uint64_t val, size_t bit_count);

  // Writes the unsigned exponential-Golomb code of val. False for 0xFFFFFFFF, which has no
  // 32-bit code, and when the code does not fit.
  [[nodiscard]] bool WriteExponentialGolomb(uint32_t val);

 private:
  uint8_t* const writable_bytes_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_BITS_BIT_BUFFER_H_
