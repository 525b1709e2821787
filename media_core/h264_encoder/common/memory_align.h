// CountingAllocator: the encoder's one heap allocator. Every buffer an encoder context owns is
// taken from it and given back to it with the same label, so the encoder can report how many
// bytes it holds.
//
// Thread-compatible: no lock of its own. The encoder calls it from the thread that drives the
// encoder, and from a slice thread only under the slice-threading list lock.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_MEMORY_ALIGN_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_MEMORY_ALIGN_H_

#include <cstdint>

namespace lumo {

class CountingAllocator {
 public:
  // alignment is kept when it is a non-zero power of two that is a multiple of 16; any other
  // value gives 16 (the rounding of the block address is exact only for powers of two).
  explicit CountingAllocator(int32_t alignment);
  virtual ~CountingAllocator();
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;

  // An aligned block of size bytes, or null when the system allocator fails or when size is
  // negative or too large for the 32-bit accounting. The label names the buffer; it is not kept.
  [[nodiscard]] void* Malloc(int32_t size, const char* label);
  // As Malloc, with the size bytes cleared.
  [[nodiscard]] void* Mallocz(int32_t size, const char* label);
  // Gives back a block from Malloc or Mallocz; null is accepted and does nothing.
  void Free(void* block, const char* label);

  int32_t GetUsage() const { return usage_; }
  int32_t alignment() const { return alignment_; }

 protected:
  // Asked before every request the accounting can take; a refusal makes Malloc return null as
  // a failing system allocator would. Admits everything; tests refuse chosen buffers to reach
  // their users' failure paths.
  virtual bool Admit(int32_t /*size*/, const char* /*label*/) { return true; }

 private:
  int32_t alignment_;
  int32_t usage_ = 0;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_MEMORY_ALIGN_H_
