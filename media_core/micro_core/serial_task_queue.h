// A strictly serial executor of CoreTasks with two FIFO lists: every run empties the command list
// before it takes the next data task, so control (links, messages, API calls, ticks) overtakes
// media. The queue asks a worker to run it and then drains both lists on the worker's thread;
// without a thread (type 2) the poster drains it inline.
//
// Thread-safe: any thread may post, invoke, flush or stop. Tasks of one queue never run
// concurrently. No lock is held while a task, a cancel callback or a worker call runs, so a task
// may post, invoke or flush on its own queue. Always held by a shared pointer (use Create).
//
// Lock order: flush_mutex_ before queue_mutex_; run_mutex_ is taken alone.
#ifndef MEDIA_CORE_MICRO_CORE_SERIAL_TASK_QUEUE_H_
#define MEDIA_CORE_MICRO_CORE_SERIAL_TASK_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "media_core/common/base/recycled_blocks.h"
#include "media_core/common/log/logging.h"
#include "media_core/micro_core/core_task.h"
#include "media_core/micro_core/task_base_thread.h"
#include "media_core/micro_core/task_queue_monitor.h"

namespace avcore {

// Result codes of the framework.
constexpr int32_t kMcInvalidArgument = static_cast<int32_t>(0x80000066);
constexpr int32_t kMcNullArgument = static_cast<int32_t>(0x80000102);
constexpr int32_t kMcWrongState = static_cast<int32_t>(0x800003E9);
constexpr int32_t kMcNotFound = static_cast<int32_t>(0x800003EA);
constexpr int32_t kMcAlreadyExists = static_cast<int32_t>(0x800003EB);

// Worker choice at construction.
enum SerialTaskQueueThreadType : int32_t {
  kQueueThreadGiven = 0,  // the worker passed in (none: the queue has none)
  kQueueThreadFixed = 1,  // a new TaskBaseFixedThread named after the queue (every plugin)
  kQueueThreadNone = 2,   // inline on the posting thread
  kQueueThreadGiven3 = 3,
};

class SerialTaskQueue : public avbase::ThreadTaskInterface,
                        public std::enable_shared_from_this<SerialTaskQueue> {
 public:
  static constexpr int32_t kMaxDataTasks = 256;
  static constexpr size_t kMaxCommandTasks = 100000;

  // Use Create (or std::make_shared): posting needs the queue's own shared pointer.
  SerialTaskQueue(int32_t thread_type, const std::string& name,
                  std::shared_ptr<avbase::TaskBaseThreadInterface> thread,
                  std::shared_ptr<TaskQueueMonitor> monitor);
  static std::shared_ptr<SerialTaskQueue> Create(
      int32_t thread_type, const std::string& name,
      std::shared_ptr<avbase::TaskBaseThreadInterface> thread = nullptr,
      std::shared_ptr<TaskQueueMonitor> monitor = nullptr);
  // Stops the queue if its owner has not.
  ~SerialTaskQueue() override;
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  // 0 accepted (type 2: accepted and, unless another poster is draining, already run);
  // -1 dropped for a full list (256 data or 100000 command tasks) or refused by the worker (then
  // the task is taken back out, so it neither runs later nor outlives the post);
  // kMcWrongState (0x800003E9) when stopped. A refused task is released by the queue.
  int32_t PostTask(std::shared_ptr<CoreTask> task);

  // Runs `function` on the queue and returns after it has run, or at once when it was refused or
  // the queue is stopped (then it does not run). Inline when called from the queue's own thread.
  void InvokeInternal(const rtc::Location& location, const std::function<void()>& function);

  // InvokeInternal for callables returning an integer; -1 when the function did not run.
  template <typename F>
  int32_t InvokeAndWait(const rtc::Location& location, F&& function) {
    int32_t result = -1;
    InvokeInternal(location, [&result, &function] { result = static_cast<int32_t>(function()); });
    return result;
  }
  template <typename F>
  static int32_t InvokeAndWait(const std::shared_ptr<SerialTaskQueue>& queue,
                               const rtc::Location& location, F&& function) {
    if (!queue) return -1;
    return queue->InvokeAndWait(location, std::forward<F>(function));
  }
  // The same under a task label (a string literal), which names the posting site in log lines.
  template <typename F>
  static int32_t InvokeAndWait(const std::shared_ptr<SerialTaskQueue>& queue, const char* label,
                               const rtc::Location& location, F&& function) {
    return InvokeAndWait(queue, rtc::Location(label, location.file_and_line()),
                         std::forward<F>(function));
  }

  // Final. Drops queued tasks (commands are cancelled in order, which releases invoke waiters),
  // removes this queue's loopers and timers, stops a type-1 worker and waits for a pass under
  // way, unless called from this queue's own thread.
  void Stop();

  // Runs, and waits for, every task queued now in the chosen lists; the other list is held back
  // meanwhile and then put back in front, in its old order. Tasks posted meanwhile to a chosen
  // list run behind the flush (not waited for); those posted to a held-back list wait behind the
  // held-back tasks, so no task overtakes an older one of its list.
  void Flush(bool commands, bool data);

  // Waits until the pass under way (if any) has ended. Refused (logged) on the queue's own thread.
  void WaitCurrentTaskExit();

  bool IsCurrent() const;

  // One pass, called by the worker.
  void Run() override;

  // Periodic functions and timers through the process-wide dispatcher; its result codes.
  int32_t RegisterLooper(uint32_t loop_ms, std::function<void()> function);
  int32_t UnRegisterLooper(int32_t loop_ms);
  int32_t RegisterTimer(std::shared_ptr<CoreTask> task, int32_t interval_ms, int64_t* id,
                        bool repeat);

  int32_t CommandTaskCount() const;
  int32_t DataTaskCount() const;
  // Drops every queued data task (no callback runs).
  void ClearDataTasks();
  std::string ThreadIdText() const { return std::string(); }

  const std::string& name() const { return name_; }
  int32_t thread_type() const { return thread_type_; }
  const std::shared_ptr<TaskQueueMonitor>& monitor() const { return monitor_; }
  const std::shared_ptr<avbase::TaskBaseThreadInterface>& thread() const { return thread_; }
  bool is_valid() const { return is_valid_.load(std::memory_order_acquire); }

 private:
  // Nodes from recycled blocks: every item on the video road passes through these lists.
  using TaskList =
      std::deque<std::shared_ptr<CoreTask>, avbase::RecyclingAllocator<std::shared_ptr<CoreTask>>>;
  void Drain(bool from_worker);
  // Takes `task` back out of whichever list holds it; empty when no list does.
  std::shared_ptr<CoreTask> TakeQueuedLocked(const CoreTask* task);
  // Asks the worker for a run; on refusal, takes `task` (if given) back out and clears
  // scheduled_. Returns the worker's answer.
  int32_t RequestRun(const CoreTask* task);

  std::atomic<bool> is_valid_{true};
  bool scheduled_ = false;  // guarded by queue_mutex_
  std::shared_ptr<avbase::TaskBaseThreadInterface> thread_;
  const int32_t thread_type_;
  const std::string name_;
  mutable std::mutex queue_mutex_;
  // Tracks the pass under way, so WaitCurrentTaskExit can wait for its end.
  std::mutex run_mutex_;
  std::condition_variable run_cond_;
  bool run_active_ = false;  // guarded by run_mutex_
  uint64_t run_seq_ = 0;     // guarded by run_mutex_; counts finished passes
  std::atomic<int> running_thread_{0};
  TaskList data_tasks_;  // guarded by queue_mutex_
  const int32_t max_data_tasks_;
  TaskList command_tasks_;  // guarded by queue_mutex_
  std::mutex flush_mutex_;
  TaskList aside_commands_;  // guarded by queue_mutex_
  TaskList aside_data_;      // guarded by queue_mutex_
  // While a flush holds a list back, new posts to it queue behind the held-back tasks, so a flush
  // never reorders a producer's tasks.
  bool holding_commands_ = false;  // guarded by queue_mutex_
  bool holding_data_ = false;      // guarded by queue_mutex_
  std::shared_ptr<TaskQueueMonitor> monitor_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_SERIAL_TASK_QUEUE_H_
