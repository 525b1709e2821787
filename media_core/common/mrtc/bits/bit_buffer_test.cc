/*
 * Checks bit reading and writing against hand-worked bytes and then against seeded random data.
 * Reader tests look at the value and the position, and failure tests also check that outputs and
 * position stay as they were. Writer tests watch the neighbouring bits too, because a field can
 * share its first and last byte with other data. The closing death test covers null outputs.
 */
#include "media_core/common/mrtc/bits/bit_buffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_kit.h"

namespace rtc {
namespace {

struct Position {
  size_t byte_offset;
  size_t bit_offset;
};

// Takes a non-const reference because GetCurrentOffset is not a const method.
Position PositionOf(BitBuffer& buffer) {
  Position position{};
  buffer.GetCurrentOffset(&position.byte_offset, &position.bit_offset);
  return position;
}

TEST(BitBufferTest, PeekAndReadAssembleBitsAcrossBytes) {
  // In bits: 10100101 00111100 11111111 00000001 10000000. The reads take 3, 13, 4 and 20 bits, 40
  // in all, which empties the array exactly.
  const uint8_t bytes[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
  BitBuffer buffer(bytes, sizeof(bytes));
  uint32_t value = 0;

  ASSERT_TRUE(buffer.ReadBits(&value, 3));
  EXPECT_EQ(0x5u, value);  // 101
  ASSERT_TRUE(buffer.PeekBits(&value, 9));
  EXPECT_EQ(0x53u, value);  // 00101 0011
  // 40 - 3 = 37: the 9-bit peek did not move the position.
  EXPECT_EQ(37u, buffer.RemainingBitCount());
  ASSERT_TRUE(buffer.ReadBits(&value, 13));
  EXPECT_EQ(0x053Cu, value);  // 00101 00111100
  Position position = PositionOf(buffer);
  EXPECT_EQ(2u, position.byte_offset);
  EXPECT_EQ(0u, position.bit_offset);
  // Stops in the middle of a byte, so the 20-bit read that follows starts at bit 4 and spans three
  // bytes.
  ASSERT_TRUE(buffer.ReadBits(&value, 4));
  ASSERT_TRUE(buffer.ReadBits(&value, 20));
  EXPECT_EQ(0xF0180u, value);  // low nibble of 0xFF, 0x01, top nibble of 0x80
  position = PositionOf(buffer);
  EXPECT_EQ(5u, position.byte_offset);
  EXPECT_EQ(0u, position.bit_offset);
  EXPECT_EQ(0u, buffer.RemainingBitCount());
}

TEST(BitBufferTest, ReadsAllThirtyTwoBits) {
  const uint8_t bytes[] = {0x00, 0xDE, 0xAD, 0xBE, 0xEF};
  BitBuffer buffer(bytes, sizeof(bytes));
  ASSERT_TRUE(buffer.ConsumeBits(8));
  uint32_t value = 0;
  // The widest read allowed. PeekBits builds its mask in 64 bits, where a shift by 32 is still
  // defined.
  ASSERT_TRUE(buffer.ReadBits(&value, 32));
  EXPECT_EQ(0xDEADBEEFu, value);
  EXPECT_EQ(0u, buffer.RemainingBitCount());
}

TEST(BitBufferTest, FailedReadsLeavePositionAndOutput) {
  const uint8_t bytes[] = {0xAB};
  BitBuffer buffer(bytes, sizeof(bytes));
  // 77 and 9 are sentinels that the failing calls must leave in place.
  uint32_t value = 77;
  uint8_t byte = 9;

  EXPECT_TRUE(buffer.PeekBits(&value, 8));
  EXPECT_EQ(0xABu, value);
  // Puts the sentinel back after the successful peek replaced it.
  value = 77;
  EXPECT_FALSE(buffer.PeekBits(&value, 9));
  EXPECT_FALSE(buffer.PeekBits(nullptr, 1));
  EXPECT_FALSE(buffer.PeekBits(&value, 33));
  // Leaves 5 bits, so the requests for 6 and 8 bits below fail for lack of data and not because of
  // an argument limit.
  ASSERT_TRUE(buffer.ConsumeBits(3));
  EXPECT_FALSE(buffer.ReadBits(&value, 6));
  EXPECT_FALSE(buffer.ReadUInt8(&byte));
  EXPECT_FALSE(buffer.ConsumeBits(6));
  EXPECT_FALSE(buffer.ConsumeBytes(1));
  EXPECT_EQ(77u, value);
  EXPECT_EQ(9u, byte);
  Position position = PositionOf(buffer);
  EXPECT_EQ(0u, position.byte_offset);
  EXPECT_EQ(3u, position.bit_offset);

  ASSERT_TRUE(buffer.ConsumeBits(5));
  EXPECT_EQ(0u, buffer.RemainingBitCount());
  // At the very end nothing more can be read, but zero bits still can.
  EXPECT_FALSE(buffer.ReadBits(&value, 1));
  EXPECT_TRUE(buffer.PeekBits(&value, 0));
  EXPECT_EQ(0u, value);
}

TEST(BitBufferTest, SeekBounds) {
  const uint8_t bytes[] = {0x12};
  BitBuffer buffer(bytes, sizeof(bytes));
  // The end of the array is a valid position with nothing left to read.
  EXPECT_TRUE(buffer.Seek(1, 0));
  EXPECT_EQ(0u, buffer.RemainingBitCount());
  // One call for each rejected condition: a bit offset at the end, a byte offset past the end, and
  // a bit offset above 7.
  EXPECT_FALSE(buffer.Seek(1, 1));
  EXPECT_FALSE(buffer.Seek(2, 0));
  EXPECT_FALSE(buffer.Seek(0, 8));
  // Seeking backwards is allowed; bit 7 of the single byte leaves one bit.
  EXPECT_TRUE(buffer.Seek(0, 7));
  EXPECT_EQ(1u, buffer.RemainingBitCount());
}

TEST(BitBufferTest, EmptyArray) {
  // A null array works with a count of 0 because the bounds check fails before the pointer is
  // used. The failed Golomb read also seeks back to (0, 0), a valid position even here.
  BitBuffer buffer(nullptr, 0);
  uint32_t value = 0;
  EXPECT_EQ(0u, buffer.RemainingBitCount());
  EXPECT_FALSE(buffer.ReadBits(&value, 1));
  EXPECT_FALSE(buffer.ReadExponentialGolomb(&value));
  EXPECT_TRUE(buffer.Seek(0, 0));
}

// The length is the code's size in bits. Bits after it in the bytes are padding that the read must
// not consume.
struct GolombCase {
  std::vector<uint8_t> bytes;
  uint32_t value;
  int32_t length;
};

TEST(BitBufferTest, UnsignedExponentialGolomb) {
  // 0x38 starts with 00111: two zeros, then 111 = 7, so the value is 6 and the length 5. 0x01 0x00
  // has seven zeros, then 10000000 = 128, so the value is 127 and the length 15.
  const GolombCase cases[] = {
      {{0x80}, 0, 1},
      {{0x40}, 1, 3},
      {{0x60}, 2, 3},
      {{0x20}, 3, 5},
      {{0x38}, 6, 5},
      {{0x01, 0x00}, 127, 15},
      {{0x01, 0xFF}, 254, 15},
      // 31 leading zeros, the longest code that is accepted: value 2^32 - 2.
      {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFEu, 63},
  };
  for (const GolombCase& test_case : cases) {
    BitBuffer buffer(test_case.bytes.data(), test_case.bytes.size());
    uint32_t value = 0;
    int32_t length = 0;
    ASSERT_TRUE(buffer.ReadExponentialGolombWithLength(&value, &length)) << test_case.value;
    EXPECT_EQ(test_case.value, value);
    EXPECT_EQ(test_case.length, length);
    // The 5-bit code in 0x38, for instance, must leave 8 - 5 = 3 bits.
    EXPECT_EQ(test_case.bytes.size() * 8 - test_case.length, buffer.RemainingBitCount());

    // The first buffer has moved past the code, so the form without a length gets a fresh one.
    BitBuffer again(test_case.bytes.data(), test_case.bytes.size());
    ASSERT_TRUE(again.ReadExponentialGolomb(&value));
    EXPECT_EQ(test_case.value, value);
  }
}

TEST(BitBufferTest, ExponentialGolombFailuresRestorePosition) {
  const std::vector<uint8_t> cases[] = {
      // 32 zero bits then a 1: too long for 32 bits.
      {0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00},
      // Zeros to the end.
      {0x00, 0x00},
      // The code's value bits run past the end.
      {0x00, 0x1F},
  };
  for (const std::vector<uint8_t>& bytes : cases) {
    BitBuffer buffer(bytes.data(), bytes.size());
    // Starting at bit 1 shows that a failure returns to the start of the code and not to the start
    // of the array. In the last case it leaves 10 zeros, so 11 value bits are needed where 5
    // remain.
    ASSERT_TRUE(buffer.ConsumeBits(1));
    uint32_t value = 123;
    int32_t length = 456;
    EXPECT_FALSE(buffer.ReadExponentialGolombWithLength(&value, &length));
    EXPECT_EQ(123u, value);
    EXPECT_EQ(456, length);
    int32_t signed_value = 789;
    EXPECT_FALSE(buffer.ReadSignedExponentialGolomb(&signed_value));
    EXPECT_EQ(789, signed_value);
    Position position = PositionOf(buffer);
    EXPECT_EQ(0u, position.byte_offset);
    EXPECT_EQ(1u, position.bit_offset);
  }
}

TEST(BitBufferTest, SignedExponentialGolomb) {
  // 0x28 starts with 00101, unsigned value 4, which maps to -2. 0x30 starts with 00110, unsigned
  // value 5, which maps to 3.
  const struct {
    uint8_t byte;
    int32_t value;
  } cases[] = {{0x80, 0}, {0x40, 1}, {0x60, -1}, {0x20, 2}, {0x28, -2}, {0x30, 3}};
  for (const auto& test_case : cases) {
    BitBuffer buffer(&test_case.byte, 1);
    int32_t value = 99;
    ASSERT_TRUE(buffer.ReadSignedExponentialGolomb(&value));
    EXPECT_EQ(test_case.value, value) << static_cast<int>(test_case.byte);
  }
}

TEST(BitBufferWriterTest, WriteBitsKeepsNeighbouringBits) {
  uint8_t bytes[] = {0xFF, 0xFF};
  BitBufferWriter writer(bytes, sizeof(bytes));
  ASSERT_TRUE(writer.Seek(0, 6));
  // The field 101 straddles the boundary: bits 6 and 7 of the first byte become 10, and the 1 goes
  // to the top of the second, which already had it set.
  ASSERT_TRUE(writer.WriteBits(5, 3));
  EXPECT_EQ(0xFE, bytes[0]);
  EXPECT_EQ(0xFF, bytes[1]);
  size_t byte_offset = 0;
  size_t bit_offset = 0;
  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  EXPECT_EQ(1u, byte_offset);
  EXPECT_EQ(1u, bit_offset);

  uint8_t zeros[] = {0x00, 0x00, 0x00};
  BitBufferWriter middle(zeros, sizeof(zeros));
  ASSERT_TRUE(middle.Seek(0, 2));
  // Six bits complete byte 0 and the other eight fill byte 1, so nothing is left over and byte 2
  // must stay untouched.
  ASSERT_TRUE(middle.WriteBits(0x3FFF, 14));  // bits 2..15
  EXPECT_EQ(0x3F, zeros[0]);
  EXPECT_EQ(0xFF, zeros[1]);
  EXPECT_EQ(0x00, zeros[2]);
}

TEST(BitBufferWriterTest, WritesSixtyFourBitsAtAnOffset) {
  uint8_t bytes[9] = {};
  BitBufferWriter writer(bytes, sizeof(bytes));
  ASSERT_TRUE(writer.WriteBits(1, 4));
  // From bit 4 this takes every path of WriteBits: 4 bits to complete a byte, seven whole bytes,
  // then 4 bits in the ninth.
  ASSERT_TRUE(writer.WriteBits(0x0123456789ABCDEFull, 64));
  ASSERT_TRUE(writer.WriteBits(0xF, 4));
  const uint8_t expected[] = {0x10, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xFF};
  for (size_t i = 0; i < sizeof(bytes); ++i) {
    EXPECT_EQ(expected[i], bytes[i]) << i;
  }
  // 4 + 64 + 4 = 72 bits fill the nine bytes, so not even one more bit fits.
  EXPECT_FALSE(writer.WriteBits(0, 1));
}

TEST(BitBufferWriterTest, WriteFailsWithoutRoomAndWritesNothing) {
  uint8_t bytes[] = {0xAA, 0xAA};
  BitBufferWriter writer(bytes, sizeof(bytes));
  // Leaves 11 of the 16 bits, one fewer than the 12 requested next. The 65-bit request fails on
  // the per-call limit instead.
  ASSERT_TRUE(writer.ConsumeBits(5));
  EXPECT_FALSE(writer.WriteBits(0, 12));
  EXPECT_FALSE(writer.WriteBits(0, 65));
  EXPECT_FALSE(writer.WriteExponentialGolomb(std::numeric_limits<uint32_t>::max()));
  // 100 + 1 = 101 has 7 significant bits, so the code takes 2 * 6 + 1 = 13.
  EXPECT_FALSE(writer.WriteExponentialGolomb(100));  // 13 bits
  EXPECT_EQ(0xAA, bytes[0]);
  EXPECT_EQ(0xAA, bytes[1]);
  EXPECT_EQ(11u, writer.RemainingBitCount());
}

TEST(BitBufferWriterTest, ExponentialGolombRoundTrip) {
  // Values of the form 2^k - 1 are where the code grows by two bits: 7 is written as 8 in 7 bits,
  // while 6 would take 5. 0x7FFFFFFF and 0xFFFFFFFE are the smallest and largest values with a
  // 63-bit code.
  const uint32_t values[] = {0, 1, 2, 3, 4, 7, 8, 79, 44, 255, 65535, 0x7FFFFFFF, 0xFFFFFFFE};
  uint8_t bytes[128] = {};
  BitBufferWriter writer(bytes, sizeof(bytes));
  for (uint32_t value : values) {
    ASSERT_TRUE(writer.WriteExponentialGolomb(value)) << value;
  }
  // The smallest codes as written bits: 0 -> 1, 1 -> 010, 2 -> 011, 3 -> 00100.
  EXPECT_EQ(0xA6, bytes[0]);  // 1 010 011 0|0100...
  BitBuffer reader(bytes, sizeof(bytes));
  // The codes carry no separators, so one wrong length would shift all the values after it.
  for (uint32_t value : values) {
    uint32_t read = 0;
    ASSERT_TRUE(reader.ReadExponentialGolomb(&read));
    EXPECT_EQ(value, read);
  }
}

TEST(BitBufferWriterTest, SingleCodes) {
  uint8_t zero = 0x00;
  BitBufferWriter writer(&zero, 1);
  ASSERT_TRUE(writer.WriteExponentialGolomb(0));
  EXPECT_EQ(0x80, zero);
  EXPECT_EQ(7u, writer.RemainingBitCount());

  // Starting from all ones shows that the code's leading zeros are really written.
  uint8_t three = 0xFF;
  BitBufferWriter other(&three, 1);
  ASSERT_TRUE(other.WriteExponentialGolomb(3));
  EXPECT_EQ(0x27, three);  // 00100 then the untouched 111
}

// Random mixes of fixed-width and exp-Golomb fields, written from random start bits over random
// background bytes, read back unchanged; the bits before and after stay as they were.
// QX_TEST_SEED=<n> repeats a run.
TEST(BitBufferWriterTest, RandomRoundTrip) {
  const uint32_t seed = qx::test::TestSeed();
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937_64 random(seed);

  enum Kind { kBits, kGolomb, kSignedGolomb };
  // The bits field matters only for kBits. A signed value is stored as the 64-bit pattern of its
  // int64_t form and cast back when used.
  struct Item {
    Kind kind;
    size_t bits;
    uint64_t value;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<Item> items(1 + random() % 40);
    for (Item& item : items) {
      item.kind = static_cast<Kind>(random() % 3);
      switch (item.kind) {
        case kBits:
          item.bits = 1 + random() % 64;
          // The full width needs its own mask because 1ull << 64 is undefined.
          item.value = random() & (item.bits == 64 ? ~0ull : (1ull << item.bits) - 1);
          break;
        case kGolomb:
          // The random right shift varies the magnitude, so both short and long codes occur.
          item.value = (random() >> (random() % 64)) % 0xFFFFFFFFull;  // no code for 2^32 - 1
          break;
        case kSignedGolomb:
          // Halving keeps the value within -2^30 to 2^30 - 1, so the doubled form written below
          // fits in 32 bits. Widening through int64_t preserves the sign.
          item.value = static_cast<uint64_t>(
              static_cast<int64_t>(static_cast<int32_t>(random() >> (random() % 64)) / 2));
          break;
      }
    }
    const size_t start_bit = random() % 16;
    // Nine bytes hold the longest field, 64 bits, and the two extra bytes cover a start offset of
    // up to 15 bits.
    std::vector<uint8_t> bytes(2 + items.size() * 9);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    const std::vector<uint8_t> background = bytes;

    BitBufferWriter writer(bytes.data(), bytes.size());
    ASSERT_TRUE(writer.ConsumeBits(start_bit));
    for (const Item& item : items) {
      switch (item.kind) {
        case kBits:
          ASSERT_TRUE(writer.WriteBits(item.value, item.bits));
          break;
        case kGolomb:
          ASSERT_TRUE(writer.WriteExponentialGolomb(static_cast<uint32_t>(item.value)));
          break;
        case kSignedGolomb: {
          const int64_t value = static_cast<int64_t>(item.value);
          // Inverse of the signed mapping: 2 becomes 3, -2 becomes 4 and 0 stays 0.
          ASSERT_TRUE(writer.WriteExponentialGolomb(
              static_cast<uint32_t>(value > 0 ? 2 * value - 1 : -2 * value)));
          break;
        }
      }
    }
    // The writer's final position counted from the start of the array, where the comparison with
    // the background begins.
    const uint64_t end_bit = bytes.size() * 8 - writer.RemainingBitCount();

    BitBuffer reader(bytes.data(), bytes.size());
    uint32_t head = 0;
    // A start bit of 0 is fine: PeekBits then succeeds with 0 in both buffers.
    ASSERT_TRUE(reader.PeekBits(&head, start_bit));
    BitBuffer original_head(background.data(), background.size());
    uint32_t expected_head = 0;
    ASSERT_TRUE(original_head.PeekBits(&expected_head, start_bit));
    EXPECT_EQ(expected_head, head);
    ASSERT_TRUE(reader.ConsumeBits(start_bit));
    for (const Item& item : items) {
      switch (item.kind) {
        case kBits: {
          // Read in two halves: a single read takes at most 32 bits.
          const size_t high_bits = item.bits > 32 ? item.bits - 32 : 0;
          uint32_t high = 0;
          uint32_t low = 0;
          ASSERT_TRUE(reader.ReadBits(&high, high_bits));
          ASSERT_TRUE(reader.ReadBits(&low, item.bits - high_bits));
          // A 40-bit field is read as 8 high bits and then 32 low ones, so the high part moves up
          // by 32. Up to 32 bits the high read has zero width and yields 0.
          EXPECT_EQ(item.value, (static_cast<uint64_t>(high) << (item.bits - high_bits)) | low);
          break;
        }
        case kGolomb: {
          uint32_t value = 0;
          ASSERT_TRUE(reader.ReadExponentialGolomb(&value));
          EXPECT_EQ(item.value, value);
          break;
        }
        case kSignedGolomb: {
          int32_t value = 0;
          ASSERT_TRUE(reader.ReadSignedExponentialGolomb(&value));
          EXPECT_EQ(static_cast<int64_t>(item.value), value);
          break;
        }
      }
    }
    // Equal remainders show that reading consumed exactly the bits that were written.
    EXPECT_EQ(reader.RemainingBitCount(), writer.RemainingBitCount());
    // Everything after the last written bit is the background.
    BitBuffer tail(bytes.data(), bytes.size());
    BitBuffer original_tail(background.data(), background.size());
    ASSERT_TRUE(tail.ConsumeBits(end_bit));
    ASSERT_TRUE(original_tail.ConsumeBits(end_bit));
    // Comparing single bits works when the last field ends inside a byte, and the assertion stops
    // at the first difference.
    while (tail.RemainingBitCount() > 0) {
      uint32_t got = 0;
      uint32_t want = 0;
      ASSERT_TRUE(tail.ReadBits(&got, 1));
      ASSERT_TRUE(original_tail.ReadBits(&want, 1));
      ASSERT_EQ(want, got);
    }
  }
}

TEST(BitBufferDeathTest, NullOffsetOutputsAreFatal) {
  const uint8_t bytes[] = {0};
  BitBuffer buffer(bytes, 1);
  size_t offset = 0;
  // Each call passes one null and one valid output, so the message identifies which check fired.
  EXPECT_DEATH(buffer.GetCurrentOffset(nullptr, &offset),
               "Check failed: out_byte_offset != nullptr");
  EXPECT_DEATH(buffer.GetCurrentOffset(&offset, nullptr),
               "Check failed: out_bit_offset != nullptr");
}

}  // namespace
}  // namespace rtc
