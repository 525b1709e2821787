// avbase::Buffer: a byte block with a valid range [offset, offset + size) inside `capacity`
// allocated bytes, shared between frames and packets through its reference count
// (avbase::ReferCountedObject<avbase::Buffer>, held by avbase::refer_count_ptr).
//
// Only the count is thread-safe: a buffer may be referenced from several threads, but whoever
// writes into its bytes must be its only user.
#ifndef MEDIA_CORE_COMMON_BASE_BUFFER_H_
#define MEDIA_CORE_COMMON_BASE_BUFFER_H_

#include <stdint.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace avbase {

class ReferCountInterface {
 public:
  virtual void AddRef() const = 0;
  // True while references remain, false once the last one is gone (the object is deleted then).
  virtual bool Release() const = 0;
  virtual ~ReferCountInterface() = default;
};

class Buffer : public ReferCountInterface {
 public:
  // `size` uninitialised bytes from malloc. When the allocation fails the buffer is empty
  // (data null, size and capacity 0).
  explicit Buffer(uint32_t size);
  // adopt: keep `data` itself (the caller hands over a block that this buffer then releases
  // when `owns_data` is set: with delete[] when `array_allocated`, else with free).
  // Otherwise: copy `size` bytes of `data` into a new malloc block (uninitialised when `data`
  // is null) that the buffer always owns and frees; the two flags then do not apply.
  Buffer(const void* data, uint32_t size, bool adopt, bool array_allocated = false,
         bool owns_data = true);
  ~Buffer() override;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // A plain buffer is not counted: it lives as long as its owner keeps it.
  void AddRef() const override {}
  bool Release() const override { return false; }

  uint8_t* data;
  uint32_t offset;
  uint32_t size;
  uint32_t capacity;
  bool array_allocated;
  bool owns_data;
};

// Adds an atomic count to T. The count starts at 0; the creator takes the first reference
// (AddRef, or by handing the object to a refer_count_ptr).
template <class T>
class ReferCountedObject : public T {
 public:
  template <typename... Args>
  explicit ReferCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  void AddRef() const override { ref_count_.fetch_add(1, std::memory_order_relaxed); }

  bool Release() const override {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return false;
    }
    return true;
  }

  // For tests and diagnostics only: another thread may change it at any time.
  int32_t RefCount() const { return ref_count_.load(std::memory_order_acquire); }

 protected:
  ~ReferCountedObject() override = default;

 private:
  mutable std::atomic<int32_t> ref_count_{0};
};

// Holds one reference to a counted object (or none).
template <class T>
class refer_count_ptr {
 public:
  refer_count_ptr() : ptr_(nullptr) {}
  refer_count_ptr(std::nullptr_t) : ptr_(nullptr) {}  // NOLINT(runtime/explicit)
  explicit refer_count_ptr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  refer_count_ptr(const refer_count_ptr& r) : ptr_(r.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  refer_count_ptr(refer_count_ptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  ~refer_count_ptr() { reset(); }

  refer_count_ptr& operator=(const refer_count_ptr& r) {
    reset(r.ptr_);
    return *this;
  }
  refer_count_ptr& operator=(refer_count_ptr&& r) noexcept {
    if (this != &r) {
      T* old = ptr_;
      ptr_ = r.ptr_;
      r.ptr_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  // Holds `p` (adding a reference) and releases the old object.
  void reset(T* p = nullptr) {
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_;
};

typedef ReferCountedObject<Buffer> RefCountedBuffer;

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_BASE_BUFFER_H_
