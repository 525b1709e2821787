// A fixed-size ring of equal-sized elements for the audio code, with a read position that can
// be moved back and forth without copying.
//
// Not locked: one owner uses a ring at a time (thread-compatible).
#ifndef MEDIA_CORE_COMMON_MRTC_MEDIA_RING_BUFFER_H_
#define MEDIA_CORE_COMMON_MRTC_MEDIA_RING_BUFFER_H_

#include <cstddef>

struct RingBuffer {
  size_t read_pos;
  size_t write_pos;
  size_t element_count;
  size_t element_size;
  // 0: read and write position are in the same lap; 1: the write position has wrapped past the
  // end while the read position has not.
  int rw_wrap;
  char* data;
};

// A ring of element_count elements of element_size bytes, zeroed. Null when either is 0 or
// memory runs out. Free it with RingBufferFree.
RingBuffer* RingBufferCreate(size_t element_count, size_t element_size);
// Empties the ring: both positions 0, same lap, storage zeroed. Null is ignored.
void RingBufferInit(RingBuffer* self);
// Frees the storage and the ring. Null is ignored.
void RingBufferFree(RingBuffer* self);

// Reads min(element_count, readable) elements and returns that count (0 for a null ring or
// destination). When the elements lie in one run and data_ptr is given, *data_ptr points into
// the ring and nothing is copied (valid until the next write); otherwise the elements are
// copied to `data` and *data_ptr, when given, is set to `data`.
size_t RingBufferRead(RingBuffer* self, void** data_ptr, void* data, size_t element_count);
// Writes min(element_count, free) elements from data, wrapping; returns the count written (0 for
// a null ring or source).
size_t RingBufferWrite(RingBuffer* self, const void* data, size_t element_count);
// Moves the read position by element_count (negative: back over already read elements),
// clamped to [-free, readable]; returns the elements moved.
int RingBufferMoveReadPtr(RingBuffer* self, int element_count);

// Elements that can be read / written; 0 for a null ring.
size_t RingBufferAvailableRead(const RingBuffer* self);
size_t RingBufferAvailableWrite(const RingBuffer* self);

#endif  // MEDIA_CORE_COMMON_MRTC_MEDIA_RING_BUFFER_H_
