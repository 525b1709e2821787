#include "media_core/h264_encoder/common/memory_align.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace lumo {
namespace {

// The header in front of every block: the requested size at -12, the system pointer at -8.
constexpr int32_t kHeaderBytes = 12;

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

CountingAllocator::CountingAllocator(int32_t alignment)
    : alignment_((alignment % 16 == 0 && IsPowerOfTwo(alignment)) ? alignment : 16) {}

CountingAllocator::~CountingAllocator() = default;

void* CountingAllocator::Malloc(int32_t size, const char* label) {
  // size + alignment + 11 must fit the signed 32-bit accounting, or the system request and the
  // usage counter would wrap.
  const int32_t overhead = alignment_ + kHeaderBytes - 1;
  if (size < 0 || size > std::numeric_limits<int32_t>::max() - overhead) return nullptr;
  if (!Admit(size, label)) return nullptr;
  const size_t total = static_cast<size_t>(size) + static_cast<size_t>(overhead);
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(total));
  if (raw == nullptr) return nullptr;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + static_cast<uintptr_t>(overhead)) &
                            ~static_cast<uintptr_t>(alignment_ - 1);
  uint8_t* block = reinterpret_cast<uint8_t*>(aligned);
  std::memcpy(block - 8, &raw, sizeof(raw));
  std::memcpy(block - kHeaderBytes, &size, sizeof(size));
  usage_ += overhead + size;
  return block;
}

void* CountingAllocator::Mallocz(int32_t size, const char* label) {
  void* block = Malloc(size, label);
  if (block != nullptr) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

void CountingAllocator::Free(void* block, const char* /*label*/) {
  if (block == nullptr) return;
  uint8_t* bytes = static_cast<uint8_t*>(block);
  uint8_t* raw = nullptr;
  int32_t size = 0;
  std::memcpy(&raw, bytes - 8, sizeof(raw));
  std::memcpy(&size, bytes - kHeaderBytes, sizeof(size));
  usage_ -= alignment_ + kHeaderBytes - 1 + size;
  std::free(raw);
}

}  // namespace lumo
