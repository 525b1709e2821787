// Workers that run serial task queues.
//
// TaskBaseFixedThread: one dedicated, named thread that runs the queues asking for a run, one
// request at a time in arrival order. Thread-safe: any thread may post, remove or stop.
// TaskBaseNoThread: runs a queue inline on the thread that asks.
#ifndef MEDIA_CORE_MICRO_CORE_TASK_BASE_THREAD_H_
#define MEDIA_CORE_MICRO_CORE_TASK_BASE_THREAD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media_core/common/base/recycled_blocks.h"

namespace avbase {

// What a worker runs: one pass of a queue.
class ThreadTaskInterface {
 public:
  virtual ~ThreadTaskInterface() = default;
  virtual void Run() = 0;
};

class TaskBaseThreadInterface {
 public:
  virtual ~TaskBaseThreadInterface() = default;
  // Final: later posts are refused.
  virtual void Stop() = 0;
  // Asks for one run of `task`. The worker keeps the task alive until that run has ended (or the
  // request was removed), so a queue released by its owner meanwhile is not run after its end.
  // 0 accepted (for the inline worker: already run), -1 refused by a stopped worker.
  virtual int32_t PostTask(std::shared_ptr<ThreadTaskInterface> task) = 0;
  // Forgets every pending request of `task`; 0.
  virtual int32_t RemoveTask(const ThreadTaskInterface* task) = 0;
  virtual void ThreadLoop() = 0;
};

class TaskBaseFixedThread : public TaskBaseThreadInterface {
 public:
  // Starts the thread at once; it carries `name` (cut at 15 characters by the OS).
  explicit TaskBaseFixedThread(const std::string& name);
  ~TaskBaseFixedThread() override;
  TaskBaseFixedThread(const TaskBaseFixedThread&) = delete;
  TaskBaseFixedThread& operator=(const TaskBaseFixedThread&) = delete;

  // Drops pending requests and ends the loop. From another thread it joins (a run under way
  // finishes first); from the worker thread itself it cannot join, so it detaches: the loop ends
  // after the current run without touching this object again.
  void Stop() override;
  int32_t PostTask(std::shared_ptr<ThreadTaskInterface> task) override;
  int32_t RemoveTask(const ThreadTaskInterface* task) override;
  // Runs on the worker thread only (started by the constructor).
  void ThreadLoop() override;

  const std::string& name() const { return name_; }
  const std::string& thread_id_text() const { return thread_id_text_; }
  bool IsCurrent() const;

 private:
  // Everything the loop touches, shared with it so that a detached loop outlives this object.
  // A run request per item on the busiest queues: the list's nodes are recycled blocks.
  using PendingList = std::deque<std::shared_ptr<ThreadTaskInterface>,
                                 RecyclingAllocator<std::shared_ptr<ThreadTaskInterface>>>;
  struct State {
    std::mutex mutex;
    std::condition_variable cond;
    PendingList pending;  // guarded by mutex
    bool running = true;  // guarded by mutex
    std::atomic<int> thread_id{0};
  };
  static void Loop(std::shared_ptr<State> state, std::string name, const void* owner);

  const std::shared_ptr<State> state_;
  const std::string name_;
  std::mutex thread_mutex_;  // serialises Stop calls around thread_
  std::thread thread_;
  bool started_ = false;
  std::string thread_id_text_;
};

class TaskBaseNoThread : public TaskBaseThreadInterface {
 public:
  TaskBaseNoThread() = default;
  ~TaskBaseNoThread() override = default;
  void Stop() override {}
  int32_t PostTask(std::shared_ptr<ThreadTaskInterface> task) override;
  int32_t RemoveTask(const ThreadTaskInterface*) override { return 0; }
  void ThreadLoop() override {}
};

}  // namespace avbase

#endif  // MEDIA_CORE_MICRO_CORE_TASK_BASE_THREAD_H_
