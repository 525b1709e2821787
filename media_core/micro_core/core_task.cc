/*
 * Builds the tasks that a serial queue runs, stamping each with its creation time and posting
 * site. A general task wraps a callable that Run calls; a flush task wraps a promise fulfilled by
 * Run or, if it never ran, by the destructor. Cancel runs the poster's callback and leaves the
 * body alone.
 */
#include "media_core/micro_core/core_task.h"

#include <utility>

#include "media_core/common/base/time_utils.h"

namespace avcore {

CoreTask::CoreTask(const rtc::Location& location, std::string name, int32_t kind)
    : name_(std::move(name)), created_ns_(rtc::TimeNanos()), kind_(kind), posted_from_(location) {}

// Longer text is cut: of a 300-character location, the first 255 are kept.
CoreTask::CoreTask(std::string location_text, std::string name, int32_t kind)
    : name_(std::move(name)),
      created_ns_(rtc::TimeNanos()),
      kind_(kind),
      location_text_(location_text.substr(0, 255)) {}

std::string CoreTask::location() const {
  return location_text_.empty() ? posted_from_.ToString() : location_text_;
}

CoreTask::~CoreTask() = default;

std::shared_ptr<CoreTask> CoreTask::Create(const rtc::Location& location, const std::string& name,
                                           int32_t kind, std::function<void()> body) {
  return std::make_shared<CoreTaskImpl>(location, name, kind, std::move(body));
}

std::shared_ptr<CoreTask> CoreTask::Create(const rtc::Location& location, const std::string& name,
                                           std::function<void()> body) {
  return Create(location, name, kCoreTaskInvoke, std::move(body));
}

void CoreTask::Cancel() {
  if (cancel_callback_) cancel_callback_();
}

CoreTaskImpl::CoreTaskImpl(const rtc::Location& location, std::string name, int32_t kind,
                           std::function<void()> body)
    : CoreTask(location, std::move(name), kind), body_(std::move(body)) {}

CoreTaskImpl::~CoreTaskImpl() = default;

int32_t CoreTaskImpl::Run() {
  if (body_) body_();
  return 1;
}

// promise_ is declared before future_, so it already exists when get_future is called on it.
FlushCoreTaskImpl::FlushCoreTaskImpl(const rtc::Location& location)
    : CoreTask(location, "flush_task", kCoreTaskFlush), future_(promise_.get_future().share()) {}

FlushCoreTaskImpl::~FlushCoreTaskImpl() {
  if (!done_) Fire();
}

int32_t FlushCoreTaskImpl::Run() {
  if (!done_) Fire();
  return 1;
}

// A second set_value would throw std::future_error, so both callers test done_ first.
void FlushCoreTaskImpl::Fire() {
  done_ = true;
  promise_.set_value();
}

}  // namespace avcore
