/*
 * Codes the slices of a picture as tasks on a worker pool, one task per slice, and returns the
 * errors of the run ORed together. Create builds the tasks once; RunTaskList then sets a
 * countdown, queues the tasks its mask selects, may run one on the calling thread, and waits for
 * the countdown to end. A task takes a slot, calls the slice function, frees the slot and adds its
 * result to the shared error word. Slots, errors and countdown have separate locks, as tasks may
 * end on several threads at once.
 */
#include "media_core/h264_encoder/core/task_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>

namespace lumo {

// Gives the lowest free slot, or -1 when all are taken; the caller owns it until ReleaseSlot.
int32_t SSliceThreading::TakeSlot() {
  EncLockGuard guard(slot_lock_);
  for (int32_t i = 0; i < kMaxSliceThreads; ++i) {
    if (!slots_[i]) {
      slots_[i] = true;
      return i;
    }
  }
  return -1;
}

void SSliceThreading::ReleaseSlot(int32_t slot) {
  // Lets a task that holds no slot (-1) pass through without touching the array.
  if (slot < 0 || slot >= kMaxSliceThreads) return;
  EncLockGuard guard(slot_lock_);
  slots_[slot] = false;
}

void SSliceThreading::AddError(int32_t error) {
  if (error == 0) return;
  EncLockGuard guard(error_lock_);
  // Errors add up as bits: results 1 and 4 from two slices give 5, whichever ends first.
  error_ |= error;
}

// Reads and clears under one lock, so an error added by another thread is either returned now or
// kept for the next call.
int32_t SSliceThreading::TakeError() {
  EncLockGuard guard(error_lock_);
  const int32_t error = error_;
  error_ = 0;
  return error;
}

CLumoSliceEncodingTask::CLumoSliceEncodingTask(CLumoTaskSink* sink, SSliceThreading* threading,
                                               const SLogContext* log, SliceCodeFunc code,
                                               void* opaque, int32_t slice_idx,
                                               int32_t preferred_worker)
    : CLumoTask(sink, preferred_worker),
      threading_(threading),
      log_(log),
      code_(code),
      opaque_(opaque),
      m_iSliceIdx(slice_idx) {}

int32_t CLumoSliceEncodingTask::Execute() {
  result_ = InitTask();
  // Without a slot there is nothing to release, so FinishTask is left out and the error is added
  // here instead.
  if (result_ != 0) {
    // Nothing was coded, but the picture must still fail.
    threading_->AddError(result_);
    return result_;
  }
  // Stored in the member because FinishTask reports result_, not a parameter.
  result_ = ExecuteTask();
  FinishTask();
  return result_;
}

int32_t CLumoSliceEncodingTask::InitTask() {
  m_iThreadIdx = threading_->TakeSlot();
  LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
          "[MT] CLumoSliceEncodingTask()InitTask for m_iSliceIdx %d, lock thread %d", m_iSliceIdx,
          m_iThreadIdx);
  if (m_iThreadIdx < 0) {
    LumoLog(log_, LUMO_LOG_LEVEL_WARNING,
            "[MT] CLumoSliceEncodingTask InitTask(), Cannot find available thread for "
            "m_iSliceIdx = %d",
            m_iSliceIdx);
    return 4;
  }
  return 0;
}

int32_t CLumoSliceEncodingTask::ExecuteTask() { return code_(opaque_, m_iSliceIdx); }

void CLumoSliceEncodingTask::FinishTask() {
  threading_->ReleaseSlot(m_iThreadIdx);
  LumoLog(log_, LUMO_LOG_LEVEL_DEBUG,
          "[MT] CLumoSliceEncodingTask()FinishTask for m_iSliceIdx %d, unlock thread %d",
          m_iSliceIdx, m_iThreadIdx);
  // Reset only after the slot is released and logged; both need the old index.
  m_iThreadIdx = -1;
  threading_->AddError(result_);
}

