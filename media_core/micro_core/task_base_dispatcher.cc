/*
 * One thread turns elapsed time into tasks posted to serial queues. Registration adds loopers and
 * timers to lists under mutex_ and wakes the thread; ThreadLoop asks ComputeWaitMs how long to
 * sleep, then FireDue collects due entries under the lock and posts them after releasing it. A
 * looper's pending counter links the two sides: the dispatcher raises it before posting, the
 * task's Run lowers it on the queue, and its value decides whether further copies are posted.
 * Start has to come before any registration, which is otherwise refused with kMcWrongState.
 */
#include "media_core/micro_core/task_base_dispatcher.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "media_core/common/base/platform_thread_types.h"
#include "media_core/micro_core/serial_task_queue.h"

namespace avcore {

namespace {

// One sequence serves loopers and timers across dispatcher objects. Starting at 1 keeps 0 free,
// which RegisterTimer uses as its sign that nothing was registered.
std::atomic<int64_t> g_next_id{1};

// The standard heap functions keep the greatest element in front, so ordering by later deadline
// puts the earliest timer at timers_.front().
bool LaterDeadline(const std::shared_ptr<TimeoutInfo>& a, const std::shared_ptr<TimeoutInfo>& b) {
  return a->deadline_ms > b->deadline_ms;
}

// Above this much queued-up work a compensating looper gives up making up missed ticks.
constexpr int64_t kMaxCompensationMs = 3000;
// Below this smallest period the dispatcher simply ticks every 10 ms.
constexpr int32_t kFixedTickBelowMs = 11;
constexpr int64_t kFixedTickMs = 10;

}  // namespace

LooperCoreTaskImpl::LooperCoreTaskImpl(std::function<void()> body)
    : CoreTask(rtc::Location("RegisterLooper", "task_base_dispatcher.cc:266"), "loop",
               kCoreTaskLoop),
      body_(std::move(body)) {}

LooperCoreTaskImpl::~LooperCoreTaskImpl() = default;

// The count drops only after the body returns, so a looper that is still executing counts as
// pending and a non-compensating one gets no second copy meanwhile. The exchange loop never takes
// the count below zero.
int32_t LooperCoreTaskImpl::Run() {
  if (body_) body_();
  int32_t value = pending.load();
  while (value > 0 && !pending.compare_exchange_weak(value, value - 1)) {
  }
  return 1;
}

TaskBaseDispatcher* TaskBaseDispatcher::Instance() {
  static std::atomic<TaskBaseDispatcher*> instance{nullptr};
  TaskBaseDispatcher* current = instance.load(std::memory_order_acquire);
  if (current) return current;
  auto* made = new TaskBaseDispatcher(mrtc::Clock::GetRealTimeClock());
  // On failure the exchange loads the winner's pointer into current, which is then returned. The
  // losing object was never started, so deleting it joins no thread.
  if (instance.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread won
  return current;
}

TaskBaseDispatcher::TaskBaseDispatcher(const mrtc::Clock* clock) : clock_(clock) {}

TaskBaseDispatcher::~TaskBaseDispatcher() {
  bool started;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started = start_count_ > 0;
    // Collapsing the count to 1 lets the single Stop below reach 0 however many Starts are
    // unpaired.
    if (started) start_count_ = 1;
  }
  if (started) Stop();
}

void TaskBaseDispatcher::Start() {
  // Taken before mutex_, in the same order as in Stop; reversing it in one of them could deadlock.
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (start_count_++ == 0 && !running_.load()) {
    running_.store(true);
    thread_ = std::thread(&TaskBaseDispatcher::ThreadLoop, this);
    RTC_LOG(LS_INFO) << "dispatcher start thread.id=" << thread_.get_id();
  }
}

void TaskBaseDispatcher::Stop() {
  // Held across the join, so that a Start meanwhile cannot revive the old thread's loop.
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  std::vector<std::shared_ptr<LooperInfo>> loopers;
  std::vector<std::shared_ptr<TimeoutInfo>> timers;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (start_count_ > 0) --start_count_;
    // With a count of 2 the first Stop leaves 1 and returns here. A Stop without a Start also ends
    // here, because running_ is false.
    if (start_count_ != 0 || !running_.load()) return;
    RTC_LOG(LS_INFO) << "dispatcher stop begin";
    running_.store(false);
    wake_.store(false);
    loopers.swap(loopers_);
    timers.swap(timers_);
    thread.swap(thread_);
  }
  {
    // running_ was cleared without wake_mutex_. Passing through that mutex before notifying means
    // the thread has either not yet tested its wait condition or is already waiting, so the
    // notification cannot fall between the two.
    std::lock_guard<std::mutex> lock(wake_mutex_);
    wake_cond_.notify_all();
  }
  if (thread.joinable()) {
    // A thread cannot join itself, so a Stop issued on the dispatcher thread detaches it and the
    // loop ends at its next check of running_.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  RTC_LOG(LS_INFO) << "dispatcher stop end";
  // The queues held by the forgotten loopers and timers are released here, outside every lock.
}

// Registration logs after mutex_ is released: a log sink may itself post or register.
int32_t TaskBaseDispatcher::RegisterLooper(std::shared_ptr<SerialTaskQueue> queue, int32_t loop_ms,
                                           std::function<void()> function, bool compensate) {
  // Kept for the logs, since queue is moved into the looper's record before the success message is
  // written.
  const void* queue_address = queue.get();
  if (loop_ms < 1 || !queue) {
    RTC_LOG(LS_ERROR) << "register loop param err task_q=" << queue_address
                      << ", loop_ms=" << loop_ms;
    return kMcInvalidArgument;
  }
  int32_t result = 0;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_.load()) {
      result = kMcWrongState;
    } else {
      for (const auto& looper : loopers_) {
        if (looper->queue == queue && looper->loop_ms == loop_ms) result = kMcAlreadyExists;
      }
    }
    if (result == 0) {
      auto info = std::make_shared<LooperInfo>();
      info->task = std::make_shared<LooperCoreTaskImpl>(std::move(function));
      info->loop_ms = loop_ms;
      info->id = g_next_id.fetch_add(1);
      info->next_ms = clock_->TimeInMilliseconds() + loop_ms;
      info->compensate = compensate;
      info->queue = std::move(queue);
      loopers_.push_back(std::move(info));
      count = loopers_.size();
      // The minimum is only ever lowered: from the initial 40, a 60 ms looper leaves 40 and a 25
      // ms one makes it 25. Unregistering does not raise it again.
      int32_t mini = looper_mini_wait_ms_.load();
      while (loop_ms < mini && !looper_mini_wait_ms_.compare_exchange_weak(mini, loop_ms)) {
      }
    }
  }
  if (result == kMcWrongState) {
    RTC_LOG(LS_ERROR) << "TaskBaseDispatcher state error, running is false";
    return result;
  }
  if (result == kMcAlreadyExists) {
    RTC_LOG(LS_ERROR) << "register loop task_q=" << queue_address << " loop_ms=" << loop_ms
                      << " exist";
    return result;
  }
  RTC_LOG(LS_INFO) << "register loop task_q " << queue_address << " loop_ms " << loop_ms << " size "
                   << count << "looper_mini_wait_ms_ " << looper_mini_wait_ms_.load()
                   << " comensate " << (compensate ? 1 : 0) << " succ";
  Wake();
  return 0;
}

