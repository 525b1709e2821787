/*
 * Checks the size, capacity and content rules of BufferT, then the sharing rules of
 * CopyOnWriteBuffer. The sharing tests mostly follow one pattern: make two holders of one buffer,
 * write through one, and check that the other keeps its bytes and size. Exact capacities are
 * asserted, so a change to the growth policy shows up here. Pointer comparisons tell whether
 * storage was shared, kept or replaced.
 */
#include "media_core/common/mrtc/bits/buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/bits/copy_on_write_buffer.h"

namespace rtc {
namespace {

const uint8_t kData[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The explicit length keeps zero bytes, so comparing two results covers both length and content.
std::string Bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(BufferTTest, Constructors) {
  const struct {
    BufferT buffer;
    size_t size;
    size_t capacity;
  } cases[] = {
      {BufferT(), 0, 0},
      {BufferT(10), 10, 10},
      {BufferT(10, 4), 10, 10},
      {BufferT(4, 10), 4, 10},
      {BufferT(kData, 5), 5, 5},
      {BufferT(kData, 5, 12), 5, 12},
      {BufferT(kData, 5, 2), 5, 5},
  };
  // Taken by reference because the cases hold move-only buffers.
  for (const auto& test_case : cases) {
    EXPECT_EQ(test_case.size, test_case.buffer.size());
    EXPECT_EQ(test_case.capacity, test_case.buffer.capacity());
  }
  EXPECT_EQ(Bytes(kData, 5), Bytes(cases[4].buffer.data(), 5));
}

TEST(BufferTTest, GrowthWithAndWithoutHeadroom) {
  BufferT resized(100);
  // Headroom applies: max(120, 100 + 50) is 150.
  resized.Resize(120);
  EXPECT_EQ(120u, resized.size());
  EXPECT_EQ(150u, resized.capacity());
  resized.Resize(10);
  EXPECT_EQ(150u, resized.capacity());  // never shrinks

  BufferT reserved(100);
  // Reserve adds no headroom, so the same need of 120 gives 120 here, not 150.
  reserved.Reserve(120);
  EXPECT_EQ(100u, reserved.size());
  EXPECT_EQ(120u, reserved.capacity());
  reserved.Reserve(50);
  EXPECT_EQ(120u, reserved.capacity());

  // A need beyond one and a half times the capacity is met exactly.
  BufferT big(10);
  big.Resize(40);
  EXPECT_EQ(40u, big.capacity());

  BufferT appended(kData, 4);
  // The first append needs 5 and gets max(5, 6) = 6, the second fills that, and the third needs 7
  // and gets max(7, 9) = 9.
  for (int i = 0; i < 3; ++i) {
    appended.AppendByte(static_cast<uint8_t>(0xA0 + i));
  }
  EXPECT_EQ(7u, appended.size());
  EXPECT_EQ(9u, appended.capacity());  // 4 -> 6 -> 9
  const uint8_t expected[] = {1, 2, 3, 4, 0xA0, 0xA1, 0xA2};
  EXPECT_EQ(Bytes(expected, sizeof(expected)), Bytes(appended.data(), appended.size()));
}

TEST(BufferTTest, SetDataReplacesAndMoveEmptiesTheSource) {
  BufferT buffer(kData, 8);
  buffer.SetData(kData + 8, 3);
  EXPECT_EQ(Bytes(kData + 8, 3), Bytes(buffer.data(), buffer.size()));
  EXPECT_EQ(8u, buffer.capacity());

  BufferT moved(std::move(buffer));
  EXPECT_EQ(3u, moved.size());
  EXPECT_EQ(0u, buffer.size());      // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(0u, buffer.capacity());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved == BufferT(kData + 8, 3));
  EXPECT_TRUE(moved != BufferT(kData, 3));
}

TEST(CopyOnWriteBufferTest, SizeZeroHasNoBuffer) {
  CopyOnWriteBuffer empty(0);
  EXPECT_EQ(nullptr, empty.data());
  EXPECT_EQ(0u, empty.size());
  EXPECT_EQ(0u, empty.capacity());
  EXPECT_EQ(nullptr, empty.MutableData());

  // A capacity alone is enough to allocate, even with no bytes in use.
  CopyOnWriteBuffer with_room(0, 32);
  EXPECT_EQ(0u, with_room.size());
  EXPECT_EQ(32u, with_room.capacity());
}

TEST(CopyOnWriteBufferTest, CopiesShareUntilWritten) {
  CopyOnWriteBuffer original(kData, 8, 16);
  CopyOnWriteBuffer copy(original);
  EXPECT_EQ(original.data(), copy.data());

  // The clone is made by this call, before any byte is written, and it takes over the full
  // capacity of 16.
  uint8_t* writable = copy.MutableData();
  EXPECT_NE(original.data(), copy.data());
  EXPECT_EQ(16u, copy.capacity());
  writable[0] = 0xFF;
  EXPECT_EQ(1, original[0]);
  EXPECT_EQ(0xFF, copy[0]);

  // The only holder writes in place.
  const uint8_t* before = copy.data();
  EXPECT_EQ(before, copy.MutableData());
}

TEST(CopyOnWriteBufferTest, SetSizeOnSharedLeavesOtherCopy) {
  // Against 8 bytes in a capacity of 10, these shrink, keep the size, and grow past the capacity.
  const size_t sizes[] = {4, 8, 20};
  for (size_t new_size : sizes) {
    CopyOnWriteBuffer original(kData, 8, 10);
    CopyOnWriteBuffer copy = original;
    copy.SetSize(new_size);
    EXPECT_EQ(new_size, copy.size());
    EXPECT_EQ(std::max<size_t>(10, new_size), copy.capacity());
    // Only the bytes that existed before are compared; for size 20 the last 12 are uninitialised.
    EXPECT_EQ(Bytes(kData, std::min<size_t>(new_size, 8)),
              Bytes(copy.data(), std::min<size_t>(new_size, 8)));
    EXPECT_EQ(8u, original.size());
    EXPECT_EQ(10u, original.capacity());
    EXPECT_EQ(Bytes(kData, 8), Bytes(original.data(), original.size()));
  }
}

TEST(CopyOnWriteBufferTest, SetDataAndAppendOnShared) {
  CopyOnWriteBuffer original(kData, 4, 12);
  CopyOnWriteBuffer copy = original;
  copy.SetData(kData + 10, 2);
  EXPECT_EQ(Bytes(kData + 10, 2), Bytes(copy.data(), copy.size()));
  EXPECT_EQ(12u, copy.capacity());
  EXPECT_EQ(Bytes(kData, 4), Bytes(original.data(), original.size()));

  CopyOnWriteBuffer appended = original;
  // The clone is made with room for 4 + 4 bytes before the append, so the append itself does not
  // reallocate.
  appended.AppendData(kData + 4, 4);
  EXPECT_EQ(Bytes(kData, 8), Bytes(appended.data(), appended.size()));
  EXPECT_EQ(4u, original.size());

  CopyOnWriteBuffer none;
  none.AppendData(kData, 3);
  EXPECT_EQ(Bytes(kData, 3), Bytes(none.data(), none.size()));
  // Setting zero bytes on an existing buffer empties it.
  none.SetData(kData, 0);
  EXPECT_EQ(0u, none.size());
}

TEST(CopyOnWriteBufferTest, UnshareAndEnsureCapacity) {
  CopyOnWriteBuffer original(kData, 6, 6);
  CopyOnWriteBuffer copy = original;
  // The request is smaller than the 6 bytes in use, which must all survive the clone.
  copy.UnshareAndEnsureCapacity(4);
  EXPECT_NE(original.data(), copy.data());
  EXPECT_EQ(6u, copy.capacity());  // max(size, capacity)
  EXPECT_EQ(Bytes(kData, 6), Bytes(copy.data(), copy.size()));

  // The only holder also gets the room it asks for, so writes up to it stay inside.
  const uint8_t* before = copy.data();
  copy.UnshareAndEnsureCapacity(64);
  EXPECT_EQ(64u, copy.capacity());
  EXPECT_EQ(6u, copy.size());
  // Writes the whole capacity, beyond the 6 bytes in use, which is allowed once the room has been
  // ensured.
  std::memset(copy.MutableData(), 0, 64);
  // The larger array is allocated while the old one is still held, so the two addresses must
  // differ.
  EXPECT_NE(before, copy.data());
}

TEST(CopyOnWriteBufferTest, ClearLeavesOtherCopy) {
  CopyOnWriteBuffer original(kData, 5);
  CopyOnWriteBuffer copy = original;
  copy.Clear();
  EXPECT_EQ(0u, copy.size());
  EXPECT_EQ(5u, original.size());
  EXPECT_TRUE(copy != original);
  // These are separate buffers, so equality here comes from comparing bytes, not from sharing.
  EXPECT_TRUE(CopyOnWriteBuffer(kData, 5) == original);
}

}  // namespace
}  // namespace rtc
