// Units of work run by a serial task queue.
//
// A task is immutable once posted except for its cancel callback, which the poster sets before
// posting. Ownership passes with the post: the queue holds the task until it has run or been
// dropped, and releases it on whichever thread ran or dropped it.
#ifndef MEDIA_CORE_MICRO_CORE_CORE_TASK_H_
#define MEDIA_CORE_MICRO_CORE_CORE_TASK_H_

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "media_core/common/log/logging.h"

namespace avcore {

// Task kinds. Every kind other than kCoreTaskData is a command and overtakes data.
enum CoreTaskKind : int32_t {
  kCoreTaskInvoke = 0,
  kCoreTaskPluginMsg = 1,
  kCoreTaskData = 2,
  kCoreTaskLink = 3,
  kCoreTaskLoop = 4,
  kCoreTaskFlush = 6,
};

class CoreTask {
 public:
  // The location's texts must outlive the task (string literals, as RTC_FROM_HERE gives); the
  // "function@file:line" text is only formatted when a log line asks for it.
  CoreTask(const rtc::Location& location, std::string name, int32_t kind);
  // For tasks whose posting site is already a text ("function@file:line").
  CoreTask(std::string location_text, std::string name, int32_t kind);
  virtual ~CoreTask();
  CoreTask(const CoreTask&) = delete;
  CoreTask& operator=(const CoreTask&) = delete;

  // Runs the task once. The queue ignores the result; every task here returns 1.
  virtual int32_t Run() = 0;

  // A task running `body` (which must not be empty), created now.
  static std::shared_ptr<CoreTask> Create(const rtc::Location& location, const std::string& name,
                                          int32_t kind, std::function<void()> body);
  // Kind 0 (invoke): the form the engine and plugins use for posted calls.
  static std::shared_ptr<CoreTask> Create(const rtc::Location& location, const std::string& name,
                                          std::function<void()> body);

  // Called when a queued command is dropped by the queue's Stop; runs the cancel callback if any.
  void Cancel();
  void set_cancel_callback(std::function<void()> callback) {
    cancel_callback_ = std::move(callback);
  }

  const std::string& name() const { return name_; }
  // "<function>@<file:line>", at most 255 characters.
  std::string location() const;
  int64_t created_ns() const { return created_ns_; }
  int32_t kind() const { return kind_; }
  bool IsData() const { return kind_ == kCoreTaskData; }

 private:
  const std::string name_;
  const int64_t created_ns_;
  const int32_t kind_;
  const rtc::Location posted_from_;
  const std::string location_text_;  // set instead of posted_from_ by the text constructor
  std::function<void()> cancel_callback_;
};

class CoreTaskImpl : public CoreTask {
 public:
  CoreTaskImpl(const rtc::Location& location, std::string name, int32_t kind,
               std::function<void()> body);
  ~CoreTaskImpl() override;
  int32_t Run() override;

 private:
  std::function<void()> body_;
};

// Marks a point in a task list; the flusher waits on its future. Destroying it unrun (a stopped
// queue drops it) still releases the waiter.
class FlushCoreTaskImpl : public CoreTask {
 public:
  explicit FlushCoreTaskImpl(const rtc::Location& location);
  ~FlushCoreTaskImpl() override;
  int32_t Run() override;
  std::shared_future<void> future() const { return future_; }

 private:
  void Fire();
  bool done_ = false;
  std::promise<void> promise_;
  std::shared_future<void> future_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_CORE_TASK_H_
