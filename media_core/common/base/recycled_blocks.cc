#include "media_core/common/base/recycled_blocks.h"

#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QX_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define QX_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define QX_POISON(block, bytes) ((void)(block), (void)(bytes))
#define QX_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace avbase {
namespace {

constexpr size_t kGranule = 16;
constexpr size_t kClasses = kMaxRecycledBytes / kGranule;

// An idle block holds the link to the next idle block of its class in its first bytes.
struct IdleBlock {
  IdleBlock* next;
};

struct SizeClass {
  std::mutex mutex;
  IdleBlock* idle = nullptr;  // guarded by mutex
  size_t count = 0;           // guarded by mutex
};

// Never destroyed: blocks may be given back by threads that outlive static destruction.
SizeClass* Classes() {
  static auto* classes = new SizeClass[kClasses];
  return classes;
}

// The class of `bytes` (1..kMaxRecycledBytes) and the size every block of it has.
size_t ClassOf(size_t bytes) { return (bytes + kGranule - 1) / kGranule - 1; }
size_t ClassBytes(size_t index) { return (index + 1) * kGranule; }

}  // namespace

void* AllocateRecycled(size_t bytes) {
  if (bytes == 0 || bytes > kMaxRecycledBytes) return ::operator new(bytes == 0 ? 1 : bytes);
  const size_t index = ClassOf(bytes);
  SizeClass& size_class = Classes()[index];
  {
    std::lock_guard<std::mutex> lock(size_class.mutex);
    if (IdleBlock* block = size_class.idle) {
      QX_UNPOISON(block, ClassBytes(index));
      size_class.idle = block->next;
      size_class.count -= 1;
      return block;
    }
  }
  return ::operator new(ClassBytes(index));
}

void FreeRecycled(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0 || bytes > kMaxRecycledBytes) {
    ::operator delete(block);
    return;
  }
  const size_t index = ClassOf(bytes);
  SizeClass& size_class = Classes()[index];
  {
    std::lock_guard<std::mutex> lock(size_class.mutex);
    if (size_class.count < kMaxIdlePerClass) {
      auto* idle = static_cast<IdleBlock*>(block);
      idle->next = size_class.idle;
      size_class.idle = idle;
      size_class.count += 1;
      // A record used after it was freed then shows up in the sanitized builds. The link stays
      // readable: the leak checker follows it to the idle blocks behind this one.
      QX_POISON(static_cast<char*>(block) + sizeof(IdleBlock),
                ClassBytes(index) - sizeof(IdleBlock));
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace avbase
