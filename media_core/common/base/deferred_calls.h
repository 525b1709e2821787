// DeferredCalls: calls kept to be run later, in order of addition, exactly once: when the list
// is destroyed. The engine keeps one as the undo list of a start operation and clears it when
// the start succeeds. Thread-compatible.
#ifndef MEDIA_CORE_COMMON_BASE_DEFERRED_CALLS_H_
#define MEDIA_CORE_COMMON_BASE_DEFERRED_CALLS_H_

#include <functional>
#include <vector>

class DeferredCalls {
 public:
  DeferredCalls();
  // Runs every call still held, first added first.
  ~DeferredCalls();
  DeferredCalls(const DeferredCalls&) = delete;
  DeferredCalls& operator=(const DeferredCalls&) = delete;

  // Appends a copy of `call` (which must be callable). Returns 0.
  int Add(std::function<void()> call);

  // Drops every call without running it.
  void Clear();

  size_t size() const { return calls_.size(); }

 private:
  std::vector<std::function<void()>> calls_;
};

#endif  // MEDIA_CORE_COMMON_BASE_DEFERRED_CALLS_H_
