/*
 * Draws candidates from a random source under one lock until a non-zero id turns up that the set
 * of issued ids accepts.
 */
#include "media_core/QelNetSDK/netsdk/common/unique_id_allocator.h"

#include <cstdlib>
#include <ctime>
#include <utility>

UniqueIdAllocator::UniqueIdAllocator()
    : UniqueIdAllocator([] {
        // rand() gives 31 bits; two draws make the whole 32-bit range reachable.
        return (static_cast<uint32_t>(rand()) << 16) ^ static_cast<uint32_t>(rand());
      }) {
  srand(static_cast<unsigned>(time(nullptr)));
}

UniqueIdAllocator::UniqueIdAllocator(Random random) : random_(std::move(random)) {}

uint32_t UniqueIdAllocator::Alloc() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (;;) {
    const uint32_t id = random_();
    // insert() tests and records in one step: its second is false for a repeat, which leads to
    // another draw.
    if (id != 0 && issued_.insert(id).second) return id;
  }
}
