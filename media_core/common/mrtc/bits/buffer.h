// A growable byte buffer that owns its storage: the bytes of RTP/RTCP packets, of rewritten
// parameter sets and of the audio device's staging stores.
//
// Thread-compatible. Move-only: copies are made explicitly from data() and size().
#ifndef MEDIA_CORE_COMMON_MRTC_BITS_BUFFER_H_
#define MEDIA_CORE_COMMON_MRTC_BITS_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace rtc {

class BufferT {
 public:
  // Empty: size 0, capacity 0, no storage.
  BufferT();
  // size bytes in use (not initialised); capacity = size.
  explicit BufferT(size_t size);
  // size bytes in use (not initialised); capacity = max(size, capacity).
  BufferT(size_t size, size_t capacity);
  // A copy of size bytes from data; capacity = size. (Templates, so that a literal 0 picks the
  // size constructors instead of being taken for a null pointer.)
  template <typename T, typename = std::enable_if_t<sizeof(T) == 1>>
  BufferT(const T* data, size_t size) : BufferT(data, size, size) {}
  // A copy of size bytes from data; capacity = max(size, capacity).
  template <typename T, typename = std::enable_if_t<sizeof(T) == 1>>
  BufferT(const T* data, size_t size, size_t capacity) : BufferT(size, capacity) {
    CopyIn(reinterpret_cast<const uint8_t*>(data), size);
  }

  BufferT(BufferT&& other) noexcept;
  BufferT& operator=(BufferT&& other) noexcept;
  BufferT(const BufferT&) = delete;
  BufferT& operator=(const BufferT&) = delete;
  ~BufferT();

  // Null while nothing was ever allocated.
  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  uint8_t operator[](size_t index) const { return data_[index]; }
  uint8_t& operator[](size_t index) { return data_[index]; }

  // Replaces the content with a copy of size bytes from data (size 0, then an append).
  void SetData(const uint8_t* data, size_t size);
  // Appends a copy of size bytes, growing with headroom when the capacity is too small.
  void AppendData(const uint8_t* data, size_t size);
  // Appends one byte, growing with headroom.
  void AppendByte(uint8_t byte);

  // Sets the size, growing with headroom when needed; bytes added are not initialised. Never
  // shrinks the capacity.
  void Resize(size_t size);
  // Grows the capacity to exactly `capacity` when that is larger; the size is unchanged.
  void Reserve(size_t capacity);
  // Size 0; the storage is kept.
  void Clear() { size_ = 0; }

  bool operator==(const BufferT& other) const;
  bool operator!=(const BufferT& other) const { return !(*this == other); }

 private:
  // Makes room for `needed` bytes: max(needed, capacity + capacity / 2) with headroom, exactly
  // `needed` without.
  void EnsureCapacity(size_t needed, bool with_headroom);
  // Copies size bytes to the start of the storage.
  void CopyIn(const uint8_t* data, size_t size);

  size_t size_;
  size_t capacity_;
  std::unique_ptr<uint8_t[]> data_;
};

using Buffer = BufferT;

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_BITS_BUFFER_H_
