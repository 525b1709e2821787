/*
 * Implements copy-on-write over a reference-counted BufferT. Copying an object only adds a
 * reference; each writing method checks IsShared() and, if others hold the buffer, points buffer_
 * at a new one instead of touching the old. A sole holder writes in place. A null buffer_ stands
 * for no storage, so each writer handles it before anything else.
 */
#include "media_core/common/mrtc/bits/copy_on_write_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rtc {

CopyOnWriteBuffer::CopyOnWriteBuffer() = default;

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size) : CopyOnWriteBuffer(size, size) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(size_t size, size_t capacity)
    : buffer_(size > 0 || capacity > 0 ? new RefCountedBuffer(size, capacity) : nullptr) {}

CopyOnWriteBuffer::CopyOnWriteBuffer(const CopyOnWriteBuffer& other) = default;

CopyOnWriteBuffer::CopyOnWriteBuffer(CopyOnWriteBuffer&& other) noexcept
    : buffer_(std::move(other.buffer_)) {}

CopyOnWriteBuffer& CopyOnWriteBuffer::operator=(const CopyOnWriteBuffer& other) = default;

CopyOnWriteBuffer& CopyOnWriteBuffer::operator=(CopyOnWriteBuffer&& other) noexcept {
  buffer_ = std::move(other.buffer_);
  return *this;
}

CopyOnWriteBuffer::~CopyOnWriteBuffer() = default;

bool CopyOnWriteBuffer::IsShared() const { return buffer_ && !buffer_->HasOneRef(); }

uint8_t* CopyOnWriteBuffer::MutableData() {
  if (!buffer_) {
    return nullptr;
  }
  // Asking for the current capacity leaves a private buffer as it is and clones a shared one at
  // full capacity, so the room beyond size() is kept.
  UnshareAndEnsureCapacity(buffer_->capacity());
  return buffer_->data();
}

void CopyOnWriteBuffer::SetData(const uint8_t* data, size_t size) {
  if (!buffer_) {
    if (size > 0) {
      buffer_ = new RefCountedBuffer(data, size);
    }
    return;
  }
  if (IsShared()) {
    buffer_ = new RefCountedBuffer(data, size, buffer_->capacity());
    return;
  }
  buffer_->SetData(data, size);
}

void CopyOnWriteBuffer::AppendData(const uint8_t* data, size_t size) {
  if (size == 0) {
    return;
  }
  if (!buffer_) {
    buffer_ = new RefCountedBuffer(data, size);
    return;
  }
  // Must come before the append, which writes in place and would otherwise change the other
  // holders' buffer. Growth here is exact: 8 bytes in a capacity of 8 plus 4 more give 12.
  UnshareAndEnsureCapacity(buffer_->size() + size);
  buffer_->AppendData(data, size);
}

void CopyOnWriteBuffer::SetSize(size_t size) {
  if (!buffer_) {
    if (size > 0) {
      buffer_ = new RefCountedBuffer(size);
    }
    return;
  }
  if (IsShared()) {
    // Only surviving bytes are copied, with room for the final size, so Resize does not
    // reallocate. From size 8 and capacity 10, size 4 copies 4 bytes into 10, and size 20 copies 8
    // into 20.
    buffer_ = new RefCountedBuffer(buffer_->data(), std::min(size, buffer_->size()),
                                   std::max(buffer_->capacity(), size));
  }
  buffer_->Resize(size);
}

void CopyOnWriteBuffer::UnshareAndEnsureCapacity(size_t capacity) {
  if (!buffer_) {
    if (capacity > 0) {
      buffer_ = new RefCountedBuffer(0, capacity);
    }
    return;
  }
  if (!IsShared()) {
    // A private buffer must still honour the requested room: callers write up to `capacity`
    // bytes through MutableData() afterwards.
    buffer_->Reserve(capacity);
    return;
  }
  buffer_ =
      new RefCountedBuffer(buffer_->data(), buffer_->size(), std::max(buffer_->size(), capacity));
}

void CopyOnWriteBuffer::Clear() {
  if (!buffer_) {
    return;
  }
  if (IsShared()) {
    // Nothing is copied, but the old capacity is kept for later writes.
    buffer_ = new RefCountedBuffer(0, buffer_->capacity());
    return;
  }
  buffer_->Clear();
}

bool CopyOnWriteBuffer::operator==(const CopyOnWriteBuffer& other) const {
  // Holders of one buffer, or two objects without any, are equal without comparing bytes. A null
  // buffer also equals an allocated one of size 0, through the size check below.
  if (buffer_.get() == other.buffer_.get()) {
    return true;
  }
  return size() == other.size() && (size() == 0 || std::memcmp(data(), other.data(), size()) == 0);
}

}  // namespace rtc
