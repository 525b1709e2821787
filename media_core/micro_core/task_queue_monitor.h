// Per-queue traffic statistics: what was posted to, processed by and sent from one serial task
// queue's plugin, and how long its tasks ran.
//
// Thread-safe: every counter is an atomic, so producers, the queue's worker and the engine's
// sampling looper touch it without a lock. Deltas and averages are read-and-rearm operations; the
// engine's one sampler is their only caller, so two samplers would steal each other's deltas.
#ifndef MEDIA_CORE_MICRO_CORE_TASK_QUEUE_MONITOR_H_
#define MEDIA_CORE_MICRO_CORE_TASK_QUEUE_MONITOR_H_

#include <atomic>
#include <cstdint>

namespace avcore {

// Statistics classes.
enum MonitorClass : int32_t {
  kMonitorClassAudio = 0,    // any data type other than 10 and 11
  kMonitorClassVideo = 1,    // data types 10 (encoded video) and 11 (raw video)
  kMonitorClassCommand = 2,  // command tasks
};

// 1 for the video data types 10 and 11, 0 for every other data type.
int32_t MonitorClassOf(int32_t data_type);

class TaskQueueMonitor {
 public:
  TaskQueueMonitor();
  virtual ~TaskQueueMonitor();
  TaskQueueMonitor(const TaskQueueMonitor&) = delete;
  TaskQueueMonitor& operator=(const TaskQueueMonitor&) = delete;

  // Each adds one to its counter; a class (or state) outside the counted ones is ignored. A
  // counter that wraps negative resets the whole monitor.
  void OnPosted(int32_t cls);                   // classes 0, 1, 2
  void OnProcessed(int32_t cls);                // classes 0, 1, 2
  void OnSent(int32_t cls);                     // classes 0, 1
  void OnConsumed(int32_t cls, int32_t state);  // classes 0, 1; consume states 0, 1

  // Class 2: commands posted and not yet processed. Classes 0/1: items posted and not yet
  // reported consumed (either state). Other classes: 0. A negative backlog means the counters
  // disagree; they are reset and 0 is returned.
  virtual int64_t Backlog(int32_t cls);

  // Counter minus its snapshot, after which the snapshot takes the counter's value.
  int64_t SentDelta(int32_t cls);                      // classes 0, 1
  int64_t ProcessedDelta(int32_t cls, int32_t state);  // class 2 ignores state

  // Times one task. Up to 1 s it is averaged; longer ones are logged (warning up to 5 s, error
  // beyond) and kept out of the average so one stall does not hide the usual cost.
  void RecordElapsed(uint64_t ns);
  // Mean of the recorded times in microseconds since the last call (0 when none), then rearm.
  uint64_t AverageElapsedUs();

  virtual void Reset();

  // Plain reads for the sampler's reports and for tests.
  int64_t posted(int32_t cls) const;
  int64_t processed(int32_t cls) const;
  int64_t sent(int32_t cls) const;
  int64_t consumed(int32_t cls, int32_t state) const;

 private:
  static bool IsData(int32_t cls) { return cls == 0 || cls == 1; }
  static bool IsAny(int32_t cls) { return cls >= 0 && cls <= 2; }
  void Add(std::atomic<int64_t>& counter);
  int64_t Delta(std::atomic<int64_t>& counter, std::atomic<int64_t>& snapshot);

  std::atomic<int64_t> sent_[2];
  std::atomic<int64_t> consumed_[2][2];
  std::atomic<int64_t> processed_[3];
  std::atomic<int64_t> posted_[3];
  std::atomic<int64_t> sent_snapshot_[2];
  std::atomic<int64_t> consumed_snapshot_[2][2];
  std::atomic<int64_t> processed_command_snapshot_;
  std::atomic<int64_t> elapsed_count_;
  std::atomic<int64_t> elapsed_sum_ns_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_TASK_QUEUE_MONITOR_H_
