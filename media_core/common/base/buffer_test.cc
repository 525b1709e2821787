#include "media_core/common/base/buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace avbase {
namespace {

uint8_t* MallocCopy(const char* text) {
  auto* block = static_cast<uint8_t*>(std::malloc(std::strlen(text)));
  std::memcpy(block, text, std::strlen(text));
  return block;
}

TEST(BufferTest, ConstructorsSetRangeAndFlags) {
  Buffer sized(16);
  EXPECT_NE(sized.data, nullptr);
  EXPECT_EQ(sized.offset, 0u);
  EXPECT_EQ(sized.size, 16u);
  EXPECT_EQ(sized.capacity, 16u);
  EXPECT_FALSE(sized.array_allocated);
  EXPECT_TRUE(sized.owns_data);

  uint8_t* block = MallocCopy("abcd");
  Buffer adopted(block, 4, true);
  EXPECT_EQ(adopted.data, block);
  EXPECT_EQ(adopted.size, 4u);
  EXPECT_EQ(adopted.capacity, 4u);
}

TEST(BufferTest, CopyIsPrivate) {
  char source[] = "payload";
  Buffer copy(source, 7, false);
  source[0] = 'X';
  EXPECT_NE(copy.data, reinterpret_cast<uint8_t*>(source));
  EXPECT_EQ(std::memcmp(copy.data, "payload", 7), 0);
}

// A private copy is always released by the buffer, whatever flags the caller passed: the copy is
// the buffer's own malloc block (LeakSanitizer and the new/free mismatch check watch this).
TEST(BufferTest, PrivateCopyIsReleasedWhateverTheFlags) {
  struct Case {
    bool array_allocated;
    bool owns_data;
  } cases[] = {{false, false}, {true, true}, {true, false}};
  for (const Case& c : cases) {
    Buffer copy("abc", 3, false, c.array_allocated, c.owns_data);
    EXPECT_TRUE(copy.owns_data);
    EXPECT_FALSE(copy.array_allocated);
  }
}

TEST(BufferTest, AdoptedBlocksAreReleasedTheWayTheyWereMade) {
  { Buffer array(new uint8_t[8], 8, true, true, true); }
  uint8_t* kept = MallocCopy("kept");
  { Buffer borrowed(kept, 4, true, false, false); }
  EXPECT_EQ(kept[0], 'k');  // still ours
  std::free(kept);
}

TEST(BufferTest, EmptyInputs) {
  Buffer from_null(nullptr, 10, true);
  EXPECT_EQ(from_null.data, nullptr);
  EXPECT_EQ(from_null.size, 0u);
  Buffer copy_of_nothing(nullptr, 0, false);
  EXPECT_EQ(copy_of_nothing.data, nullptr);
  EXPECT_EQ(copy_of_nothing.capacity, 0u);
}

TEST(BufferTest, PlainBufferIsNotCounted) {
  Buffer plain(4);
  plain.AddRef();
  EXPECT_FALSE(plain.Release());
  EXPECT_NE(plain.data, nullptr);
}

TEST(ReferCountedObjectTest, ReleaseReportsWhetherReferencesRemain) {
  auto* buffer = new ReferCountedObject<Buffer>(static_cast<uint32_t>(8));
  EXPECT_EQ(buffer->RefCount(), 0);
  buffer->AddRef();
  buffer->AddRef();
  EXPECT_TRUE(buffer->Release());   // 2 -> 1
  EXPECT_FALSE(buffer->Release());  // 1 -> 0: destroyed
}

TEST(ReferCountPtrTest, HoldsExactlyOneReference) {
  auto* raw = new ReferCountedObject<Buffer>("xy", 2, false);
  {
    refer_count_ptr<ReferCountedObject<Buffer>> a(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    refer_count_ptr<ReferCountedObject<Buffer>> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    refer_count_ptr<ReferCountedObject<Buffer>> c = std::move(b);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(raw->RefCount(), 2);
    c = c;
    EXPECT_EQ(raw->RefCount(), 2);
    a.reset();
    EXPECT_EQ(raw->RefCount(), 1);
    raw->AddRef();  // keep it past the scope to see the count come back
  }
  EXPECT_EQ(raw->RefCount(), 1);
  EXPECT_FALSE(raw->Release());
}

// Invariant: references taken and dropped on several threads bring the count back exactly.
TEST(ReferCountPtrTest, CountIsExactAcrossThreads) {
  refer_count_ptr<ReferCountedObject<Buffer>> shared(
      new ReferCountedObject<Buffer>(static_cast<uint32_t>(64)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        refer_count_ptr<ReferCountedObject<Buffer>> copy = shared;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared->RefCount(), 1);
}

}  // namespace
}  // namespace avbase