int32_t TaskBaseDispatcher::UnRegisterLooper(const std::shared_ptr<SerialTaskQueue>& queue,
                                             int32_t loop_ms) {
  const void* queue_address = queue.get();
  if (loop_ms < 1 || !queue) {
    RTC_LOG(LS_ERROR) << "unregister loop param err task_q " << queue_address << " loop_ms "
                      << loop_ms;
    return kMcInvalidArgument;
  }
  std::shared_ptr<LooperInfo> removed;  // released after the lock
  bool running = true;
  size_t count_before = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running = running_.load();
    count_before = loopers_.size();
    for (auto it = loopers_.begin(); running && it != loopers_.end(); ++it) {
      if ((*it)->queue == queue && (*it)->loop_ms == loop_ms) {
        // Moving the pointer out before erasing defers the release until mutex_ is free. This may
        // be the last reference to the queue, and a destructor that called back into the
        // dispatcher would block on the non-recursive mutex.
        removed = std::move(*it);
        loopers_.erase(it);
        break;
      }
    }
  }
  if (!running) {
    RTC_LOG(LS_ERROR) << "TaskBaseDispatcher state error, running is false";
    return kMcWrongState;
  }
  if (!removed) {
    RTC_LOG(LS_ERROR) << "unregister loop task_q " << queue_address << " loop_ms " << loop_ms
                      << " not find";
    return kMcNotFound;
  }
  RTC_LOG(LS_INFO) << "unregister loop task_q " << queue_address << " loop_ms " << loop_ms << " id "
                   << removed->id << " size " << count_before << " succ";
  Wake();
  return 0;
}

