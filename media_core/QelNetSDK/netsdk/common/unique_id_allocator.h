// UniqueIdAllocator: draws random non-zero 32-bit ids (the SSRCs of new tracks) that it has never
// issued before. Issued ids are never returned. Thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_UNIQUE_ID_ALLOCATOR_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_UNIQUE_ID_ALLOCATOR_H_

#include <stdint.h>

#include <functional>
#include <mutex>
#include <set>

class UniqueIdAllocator {
 public:
  typedef std::function<uint32_t()> Random;

  // Seeds the C library's generator with the current time and draws from it.
  UniqueIdAllocator();
  // Draws from `random` (tests).
  explicit UniqueIdAllocator(Random random);

  uint32_t Alloc();

 private:
  std::mutex mutex_;
  std::set<uint32_t> issued_;  // guarded by mutex_
  Random random_;
};

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_UNIQUE_ID_ALLOCATOR_H_
