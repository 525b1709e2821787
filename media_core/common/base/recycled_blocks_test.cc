#include "media_core/common/base/recycled_blocks.h"

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace avbase {
namespace {

// A size no other record in this binary has, so that other tests' blocks do not mix in.
constexpr size_t kOdd = 1000;

TEST(RecycledBlocksTest, AFreedBlockServesTheNextRecordOfItsClass) {
  void* first = AllocateRecycled(kOdd);
  ASSERT_NE(nullptr, first);
  static_cast<uint8_t*>(first)[kOdd - 1] = 1;  // the whole size is usable
  FreeRecycled(first, kOdd);
  // The same class (sizes rounded up to 16 bytes) gets the same block back.
  void* again = AllocateRecycled(kOdd - 7);
  EXPECT_EQ(first, again);
  void* other = AllocateRecycled(kOdd + 16);
  EXPECT_NE(first, other);
  FreeRecycled(other, kOdd + 16);
  FreeRecycled(again, kOdd - 7);
}

TEST(RecycledBlocksTest, IdleBlocksComeBackNewestFirstAndLargeOnesGoToTheHeap) {
  constexpr size_t kBytes = kOdd - 32;
  std::vector<void*> blocks;
  for (size_t i = 0; i < kMaxIdlePerClass + 10; ++i) blocks.push_back(AllocateRecycled(kBytes));
  EXPECT_EQ(blocks.size(), std::set<void*>(blocks.begin(), blocks.end()).size());
  for (void* block : blocks) FreeRecycled(block, kBytes);
  // The class kept the first kMaxIdlePerClass given back (the rest went to the heap), and hands
  // them out again newest first.
  std::vector<void*> reused;
  for (size_t i = 0; i < kMaxIdlePerClass; ++i) reused.push_back(AllocateRecycled(kBytes));
  for (size_t i = 0; i < kMaxIdlePerClass; ++i) {
    ASSERT_EQ(blocks[kMaxIdlePerClass - 1 - i], reused[i]) << i;
  }
  for (void* block : reused) FreeRecycled(block, kBytes);

  void* large = AllocateRecycled(kMaxRecycledBytes + 1);
  ASSERT_NE(nullptr, large);
  static_cast<uint8_t*>(large)[kMaxRecycledBytes] = 1;
  FreeRecycled(large, kMaxRecycledBytes + 1);
  FreeRecycled(nullptr, 64);
}

struct Record {
  explicit Record(int v) : value(v) {}
  int value;
  uint8_t payload[200];
};

// Records made on one thread and released on another, through shared pointers and a list, as
// frames and tasks travel between queues.
TEST(RecycledBlocksTest, RecordsCrossThreads) {
  constexpr int kCount = 20000;
  std::vector<std::shared_ptr<Record>> made(kCount);
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      made[i] = std::allocate_shared<Record>(RecyclingAllocator<Record>(), i);
    }
  });
  producer.join();
  int64_t sum = 0;
  std::thread consumer([&] {
    for (auto& record : made) {
      sum += record->value;
      record.reset();
    }
  });
  consumer.join();
  EXPECT_EQ(int64_t{kCount} * (kCount - 1) / 2, sum);
}

}  // namespace
}  // namespace avbase