int32_t TaskBaseDispatcher::RegisterTimer(std::shared_ptr<SerialTaskQueue> queue,
                                          std::shared_ptr<CoreTask> task, int32_t interval_ms,
                                          int64_t* id, bool repeat) {
  const void* queue_address = queue.get();
  const void* task_address = task.get();
  if (!queue || !id || interval_ms < 1 || !task) {
    RTC_LOG(LS_ERROR) << "register timer param err task_q " << queue_address << " task "
                      << task_address << " interval_ms " << interval_ms;
    return kMcInvalidArgument;
  }
  int64_t new_id = 0;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_.load()) {
      auto info = std::make_shared<TimeoutInfo>();
      // A non-zero id doubles as the success flag checked after the lock; *id is written only in
      // that case.
      new_id = info->id = g_next_id.fetch_add(1);
      info->interval_ms = interval_ms;
      info->repeat = repeat;
      info->deadline_ms = clock_->TimeInMilliseconds() + interval_ms;
      info->queue = std::move(queue);
      info->task = std::move(task);
      timers_.push_back(std::move(info));
      std::push_heap(timers_.begin(), timers_.end(), LaterDeadline);
      count = timers_.size();
    }
  }
  if (new_id == 0) {
    RTC_LOG(LS_ERROR) << "TaskBaseDispatcher state error, running is false";
    return kMcWrongState;
  }
  *id = new_id;
  RTC_LOG(LS_VERBOSE) << "register timer task_q " << queue_address << " task " << task_address
                      << " timeout_ms " << interval_ms << " id " << new_id << " size " << count
                      << " succ";
  Wake();
  return 0;
}

// Returns 0 even if nothing matched.
int32_t TaskBaseDispatcher::RemoveQueue(const std::shared_ptr<SerialTaskQueue>& queue) {
  std::vector<std::shared_ptr<LooperInfo>> loopers;  // released after the lock
  std::vector<std::shared_ptr<TimeoutInfo>> timers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = loopers_.begin(); it != loopers_.end();) {
      if ((*it)->queue == queue) {
        loopers.push_back(std::move(*it));
        it = loopers_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
      if ((*it)->queue == queue) {
        timers.push_back(std::move(*it));
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    // Erasing from the middle breaks the heap order that FireDue relies on, so it is rebuilt.
    if (!timers.empty()) std::make_heap(timers_.begin(), timers_.end(), LaterDeadline);
  }
  Wake();
  return 0;
}

// Setting the flag under the mutex the waiter holds while testing it prevents a lost wake-up.
void TaskBaseDispatcher::Wake() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  wake_.store(true);
  wake_cond_.notify_all();
}

int64_t TaskBaseDispatcher::ComputeWaitMs() {
  const int32_t mini = looper_mini_wait_ms_.load();
  // Timers are not consulted on this path.
  if (mini < kFixedTickBelowMs) return kFixedTickMs;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!timers_.empty()) {
    const int64_t until = timers_.front()->deadline_ms - clock_->TimeInMilliseconds();
    // The result is zero or negative for a timer that is due or overdue, and ThreadLoop then skips
    // its wait. With a minimum of 25, a timer 7 ms away gives 7 and one 30 ms away gives 25.
    if (until <= mini) return until;
  }
  return mini;
}

