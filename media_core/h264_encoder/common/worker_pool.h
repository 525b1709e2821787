// The process-wide pool of task threads that every encoder's task scheduler shares, and the
// task interface it runs.
//
// Thread-safe. Lock order: the worker-pool lock (process-wide), then the pool-state lock, then
// one list lock at a time (task queue, idle, busy), and a worker's task lock. A worker holds its
// task lock for the whole of a task, including NotifyTaskEnded, which takes the list locks and
// calls the task's sink.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_WORKER_POOL_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_WORKER_POOL_H_

#include <atomic>
#include <cstdint>

#include "media_core/h264_encoder/common/enc_thread.h"
#include "media_core/h264_encoder/common/pointer_list.h"

namespace lumo {

class CLumoTask;

// Told when a task it sinks has run or was dropped from the queue unrun. Called on a worker
// thread (done) or on the thread that tears the pool down (dropped).
class CLumoTaskSink {
 public:
  virtual int32_t NotifyTaskDone(CLumoTask* task) = 0;
  virtual int32_t NotifyTaskDropped(CLumoTask* task) = 0;

 protected:
  ~CLumoTaskSink() = default;
};

// A unit of work for the pool. The pool does not own tasks; their creator keeps them alive until
// its sink has heard of them. A task may name the worker it would rather run on (its index in the
// pool, -1 for any): a task that runs on the same thread picture after picture finds the data it
// left there in that processor's cache instead of fetching it from another's.
class CLumoTask {
 public:
  explicit CLumoTask(CLumoTaskSink* sink, int32_t preferred_worker = -1)
      : sink_(sink), preferred_worker_(preferred_worker) {}
  virtual ~CLumoTask() = default;
  virtual int32_t Execute() = 0;
  CLumoTaskSink* sink() const { return sink_; }
  int32_t preferred_worker() const { return preferred_worker_; }

 private:
  CLumoTaskSink* sink_;
  const int32_t preferred_worker_;
};

class EncThreadBase;

// What a worker tells its pool around each task.
class CLumoThreadSink {
 public:
  virtual int32_t NotifyTaskBegun(EncThreadBase* thread, CLumoTask* task) = 0;
  virtual int32_t NotifyTaskEnded(EncThreadBase* thread, CLumoTask* task) = 0;

 protected:
  ~CLumoThreadSink() = default;
};

// A thread that sleeps on its semaphore and runs ExecuteTask per wake-up until stopped.
class EncThreadBase {
 public:
  EncThreadBase();
  virtual ~EncThreadBase();
  EncThreadBase(const EncThreadBase&) = delete;
  EncThreadBase& operator=(const EncThreadBase&) = delete;

  virtual void ThreadLoop();
  virtual int32_t ExecuteTask() = 0;
  // -1 without a semaphore; 0 at once when running; else the creation error or 0 once the new
  // thread runs.
  virtual int32_t StartThread();
  // Stops and joins the thread; nothing when it is not running.
  virtual void StopThread();

  bool IsRunning();
  // Wakes the thread (one ExecuteTask).
  void Signal();

 protected:
  bool StopRequested();
  // Called first on the new thread.
  virtual void OnThreadStart() {}
  // How long the thread polls for its next wake-up before it sleeps (microseconds).
  virtual int32_t WakeUpSpinMicroseconds() const { return 0; }
  EncMutex handover_mutex_;

 private:
  static void* Entry(void* self);

  EncThread thread_{};
  EncSemaphore semaphore_ = nullptr;
  int32_t countdown_ = 1;  // guarded by state_lock_
  EncLock state_lock_;
  bool running_ = false;         // guarded by state_lock_
  bool stop_requested_ = false;  // guarded by state_lock_
};

// One worker of the pool; its thread is named "CLumoTaskThread".
class CLumoTaskThread : public EncThreadBase {
 public:
  CLumoTaskThread(CLumoThreadSink* sink, int32_t index = 0);
  ~CLumoTaskThread() override;
  int32_t ExecuteTask() override;
  // -1 when the worker is not running, else 0 (waits while a previous task is still ending).
  int32_t AssignTask(CLumoTask* task);
  // The worker's place in its pool (0 .. thread count - 1).
  int32_t index() const { return index_; }

  // A worker polls this long for its next task: the tasks of one picture follow each other
  // within tens of microseconds, and a wake-up from sleep costs about as much again.
  static constexpr int32_t kTaskSpinMicroseconds = 100;

 protected:
  void OnThreadStart() override;
  int32_t WakeUpSpinMicroseconds() const override { return kTaskSpinMicroseconds; }

 private:
  EncLock task_lock_;
  CLumoThreadSink* const sink_;
  const int32_t index_;
  CLumoTask* task_ = nullptr;  // guarded by handover_mutex_
};

// The pool; its own thread dispatches queued tasks to workers as they become free.
class CLumoWorkerPool : public EncThreadBase, public CLumoThreadSink {
 public:
  // -1 (nothing changes) while the pool has users, else the count becomes max(n, 1) and 0.
  static int32_t SetThreadCount(int32_t n);
  // The configured thread count (read without the lock).
  static int32_t GetThreadCount();
  // The pool with one more user, built on the first use; null when it cannot be started.
  static CLumoWorkerPool* AddInstance();
  // One user less; the last one stops, tears down and destroys the pool.
  static void ReleaseInstance();
  // Users of the process-wide pool (for diagnostics and tests).
  static int32_t UserCount();

  ~CLumoWorkerPool() override;

  // 0 when handed to a worker or queued, -1 when the queue refused it (already queued, no memory).
  int32_t QueueTask(CLumoTask* task);
  int32_t ExecuteTask() override;  // dispatches queued tasks
  int32_t NotifyTaskBegun(EncThreadBase* thread, CLumoTask* task) override;
  int32_t NotifyTaskEnded(EncThreadBase* thread, CLumoTask* task) override;

  int32_t IdleCount();
  int32_t BusyCount();
  int32_t QueuedCount();

 private:
  CLumoWorkerPool();
  int32_t Init();
  // Drops the queued tasks, waits for busy workers; -1 when idle workers are then missing.
  int32_t StopAndWait();
  // -1 (and nothing torn down) when StopAndWait fails.
  int32_t Teardown();
  // The idle worker of index preferred when it is idle, else the first idle one (null: none).
  CLumoTaskThread* TakeIdle(int32_t preferred);

  EncLock pool_state_lock_;
  EncLock queue_lock_;
  EncLock idle_lock_;
  EncLock busy_lock_;
  PointerList* waiting_ = nullptr;
  PointerList* idle_ = nullptr;
  PointerList* busy_ = nullptr;
  std::atomic<int32_t> busy_count_{0};  // read without a lock while stopping
  int32_t thread_count_ = 0;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_WORKER_POOL_H_
