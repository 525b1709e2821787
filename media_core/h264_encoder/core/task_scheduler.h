// CLumoTaskScheduler: codes the slices of one picture as tasks on the process-wide worker pool
// and waits until every task has ended. Each slice task holds one of the four slice-thread slots
// while it runs; the errors of all tasks of a run are gathered and handed back by RunTaskList.
//
// Thread-safe where it says so: RunTaskList is called by the one thread that drives the encoder;
// the task-sink calls and the slot and error bookkeeping run on the pool's threads.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_TASK_SCHEDULER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_TASK_SCHEDULER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/common/enc_thread.h"
#include "media_core/h264_encoder/common/worker_pool.h"

namespace lumo {

// Codes slice slice_idx of the current picture; 0 or the coding error. Called on pool threads,
// at most once per slice and run, several slices at the same time.
using SliceCodeFunc = int32_t (*)(void* opaque, int32_t slice_idx);

// Monotonic microseconds at which the task of slice slice_idx starts or ends its run (the
// index lets tests give slices times of their own). Called on pool threads.
using SliceClockFunc = int64_t (*)(int32_t slice_idx);
int64_t MonotonicSliceClock(int32_t slice_idx);

// What a scheduler's tasks are: plain slices, slices whose coding time is measured for the
// re-balancing of fixed slices, or size-limited partitions (each cut into slices while coded;
// measured too).
enum ESliceTaskKind { kPlainSliceTasks = 0, kLoadBalancingTasks = 1, kConstrainedSizeTasks = 2 };

// The slice-thread slots and the error gathered over one run, shared by the tasks.
class SSliceThreading {
 public:
  static constexpr int32_t kMaxSliceThreads = 4;
  // The first free slot, now taken, or -1 when all are taken.
  int32_t TakeSlot();
  void ReleaseSlot(int32_t slot);
  void AddError(int32_t error);
  // The error gathered since the last call (bitwise or of the task results), then clears it.
  int32_t TakeError();

 private:
  EncLock slot_lock_;
  bool slots_[kMaxSliceThreads] = {};  // guarded by slot_lock_
  EncLock error_lock_;
  int32_t error_ = 0;  // guarded by error_lock_
};

class CLumoSliceEncodingTask : public CLumoTask {
 public:
  // preferred_worker: the pool worker the task would rather run on (-1: any).
  CLumoSliceEncodingTask(CLumoTaskSink* sink, SSliceThreading* threading, const SLogContext* log,
                         SliceCodeFunc code, void* opaque, int32_t slice_idx,
                         int32_t preferred_worker = -1);
  // InitTask, then (when it succeeded) ExecuteTask and FinishTask; the task's result.
  int32_t Execute() override;
  int32_t GetTaskKind() const { return 0; }
  int32_t result() const { return result_; }

 protected:
  virtual int32_t InitTask();
  int32_t ExecuteTask();
  virtual void FinishTask();

  const SLogContext* log() const { return log_; }
  int32_t slice_idx() const { return m_iSliceIdx; }

 private:
  SSliceThreading* const threading_;
  const SLogContext* const log_;
  const SliceCodeFunc code_;
  void* const opaque_;
  const int32_t m_iSliceIdx;
  int32_t m_iThreadIdx = -1;
  int32_t result_ = 0;
};

// A slice task that measures how long its run takes (from InitTask to FinishTask).
class CLumoLoadBalancingSlicingEncodingTask : public CLumoSliceEncodingTask {
 public:
  CLumoLoadBalancingSlicingEncodingTask(CLumoTaskSink* sink, SSliceThreading* threading,
                                        const SLogContext* log, SliceCodeFunc code, void* opaque,
                                        int32_t slice_idx, const SliceClockFunc* clock,
                                        int32_t preferred_worker = -1);
  // Microseconds of the last run; read after the run ended.
  uint32_t consume_time() const { return uiSliceConsumeTime; }

 protected:
  int32_t InitTask() override;
  void FinishTask() override;

 private:
  const SliceClockFunc* const clock_;
  int64_t start_time_ = 0;
  uint32_t uiSliceConsumeTime = 0;
};

// The task of one size-limited partition: all of its slices, measured like a balancing task.
class CLumoConstrainedSizeSlicingEncodingTask : public CLumoLoadBalancingSlicingEncodingTask {
 public:
  using CLumoLoadBalancingSlicingEncodingTask::CLumoLoadBalancingSlicingEncodingTask;
};

class CLumoTaskScheduler : public CLumoTaskSink {
 public:
  // A scheduler with one task of the given kind per slice (or partition) over the worker pool
  // sized to thread_count; null when the pool cannot be had. Task k prefers worker k (modulo the
  // pool's threads) in every run, so a slice, a band or a helper job keeps to one thread.
  // With caller_runs the thread that calls RunTaskList runs the run's first task itself while
  // the pool runs the others: one wake-up less per run, and that task keeps to one thread.
  static std::unique_ptr<CLumoTaskScheduler> Create(const SLogContext* log, int32_t thread_count,
                                                    int32_t slice_count, SliceCodeFunc code,
                                                    void* opaque,
                                                    ESliceTaskKind kind = kPlainSliceTasks,
                                                    bool caller_runs = false);
  ~CLumoTaskScheduler();
  CLumoTaskScheduler(const CLumoTaskScheduler&) = delete;
  CLumoTaskScheduler& operator=(const CLumoTaskScheduler&) = delete;

  // Runs the slice tasks whose flag in run is set (run.size() == slice count) and returns once
  // every one has ended: 0, or the bitwise or of the failed tasks' results (1 for a task the
  // pool refused or dropped unrun).
  int32_t RunTaskList(const std::vector<bool>& run);
  // The worker pool's configured thread count.
  static int32_t GetThreadCount();
  // Microseconds the measured task of slice idx took in the last run (0 for plain tasks).
  uint32_t SliceConsumeTime(int32_t idx) const;
  // The clock of the measured tasks; set between runs.
  void SetSliceClock(SliceClockFunc clock) { clock_ = clock; }

  int32_t NotifyTaskDone(CLumoTask* task) override;
  int32_t NotifyTaskDropped(CLumoTask* task) override;

 private:
  static constexpr int32_t kCallerSpinMicroseconds = 100;
  explicit CLumoTaskScheduler(const SLogContext* log) : log_(log) {}
  void TaskEnded();

  const SLogContext* const log_;
  CLumoWorkerPool* pool_ = nullptr;
  SSliceThreading threading_;
  std::vector<std::unique_ptr<CLumoSliceEncodingTask>> tasks_;
  ESliceTaskKind kind_ = kPlainSliceTasks;
  bool caller_runs_ = false;
  SliceClockFunc clock_ = MonotonicSliceClock;
  EncSemaphore done_ = nullptr;
  EncLock countdown_lock_;
  int32_t countdown_ = 0;  // guarded by countdown_lock_
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_TASK_SCHEDULER_H_