void TaskBaseDispatcher::ThreadLoop() {
  // Linux keeps 15 characters: the thread shows as "task_base_dispa".
  pthread_setname_np(pthread_self(), std::string("task_base_dispatcher").substr(0, 15).c_str());
  while (running_.load()) {
    const int64_t wait_ms = ComputeWaitMs();
    if (wait_ms >= 1) {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      if (!wake_.load()) {
        wake_cond_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                            [this] { return wake_.load() || !running_.load(); });
      }
      // Cleared before FireDue, so a Wake arriving during that pass stays set and cuts the next
      // wait short.
      wake_.store(false);
    }
    if (!running_.load()) break;
    FireDue();
    // Counted after the pass, so a changed value means a completed look.
    passes_.fetch_add(1);
  }
}

void TaskBaseDispatcher::FireDue() {
  // One reading serves the whole pass, so collecting and posting agree on what is due.
  const int64_t now = clock_->TimeInMilliseconds();
  std::vector<std::shared_ptr<LooperInfo>> due_loopers;
  std::vector<std::shared_ptr<TimeoutInfo>> due_timers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& looper : loopers_) {
      if (looper->next_ms <= now) due_loopers.push_back(looper);
    }
    // Ends because interval_ms is at least 1. A 5 ms repeating timer with deadline 25 seen at 80
    // is collected 12 times, for 25, 30, up to 80, and goes back with deadline 85.
    while (!timers_.empty() && timers_.front()->deadline_ms <= now) {
      std::pop_heap(timers_.begin(), timers_.end(), LaterDeadline);
      std::shared_ptr<TimeoutInfo>& top = timers_.back();
      due_timers.push_back(top);
      if (top->repeat) {
        // A repeating timer late by several intervals is collected once per missed interval.
        top->deadline_ms += top->interval_ms;
        std::push_heap(timers_.begin(), timers_.end(), LaterDeadline);
      } else {
        timers_.pop_back();
      }
    }
  }
  for (const auto& looper : due_loopers) {
    LooperCoreTaskImpl& task = *looper->task;
    if (!looper->compensate) {
      // Loopers fire strictly after their time, unlike timers, which fire at it: a looper due at 5
      // is skipped at 5 and posted at 6.
      if (looper->next_ms >= now) continue;
      // Nothing outstanding: one copy is posted however late the looper is. With a 5 ms period,
      // next_ms 15 and now 61, the loop below moves next_ms to 65.
      if (task.pending.load() < 1) {
        task.pending.fetch_add(1);
        if (looper->queue->PostTask(looper->task) != 0) task.pending.fetch_sub(1);
        // Keep the phase, drop the missed ticks.
        while (looper->next_ms < now) looper->next_ms += looper->loop_ms;
      } else {
        // The previous copy has not finished, so this tick is dropped and the phase restarts from
        // now.
        looper->next_ms = now + looper->loop_ms;
      }
    } else {
      while (looper->next_ms < now) {
        // The wider type keeps the product from overflowing 32 bits. At 5 ms, 600 pending copies
        // give 3000, which still passes, so a 601st is posted; 3005 then stops the catch-up and
        // the remaining missed ticks are forgotten.
        if (static_cast<int64_t>(looper->loop_ms) * task.pending.load() > kMaxCompensationMs) {
          looper->next_ms = now + looper->loop_ms;
          break;
        }
        task.pending.fetch_add(1);
        // A refused post takes its count back, as no Run will do so; otherwise a non-compensating
        // looper would look busy for good and a compensating one would creep towards its limit.
        if (looper->queue->PostTask(looper->task) != 0) task.pending.fetch_sub(1);
        looper->next_ms += looper->loop_ms;
      }
    }
  }
  // Timers follow the loopers of the same pass, in order of deadline.
  for (const auto& timer : due_timers) timer->queue->PostTask(timer->task);
}

}  // namespace avcore
