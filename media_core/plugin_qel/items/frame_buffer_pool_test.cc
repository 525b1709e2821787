#include "media_core/plugin_qel/items/frame_buffer_pool.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace qel {
namespace {

// A steady stream of frames, each dropped before the next is made, lives on one block; frames
// held at the same time get blocks of their own, and all come back.
TEST(FrameBufferPoolTest, SteadyFramesReuseTheirBlocks) {
  auto pool = FrameBufferPool::Create(3);
  const int strides[4] = {64, 32, 32, 0};
  const uint8_t* first = nullptr;
  for (int i = 0; i < 100; ++i) {
    auto block = pool->Acquire(64 * 32 * 3 / 2);
    ASSERT_NE(block, nullptr);
    if (first == nullptr) first = block.get();
    EXPECT_EQ(block.get(), first);
    auto frame =
        std::make_shared<VideoFrame>(block, 64 * 32 * 3 / 2, 64, 32, strides, avcore::I420, i, 0);
    block.reset();
    EXPECT_EQ(frame->data_, first);
    EXPECT_EQ(frame->size_, 64 * 32 * 3 / 2);
    EXPECT_EQ(frame->plane_sizes_[1], 32 * 16);
  }
  EXPECT_EQ(pool->counts().allocations, 1);
  EXPECT_EQ(pool->counts().reuses, 99);

  std::vector<std::shared_ptr<uint8_t>> held;
  for (int i = 0; i < 5; ++i) held.push_back(pool->Acquire(64 * 32 * 3 / 2));
  EXPECT_EQ(pool->counts().allocations, 5);  // one came back from the pool, four are new
  held.clear();                              // three are kept idle, two freed
  for (int i = 0; i < 3; ++i) held.push_back(pool->Acquire(64 * 32 * 3 / 2));
  EXPECT_EQ(pool->counts().allocations, 5);
}

// A new size (a reconfigured stream) drops the idle blocks of the old one; a block of the old
// size coming back later is freed, not kept; blocks outliving their pool are freed.
TEST(FrameBufferPoolTest, OtherSizesAndLatecomersAreFreed) {
  auto pool = FrameBufferPool::Create(2);
  auto old_size = pool->Acquire(100);
  pool->Acquire(100).reset();
  auto new_size = pool->Acquire(200);
  old_size.reset();  // of the old size: freed, not kept
  new_size.reset();
  EXPECT_EQ(pool->counts().allocations, 3);
  pool->Acquire(200).reset();
  EXPECT_EQ(pool->counts().allocations, 3);
  EXPECT_EQ(pool->Acquire(0), nullptr);

  auto survivor = pool->Acquire(200);
  pool.reset();
  survivor.get()[199] = 1;  // still valid; freed by its own deleter (the leak check sees it)
}

// Frames dropped on other threads give their blocks back safely (run under TSan).
TEST(FrameBufferPoolTest, BlocksComeBackFromOtherThreads) {
  auto pool = FrameBufferPool::Create(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([pool] {
      for (int i = 0; i < 2000; ++i) {
        auto block = pool->Acquire(4096);
        ASSERT_NE(block, nullptr);
        block.get()[i % 4096] = static_cast<uint8_t>(i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const FrameBufferPool::Counts counts = pool->counts();
  EXPECT_EQ(counts.allocations + counts.reuses, 8000);
  EXPECT_LE(counts.allocations, 8);
}

}  // namespace
}  // namespace qel
