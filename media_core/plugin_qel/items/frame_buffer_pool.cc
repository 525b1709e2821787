#include "media_core/plugin_qel/items/frame_buffer_pool.h"

#include <cstdlib>

#include "media_core/common/base/recycled_blocks.h"

namespace qel {

std::shared_ptr<FrameBufferPool> FrameBufferPool::Create(size_t max_free) {
  return std::shared_ptr<FrameBufferPool>(new FrameBufferPool(max_free));
}

FrameBufferPool::FrameBufferPool(size_t max_free) : max_free_(max_free) {}

FrameBufferPool::~FrameBufferPool() {
  for (uint8_t* block : free_) std::free(block);
}

std::shared_ptr<uint8_t> FrameBufferPool::Acquire(size_t bytes) {
  if (bytes == 0) return nullptr;
  uint8_t* block = nullptr;
  std::vector<uint8_t*> stale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes != free_bytes_) {
      stale.swap(free_);
      free_bytes_ = bytes;
    }
    if (!free_.empty()) {
      block = free_.back();
      free_.pop_back();
      counts_.reuses += 1;
    }
  }
  for (uint8_t* old : stale) std::free(old);
  if (block == nullptr) {
    block = static_cast<uint8_t*>(std::malloc(bytes));
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.allocations += 1;
  }
  std::weak_ptr<FrameBufferPool> pool = weak_from_this();
  // The control block (with this deleter in it) is recycled as well: a pooled buffer costs no
  // heap allocation at all once the stream is warm.
  return std::shared_ptr<uint8_t>(
      block,
      [pool, bytes](uint8_t* p) {
        if (auto owner = pool.lock()) {
          owner->Return(p, bytes);
        } else {
          std::free(p);
        }
      },
      avbase::RecyclingAllocator<uint8_t>());
}

void FrameBufferPool::Return(uint8_t* block, size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes == free_bytes_ && free_.size() < max_free_) {
      free_.push_back(block);
      return;
    }
  }
  std::free(block);
}

FrameBufferPool::Counts FrameBufferPool::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace qel
