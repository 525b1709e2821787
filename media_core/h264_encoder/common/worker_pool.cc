/*
 * Runs tasks on a set of worker threads shared by the whole process, built for the first user and
 * destroyed with the last. A new task goes straight to an idle worker when nothing else is
 * waiting; otherwise it joins a queue that the pool's own thread, the dispatcher, hands out as
 * workers become free. A worker reports to the pool around each task, which moves it to the busy
 * list and back to the idle list, informs the task's sink and wakes the dispatcher if tasks
 * remain. Callers pair AddInstance with ReleaseInstance.
 */
#include "media_core/h264_encoder/common/worker_pool.h"

#include <new>

namespace lumo {
namespace {

// Process-wide: the pool, its users and the configured thread count, all guarded by the
// worker-pool lock (the count is also read without it).
EncLock g_pool_lock;
CLumoWorkerPool* g_pool = nullptr;
int32_t g_users = 0;
std::atomic<int32_t> g_thread_count{4};

}  // namespace

// ---- EncThreadBase ----

EncThreadBase::EncThreadBase() {
  EncMutexInit(&handover_mutex_);
  EncSemaphoreCreate(&semaphore_);
}

EncThreadBase::~EncThreadBase() {
  // Returns at once when a derived destructor has already stopped the thread. The loop calls
  // ExecuteTask, which is pure virtual at this level, so a subclass has to call StopThread in its
  // own destructor.
  EncThreadBase::StopThread();
  EncSemaphoreDestroy(&semaphore_);
  EncMutexDestroy(&handover_mutex_);
}

bool EncThreadBase::IsRunning() {
  EncLockGuard guard(state_lock_);
  return running_;
}

bool EncThreadBase::StopRequested() {
  EncLockGuard guard(state_lock_);
  return stop_requested_;
}

void EncThreadBase::Signal() {
  EncLockGuard guard(state_lock_);
  EncCountdownSignal(semaphore_, &countdown_);
}

void* EncThreadBase::Entry(void* arg) {
  EncThreadBase* self = static_cast<EncThreadBase*>(arg);
  self->OnThreadStart();
  {
    EncLockGuard guard(self->state_lock_);
    self->running_ = true;
  }
  self->ThreadLoop();
  return nullptr;
}

void EncThreadBase::ThreadLoop() {
  for (;;) {
    EncSemaphoreWaitSpinning(semaphore_, WakeUpSpinMicroseconds());
    if (StopRequested()) break;
    {
      EncLockGuard guard(state_lock_);
      // Reset before ExecuteTask, not after it, so that the reset cannot overwrite what a Signal
      // changes while the task runs.
      countdown_ = 1;
    }
    ExecuteTask();
  }
  EncLockGuard guard(state_lock_);
  running_ = false;
}

int32_t EncThreadBase::StartThread() {
  if (semaphore_ == nullptr) return -1;
  {
    EncLockGuard guard(state_lock_);
    if (running_) return 0;
    stop_requested_ = false;
  }
  // The new thread sets running_ in Entry, and the loop below waits for that. Before then
  // StopThread would return without joining and AssignTask would refuse work.
  const int32_t created = EncThreadCreate(&thread_, &EncThreadBase::Entry, this);
  if (created != 0) return created;
  while (!IsRunning()) EncSleepMs(1);
  return 0;
}

void EncThreadBase::StopThread() {
  {
    EncLockGuard guard(state_lock_);
    if (!running_) return;
    stop_requested_ = true;
    EncCountdownSignal(semaphore_, &countdown_);
  }
  // Joined with state_lock_ released, because the exiting thread needs that lock to read
  // stop_requested_ and to clear running_.
  EncThreadJoin(thread_);
}

// ---- CLumoTaskThread ----

CLumoTaskThread::CLumoTaskThread(CLumoThreadSink* sink, int32_t index)
    : sink_(sink), index_(index) {}

// Joins while task_lock_ and this class's ExecuteTask still exist; in the base destructor they are
// already gone.
CLumoTaskThread::~CLumoTaskThread() { StopThread(); }

void CLumoTaskThread::OnThreadStart() { EncThreadSetName("CLumoTaskThread"); }

int32_t CLumoTaskThread::AssignTask(CLumoTask* task) {
  // A worker is listed as idle slightly before its ExecuteTask returns. Waiting here for its task
  // lock keeps the closing task_ = nullptr of the old task from erasing the new one.
  EncLockGuard guard(task_lock_);
  if (!IsRunning()) return -1;
  EncMutexLock(&handover_mutex_);
  task_ = task;
  EncMutexUnlock(&handover_mutex_);
  Signal();
  return 0;
}

int32_t CLumoTaskThread::ExecuteTask() {
  EncLockGuard guard(task_lock_);
  EncMutexLock(&handover_mutex_);
  CLumoTask* task = task_;
  EncMutexUnlock(&handover_mutex_);
  if (task == nullptr) return 0;  // a wake-up without a task (a stop raced it)
  if (sink_ != nullptr) sink_->NotifyTaskBegun(this, task);
  task->Execute();
  if (sink_ != nullptr) sink_->NotifyTaskEnded(this, task);
  EncMutexLock(&handover_mutex_);
  task_ = nullptr;
  EncMutexUnlock(&handover_mutex_);
  return 0;
}

// ---- CLumoWorkerPool ----

int32_t CLumoWorkerPool::SetThreadCount(int32_t n) {
  EncLockGuard guard(g_pool_lock);
  if (g_users > 0) return -1;
  // A pool copies the count when it is constructed, so a new value applies to the next pool. For
  // example, 0 is stored as 1.
  g_thread_count = n < 1 ? 1 : n;
  return 0;
}

int32_t CLumoWorkerPool::GetThreadCount() { return g_thread_count.load(); }

int32_t CLumoWorkerPool::UserCount() {
  EncLockGuard guard(g_pool_lock);
  return g_users;
}

CLumoWorkerPool* CLumoWorkerPool::AddInstance() {
  EncLockGuard guard(g_pool_lock);
  if (g_pool == nullptr) {
    g_pool = new (std::nothrow) CLumoWorkerPool();
    if (g_pool == nullptr) return nullptr;
  }
  if (g_users > 0) {
    ++g_users;
    return g_pool;
  }
  if (g_pool->Init() == 0) {
    g_users = 1;
    return g_pool;
  }
  delete g_pool;  // the destructor stops whatever Init started
  g_pool = nullptr;
  return nullptr;
}

void CLumoWorkerPool::ReleaseInstance() {
  EncLockGuard guard(g_pool_lock);
  if (g_users <= 0 || g_pool == nullptr) return;
  if (--g_users > 0) return;
  // A worker still running a task (or between the busy and idle lists) must not lose its pool
  // under it: keep waiting until every worker is back and stopped.
  while (g_pool->Teardown() != 0) EncSleepMs(1);
  // The process-wide lock is still held, so a concurrent AddInstance waits until the old pool is
  // gone and then builds a new one.
  delete g_pool;
  g_pool = nullptr;
}

CLumoWorkerPool::CLumoWorkerPool() : thread_count_(g_thread_count.load()) {}

CLumoWorkerPool::~CLumoWorkerPool() {
  StopThread();
  // Whatever is left (a failed initialisation): no task can be running, so stop the workers.
  if (idle_ != nullptr) {
    while (CLumoTaskThread* worker = static_cast<CLumoTaskThread*>(idle_->PopFront())) {
      worker->StopThread();
      delete worker;
    }
  }
  delete waiting_;
  delete idle_;
  delete busy_;
}

int32_t CLumoWorkerPool::Init() {
  EncLockGuard guard(pool_state_lock_);
  waiting_ = new (std::nothrow) PointerList(50);
  idle_ = new (std::nothrow) PointerList(50);
  busy_ = new (std::nothrow) PointerList(50);
  if (waiting_ == nullptr || idle_ == nullptr || busy_ == nullptr) return -1;
  for (int32_t i = 0; i < thread_count_; ++i) {
    CLumoTaskThread* worker = new (std::nothrow) CLumoTaskThread(this, i);
    if (worker == nullptr) return -1;
    if (worker->StartThread() != 0) {
      delete worker;
      return -1;
    }
    EncLockGuard idle_guard(idle_lock_);
    if (!idle_->PushBack(worker)) {
      // The worker's thread is already running and the worker is in no list, so it must be deleted
      // here; its destructor joins the thread.
      delete worker;
      return -1;
    }
  }
  return StartThread() == 0 ? 0 : -1;
}

// With idle workers 3, 0, 2 in that order, preferred 2 returns worker 2, while -1 or the busy
// worker 1 returns worker 3.
CLumoTaskThread* CLumoWorkerPool::TakeIdle(int32_t preferred) {
  EncLockGuard guard(idle_lock_);
  if (preferred >= 0) {
    for (int32_t i = 0; i < idle_->Count(); ++i) {
      CLumoTaskThread* worker = static_cast<CLumoTaskThread*>(idle_->At(i));
      if (worker->index() == preferred) {
        idle_->Erase(worker);
        return worker;
      }
    }
  }
  return static_cast<CLumoTaskThread*>(idle_->PopFront());
}

int32_t CLumoWorkerPool::QueueTask(CLumoTask* task) {
  EncLockGuard guard(pool_state_lock_);
  bool queue_empty;
  {
    EncLockGuard queue_guard(queue_lock_);
    queue_empty = waiting_->Count() == 0;
  }
  // A direct hand-over is tried only with an empty queue, so a new task does not overtake those
  // already waiting.
  if (queue_empty) {
    if (CLumoTaskThread* worker = TakeIdle(task->preferred_worker())) {
      if (worker->AssignTask(task) == 0) return 0;
      EncLockGuard idle_guard(idle_lock_);
      idle_->PushBack(worker);
    }
  }
  bool added;
  {
    EncLockGuard queue_guard(queue_lock_);
    added = waiting_->PushBack(task);
  }
  if (!added) return -1;
  // Needed even though no idle worker was found above: one may have finished since, seen an empty
  // queue and left the dispatcher asleep.
  Signal();
  return 0;
}

// Loops until tasks or idle workers run out, so one wake-up can serve several tasks. It does not
// take the pool-state lock, which Teardown holds while joining this thread.
int32_t CLumoWorkerPool::ExecuteTask() {
  for (;;) {
    int32_t preferred;
    {
      EncLockGuard queue_guard(queue_lock_);
      if (waiting_->Count() < 1) return 0;
      // Only looks at the front task, which keeps its place in the queue if no worker is idle.
      preferred = static_cast<CLumoTask*>(waiting_->At(0))->preferred_worker();
    }
    CLumoTaskThread* worker = TakeIdle(preferred);
    if (worker == nullptr) return 0;
    CLumoTask* task;
    {
      EncLockGuard queue_guard(queue_lock_);
      task = static_cast<CLumoTask*>(waiting_->PopFront());
    }
    // The task is null when StopAndWait emptied the queue after the look at its front; the worker
    // then goes back unused.
    if (task == nullptr || worker->AssignTask(task) != 0) {
      EncLockGuard idle_guard(idle_lock_);
      idle_->PushBack(worker);
      if (task == nullptr) return 0;
      EncLockGuard queue_guard(queue_lock_);
      waiting_->PushBack(task);  // back in the queue; the worker is not running
      return 0;
    }
  }
}

int32_t CLumoWorkerPool::NotifyTaskBegun(EncThreadBase* thread, CLumoTask* /*task*/) {
  EncLockGuard guard(busy_lock_);
  if (busy_->PushBack(thread)) ++busy_count_;
  return 0;
}

int32_t CLumoWorkerPool::NotifyTaskEnded(EncThreadBase* thread, CLumoTask* task) {
  {
    EncLockGuard guard(busy_lock_);
    if (busy_->Erase(thread)) --busy_count_;
  }
  {
    EncLockGuard guard(idle_lock_);
    idle_->PushBack(thread);
  }
  // The creator may destroy the task once its sink has heard of it, so the task is not
  // dereferenced after this call.
  if (task->sink() != nullptr) task->sink()->NotifyTaskDone(task);
  // The dispatcher has work only when tasks wait in the queue; a task queued after this check
  // signals it itself.
  bool queued;
  {
    EncLockGuard guard(queue_lock_);
    queued = waiting_->Count() > 0;
  }
  // The dispatcher gives up when no worker is idle; without this signal the waiting tasks would
  // stay there after a worker became free.
  if (queued) Signal();
  return 0;
}

int32_t CLumoWorkerPool::StopAndWait() {
  {
    EncLockGuard guard(queue_lock_);
    while (CLumoTask* task = static_cast<CLumoTask*>(waiting_->PopFront())) {
      if (task->sink() != nullptr) task->sink()->NotifyTaskDropped(task);
    }
  }
  while (busy_count_.load() > 0) EncSleepMs(10);
  EncLockGuard guard(idle_lock_);
  // A worker that has been given a task but has not yet reported it is in neither list. With 4
  // threads that leaves busy 0 and idle 3, hence -1, and ReleaseInstance tries again.
  return idle_->Count() == thread_count_ ? 0 : -1;
}

int32_t CLumoWorkerPool::Teardown() {
  EncLockGuard guard(pool_state_lock_);
  if (waiting_ == nullptr) return 0;  // already torn down
  if (StopAndWait() != 0) return -1;
  {
    EncLockGuard idle_guard(idle_lock_);
    while (CLumoTaskThread* worker = static_cast<CLumoTaskThread*>(idle_->PopFront())) {
      // An idle worker may still be finishing NotifyTaskEnded, which reads waiting_, so it is
      // joined before the lists are deleted. It no longer needs the idle lock held here.
      worker->StopThread();
      delete worker;
    }
  }
  // Stopped after the idle lock is released, since the dispatcher may be waiting for it in
  // TakeIdle, and before the lists it reads are deleted.
  StopThread();
  delete waiting_;
  delete idle_;
  delete busy_;
  waiting_ = idle_ = busy_ = nullptr;
  return 0;
}

int32_t CLumoWorkerPool::IdleCount() {
  EncLockGuard guard(idle_lock_);
  return idle_ != nullptr ? idle_->Count() : 0;
}

int32_t CLumoWorkerPool::BusyCount() { return busy_count_.load(); }

int32_t CLumoWorkerPool::QueuedCount() {
  EncLockGuard guard(queue_lock_);
  return waiting_ != nullptr ? waiting_->Count() : 0;
}

}  // namespace lumo
