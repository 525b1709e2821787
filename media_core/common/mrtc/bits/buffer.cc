/*
 * Keeps bytes in one heap array, with a count in use that stays within the capacity. Operations
 * that may need more room go through EnsureCapacity, which copies the bytes in use to a larger
 * array, so pointers taken from data() do not survive growth. Appending and resizing change size_
 * only afterwards, because that copy relies on the old size_.
 */
#include "media_core/common/mrtc/bits/buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rtc {

BufferT::BufferT() : size_(0), capacity_(0) {}

BufferT::BufferT(size_t size) : BufferT(size, size) {}

BufferT::BufferT(size_t size, size_t capacity)
    : size_(size),
      capacity_(std::max(size, capacity)),
      data_(capacity_ > 0 ? new uint8_t[capacity_] : nullptr) {}

void BufferT::CopyIn(const uint8_t* data, size_t size) {
  if (size > 0) {
    std::memcpy(data_.get(), data, size);
  }
}

BufferT::BufferT(BufferT&& other) noexcept
    : size_(other.size_), capacity_(other.capacity_), data_(std::move(other.data_)) {
  // Moving data_ nulls the source's pointer but not its counts; clearing them leaves the source a
  // consistent empty buffer.
  other.size_ = 0;
  other.capacity_ = 0;
}

BufferT& BufferT::operator=(BufferT&& other) noexcept {
  if (this != &other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    data_ = std::move(other.data_);
    other.size_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

BufferT::~BufferT() = default;

void BufferT::SetData(const uint8_t* data, size_t size) {
  // With size 0, growth has no old bytes to carry over. The capacity stays, so setting 3 bytes in
  // a buffer of 8 leaves 8.
  size_ = 0;
  AppendData(data, size);
}

void BufferT::AppendData(const uint8_t* data, size_t size) {
  if (size == 0) {
    return;
  }
  const size_t new_size = size_ + size;
  EnsureCapacity(new_size, true);
  std::memcpy(data_.get() + size_, data, size);
  size_ = new_size;
}

void BufferT::AppendByte(uint8_t byte) { AppendData(&byte, 1); }

void BufferT::Resize(size_t size) {
  EnsureCapacity(size, true);
  size_ = size;
}

void BufferT::Reserve(size_t capacity) { EnsureCapacity(capacity, false); }

bool BufferT::operator==(const BufferT& other) const {
  return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
}

void BufferT::EnsureCapacity(size_t needed, bool with_headroom) {
  if (needed <= capacity_) {
    return;
  }
  // Capacity 100 and a need of 120 give 150 with headroom. Capacity 1 and a need of 2 give 2,
  // since 1 + 1 / 2 is still 1.
  const size_t new_capacity = with_headroom ? std::max(needed, capacity_ + capacity_ / 2) : needed;
  std::unique_ptr<uint8_t[]> new_data(new uint8_t[new_capacity]);
  if (size_ > 0) {
    std::memcpy(new_data.get(), data_.get(), size_);
  }
  data_ = std::move(new_data);
  capacity_ = new_capacity;
}

}  // namespace rtc
