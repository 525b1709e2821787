// Heap blocks for the small records made at the frame rate (frames, queued tasks, shared-pointer
// control blocks, list nodes). A freed block goes onto the free list of its size class and is
// handed out again for the next record of that class, so once a stream is warm and every class
// holds as many blocks as are alive at a time, a frame costs no heap allocation.
//
// Blocks come from ::operator new and are aligned as it aligns them. A size class keeps at most
// kMaxIdlePerClass idle blocks; beyond that, and for blocks above kMaxRecycledBytes, a freed block
// goes back to ::operator delete.
//
// Thread-safe: a block may be freed on another thread than the one that took it.
#ifndef MEDIA_CORE_COMMON_BASE_RECYCLED_BLOCKS_H_
#define MEDIA_CORE_COMMON_BASE_RECYCLED_BLOCKS_H_

#include <cstddef>
#include <new>

namespace avbase {

constexpr size_t kMaxRecycledBytes = 1024;
constexpr size_t kMaxIdlePerClass = 256;

// A block of at least `bytes` bytes; throws std::bad_alloc as ::operator new does.
void* AllocateRecycled(size_t bytes);
// Gives back a block from AllocateRecycled with the same `bytes`. Null is ignored.
void FreeRecycled(void* block, size_t bytes) noexcept;

// The standard allocator interface over AllocateRecycled, for std::allocate_shared, the
// allocator form of the std::shared_ptr constructor and the standard containers.
template <typename T>
class RecyclingAllocator {
 public:
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned records");

  RecyclingAllocator() noexcept = default;
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(size_t n) { return static_cast<T*>(AllocateRecycled(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { FreeRecycled(block, n * sizeof(T)); }

  template <typename U>
  bool operator==(const RecyclingAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const RecyclingAllocator<U>&) const noexcept {
    return false;
  }
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_BASE_RECYCLED_BLOCKS_H_
