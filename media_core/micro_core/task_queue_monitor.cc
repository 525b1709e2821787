#include "media_core/micro_core/task_queue_monitor.h"

#include "media_core/common/log/logging.h"

namespace avcore {

namespace {
constexpr uint64_t kAveragedLimitNs = 1000000000ull;
constexpr uint64_t kWarningLimitNs = 5000000000ull;
}  // namespace

int32_t MonitorClassOf(int32_t data_type) {
  return (data_type == 10 || data_type == 11) ? kMonitorClassVideo : kMonitorClassAudio;
}

TaskQueueMonitor::TaskQueueMonitor() { Reset(); }

TaskQueueMonitor::~TaskQueueMonitor() = default;

void TaskQueueMonitor::Add(std::atomic<int64_t>& counter) {
  if (counter.fetch_add(1, std::memory_order_relaxed) + 1 < 0) Reset();
}

void TaskQueueMonitor::OnPosted(int32_t cls) {
  if (IsAny(cls)) Add(posted_[cls]);
}

void TaskQueueMonitor::OnProcessed(int32_t cls) {
  if (IsAny(cls)) Add(processed_[cls]);
}

void TaskQueueMonitor::OnSent(int32_t cls) {
  if (IsData(cls)) Add(sent_[cls]);
}

void TaskQueueMonitor::OnConsumed(int32_t cls, int32_t state) {
  if (IsData(cls) && (state == 0 || state == 1)) Add(consumed_[cls][state]);
}

int64_t TaskQueueMonitor::Backlog(int32_t cls) {
  int64_t backlog = 0;
  if (cls == kMonitorClassCommand) {
    backlog =
        posted_[2].load(std::memory_order_relaxed) - processed_[2].load(std::memory_order_relaxed);
  } else if (IsData(cls)) {
    backlog = posted_[cls].load(std::memory_order_relaxed) -
              (consumed_[cls][0].load(std::memory_order_relaxed) +
               consumed_[cls][1].load(std::memory_order_relaxed));
  } else {
    return 0;
  }
  if (backlog < 0) {
    Reset();
    return 0;
  }
  return backlog;
}

int64_t TaskQueueMonitor::Delta(std::atomic<int64_t>& counter, std::atomic<int64_t>& snapshot) {
  const int64_t now = counter.load(std::memory_order_relaxed);
  const int64_t delta = now - snapshot.exchange(now, std::memory_order_relaxed);
  if (delta < 0) {
    Reset();
    return 0;
  }
  return delta;
}

int64_t TaskQueueMonitor::SentDelta(int32_t cls) {
  if (!IsData(cls)) return 0;
  return Delta(sent_[cls], sent_snapshot_[cls]);
}

int64_t TaskQueueMonitor::ProcessedDelta(int32_t cls, int32_t state) {
  if (cls == kMonitorClassCommand) return Delta(processed_[2], processed_command_snapshot_);
  if (!IsData(cls) || (state != 0 && state != 1)) return 0;
  return Delta(consumed_[cls][state], consumed_snapshot_[cls][state]);
}

void TaskQueueMonitor::RecordElapsed(uint64_t ns) {
  if (ns <= kAveragedLimitNs) {
    elapsed_count_.fetch_add(1, std::memory_order_relaxed);
    elapsed_sum_ns_.fetch_add(static_cast<int64_t>(ns), std::memory_order_relaxed);
  } else if (ns <= kWarningLimitNs) {
    RTC_LOG(LS_WARNING) << "interface call elapsed " << ns;
  } else {
    RTC_LOG(LS_ERROR) << "interface call elapsed " << ns;
  }
}

uint64_t TaskQueueMonitor::AverageElapsedUs() {
  const int64_t count = elapsed_count_.exchange(0, std::memory_order_relaxed);
  const int64_t sum = elapsed_sum_ns_.exchange(0, std::memory_order_relaxed);
  if (count <= 0 || sum < 0) return 0;
  return static_cast<uint64_t>(sum / count) / 1000;
}

void TaskQueueMonitor::Reset() {
  for (int c = 0; c < 2; ++c) {
    sent_[c] = 0;
    sent_snapshot_[c] = 0;
    for (int s = 0; s < 2; ++s) {
      consumed_[c][s] = 0;
      consumed_snapshot_[c][s] = 0;
    }
  }
  for (int c = 0; c < 3; ++c) {
    processed_[c] = 0;
    posted_[c] = 0;
  }
  processed_command_snapshot_ = 0;
  elapsed_count_ = 0;
  elapsed_sum_ns_ = 0;
}

int64_t TaskQueueMonitor::posted(int32_t cls) const {
  return IsAny(cls) ? posted_[cls].load(std::memory_order_relaxed) : 0;
}
int64_t TaskQueueMonitor::processed(int32_t cls) const {
  return IsAny(cls) ? processed_[cls].load(std::memory_order_relaxed) : 0;
}
int64_t TaskQueueMonitor::sent(int32_t cls) const {
  return IsData(cls) ? sent_[cls].load(std::memory_order_relaxed) : 0;
}
int64_t TaskQueueMonitor::consumed(int32_t cls, int32_t state) const {
  return (IsData(cls) && (state == 0 || state == 1))
             ? consumed_[cls][state].load(std::memory_order_relaxed)
             : 0;
}

}  // namespace avcore
