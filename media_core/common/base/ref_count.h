// Intrusive reference counting for objects shared across threads: rtc::RefCountInterface, the
// counting wrapper rtc::RefCountedObject<T> and the owning pointer rtc::scoped_refptr<T>.
//
//   rtc::scoped_refptr<Flag> flag(new rtc::RefCountedObject<Flag>());
//
// The count is atomic, so references may be taken and dropped on any thread; the object itself
// is only as thread-safe as T.
#ifndef MEDIA_CORE_COMMON_BASE_REF_COUNT_H_
#define MEDIA_CORE_COMMON_BASE_REF_COUNT_H_

#include <atomic>
#include <cstddef>
#include <utility>

namespace rtc {

class RefCountInterface {
 public:
  // Returns the count after the change. Release deletes the object when the count reaches 0.
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;

 protected:
  virtual ~RefCountInterface() = default;
};

// Adds the count to T (T derives from RefCountInterface). The count starts at 0: whoever makes
// the object takes the first reference, usually by handing it to a scoped_refptr.
template <class T>
class RefCountedObject : public T {
 public:
  RefCountedObject() = default;

  template <typename... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  RefCountedObject(const RefCountedObject&) = delete;
  RefCountedObject& operator=(const RefCountedObject&) = delete;

  int AddRef() const override { return ref_count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  int Release() const override {
    // acq_rel: the deleting thread must see every write other owners made before they let go.
    const int count = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

  virtual bool HasOneRef() const { return ref_count_.load(std::memory_order_acquire) == 1; }

 protected:
  ~RefCountedObject() override = default;

 private:
  mutable std::atomic<int> ref_count_{0};
};

// Holds one reference to a counted object (or none).
template <class T>
class scoped_refptr {
 public:
  typedef T element_type;

  scoped_refptr() : ptr_(nullptr) {}
  scoped_refptr(std::nullptr_t) : ptr_(nullptr) {}  // NOLINT(runtime/explicit)
  scoped_refptr(T* p) : ptr_(p) {                   // NOLINT(runtime/explicit)
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr<T>& r) : ptr_(r.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  template <typename U>
  scoped_refptr(const scoped_refptr<U>& r) : ptr_(r.get()) {  // NOLINT(runtime/explicit)
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(scoped_refptr<T>&& r) noexcept : ptr_(r.release()) {}
  template <typename U>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(r.release()) {}  // NOLINT

  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }  // NOLINT(runtime/explicit)
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

  // Gives up the reference without releasing it; the caller now owns it.
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

  scoped_refptr<T>& operator=(T* p) {
    // AddRef first, so that assigning an object to itself does not destroy it.
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  scoped_refptr<T>& operator=(const scoped_refptr<T>& r) { return *this = r.ptr_; }
  template <typename U>
  scoped_refptr<T>& operator=(const scoped_refptr<U>& r) {
    return *this = r.get();
  }
  scoped_refptr<T>& operator=(scoped_refptr<T>&& r) noexcept {
    scoped_refptr<T>(std::move(r)).swap(*this);
    return *this;
  }
  template <typename U>
  scoped_refptr<T>& operator=(scoped_refptr<U>&& r) noexcept {
    scoped_refptr<T>(std::move(r)).swap(*this);
    return *this;
  }

  void swap(scoped_refptr<T>& r) noexcept { std::swap(ptr_, r.ptr_); }

 private:
  T* ptr_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_REF_COUNT_H_
