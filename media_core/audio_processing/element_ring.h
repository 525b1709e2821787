// A ring of fixed-size elements for the echo canceller's far-end block queues. A read whose span
// does not wrap can hand out a pointer into the ring instead of copying.
//
// Thread contract: thread-compatible plain record; its owner serialises access.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_ELEMENT_RING_H_
#define MEDIA_CORE_AUDIO_PROCESSING_ELEMENT_RING_H_

#include <cstddef>
#include <cstdint>

namespace tesmar_apm {

struct ElementRing {
  size_t read;
  size_t write;
  size_t capacity;
  size_t element_size;
  int wrapped;  // 1 while the writer is one lap ahead of the reader
  uint8_t* data;
};

// Null when either argument is 0 or memory cannot be had; the new ring is empty.
ElementRing* ElementRing_Create(size_t count, size_t element_size);
void ElementRing_Init(ElementRing* ring);
void ElementRing_Free(ElementRing* ring);
size_t ElementRing_AvailableRead(const ElementRing* ring);
size_t ElementRing_AvailableWrite(const ElementRing* ring);
// Writes as many of `count` elements as fit; returns that number.
size_t ElementRing_Write(ElementRing* ring, const void* data, size_t count);
// Moves the read position by `count` (negative: back), clamped to what can be read or
// re-read; returns the distance moved.
int ElementRing_MoveRead(ElementRing* ring, int count);
// Reads min(count, readable) elements. With `ptr` given and a span that does not wrap, *ptr
// points into the ring and nothing is copied; otherwise the elements land in `dest` (and *ptr,
// if given, points there).
size_t ElementRing_Read(ElementRing* ring, void** ptr, void* dest, size_t count);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_ELEMENT_RING_H_
