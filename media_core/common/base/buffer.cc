#include "media_core/common/base/buffer.h"

#include <cstdlib>
#include <cstring>

namespace avbase {

Buffer::Buffer(uint32_t size)
    : data(static_cast<uint8_t*>(std::malloc(size))),
      offset(0),
      size(data != nullptr ? size : 0),
      capacity(this->size),
      array_allocated(false),
      owns_data(true) {}

Buffer::Buffer(const void* data, uint32_t size, bool adopt, bool array_allocated, bool owns_data)
    : data(nullptr),
      offset(0),
      size(size),
      capacity(size),
      array_allocated(array_allocated),
      owns_data(owns_data) {
  if (adopt) {
    this->data = static_cast<uint8_t*>(const_cast<void*>(data));
  } else {
    // A private copy is always a malloc block and always ours: releasing it any other way, or
    // not at all, would be wrong whatever the caller asked for.
    this->array_allocated = false;
    this->owns_data = true;
    if (size > 0) this->data = static_cast<uint8_t*>(std::malloc(size));
    if (this->data != nullptr && data != nullptr) std::memcpy(this->data, data, size);
  }
  if (this->data == nullptr) {
    this->size = 0;
    this->capacity = 0;
  }
}

Buffer::~Buffer() {
  if (data != nullptr && owns_data) {
    if (array_allocated) {
      delete[] data;
    } else {
      std::free(data);
    }
  }
  data = nullptr;
}

}  // namespace avbase
