#include "media_core/common/mrtc/thread/task_queue.h"

#include <errno.h>
#include <event2/event.h>
#include <event2/event_compat.h>
#include <event2/event_struct.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "media_core/common/base/checks.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"

namespace rtc {

namespace {

// The one-byte messages of the wake-up pipe.
constexpr char kQuit = 1;
constexpr char kRunTask = 2;

// Cross-thread batches the thread takes per wake-up before it lets the loop run timers.
constexpr int kRoundsPerWakeup = 16;
// How long the thread watches its list after a batch before it sleeps: longer than a poster
// needs to notice that its task ran and post the next one, short beside the wake-up it saves.
constexpr int64_t kAwaitPostNanos = 5000;
// How long the thread lets a stream of posts gather before it takes the next batch.
constexpr int64_t kGatherNanos = 2000;

// Tells the processor that this is a spin-wait loop (less power, no penalty at its exit).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// Spins for about `nanos`.
void Pause(int64_t nanos) {
  const int64_t until = TimeNanos() + nanos;
  do {
    for (int i = 0; i < 16; ++i) CpuRelax();
  } while (TimeNanos() < until);
}

// The pending lock is held for a few instructions at a time, by posters and by the queue's thread
// while it watches for posts. A side that finds it taken waits a moment for it instead of going
// to sleep on the mutex at once, which would cost it a wake-up through the kernel and the holder
// a system call to give it.
class PendingScope {
 public:
  explicit PendingScope(const CriticalSection* cs) : cs_(cs) {
    for (int i = 0; i < kSpins; ++i) {
      if (cs_->TryEnter()) return;
      CpuRelax();
    }
    cs_->Enter();
  }
  ~PendingScope() { cs_->Leave(); }
  PendingScope(const PendingScope&) = delete;
  PendingScope& operator=(const PendingScope&) = delete;