int64_t MonotonicSliceClock(int32_t /*slice_idx*/) {
  // A steady clock does not jump when the system time is set, so differences between two readings
  // stay meaningful.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CLumoLoadBalancingSlicingEncodingTask::CLumoLoadBalancingSlicingEncodingTask(
    CLumoTaskSink* sink, SSliceThreading* threading, const SLogContext* log, SliceCodeFunc code,
    void* opaque, int32_t slice_idx, const SliceClockFunc* clock, int32_t preferred_worker)
    : CLumoSliceEncodingTask(sink, threading, log, code, opaque, slice_idx, preferred_worker),
      clock_(clock) {}

int32_t CLumoLoadBalancingSlicingEncodingTask::InitTask() {
  const int32_t init = CLumoSliceEncodingTask::InitTask();
  if (init != 0) return init;
  // Taken after the slot, so a task that got none has no new start time.
  start_time_ = (*clock_)(slice_idx());
  LumoLog(log(), LUMO_LOG_LEVEL_DEBUG,
          "[MT] CLumoLoadBalancingSlicingEncodingTask()InitTask for m_iSliceIdx %d at time=%ld",
          slice_idx(), static_cast<long>(start_time_));
  return 0;
}

void CLumoLoadBalancingSlicingEncodingTask::FinishTask() {
  CLumoSliceEncodingTask::FinishTask();
  const int64_t now = (*clock_)(slice_idx());
  const int64_t spent = now - start_time_;
  // A clock that ran backwards counts as 0, and a span too long for 32 bits as UINT32_MAX. A start
  // of 1000 and an end of 3500 give 2500.
  uiSliceConsumeTime = spent < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(spent, UINT32_MAX));
  LumoLog(log(), LUMO_LOG_LEVEL_DEBUG,
          "[MT] CLumoLoadBalancingSlicingEncodingTask()FinishTask, um_iSliceIdx %d, "
          "uiSliceConsumeTime %d at time=%ld",
          slice_idx(), static_cast<int32_t>(uiSliceConsumeTime), static_cast<long>(now));
}

std::unique_ptr<CLumoTaskScheduler> CLumoTaskScheduler::Create(
    const SLogContext* log, int32_t thread_count, int32_t slice_count, SliceCodeFunc code,
    void* opaque, ESliceTaskKind kind, bool caller_runs) {
  std::unique_ptr<CLumoTaskScheduler> s(new (std::nothrow) CLumoTaskScheduler(log));
  if (s == nullptr || code == nullptr || slice_count < 1) return nullptr;
  // A refused thread count is only logged; the scheduler goes on with the number of threads the
  // pool already has.
  if (CLumoWorkerPool::SetThreadCount(thread_count) != 0) {
    LumoLog(log, LUMO_LOG_LEVEL_WARNING,
            "Set Thread Num to %d did not succeed, current thread num in use: %d", thread_count,
            CLumoWorkerPool::GetThreadCount());
  }
  if (EncSemaphoreCreate(&s->done_) != 0) return nullptr;
  s->kind_ = kind;
  s->caller_runs_ = caller_runs;
  // At least 1, so that the modulo below never divides by zero.
  const int32_t workers = std::max(CLumoWorkerPool::GetThreadCount(), 1);
  for (int32_t i = 0; i < slice_count; ++i) {
    // Spreads slices round robin: with 4 workers, slice 5 prefers worker 1.
    const int32_t preferred = i % workers;
    if (kind == kLoadBalancingTasks) {
      s->tasks_.push_back(std::make_unique<CLumoLoadBalancingSlicingEncodingTask>(
          s.get(), &s->threading_, log, code, opaque, i, &s->clock_, preferred));
    } else if (kind == kConstrainedSizeTasks) {
      s->tasks_.push_back(std::make_unique<CLumoConstrainedSizeSlicingEncodingTask>(
          s.get(), &s->threading_, log, code, opaque, i, &s->clock_, preferred));
    } else {
      s->tasks_.push_back(std::make_unique<CLumoSliceEncodingTask>(s.get(), &s->threading_, log,
                                                                   code, opaque, i, preferred));
    }
  }
  // Taken last: the destructor releases the pool only if pool_ is set, so the early returns above
  // leave its instance count alone.
  s->pool_ = CLumoWorkerPool::AddInstance();
  if (s->pool_ == nullptr) return nullptr;
  return s;
}

