// qel::FrameBufferPool: pixel buffers for frames that are made at the frame rate, given back when
// the last holder of a frame lets go and handed out again for the next frame of the same size,
// so that a steady stream of pictures costs no heap allocation per picture (the shared pointer's
// control block included: it comes from avbase::RecyclingAllocator).
//
// A buffer is a std::shared_ptr<uint8_t> (the form qel::MediaFrame::buffer_ holds) whose deleter
// returns the block to the pool; when the pool is gone by then, the block is freed. The pool keeps
// at most `max_free` idle blocks, all of one size: a request of another size drops the idle ones,
// since frames change size only when the stream is reconfigured.
//
// Thread-safe: buffers are taken on the producer's thread and come back on whichever thread drops
// the last frame holding them.
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_FRAME_BUFFER_POOL_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_FRAME_BUFFER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

class FrameBufferPool : public std::enable_shared_from_this<FrameBufferPool> {
 public:
  struct Counts {
    int64_t allocations = 0;  // blocks taken from the heap
    int64_t reuses = 0;       // requests served with a returned block
  };

  static std::shared_ptr<FrameBufferPool> Create(size_t max_free = 4);
  ~FrameBufferPool();
  FrameBufferPool(const FrameBufferPool&) = delete;
  FrameBufferPool& operator=(const FrameBufferPool&) = delete;

  // A block of `bytes` bytes (not initialised); null when bytes is 0 or the heap refuses.
  std::shared_ptr<uint8_t> Acquire(size_t bytes);

  Counts counts() const;

 private:
  explicit FrameBufferPool(size_t max_free);
  void Return(uint8_t* block, size_t bytes);

  const size_t max_free_;
  mutable std::mutex mutex_;
  size_t free_bytes_ = 0;  // the size of every block in free_
  std::vector<uint8_t*> free_;
  Counts counts_;
};

}  // namespace qel

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_FRAME_BUFFER_POOL_H_
