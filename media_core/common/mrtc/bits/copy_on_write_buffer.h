// A byte buffer shared between copies until one of them writes: copies share one
// reference-counted rtc::BufferT, and every writing operation first makes the buffer private to
// the writer, so the other copies keep their bytes and size.
//
// Thread-compatible per object; the shared count is atomic, so copies of one buffer may live on
// different threads. The bytes themselves are not locked: readers of a shared buffer must not
// overlap a writer that holds the only reference.
#ifndef MEDIA_CORE_COMMON_MRTC_BITS_COPY_ON_WRITE_BUFFER_H_
#define MEDIA_CORE_COMMON_MRTC_BITS_COPY_ON_WRITE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media_core/common/base/ref_count.h"
#include "media_core/common/mrtc/bits/buffer.h"

namespace rtc {

class CopyOnWriteBuffer {
 public:
  // No buffer: size and capacity 0, data() null.
  CopyOnWriteBuffer();
  // A private buffer of size bytes (not initialised); size 0 gives no buffer.
  explicit CopyOnWriteBuffer(size_t size);
  // A private buffer of size bytes with room for max(size, capacity); no buffer when both are 0.
  CopyOnWriteBuffer(size_t size, size_t capacity);
  // A private copy of size bytes from data, with room for max(size, capacity). (Templates, so
  // that CopyOnWriteBuffer(0, capacity) picks the size constructor.)
  template <typename T, typename = std::enable_if_t<sizeof(T) == 1>>
  CopyOnWriteBuffer(const T* data, size_t size) : CopyOnWriteBuffer(data, size, size) {}
  template <typename T, typename = std::enable_if_t<sizeof(T) == 1>>
  CopyOnWriteBuffer(const T* data, size_t size, size_t capacity)
      : CopyOnWriteBuffer(size, capacity) {
    if (size > 0) {
      std::memcpy(buffer_->data(), data, size);
    }
  }

  // Shares the other's buffer (one more reference).
  CopyOnWriteBuffer(const CopyOnWriteBuffer& other);
  CopyOnWriteBuffer(CopyOnWriteBuffer&& other) noexcept;
  CopyOnWriteBuffer& operator=(const CopyOnWriteBuffer& other);
  CopyOnWriteBuffer& operator=(CopyOnWriteBuffer&& other) noexcept;
  // Releases its reference.
  ~CopyOnWriteBuffer();

  // Read-only view; valid until this object next writes or goes away.
  const uint8_t* data() const { return buffer_ ? buffer_->data() : nullptr; }
  const uint8_t* cdata() const { return data(); }
  // Makes the buffer private (a shared one is cloned with its capacity) and returns its bytes.
  uint8_t* MutableData();

  size_t size() const { return buffer_ ? buffer_->size() : 0; }
  size_t capacity() const { return buffer_ ? buffer_->capacity() : 0; }

  uint8_t operator[](size_t index) const { return data()[index]; }

  // Replaces the content with a copy of size bytes. A shared buffer is left to its other
  // holders; the new private one keeps the old capacity when that is larger.
  void SetData(const uint8_t* data, size_t size);
  // Appends a copy of size bytes, making the buffer private first.
  void AppendData(const uint8_t* data, size_t size);

  // Sets the size; bytes added are not initialised. A shared buffer is first replaced by a
  // private copy of min(size, old size) bytes with capacity max(old capacity, size).
  void SetSize(size_t size);

  // Makes the buffer private with room for at least `capacity` bytes. A shared buffer is
  // replaced by a private copy of its bytes with capacity max(size, capacity).
  void UnshareAndEnsureCapacity(size_t capacity);

  // Size 0. Other holders of a shared buffer keep their bytes.
  void Clear();

  bool operator==(const CopyOnWriteBuffer& other) const;
  bool operator!=(const CopyOnWriteBuffer& other) const { return !(*this == other); }

 private:
  // BufferT itself is not counted; this gives it the interface RefCountedObject counts.
  class CountableBuffer : public BufferT, public RefCountInterface {
   public:
    using BufferT::BufferT;
  };
  using RefCountedBuffer = RefCountedObject<CountableBuffer>;

  bool IsShared() const;

  // Null for an empty buffer.
  scoped_refptr<RefCountedBuffer> buffer_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_BITS_COPY_ON_WRITE_BUFFER_H_
