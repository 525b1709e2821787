#include "media_core/micro_core/serial_task_queue.h"

#include <condition_variable>

#include "media_core/common/base/platform_thread_types.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/micro_core/task_base_dispatcher.h"

namespace avcore {

namespace {

// Released by the task's body or its cancel callback, whichever comes; shared so that the
// waiter's return can never free it under a late signaller.
class InvokeSignal {
 public:
  void Fire() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fired_ = true;
    }
    cond_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return fired_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool fired_ = false;
};

std::shared_ptr<avbase::TaskBaseThreadInterface> PickWorker(
    int32_t thread_type, const std::string& name,
    std::shared_ptr<avbase::TaskBaseThreadInterface> given) {
  switch (thread_type) {
    case kQueueThreadGiven:
    case kQueueThreadGiven3:
      return given;
    case kQueueThreadFixed:
      return std::make_shared<avbase::TaskBaseFixedThread>(name);
    case kQueueThreadNone:
      return std::make_shared<avbase::TaskBaseNoThread>();
    default:
      return nullptr;
  }
}

}  // namespace

SerialTaskQueue::SerialTaskQueue(int32_t thread_type, const std::string& name,
                                 std::shared_ptr<avbase::TaskBaseThreadInterface> thread,
                                 std::shared_ptr<TaskQueueMonitor> monitor)
    : thread_(PickWorker(thread_type, name, std::move(thread))),
      thread_type_(thread_type),
      name_(name),
      max_data_tasks_(kMaxDataTasks),
      monitor_(monitor ? std::move(monitor) : std::make_shared<TaskQueueMonitor>()) {
  RTC_LOG(LS_INFO) << "SerialTaskQueue create: this=" << static_cast<const void*>(this)
                   << ", thread=" << static_cast<const void*>(thread_.get()) << ", name=" << name_;
}

std::shared_ptr<SerialTaskQueue> SerialTaskQueue::Create(
    int32_t thread_type, const std::string& name,
    std::shared_ptr<avbase::TaskBaseThreadInterface> thread,
    std::shared_ptr<TaskQueueMonitor> monitor) {
  return std::make_shared<SerialTaskQueue>(thread_type, name, std::move(thread),
                                           std::move(monitor));
}

SerialTaskQueue::~SerialTaskQueue() {
  // An owner that never stopped the queue: release invoke waiters and end a worker of our own.
  // Loopers and timers hold the queue, so none can be registered any more, and a pass under way
  // holds it too, so none is running.
  TaskList commands;
  TaskList data;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!is_valid_.exchange(false)) return;
    commands.swap(aside_commands_);
    for (auto& task : command_tasks_) commands.push_back(std::move(task));
    command_tasks_.clear();
    data.swap(data_tasks_);
    aside_data_.clear();
  }
  for (auto& task : commands) task->Cancel();
  if (thread_type_ == kQueueThreadFixed && thread_) thread_->Stop();
}

std::shared_ptr<CoreTask> SerialTaskQueue::TakeQueuedLocked(const CoreTask* task) {
  for (TaskList* list : {&command_tasks_, &data_tasks_, &aside_commands_, &aside_data_}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (it->get() == task) {
        std::shared_ptr<CoreTask> taken = std::move(*it);
        list->erase(it);
        return taken;
      }
    }
  }
  return nullptr;
}

int32_t SerialTaskQueue::RequestRun(const CoreTask* task) {
  const int32_t result = thread_ ? thread_->PostTask(shared_from_this()) : -1;
  if (result == 0) return 0;
  // A refused run would leave scheduled_ set for good (the queue would never run again) and the
  // task queued after its poster was told it was dropped; an invoke waiter's function would then
  // outlive its caller's frame. Take the task back and let the next post ask again.
  std::shared_ptr<CoreTask> taken;  // released after the lock
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (task) taken = TakeQueuedLocked(task);
    scheduled_ = false;
  }
  RTC_LOG(LS_ERROR) << "tq:" << static_cast<const void*>(this) << ", name:" << name_
                    << ", worker refused the run request";
  return -1;
}

