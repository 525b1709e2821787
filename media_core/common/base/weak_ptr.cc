/*
 * Ties weak references to their owner through one shared, counted flag. Invalidating clears the
 * flag for every holder at once and drops the owner's reference, so later references get a new
 * flag while old ones stay invalid.
 */
#include "media_core/common/base/weak_ptr.h"

namespace rtc {
namespace internal {

WeakReference::Flag::Flag() : is_valid_(true) {}

WeakReference::Flag::~Flag() = default;

void WeakReference::Flag::Invalidate() { is_valid_ = false; }

bool WeakReference::Flag::IsValid() const { return is_valid_; }

WeakReference::WeakReference() = default;

WeakReference::WeakReference(const Flag* flag) : flag_(flag) {}

WeakReference::~WeakReference() = default;

WeakReference::WeakReference(const WeakReference& other) = default;

WeakReference::WeakReference(WeakReference&& other) noexcept = default;

WeakReference& WeakReference::operator=(const WeakReference& other) = default;

WeakReference& WeakReference::operator=(WeakReference&& other) noexcept = default;

bool WeakReference::is_valid() const { return flag_ && flag_->IsValid(); }

WeakReferenceOwner::WeakReferenceOwner() = default;

WeakReferenceOwner::~WeakReferenceOwner() { Invalidate(); }

WeakReference WeakReferenceOwner::GetRef() const {
  // Without outstanding references the old flag can be dropped and a fresh one started.
  if (!flag_ || flag_->HasOneRef()) {
    flag_ = new RefCountedObject<WeakReference::Flag>();
  }
  return WeakReference(flag_.get());
}

// The owner's own reference counts as one, so only a higher count means that a weak reference is
// out.
bool WeakReferenceOwner::HasRefs() const { return flag_ && !flag_->HasOneRef(); }

void WeakReferenceOwner::Invalidate() {
  if (flag_) {
    // Clear the flag before letting go of it: remaining weak references keep it alive and must
    // read false.
    flag_->Invalidate();
    flag_ = nullptr;
  }
}

}  // namespace internal
}  // namespace rtc
