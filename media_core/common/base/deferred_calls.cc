#include "media_core/common/base/deferred_calls.h"

#include <utility>

#include "media_core/common/base/checks.h"

DeferredCalls::DeferredCalls() = default;

DeferredCalls::~DeferredCalls() {
  for (auto& call : calls_) call();
}

int DeferredCalls::Add(std::function<void()> call) {
  RTC_DCHECK(call);
  // An empty callable would throw when run, from a destructor; it is not kept.
  if (call) calls_.push_back(std::move(call));
  return 0;
}

void DeferredCalls::Clear() { calls_.clear(); }
