// rtc::TaskQueue: runs tasks one at a time on a named thread of its own, which sits in a libevent
// event loop. Other threads hand tasks over through a locked list and wake the loop with one
// byte on a pipe; delayed tasks become timer events of the loop.
//
// Thread contract: PostTask, PostDelayedTask, IsCurrent and Current are thread-safe. The
// destructor is called from a thread other than the queue's own.
//
// Ownership: a posted task belongs to the queue from the call on, whether it runs or is dropped.
// A task whose Run returns false has taken ownership of itself and is neither deleted nor
// touched again by the queue.
//
// Order: tasks posted from other threads run in the order in which they were queued; tasks the
// queue posts to itself run in their own order; between the two groups, and for delayed tasks,
// the order is the event loop's.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_TASK_QUEUE_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_TASK_QUEUE_H_

#include <stdint.h>

#include <atomic>
#include <list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/thread/platform_thread.h"

struct event;
struct event_base;

namespace rtc {

class QueuedTask {
 public:
  QueuedTask() = default;
  virtual ~QueuedTask() = default;
  QueuedTask(const QueuedTask&) = delete;
  QueuedTask& operator=(const QueuedTask&) = delete;

  // True: the queue deletes the task after it has run. False: the task has taken ownership of
  // itself (for example by posting itself again).
  virtual bool Run() = 0;
};

// A task that owns a callable and runs it once.
template <class Closure>
class ClosureTask : public QueuedTask {
 public:
  explicit ClosureTask(Closure&& closure) : closure_(std::forward<Closure>(closure)) {}

 private:
  bool Run() override {
    closure_();
    return true;
  }

  typename std::decay<Closure>::type closure_;
};

template <class Closure>
std::unique_ptr<QueuedTask> NewClosure(Closure&& closure) {
  return std::unique_ptr<QueuedTask>(new ClosureTask<Closure>(std::forward<Closure>(closure)));
}

// Brackets code that must run on one task queue. Does nothing.
class TaskCheckerScope {
 public:
  template <class T>
  explicit TaskCheckerScope(const T* /*checker*/) {}
};

class TaskQueue {
 public:
  // Maps onto the thread priorities: NORMAL to normal, HIGH to realtime, LOW to low; any other
  // value to normal.
  enum class Priority : int { NORMAL = 0, HIGH = 1, LOW = 2 };

  // The queue runs when the constructor returns; its thread is named `queue_name` (the kernel
  // keeps 15 characters).
  explicit TaskQueue(const char* queue_name, Priority priority = Priority::NORMAL);
  // Runs the cross-thread tasks queued before the call, destroys every other task without
  // running it, and joins the thread.
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // The queue whose thread is calling, or null.
  static TaskQueue* Current();
  bool IsCurrent() const;

  // Queues `task`. False when it could not be queued (the wake-up pipe is full): the task is
  // then destroyed without running and "Failed to queue task." is logged. Every other task,
  // from any poster, is unaffected.
  bool PostTask(std::unique_ptr<QueuedTask> task);
  // Runs `task` no earlier than `milliseconds` after the call, as rtc::TimeMillis measures it.
  // False as for PostTask.
  bool PostDelayedTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds);

  template <class Closure, typename std::enable_if<!std::is_convertible<
                               Closure, std::unique_ptr<QueuedTask>>::value>::type* = nullptr>
  bool PostTask(Closure&& closure) {
    return PostTask(NewClosure(std::forward<Closure>(closure)));
  }

  template <class Closure, typename std::enable_if<!std::is_convertible<
                               Closure, std::unique_ptr<QueuedTask>>::value>::type* = nullptr>
  bool PostDelayedTask(Closure&& closure, uint32_t milliseconds) {
    return PostDelayedTask(NewClosure(std::forward<Closure>(closure)), milliseconds);
  }

 private:
  static void ThreadMain(void* context);
  static void OnWakeup(int socket, short flags, void* context);  // NOLINT(runtime/int)
  static void RunTimer(int fd, short flags, void* context);      // NOLINT(runtime/int)
  // Runs the cross-thread tasks of one wake-up on the queue's thread; see the definition.
  // watch: whether it may wait a moment for more posts before it sleeps.
  void RunPending(std::vector<std::unique_ptr<QueuedTask>>* running, bool watch);
  // Spins on the queue's thread until a task is pending or the spin's time is up.
  void AwaitPost() const;

  int wakeup_pipe_in_ = -1;
  int wakeup_pipe_out_ = -1;
  event_base* event_base_;
  std::unique_ptr<event> wakeup_event_;
  PlatformThread thread_;
  CriticalSection pending_lock_;
  std::vector<std::unique_ptr<QueuedTask>> pending_;  // Guarded by pending_lock_.
  // Guarded by pending_lock_: a wake-up byte is on its way or the queue's thread is taking
  // tasks, so a post needs no byte of its own.
  bool awake_ = false;
  // Guarded by pending_lock_: the quit byte has been written. Later posts wait in late_ and are
  // destroyed unrun with the queue, so what pending_ holds at the quit all came before it.
  bool quitting_ = false;
  std::vector<std::unique_ptr<QueuedTask>> late_;  // Guarded by pending_lock_.
  // Set with every post and cleared when the thread takes the list: lets the thread watch for a
  // post without taking the lock.
  std::atomic<bool> has_pending_{false};
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_TASK_QUEUE_H_