CLumoTaskScheduler::~CLumoTaskScheduler() {
  // RunTaskList only returns after every task ended, so no worker still holds one of ours.
  if (pool_ != nullptr) CLumoWorkerPool::ReleaseInstance();
  EncSemaphoreDestroy(&done_);
}

int32_t CLumoTaskScheduler::GetThreadCount() { return CLumoWorkerPool::GetThreadCount(); }

uint32_t CLumoTaskScheduler::SliceConsumeTime(int32_t idx) const {
  // Plain tasks measure no time, and the cast below would be invalid for them. The other two kinds
  // must both derive from the load balancing task.
  if (kind_ == kPlainSliceTasks || idx < 0 || idx >= static_cast<int32_t>(tasks_.size())) return 0;
  return static_cast<const CLumoLoadBalancingSlicingEncodingTask*>(tasks_[idx].get())
      ->consume_time();
}

int32_t CLumoTaskScheduler::RunTaskList(const std::vector<bool>& run) {
  // The mask needs one entry per task. A wrong size fails with 1 before anything is queued; a mask
  // with nothing selected succeeds at once, without waiting.
  if (run.size() != tasks_.size()) return 1;
  int32_t n = 0;
  for (const bool r : run) n += r ? 1 : 0;
  if (n == 0) return 0;
  {
    EncLockGuard guard(countdown_lock_);
    // Must be set before the first QueueTask, since a worker can finish a task while later ones
    // are still being queued.
    countdown_ = n;
  }
  // Drops anything left in the error word, so the result covers this run only.
  threading_.TakeError();
  CLumoSliceEncodingTask* own = nullptr;
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (!run[i]) continue;
    if (caller_runs_ && own == nullptr) {
      // The first selected task is held back and run after the others are queued, so the pool
      // works while the caller codes its own slice.
      own = tasks_[i].get();
      continue;
    }
    if (pool_->QueueTask(tasks_[i].get()) != 0) {
      // A refused task never reaches a sink: it ends here, with an error, or the wait below
      // would never return.
      LumoLog(log_, LUMO_LOG_LEVEL_WARNING, "[MT] RunTaskList(), slice task %d was refused",
              static_cast<int32_t>(i));
      threading_.AddError(1);
      TaskEnded();
    }
  }
  if (own != nullptr) {
    own->Execute();
    // Execute() was called directly, not by the pool, so no sink call counts this task down.
    TaskEnded();
  }
  // The pool's tasks end about when the caller's does: poll briefly before sleeping.
  EncSemaphoreWaitSpinning(done_, own != nullptr ? kCallerSpinMicroseconds : 0);
  // The last task posts while it still holds the countdown lock: once it has let go, no task
  // of this run touches the scheduler any more, so it may be destroyed as soon as this returns.
  { EncLockGuard guard(countdown_lock_); }
  return threading_.TakeError();
}

int32_t CLumoTaskScheduler::NotifyTaskDone(CLumoTask* /*task*/) {
  TaskEnded();
  return 0;
}

int32_t CLumoTaskScheduler::NotifyTaskDropped(CLumoTask* /*task*/) {
  // A dropped task never ran Execute() and has added no error itself; without this the picture
  // would pass with a slice missing.
  threading_.AddError(1);
  TaskEnded();
  return 0;
}

// Each selected task must get here exactly once, whether done, dropped, refused or run by the
// caller. One call too few leaves RunTaskList waiting; one too many upsets the count.
void CLumoTaskScheduler::TaskEnded() {
  EncLockGuard guard(countdown_lock_);
  EncCountdownSignal(done_, &countdown_);
}

}  // namespace lumo