int32_t SerialTaskQueue::PostTask(std::shared_ptr<CoreTask> task) {
  if (!task) return kMcInvalidArgument;
  const CoreTask* raw = task.get();
  std::unique_lock<std::mutex> lock(queue_mutex_);
  if (!is_valid_.load(std::memory_order_relaxed)) return kMcWrongState;
  if (task->IsData()) {
    if (static_cast<size_t>(max_data_tasks_) <= data_tasks_.size() + aside_data_.size()) {
      const size_t commands = command_tasks_.size();
      lock.unlock();  // never log (a sink may post) under the queue lock
      RTC_LOG(LS_ERROR) << "tq:" << static_cast<const void*>(this) << ", name:" << name_
                        << ",data task queue is too long than " << max_data_tasks_
                        << ", drop task:" << task->name() << "-" << task->location()
                        << ", command task queue size: " << commands << " !";
      return -1;
    }
    if (holding_data_) {
      // A flush holds the older data back: queue behind it, or this item would overtake them.
      aside_data_.push_back(std::move(task));
      return 0;
    }
    data_tasks_.push_back(std::move(task));
  } else {
    monitor_->OnPosted(kMonitorClassCommand);
    if (command_tasks_.size() + aside_commands_.size() >= kMaxCommandTasks) {
      lock.unlock();
      RTC_LOG(LS_ERROR) << "tq:" << static_cast<const void*>(this) << ", name:" << name_
                        << "command task queue is too long than " << kMaxCommandTasks
                        << ", drop task:" << task->name() << "-" << task->location() << " ! ";
      return -1;
    }
    if (holding_commands_) {
      aside_commands_.push_back(std::move(task));
      return 0;  // the flush puts it back and asks for a run
    }
    command_tasks_.push_back(std::move(task));
  }
  if (scheduled_) return 0;  // the pass under way or already requested finds the task
  scheduled_ = true;
  lock.unlock();
  return RequestRun(raw);
}

void SerialTaskQueue::InvokeInternal(const rtc::Location& location,
                                     const std::function<void()>& function) {
  if (!is_valid_.load(std::memory_order_acquire)) {
    RTC_LOG(LS_ERROR) << "in SerialTaskQueue::InvokeInternal, state error, is_valid_=" << 0;
    return;
  }
  if (IsCurrent()) {
    // Nested synchronous call from one of our own tasks: waiting would dead-lock.
    monitor_->OnPosted(kMonitorClassCommand);
    monitor_->OnProcessed(kMonitorClassCommand);
    const int64_t start = rtc::TimeNanos();
    function();
    monitor_->RecordElapsed(static_cast<uint64_t>(rtc::TimeNanos() - start));
    return;
  }
  auto signal = std::make_shared<InvokeSignal>();
  const std::function<void()>* fn = &function;
  // The body reaches the caller's function only while the caller waits below: a task that is
  // refused is taken back by PostTask, and one dropped by Stop is cancelled, never run.
  std::shared_ptr<CoreTask> task =
      CoreTask::Create(location, "invoke", kCoreTaskInvoke, [fn, signal] {
        (*fn)();
        signal->Fire();
      });
  if (!task) {
    RTC_LOG(LS_ERROR) << "in SerialTaskQueue::InvokeInternal, this="
                      << static_cast<const void*>(this) << ", CoreTask::create fail.";
    return;
  }
  task->set_cancel_callback([signal] { signal->Fire(); });
  if (PostTask(std::move(task)) == 0) signal->Wait();
}

void SerialTaskQueue::Stop() {
  TaskList commands;
  TaskList data;
  size_t listed_commands = 0;
  size_t listed_data = 0;
  bool already_stopped = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!is_valid_.load(std::memory_order_relaxed)) {
      already_stopped = true;
    } else {
      is_valid_.store(false, std::memory_order_release);
      scheduled_ = false;
      listed_commands = command_tasks_.size();
      listed_data = data_tasks_.size();
      // Tasks held back by a flush under way are older than the listed ones; they are dropped
      // (and their waiters released) too, or the flush would put them back on a dead queue.
      commands.swap(aside_commands_);
      for (auto& task : command_tasks_) commands.push_back(std::move(task));
      command_tasks_.clear();
      data.swap(aside_data_);
      for (auto& task : data_tasks_) data.push_back(std::move(task));
      data_tasks_.clear();
    }
  }
  if (already_stopped) {
    RTC_LOG(LS_ERROR) << "serial task queue stop, is_valid_ is false, this="
                      << static_cast<const void*>(this);
    return;
  }
  RTC_LOG(LS_INFO) << "serial task queue stop begine: this=" << static_cast<const void*>(this)
                   << ", thread=" << static_cast<const void*>(thread_.get())
                   << ",command_size=" << listed_commands << ", data_size=" << listed_data;
  for (auto& task : commands) task->Cancel();
  commands.clear();
  data.clear();
  TaskBaseDispatcher::Instance()->RemoveQueue(shared_from_this());
  if (thread_) {
    thread_->RemoveTask(this);
    if (thread_type_ == kQueueThreadFixed) thread_->Stop();
  }
  WaitCurrentTaskExit();
  RTC_LOG(LS_INFO) << "serial task queue stop success: this=" << static_cast<const void*>(this);
}

void SerialTaskQueue::WaitCurrentTaskExit() {
  if (IsCurrent()) {
    RTC_LOG(LS_ERROR) << "call WaitCurrentTaskExit in task queue thread , will dead lock!!!";
    return;
  }
  std::unique_lock<std::mutex> lock(run_mutex_);
  if (!run_active_) return;
  const uint64_t seq = run_seq_;
  run_cond_.wait(lock, [this, seq] { return run_seq_ != seq; });
}

