/*
 * Exercises weak pointers and the reference counting beneath them. The weak pointer tests check
 * validity after destruction, invalidation and moves, and use HasWeakPtrs or HasRefs to see
 * whether references are left over. The scoped_refptr tests count destructor runs through an int
 * that outlives the object.
 */
#include "media_core/common/base/weak_ptr.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "media_core/common/base/ref_count.h"

namespace rtc {
namespace {

class Target {
 public:
  Target() : factory_(this) {}
  WeakPtr<Target> GetWeakPtr() { return factory_.GetWeakPtr(); }
  void Invalidate() { factory_.InvalidateWeakPtrs(); }
  bool HasWeakPtrs() const { return factory_.HasWeakPtrs(); }
  int value = 7;

 private:
  WeakPtrFactory<Target> factory_;
};

TEST(WeakPtrTest, ReadsNullOnceTheObjectIsGone) {
  auto target = std::make_unique<Target>();
  WeakPtr<Target> weak = target->GetWeakPtr();
  WeakPtr<Target> copy = weak;
  ASSERT_TRUE(weak);
  EXPECT_EQ(weak->value, 7);
  // Destroying the target destroys its factory, whose reference owner clears the flag. Both weak
  // pointers share that flag and keep it alive, so they can still be tested.
  target.reset();
  EXPECT_FALSE(weak);
  EXPECT_EQ(copy.get(), nullptr);
  EXPECT_TRUE(copy == nullptr);
}

TEST(WeakPtrTest, InvalidateThenAFreshFlag) {
  Target target;
  WeakPtr<Target> before = target.GetWeakPtr();
  target.Invalidate();
  EXPECT_FALSE(before);
  // False although `before` still exists, because the owner has let go of the old flag and counts
  // only references to its current one.
  EXPECT_FALSE(target.HasWeakPtrs());
  WeakPtr<Target> after = target.GetWeakPtr();
  EXPECT_TRUE(after);
  EXPECT_FALSE(before);  // the old reference stays invalid
  EXPECT_TRUE(target.HasWeakPtrs());
}

TEST(WeakPtrTest, MoveTakesTheReferenceOver) {
  Target target;
  WeakPtr<Target> source = target.GetWeakPtr();
  WeakPtr<Target> moved = std::move(source);
  EXPECT_TRUE(moved);
  // The implicit move constructor runs here, since a constructor template is never a move
  // constructor. It copies ptr_ but empties the flag reference, and that alone makes the source
  // read null.
  EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move)
  moved.reset();
  EXPECT_FALSE(target.HasWeakPtrs());
}

TEST(WeakReferenceTest, OwnerReusesItsFlagOnlyWhileReferencesAreOut) {
  internal::WeakReferenceOwner owner;
  EXPECT_FALSE(owner.HasRefs());
  {
    internal::WeakReference a = owner.GetRef();
    // The second call finds a count of 2 (owner and `a`), so it shares the flag instead of
    // starting another.
    internal::WeakReference b = owner.GetRef();
    EXPECT_TRUE(a.is_valid());
    EXPECT_TRUE(b.is_valid());
    EXPECT_TRUE(owner.HasRefs());
    internal::WeakReference moved(std::move(a));
    EXPECT_FALSE(a.is_valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.is_valid());
  }
  EXPECT_FALSE(owner.HasRefs());
  internal::WeakReference none;
  EXPECT_FALSE(none.is_valid());
}

// Counts may cross threads: copies made and dropped on other threads leave none behind.
TEST(WeakPtrTest, CopiesMadeAndDroppedOnOtherThreads) {
  Target target;
  WeakPtr<Target> weak = target.GetWeakPtr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Capturing by value gives each thread its own weak pointer, so the loop changes only the
    // shared count and never tests validity off the owner's thread.
    threads.emplace_back([weak] {
      for (int i = 0; i < 10000; ++i) {
        WeakPtr<Target> copy = weak;
        WeakPtr<Target> moved = std::move(copy);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The local weak pointer holds a reference too and must go before the check.
  weak.reset();
  EXPECT_FALSE(target.HasWeakPtrs());
}

class Counted : public RefCountInterface {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}

 protected:
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(ScopedRefptrTest, CountsAndReleasesOnce) {
  int destroyed = 0;
  {
    scoped_refptr<RefCountedObject<Counted>> a(new RefCountedObject<Counted>(&destroyed));
    EXPECT_TRUE(a->HasOneRef());
    scoped_refptr<RefCountedObject<Counted>> b = a;
    EXPECT_FALSE(a->HasOneRef());
    // The count goes from 2 to 3 and back to 2, because assignment adds the new reference before
    // it drops the old one.
    b = b;  // self-assignment keeps the object
    scoped_refptr<RefCountedObject<Counted>> c(std::move(b));
    EXPECT_EQ(b.get(), nullptr);
    a = nullptr;
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(c->HasOneRef());
    scoped_refptr<Counted> base = c;  // converts to a base pointer
    // `c` and `base` hold one reference each, so adding one by hand gives 3 and releasing it gives
    // 2.
    EXPECT_EQ(base->AddRef(), 3);
    EXPECT_EQ(base->Release(), 2);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ScopedRefptrTest, ReleaseHandsOverTheReference) {
  int destroyed = 0;
  scoped_refptr<RefCountedObject<Counted>> a(new RefCountedObject<Counted>(&destroyed));
  RefCountedObject<Counted>* raw = a.release();
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(destroyed, 0);
  // release() left the count at 1, so this call drops the last reference and deletes the object.
  EXPECT_EQ(raw->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace rtc
