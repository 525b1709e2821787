// Weak pointers for objects whose callbacks may outlive them. The object holds a
// rtc::WeakPtrFactory<T> (last member, so it is invalidated first) and hands out rtc::WeakPtr<T>;
// once the object invalidates them or is destroyed, every WeakPtr reads null.
//
// Thread contract: handing out, testing, dereferencing and invalidating weak pointers belong to
// one thread or task queue at a time (the object's own). Only the reference counts may cross
// threads, so a WeakPtr may be copied, moved and destroyed elsewhere, but is only tested on the
// owner's thread.
#ifndef MEDIA_CORE_COMMON_BASE_WEAK_PTR_H_
#define MEDIA_CORE_COMMON_BASE_WEAK_PTR_H_

#include <utility>

#include "media_core/common/base/ref_count.h"

namespace rtc {
namespace internal {

class WeakReference {
 public:
  // The shared flag: valid until the owner invalidates it.
  class Flag : public RefCountInterface {
   public:
    Flag();
    void Invalidate();
    bool IsValid() const;

   protected:
    ~Flag() override;

   private:
    bool is_valid_;
  };

  WeakReference();
  explicit WeakReference(const Flag* flag);
  ~WeakReference();
  WeakReference(const WeakReference& other);
  WeakReference(WeakReference&& other) noexcept;
  WeakReference& operator=(const WeakReference& other);
  WeakReference& operator=(WeakReference&& other) noexcept;

  bool is_valid() const;

 private:
  scoped_refptr<const Flag> flag_;
};

class WeakReferenceOwner {
 public:
  WeakReferenceOwner();
  ~WeakReferenceOwner();
  WeakReferenceOwner(const WeakReferenceOwner&) = delete;
  WeakReferenceOwner& operator=(const WeakReferenceOwner&) = delete;

  // A reference to the current flag; makes a new valid flag when there is none or no weak
  // reference to the old one is left.
  WeakReference GetRef() const;

  // True while a weak reference to the current flag is outstanding.
  bool HasRefs() const;

  // Every weak reference handed out so far reads invalid from now on.
  void Invalidate();

 private:
  mutable scoped_refptr<RefCountedObject<WeakReference::Flag>> flag_;
};

}  // namespace internal

template <typename T>
class WeakPtrFactory;

template <typename T>
class WeakPtr {
 public:
  WeakPtr() : ptr_(nullptr) {}
  WeakPtr(std::nullptr_t) : ptr_(nullptr) {}  // NOLINT(runtime/explicit)
  template <typename U>
  WeakPtr(const WeakPtr<U>& other) : ref_(other.ref_), ptr_(other.ptr_) {}  // NOLINT
  template <typename U>
  WeakPtr(WeakPtr<U>&& other) noexcept  // NOLINT(runtime/explicit)
      : ref_(std::move(other.ref_)), ptr_(other.ptr_) {
    other.ptr_ = nullptr;
  }

  // Null once the object is gone.
  T* get() const { return ref_.is_valid() ? ptr_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }

  void reset() {
    ref_ = internal::WeakReference();
    ptr_ = nullptr;
  }

 private:
  template <typename U>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;

  WeakPtr(const internal::WeakReference& ref, T* ptr) : ref_(ref), ptr_(ptr) {}

  internal::WeakReference ref_;
  T* ptr_;
};

template <typename T>
bool operator==(const WeakPtr<T>& weak_ptr, std::nullptr_t) {
  return weak_ptr.get() == nullptr;
}
template <typename T>
bool operator!=(const WeakPtr<T>& weak_ptr, std::nullptr_t) {
  return weak_ptr.get() != nullptr;
}

template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  ~WeakPtrFactory() { ptr_ = nullptr; }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  WeakPtr<T> GetWeakPtr() { return WeakPtr<T>(weak_reference_owner_.GetRef(), ptr_); }

  void InvalidateWeakPtrs() { weak_reference_owner_.Invalidate(); }

  bool HasWeakPtrs() const { return weak_reference_owner_.HasRefs(); }

 private:
  internal::WeakReferenceOwner weak_reference_owner_;
  T* ptr_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_WEAK_PTR_H_