bool SerialTaskQueue::IsCurrent() const {
  return running_thread_.load(std::memory_order_acquire) == rtc::CurrentThreadId();
}

void SerialTaskQueue::Run() {
  running_thread_.store(rtc::CurrentThreadId(), std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(run_mutex_);
    run_active_ = true;
  }
  Drain(true);
  running_thread_.store(0, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(run_mutex_);
    run_active_ = false;
    ++run_seq_;
  }
  run_cond_.notify_all();
}

void SerialTaskQueue::Drain(bool from_worker) {
  for (;;) {
    if (!is_valid_.load(std::memory_order_acquire)) return;
    std::shared_ptr<CoreTask> task;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!command_tasks_.empty()) {
        task = std::move(command_tasks_.front());
        command_tasks_.pop_front();
        monitor_->OnProcessed(kMonitorClassCommand);
      } else if (!data_tasks_.empty()) {
        task = std::move(data_tasks_.front());
        data_tasks_.pop_front();
      } else {
        if (from_worker) scheduled_ = false;
        return;
      }
    }
    const int64_t start = rtc::TimeNanos();
    task->Run();
    monitor_->RecordElapsed(static_cast<uint64_t>(rtc::TimeNanos() - start));
    task.reset();
  }
}

void SerialTaskQueue::Flush(bool commands, bool data) {
  if (!commands && !data) return;
  std::lock_guard<std::mutex> flush_lock(flush_mutex_);
  bool nothing_queued = false;
  bool pass_scheduled = false;
  std::shared_future<void> command_done;
  std::shared_future<void> data_done;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    pass_scheduled = scheduled_;
    if (command_tasks_.empty() && data_tasks_.empty()) {
      nothing_queued = true;
    } else {
      // The lists are not empty, so a pass is requested or under way and will find the flush
      // tasks; no new run request is needed.
      if (!commands) {
        aside_commands_.swap(command_tasks_);
        holding_commands_ = true;
      } else {
        auto flush =
            std::make_shared<FlushCoreTaskImpl>(rtc::Location("Flush", "serial_task_queue.cc:198"));
        command_done = flush->future();
        command_tasks_.push_back(std::move(flush));
      }
      if (!data) {
        aside_data_.swap(data_tasks_);
        holding_data_ = true;
      } else {
        auto flush =
            std::make_shared<FlushCoreTaskImpl>(rtc::Location("Flush", "serial_task_queue.cc:208"));
        data_done = flush->future();
        data_tasks_.push_back(std::move(flush));
      }
    }
  }
  const bool current = IsCurrent();
  if (nothing_queued) {
    if (!current && pass_scheduled) WaitCurrentTaskExit();
  } else if (!current) {
    if (command_done.valid()) command_done.wait();
    if (data_done.valid()) data_done.wait();
  } else {
    Drain(false);
  }

  bool request = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    holding_commands_ = false;
    holding_data_ = false;
    while (!aside_commands_.empty()) {
      command_tasks_.push_front(std::move(aside_commands_.back()));
      aside_commands_.pop_back();
    }
    while (!aside_data_.empty()) {
      data_tasks_.push_front(std::move(aside_data_.back()));
      aside_data_.pop_back();
    }
    if (!scheduled_ && is_valid_.load(std::memory_order_relaxed) &&
        (!command_tasks_.empty() || !data_tasks_.empty())) {
      scheduled_ = true;
      request = true;
    }
  }
  if (request) RequestRun(nullptr);
}

int32_t SerialTaskQueue::RegisterLooper(uint32_t loop_ms, std::function<void()> function) {
  return TaskBaseDispatcher::Instance()->RegisterLooper(
      shared_from_this(), static_cast<int32_t>(loop_ms), std::move(function), false);
}

int32_t SerialTaskQueue::UnRegisterLooper(int32_t loop_ms) {
  return TaskBaseDispatcher::Instance()->UnRegisterLooper(shared_from_this(), loop_ms);
}

int32_t SerialTaskQueue::RegisterTimer(std::shared_ptr<CoreTask> task, int32_t interval_ms,
                                       int64_t* id, bool repeat) {
  return TaskBaseDispatcher::Instance()->RegisterTimer(shared_from_this(), std::move(task),
                                                       interval_ms, id, repeat);
}

int32_t SerialTaskQueue::CommandTaskCount() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return static_cast<int32_t>(command_tasks_.size());
}

int32_t SerialTaskQueue::DataTaskCount() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return static_cast<int32_t>(data_tasks_.size());
}

void SerialTaskQueue::ClearDataTasks() {
  TaskList dropped;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    dropped.swap(data_tasks_);
  }
}

}  // namespace avcore
