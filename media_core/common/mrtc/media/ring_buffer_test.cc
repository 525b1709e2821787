/*
 * Exercises the ring through its public functions, with rings of 4 and 8 elements small enough to
 * follow by hand. Some checks also read the struct's fields, so they depend on the positions and
 * the lap flag as well as on the returned counts.
 */
#include "media_core/common/mrtc/media/ring_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Frees the ring on every way out of a test, including the early return of a failed ASSERT.
struct RingDeleter {
  void operator()(RingBuffer* ring) const { RingBufferFree(ring); }
};
using Ring = std::unique_ptr<RingBuffer, RingDeleter>;

TEST(RingBufferTest, CreateRejectsEmptyShapes) {
  EXPECT_EQ(nullptr, RingBufferCreate(0, 2));
  EXPECT_EQ(nullptr, RingBufferCreate(4, 0));
  RingBufferFree(nullptr);
  RingBufferInit(nullptr);
  EXPECT_EQ(0u, RingBufferAvailableRead(nullptr));
  EXPECT_EQ(0u, RingBufferAvailableWrite(nullptr));
  int16_t sample = 0;
  EXPECT_EQ(0u, RingBufferWrite(nullptr, &sample, 1));
  EXPECT_EQ(0u, RingBufferRead(nullptr, nullptr, &sample, 1));
}

TEST(RingBufferTest, WrapsAndKeepsOrder) {
  Ring ring(RingBufferCreate(4, sizeof(int16_t)));
  ASSERT_TRUE(ring);
  const int16_t first[] = {1, 2, 3};
  EXPECT_EQ(3u, RingBufferWrite(ring.get(), first, 3));
  int16_t out[4] = {};
  EXPECT_EQ(2u, RingBufferRead(ring.get(), nullptr, out, 2));
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(2, out[1]);
  EXPECT_EQ(3u, RingBufferAvailableWrite(ring.get()));

  // Three more fit and wrap past the end.
  const int16_t second[] = {4, 5, 6, 7};
  // Four are offered but only three are free, so the 7 is dropped. The 4 goes to index 3, then 5
  // and 6 to indexes 0 and 1.
  EXPECT_EQ(3u, RingBufferWrite(ring.get(), second, 4));
  // Both positions are now 2, so this flag alone distinguishes the full ring from an empty one.
  EXPECT_EQ(1, ring->rw_wrap);
  EXPECT_EQ(4u, RingBufferAvailableRead(ring.get()));
  EXPECT_EQ(0u, RingBufferAvailableWrite(ring.get()));
  EXPECT_EQ(0u, RingBufferWrite(ring.get(), second, 1));

  // The readable run wraps: it is copied, and the out pointer names the copy.
  void* where = nullptr;
  EXPECT_EQ(4u, RingBufferRead(ring.get(), &where, out, 10));
  EXPECT_EQ(static_cast<void*>(out), where);
  const int16_t expected[] = {3, 4, 5, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], out[i]) << i;
  EXPECT_EQ(0u, RingBufferAvailableRead(ring.get()));
  // Reading past the end brings the reader into the writer's lap, which clears the flag.
  EXPECT_EQ(0, ring->rw_wrap);
}

TEST(RingBufferTest, UnwrappedReadWithPointerCopiesNothing) {
  Ring ring(RingBufferCreate(8, 1));
  ASSERT_TRUE(ring);
  const uint8_t bytes[] = {9, 8, 7};
  ASSERT_EQ(3u, RingBufferWrite(ring.get(), bytes, 3));
  uint8_t out[3] = {0, 0, 0};
  void* where = nullptr;
  EXPECT_EQ(2u, RingBufferRead(ring.get(), &where, out, 2));
  // The read began at position 0, so the lent pointer is the start of the storage.
  EXPECT_EQ(ring->data, where);
  EXPECT_EQ(0, out[0]);  // untouched
  EXPECT_EQ(9, static_cast<uint8_t*>(where)[0]);
  // The two lent elements count as read although nothing was copied.
  EXPECT_EQ(1u, RingBufferAvailableRead(ring.get()));
}

TEST(RingBufferTest, MoveReadPtrClampsBothWays) {
  Ring ring(RingBufferCreate(4, 1));
  ASSERT_TRUE(ring);
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_EQ(3u, RingBufferWrite(ring.get(), bytes, 3));
  EXPECT_EQ(3, RingBufferMoveReadPtr(ring.get(), 10));  // at most the readable
  EXPECT_EQ(0u, RingBufferAvailableRead(ring.get()));
  // Back over read elements, at most the free ones, wrapping below 0.
  EXPECT_EQ(-4, RingBufferMoveReadPtr(ring.get(), -10));
  EXPECT_EQ(4u, RingBufferAvailableRead(ring.get()));
  EXPECT_EQ(1, ring->rw_wrap);
  // The request for -10 is cut to -4, as all 4 elements are free. From position 3 that gives -1,
  // and adding the size of 4 makes it 3, the same as the write position.
  EXPECT_EQ(3u, ring->read_pos);

  RingBufferInit(ring.get());
  EXPECT_EQ(0u, RingBufferAvailableRead(ring.get()));
  EXPECT_EQ(4u, RingBufferAvailableWrite(ring.get()));
  // This byte held 1 before, so the storage was cleared and not just the positions.
  EXPECT_EQ(0, ring->data[0]);
}

}  // namespace