 private:
  static constexpr int kSpins = 100;
  const CriticalSection* const cs_;
};

pthread_key_t g_queue_ptr_tls = 0;

void InitializeTls() { RTC_CHECK(pthread_key_create(&g_queue_ptr_tls, nullptr) == 0); }

pthread_key_t GetQueuePtrTls() {
  static pthread_once_t init_once = PTHREAD_ONCE_INIT;
  RTC_CHECK(pthread_once(&init_once, &InitializeTls) == 0);
  return g_queue_ptr_tls;
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  RTC_CHECK(flags != -1);
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void EventAssign(struct event* ev, struct event_base* base, int fd, short events,  // NOLINT
                 void (*callback)(int, short, void*), void* arg) {                 // NOLINT
  event_set(ev, fd, events, callback, arg);
  RTC_CHECK_EQ(0, event_base_set(base, ev));
}

ThreadPriority TaskQueuePriorityToThreadPriority(TaskQueue::Priority priority) {
  switch (priority) {
    case TaskQueue::Priority::HIGH:
      return kRealtimePriority;
    case TaskQueue::Priority::LOW:
      return kLowPriority;
    case TaskQueue::Priority::NORMAL:
      return kNormalPriority;
  }
  return kNormalPriority;
}

// A libevent event that owns one task: a delayed task, or a task the queue posted to itself.
struct TimerEvent {
  explicit TimerEvent(std::unique_ptr<QueuedTask> task) : task(std::move(task)) {}
  ~TimerEvent() { event_del(&ev); }

  struct event ev = {};
  std::unique_ptr<QueuedTask> task;
  // When the task is due by rtc::TimeMillis; 0 for a task due at once.
  int64_t run_at_ms = 0;
};

// libevent measures timeouts on a clock of its own (coarse, and cached for a loop pass) and
// rounds them, so its timer may fire a little before rtc::TimeMillis has reached the due time.
void AddTimer(TimerEvent* timer, int64_t milliseconds) {
  timeval tv = {static_cast<time_t>(milliseconds / 1000),
                static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
  event_add(&timer->ev, &tv);
}

// Lives on the stack of the queue's thread while its body runs.
struct QueueContext {
  explicit QueueContext(TaskQueue* q) : queue(q) {}

  TaskQueue* const queue;
  bool is_active = true;
  // Events whose task has not run yet; the thread body destroys those left at the stop.
  std::list<TimerEvent*> pending_timers_;
  // The cross-thread tasks of one wake-up, taken from the queue in one swap; kept between
  // wake-ups for its capacity.
  std::vector<std::unique_ptr<QueuedTask>> running;
};

QueueContext* GetQueueContext() {
  return static_cast<QueueContext*>(pthread_getspecific(GetQueuePtrTls()));
}

// Carries a delayed task from another thread to the queue's thread, where its timer is set for
// what is left of the delay.
class SetTimerTask : public QueuedTask {
 public:
  SetTimerTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds)
      : task_(std::move(task)), milliseconds_(milliseconds), posted_(Time32()) {}

 private:
  bool Run() override {
    // Unsigned arithmetic: a wrap of the 32-bit clock is harmless.
    const uint32_t elapsed = Time32() - posted_;
    const uint32_t remaining = milliseconds_ > elapsed ? milliseconds_ - elapsed : 0;
    TaskQueue::Current()->PostDelayedTask(std::move(task_), remaining);
    return true;
  }

  std::unique_ptr<QueuedTask> task_;
  const uint32_t milliseconds_;
  const uint32_t posted_;
};

}  // namespace

TaskQueue::TaskQueue(const char* queue_name, Priority priority)
    : event_base_(event_base_new()),
      wakeup_event_(new event()),
      thread_(&TaskQueue::ThreadMain, this, queue_name,
              TaskQueuePriorityToThreadPriority(priority)) {
  RTC_CHECK(event_base_ != nullptr);
  int fds[2];
  RTC_CHECK(pipe(fds) == 0);
  SetNonBlocking(fds[0]);
  SetNonBlocking(fds[1]);
  wakeup_pipe_out_ = fds[0];
  wakeup_pipe_in_ = fds[1];

  EventAssign(wakeup_event_.get(), event_base_, wakeup_pipe_out_, EV_READ | EV_PERSIST, OnWakeup,
              this);
  event_add(wakeup_event_.get(), 0);
  thread_.Start();
}

TaskQueue::~TaskQueue() {
  RTC_DCHECK(!IsCurrent());
  struct timespec ts;
  char message = kQuit;
  while (true) {
    {
      // Under the lock, so that every task on the list when the quit byte goes out was posted
      // before it.
      CritScope lock(&pending_lock_);
      if (write(wakeup_pipe_in_, &message, sizeof(message)) ==
          static_cast<ssize_t>(sizeof(message))) {
        quitting_ = true;
        break;
      }
    }
    // The pipe is full: wait for the queue's thread to drain some of it.
    if (errno != EAGAIN) {
      rtc::FatalMessage(
          __FILE__, __LINE__,
          new std::string("11 == (*__errno()) (11 vs. " + std::to_string(errno) + ")"))
          .stream();
    }
    ts.tv_sec = 0;
    ts.tv_nsec = 1000000;
    nanosleep(&ts, nullptr);
  }

  thread_.Stop();

  event_del(wakeup_event_.get());

  // No SIGPIPE from the closes below on this thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  close(wakeup_pipe_in_);
  close(wakeup_pipe_out_);
  wakeup_pipe_in_ = -1;
  wakeup_pipe_out_ = -1;

  event_base_free(event_base_);

  // Posted after the quit byte: never run. Destroyed outside the lock, since a task's
  // destructor may do anything.
  std::vector<std::unique_ptr<QueuedTask>> pending;
  std::vector<std::unique_ptr<QueuedTask>> late;
  {
    CritScope lock(&pending_lock_);
    pending.swap(pending_);
    late.swap(late_);
  }
}

TaskQueue* TaskQueue::Current() {
  QueueContext* ctx = GetQueueContext();
  return ctx ? ctx->queue : nullptr;
}

bool TaskQueue::IsCurrent() const {
  return IsThreadRefEqual(thread_.GetThreadRef(), CurrentThreadRef());
}

bool TaskQueue::PostTask(std::unique_ptr<QueuedTask> task) {
  if (IsCurrent()) {
    // On the queue's own thread: an event made active at once, without pipe or lock.
    QueueContext* ctx = GetQueueContext();
    TimerEvent* timer = new TimerEvent(std::move(task));
    EventAssign(&timer->ev, event_base_, -1, 0, &TaskQueue::RunTimer, timer);
    ctx->pending_timers_.push_back(timer);
    event_active(&timer->ev, EV_TIMEOUT, 1);
    return true;
  }

  QueuedTask* const queued = task.get();
  bool write_byte = false;
  {
    PendingScope lock(&pending_lock_);
    if (quitting_) {
      late_.push_back(std::move(task));
      return true;
    }
    pending_.push_back(std::move(task));
    // While the queue's thread is awake it takes this task without a byte: the thread clears
    // the flag only after it has found the list empty under this lock.
    write_byte = !awake_;
    awake_ = true;
  }
  // Both the hint and the byte go out after the lock is left: the thread they wake takes this
  // lock at once, and finding it still held would put it to sleep on the mutex and cost the
  // poster a second wake-up. The hint is stored only when it changes, since the watching
  // thread reads its line in a loop; the list under the lock stays what counts, so a hint
  // for a task already taken only costs the thread one look.
  if (!has_pending_.load(std::memory_order_relaxed)) {
    has_pending_.store(true, std::memory_order_release);
  }
  if (!write_byte) return true;
  const char message = kRunTask;
  if (write(wakeup_pipe_in_, &message, sizeof(message)) == static_cast<ssize_t>(sizeof(message))) {
    return true;
  }
  {
    // The pipe is full, so bytes are still unread: the thread wakes again and takes every task
    // pending then, also those queued behind this one meanwhile. This task is taken back unless
    // a wake-up has already taken it, in which case it runs.
    CritScope lock(&pending_lock_);
    auto it =
        std::find_if(pending_.begin(), pending_.end(),
                     [queued](const std::unique_ptr<QueuedTask>& t) { return t.get() == queued; });
    if (it == pending_.end()) return true;
    task = std::move(*it);
    pending_.erase(it);
  }
  RTC_LOG(LS_WARNING) << "Failed to queue task.";
  return false;  // `task` is destroyed here, without running.
}

bool TaskQueue::PostDelayedTask(std::unique_ptr<QueuedTask> task, uint32_t milliseconds) {
  if (IsCurrent()) {
    QueueContext* ctx = GetQueueContext();
    TimerEvent* timer = new TimerEvent(std::move(task));
    EventAssign(&timer->ev, event_base_, -1, 0, &TaskQueue::RunTimer, timer);
    ctx->pending_timers_.push_back(timer);
    timer->run_at_ms = TimeMillis() + milliseconds;
    AddTimer(timer, milliseconds);
    return true;
  }
  return PostTask(std::unique_ptr<QueuedTask>(new SetTimerTask(std::move(task), milliseconds)));
}

void TaskQueue::ThreadMain(void* context) {
  TaskQueue* me = static_cast<TaskQueue*>(context);
  QueueContext queue_context(me);
  pthread_setspecific(GetQueuePtrTls(), &queue_context);

  while (queue_context.is_active) event_base_loop(me->event_base_, 0);

  pthread_setspecific(GetQueuePtrTls(), nullptr);

  // Delayed and self-posted tasks that have not run are destroyed without running.
  for (TimerEvent* timer : queue_context.pending_timers_) delete timer;
}

void TaskQueue::OnWakeup(int socket, short /*flags*/, void* /*context*/) {  // NOLINT
  QueueContext* ctx = GetQueueContext();
  char buf;
  if (read(socket, &buf, sizeof(buf)) != static_cast<ssize_t>(sizeof(buf))) {
    rtc::FatalMessage(__FILE__, __LINE__, "sizeof(buf) == read(socket, &buf, sizeof(buf))")
        .stream();
  }
  switch (buf) {
    case kQuit:
      // What is pending was posted before the quit byte (later posts go aside), but may have
      // been left for a byte of the thread's own that came after it.
      ctx->queue->RunPending(&ctx->running, /*watch=*/false);
      ctx->is_active = false;
      event_base_loopbreak(ctx->queue->event_base_);
      break;
    case kRunTask:
      ctx->queue->RunPending(&ctx->running, /*watch=*/true);
      break;
    default:
      break;
  }
}

// Cross-thread tasks are taken in one swap of the list, in posting order, and then the thread
// watches the list a little while before it goes back to sleep: a task posted meanwhile needs
// neither a byte nor a wake-up. Waking a sleeping thread costs several times what a task's run
// does (on a virtual machine an interrupt to an idle processor through the host), so a poster that
// posts again soon after its last task ran, as a request-and-answer exchange does, would
// otherwise pay that every time. After a bounded number of rounds the thread returns to its loop
// so that timers and the quit byte get their turn; a byte of its own brings it back.
void TaskQueue::RunPending(std::vector<std::unique_ptr<QueuedTask>>* running, bool watch) {
  for (int round = 0;; ++round) {
    {
      PendingScope lock(&pending_lock_);
      if (pending_.empty()) {
        awake_ = false;  // the next post writes a byte
        return;
      }
      if (round == kRoundsPerWakeup) break;
      running->swap(pending_);
      has_pending_.store(false, std::memory_order_relaxed);
    }
    const size_t taken = running->size();
    for (std::unique_ptr<QueuedTask>& task : *running) {
      if (!task->Run()) task.release();
      task.reset();
    }
    running->clear();
    if (!watch) continue;
    if (taken > 1) {
      // A stream of posts: let the next batch gather instead of taking the list after every
      // post, which would hand the lock and the list back and forth between the two threads.
      Pause(kGatherNanos);
    }
    AwaitPost();
  }
  // Tasks are left and awake_ stays set, so no poster writes a byte for them. If the pipe is
  // full, the bytes in it bring the thread back just the same.
  const char message = kRunTask;
  const ssize_t written = write(wakeup_pipe_in_, &message, sizeof(message));
  static_cast<void>(written);
}

void TaskQueue::AwaitPost() const {
  const int64_t until = TimeNanos() + kAwaitPostNanos;
  do {
    for (int i = 0; i < 16; ++i) {
      if (has_pending_.load(std::memory_order_acquire)) return;
      CpuRelax();
    }
  } while (TimeNanos() < until);
}

void TaskQueue::RunTimer(int /*fd*/, short /*flags*/, void* context) {  // NOLINT
  TimerEvent* timer = static_cast<TimerEvent*>(context);
  const int64_t early_ms = timer->run_at_ms - TimeMillis();
  if (early_ms > 0) {
    AddTimer(timer, early_ms);  // fired before its time: wait for the rest
    return;
  }
  if (!timer->task->Run()) timer->task.release();
  QueueContext* ctx = GetQueueContext();
  ctx->pending_timers_.remove(timer);
  delete timer;
}

}  // namespace rtc
