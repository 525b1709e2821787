/*
 * Keeps a first-in, first-out queue of equal-sized elements in one heap block, its read and write
 * positions counted in elements. Writing copies in what fits and sets the wrap flag on reaching
 * the end; reading copies out or lends a pointer, then advances through ElementRing_MoveRead,
 * which clears the flag at the end and can also step back. The flag alone tells a full ring from
 * an empty one.
 */
#include "media_core/audio_processing/element_ring.h"

#include <cstdlib>
#include <cstring>

namespace tesmar_apm {

ElementRing* ElementRing_Create(size_t count, size_t element_size) {
  if (count == 0 || element_size == 0) return nullptr;
  auto* ring = static_cast<ElementRing*>(std::malloc(sizeof(ElementRing)));
  if (!ring) return nullptr;
  ring->data = static_cast<uint8_t*>(std::malloc(count * element_size));
  if (!ring->data) {
    std::free(ring);
    return nullptr;
  }
  ring->capacity = count;
  ring->element_size = element_size;
  ElementRing_Init(ring);
  return ring;
}

void ElementRing_Init(ElementRing* ring) {
  ring->read = 0;
  ring->write = 0;
  // Clearing the data matters because ElementRing_MoveRead can step back on an empty ring and
  // expose elements never written.
  ring->wrapped = 0;
  std::memset(ring->data, 0, ring->capacity * ring->element_size);
}

void ElementRing_Free(ElementRing* ring) {
  if (!ring) return;
  std::free(ring->data);
  std::free(ring);
}

size_t ElementRing_AvailableRead(const ElementRing* ring) {
  if (!ring) return 0;
  // Equal positions mean empty without the flag and full with it: capacity 8, read 3, write 3
  // gives 0 or 8.
  return ring->wrapped ? ring->write + ring->capacity - ring->read : ring->write - ring->read;
}

size_t ElementRing_AvailableWrite(const ElementRing* ring) {
  if (!ring) return 0;
  return ring->capacity - ElementRing_AvailableRead(ring);
}

size_t ElementRing_Write(ElementRing* ring, const void* data, size_t count) {
  if (!ring || !data) return 0;
  const auto* src = static_cast<const uint8_t*>(data);
  const size_t space = ElementRing_AvailableWrite(ring);
  const size_t n = count < space ? count : space;
  const size_t es = ring->element_size;
  const size_t to_end = ring->capacity - ring->write;
  const size_t first = n < to_end ? n : to_end;
  std::memcpy(ring->data + ring->write * es, src, first * es);
  ring->write += first;
  // An exact fit wraps too: the second copy is then empty and write returns to 0, which keeps it
  // below capacity.
  if (ring->write == ring->capacity) {
    std::memcpy(ring->data, src + first * es, (n - first) * es);
    ring->write = n - first;
    ring->wrapped = 1;
  }
  return n;
}

int ElementRing_MoveRead(ElementRing* ring, int count) {
  if (!ring) return 0;
  const int readable = static_cast<int>(ElementRing_AvailableRead(ring));
  const int free_space = static_cast<int>(ElementRing_AvailableWrite(ring));
  if (count > readable) count = readable;
  // Stepping back takes over free slots, so it can go no further than there are free slots.
  if (count < -free_space) count = -free_space;
  int pos = static_cast<int>(ring->read) + count;
  const int cap = static_cast<int>(ring->capacity);
  if (pos >= cap) {
    pos -= cap;
    ring->wrapped = 0;
  } else if (pos < 0) {
    pos += cap;
    ring->wrapped = 1;
  }
  ring->read = static_cast<size_t>(pos);
  return count;
}

size_t ElementRing_Read(ElementRing* ring, void** ptr, void* dest, size_t count) {
  if (!ring || !dest) return 0;
  const size_t readable = ElementRing_AvailableRead(ring);
  const size_t n = count < readable ? count : readable;
  const size_t es = ring->element_size;
  if (ring->read + n > ring->capacity) {
    const size_t first = ring->capacity - ring->read;
    auto* out = static_cast<uint8_t*>(dest);
    std::memcpy(out, ring->data + ring->read * es, first * es);
    std::memcpy(out + first * es, ring->data, (n - first) * es);
    if (ptr) *ptr = dest;
  } else if (ptr) {
    *ptr = ring->data + ring->read * es;
  } else {
    std::memcpy(dest, ring->data + ring->read * es, n * es);
  }
  // Moving on here frees the slots at once, so a lent pointer holds its elements only until later
  // writes reach them.
  ElementRing_MoveRead(ring, static_cast<int>(n));
  return n;
}

}  // namespace tesmar_apm
