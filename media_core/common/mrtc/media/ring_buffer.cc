/*
 * Moves equal-sized elements through one heap block by means of a read and a write position, both
 * kept in [0, element_count). Equal positions can mean empty or full, and rw_wrap tells the two
 * apart, so positions and flag must change together. A write sets the flag when its position
 * passes the end; a read copies or lends the elements and then leaves the advance to
 * RingBufferMoveReadPtr, which clears the flag once the reader passes the end too.
 */
#include "media_core/common/mrtc/media/ring_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int kSameWrap = 0;
constexpr int kDiffWrap = 1;

char* ElementAt(const RingBuffer* self, size_t index) {
  return self->data + index * self->element_size;
}

}  // namespace

RingBuffer* RingBufferCreate(size_t element_count, size_t element_size) {
  // The division finds an overflow of element_count * element_size without computing the product.
  // The int limit exists because RingBufferMoveReadPtr calculates with positions and counts as
  // int.
  if (element_count == 0 || element_size == 0 ||
      element_count > std::numeric_limits<size_t>::max() / element_size ||
      element_count > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  RingBuffer* self = static_cast<RingBuffer*>(std::malloc(sizeof(RingBuffer)));
  if (self == nullptr) {
    return nullptr;
  }
  self->data = static_cast<char*>(std::malloc(element_count * element_size));
  if (self->data == nullptr) {
    std::free(self);
    return nullptr;
  }
  self->element_count = element_count;
  self->element_size = element_size;
  RingBufferInit(self);
  return self;
}

void RingBufferInit(RingBuffer* self) {
  if (self == nullptr) {
    return;
  }
  self->read_pos = 0;
  self->write_pos = 0;
  self->rw_wrap = kSameWrap;
  std::memset(self->data, 0, self->element_count * self->element_size);
}

void RingBufferFree(RingBuffer* self) {
  if (self == nullptr) {
    return;
  }
  std::free(self->data);
  std::free(self);
}

size_t RingBufferAvailableRead(const RingBuffer* self) {
  if (self == nullptr) {
    return 0;
  }
  if (self->rw_wrap == kSameWrap) {
    return self->write_pos - self->read_pos;
  }
  // The unread run goes from read_pos to the end and on from 0 to write_pos. With 4 elements and
  // both positions at 2 that is 4 - 2 + 2 = 4, a full ring.
  return self->element_count - self->read_pos + self->write_pos;
}

size_t RingBufferAvailableWrite(const RingBuffer* self) {
  if (self == nullptr) {
    return 0;
  }
  return self->element_count - RingBufferAvailableRead(self);
}

size_t RingBufferRead(RingBuffer* self, void** data_ptr, void* data, size_t element_count) {
  // `data` is required even when data_ptr is given, because only the split below shows whether a
  // copy is needed.
  if (self == nullptr || data == nullptr) {
    return 0;
  }
  const size_t count = std::min(element_count, RingBufferAvailableRead(self));
  const size_t until_end = self->element_count - self->read_pos;
  const size_t first = std::min(count, until_end);
  const size_t second = count - first;
  char* out = static_cast<char*>(data);

  if (second > 0) {
    std::memcpy(out, ElementAt(self, self->read_pos), first * self->element_size);
    std::memcpy(out + first * self->element_size, self->data, second * self->element_size);
    if (data_ptr != nullptr) {
      *data_ptr = data;
    }
  } else if (data_ptr != nullptr) {
    *data_ptr = ElementAt(self, self->read_pos);
  } else {
    std::memcpy(out, ElementAt(self, self->read_pos), first * self->element_size);
  }
  // Must come last: the copies and the lent pointer are all taken from the old read position.
  RingBufferMoveReadPtr(self, static_cast<int>(count));
  return count;
}

size_t RingBufferWrite(RingBuffer* self, const void* data, size_t element_count) {
  if (self == nullptr || data == nullptr) {
    return 0;
  }
  const size_t count = std::min(element_count, RingBufferAvailableWrite(self));
  const char* in = static_cast<const char*>(data);
  size_t left = count;
  const size_t until_end = self->element_count - self->write_pos;
  // Only a write that goes beyond the end is split. One that ends exactly there is copied whole
  // below and wrapped afterwards.
  if (left > until_end) {
    std::memcpy(ElementAt(self, self->write_pos), in, until_end * self->element_size);
    in += until_end * self->element_size;
    left -= until_end;
    self->write_pos = 0;
    self->rw_wrap = kDiffWrap;
  }
  std::memcpy(ElementAt(self, self->write_pos), in, left * self->element_size);
  self->write_pos += left;
  // Keeps write_pos a valid index after an exact fit. Filling an empty ring of 4 from position 0
  // leaves both positions at 0 with kDiffWrap, which reads as 4 elements and not as none.
  if (self->write_pos == self->element_count) {
    self->write_pos = 0;
    self->rw_wrap = kDiffWrap;
  }
  return count;
}

int RingBufferMoveReadPtr(RingBuffer* self, int element_count) {
  if (self == nullptr) {
    return 0;
  }
  const int free_elements = static_cast<int>(RingBufferAvailableWrite(self));
  const int readable = static_cast<int>(RingBufferAvailableRead(self));
  // The lower bound stops the reader from backing over elements not yet read, the upper one from
  // passing the writer.
  const int count = std::clamp(element_count, -free_elements, readable);
  int read_pos = static_cast<int>(self->read_pos) + count;
  const int size = static_cast<int>(self->element_count);
  // In the same lap the reader stops at write_pos, which is below size, so reaching the end means
  // it has caught up with the writer's lap.
  if (read_pos >= size) {
    read_pos -= size;
    self->rw_wrap = kSameWrap;
  }
  if (read_pos < 0) {
    read_pos += size;
    self->rw_wrap = kDiffWrap;
  }
  self->read_pos = static_cast<size_t>(read_pos);
  return count;
}
