// The process-wide dispatcher: one thread, "task_base_dispatcher", that turns time into tasks.
// Periodic functions (loopers) registered per serial task queue and one-shot or repeating timers
// are posted to their queue when due; the functions always run on the queue's thread. Due times
// are read from an mrtc::Clock; the thread's waits between looks are real waits, so a dispatcher
// on a simulated clock is advanced by moving the clock and calling Wake().
//
// Thread-safe. Registration, removal and Stop run on the callers' threads under mutex_; the
// dispatcher thread takes mutex_ only to compute its wait and to collect what is due, and posts
// outside it, so mutex_ is never held while a queue lock is taken. Loopers and timers hold their
// queue by shared pointer until removed (the queue's Stop removes them).
#ifndef MEDIA_CORE_MICRO_CORE_TASK_BASE_DISPATCHER_H_
#define MEDIA_CORE_MICRO_CORE_TASK_BASE_DISPATCHER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/core_task.h"

namespace avcore {

class SerialTaskQueue;

// One task object per looper, posted again at every tick; `pending` counts the copies posted and
// not yet run (incremented before posting, since the queue may run it before PostTask returns).
class LooperCoreTaskImpl : public CoreTask {
 public:
  explicit LooperCoreTaskImpl(std::function<void()> body);
  ~LooperCoreTaskImpl() override;
  int32_t Run() override;

  std::atomic<int32_t> pending{0};

 private:
  std::function<void()> body_;
};

struct LooperInfo {
  std::shared_ptr<SerialTaskQueue> queue;
  std::shared_ptr<LooperCoreTaskImpl> task;
  int32_t loop_ms = 0;
  int64_t id = 0;
  int64_t next_ms = 0;  // dispatcher thread only, after registration
  bool compensate = false;
};

struct TimeoutInfo {
  std::shared_ptr<SerialTaskQueue> queue;
  std::shared_ptr<CoreTask> task;
  int32_t interval_ms = 0;
  bool repeat = false;
  int64_t id = 0;
  int64_t deadline_ms = 0;
};

class TaskBaseDispatcher {
 public:
  // Made on first use and never destroyed; concurrent first calls agree on one object. It runs
  // on the real-time clock.
  static TaskBaseDispatcher* Instance();

  // A separate dispatcher reading time from `clock`, which must outlive it (tests). Serial task
  // queues still register with Instance(); this one is reached through its own methods.
  explicit TaskBaseDispatcher(const mrtc::Clock* clock);
  // Stops the thread if a Start is still unpaired.
  ~TaskBaseDispatcher();
  TaskBaseDispatcher(const TaskBaseDispatcher&) = delete;
  TaskBaseDispatcher& operator=(const TaskBaseDispatcher&) = delete;

  // Reference-counted: the thread runs from the Start that raises the count from 0 until the
  // Stop that returns it to 0, which forgets every looper and timer. Callers pair them.
  void Start();
  void Stop();

  // 0; kMcInvalidArgument (loop_ms < 1 or no queue); kMcWrongState (not running);
  // kMcAlreadyExists (same queue and period already registered).
  int32_t RegisterLooper(std::shared_ptr<SerialTaskQueue> queue, int32_t loop_ms,
                         std::function<void()> function, bool compensate);
  // 0; kMcInvalidArgument; kMcWrongState; kMcNotFound.
  int32_t UnRegisterLooper(const std::shared_ptr<SerialTaskQueue>& queue, int32_t loop_ms);
  // 0 with the new timer's id in *id; kMcInvalidArgument; kMcWrongState. Timers are not
  // cancellable one by one; the queue's Stop removes them.
  int32_t RegisterTimer(std::shared_ptr<SerialTaskQueue> queue, std::shared_ptr<CoreTask> task,
                        int32_t interval_ms, int64_t* id, bool repeat);
  // Removes every looper and timer of `queue`; 0.
  int32_t RemoveQueue(const std::shared_ptr<SerialTaskQueue>& queue);
  void Wake();

  bool running() const { return running_.load(); }
  int32_t looper_mini_wait_ms() const { return looper_mini_wait_ms_.load(); }
  // How long the thread waits before it looks for due work again: 10 ms once a looper shorter
  // than 11 ms was ever registered, else the shortest period (40 ms at most), or less when a
  // timer is due sooner.
  int64_t ComputeWaitMs();
  // How many times the thread has looked for due work; a test on a simulated clock waits for
  // it to move on after advancing the clock.
  uint64_t passes() const { return passes_.load(); }

 private:
  void ThreadLoop();
  void FireDue();

  const mrtc::Clock* const clock_;

  int32_t start_count_ = 0;  // guarded by mutex_
  std::atomic<bool> running_{false};
  std::thread thread_;  // guarded by mutex_ (Start/Stop)
  std::mutex mutex_;
  std::atomic<bool> wake_{false};
  std::vector<std::shared_ptr<LooperInfo>> loopers_;  // guarded by mutex_
  std::vector<std::shared_ptr<TimeoutInfo>> timers_;  // guarded by mutex_, a min-heap
  std::atomic<int32_t> looper_mini_wait_ms_{40};
  std::mutex wake_mutex_;
  std::condition_variable wake_cond_;
  std::mutex stop_mutex_;  // serialises the join of one Stop against another Start
  std::atomic<uint64_t> passes_{0};
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_TASK_BASE_DISPATCHER_H_
