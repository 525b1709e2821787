/*
 * Runs an owner's function on its own pthread and maps abstract priorities to SCHED_FIFO levels.
 * Start passes the object itself to the new thread, StartThread turns that argument back into the
 * object, and Run names the thread and calls the function once or in a loop. Stop raises a flag
 * that only the loop reads, joins, and clears the handle, after which Start may be called again.
 * Both ways of setting a priority end in internal::SetThreadPriority.
 */
#include "media_core/common/mrtc/thread/platform_thread.h"

#include <sched.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/system_properties.h>
#include <time.h>

#include <algorithm>

#include "media_core/common/base/checks.h"
#include "media_core/common/crash/crash_signal_handler.h"

namespace rtc {

PlatformThreadRef CurrentThreadRef() { return pthread_self(); }

bool IsThreadRefEqual(const PlatformThreadRef& a, const PlatformThreadRef& b) {
  return pthread_equal(a, b) != 0;
}

void SetCurrentThreadName(const char* name) {
  prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(name));  // NOLINT
}

namespace {

constexpr size_t kStackSize = 1024 * 1024;

struct AtomicOps {
  static int32_t Increment(std::atomic<int32_t>* value) { return value->fetch_add(1) + 1; }
};

}  // namespace

PlatformThread::PlatformThread(ThreadRunFunctionDeprecated func, void* obj, const char* thread_name)
    : run_function_deprecated_(func), obj_(obj), name_(thread_name ? thread_name : "mrtc") {
  RTC_DCHECK(func);
}

PlatformThread::PlatformThread(ThreadRunFunction func, void* obj, const char* thread_name,
                               ThreadPriority priority)
    : run_function_(func), priority_(priority), obj_(obj), name_(thread_name) {
  RTC_DCHECK(func);
}

PlatformThread::~PlatformThread() = default;

void* PlatformThread::StartThread(void* param) {
  // A stack overflow on this thread must still find a stack for the crash handler.
  crash::EnsureAlternateSignalStack();
  static_cast<PlatformThread*>(param)->Run();
  return nullptr;
}

void PlatformThread::Start() {
  RTC_DCHECK(!thread_) << "Thread already started?";
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  RTC_CHECK_EQ(0, pthread_create(&thread_, &attr, &StartThread, this));
  pthread_attr_destroy(&attr);
}

void PlatformThread::Stop() {
  if (!thread_) return;
  // The result must be 1, so a flag left set by an earlier Stop is fatal here. The flag has to be
  // raised before the join, or a loop whose function keeps returning true would never end.
  if (!run_function_) RTC_CHECK_EQ(1, AtomicOps::Increment(&stop_flag_));
  RTC_CHECK_EQ(0, pthread_join(thread_, nullptr));
  // Cleared only after the join, when the old loop can no longer read it; left at 1, it would end
  // a restarted loop after one call.
  if (!run_function_) stop_flag_.store(0);
  thread_ = 0;
}

void PlatformThread::Run() {
  SetCurrentThreadName(name_.c_str());
  if (run_function_) {
    // The owner's thread_ may not be written yet when this runs, so the thread names itself.
    internal::SetThreadPriority(pthread_self(), priority_);
    run_function_(obj_);
    return;
  }
  // The flag is tested after the call, so even a Stop that comes before the first pass lets the
  // function run once.
  do {
    if (!run_function_deprecated_(obj_)) break;
    static const struct timespec kZero = {0, 0};
    nanosleep(&kZero, nullptr);
  } while (stop_flag_.load() == 0);
}

bool PlatformThread::SetPriority(ThreadPriority priority) {
  if (!thread_) return false;
  return internal::SetThreadPriority(thread_, priority);
}

namespace internal {

int FifoSchedulingPriority(ThreadPriority priority, int min_prio, int max_prio) {
  if (min_prio == -1 || max_prio == -1) return -1;
  // A width of 3 is the least accepted: 1..4 gives low 2 and top 3, so the two stay distinct.
  if (max_prio - min_prio < 3) return -1;
  const int low = min_prio + 1;
  const int top = max_prio - 1;
  switch (priority) {
    case kLowPriority:
      return low;
    case kNormalPriority:
      return (min_prio + max_prio - 1) / 2;
    case kHighPriority:
      return std::max(max_prio - 3, low);
    case kHighestPriority:
      return std::max(max_prio - 2, low);
    case kRealtimePriority:
      return top;
  }
  return -1;
}

bool SetThreadPriority(pthread_t thread, ThreadPriority priority) {
  const int level = FifoSchedulingPriority(priority, sched_get_priority_min(SCHED_FIFO),
                                           sched_get_priority_max(SCHED_FIFO));
  if (level == -1) return false;
  struct sched_param param;
  memset(&param, 0, sizeof(param));
  param.sched_priority = level;
  // EPERM for an unprivileged process: the thread keeps the scheduling it inherited.
  return pthread_setschedparam(thread, SCHED_FIFO, &param) == 0;
}

}  // namespace internal

std::string GetSystemHardware() {
  char value[128];
  // Zeroed first, so the buffer is a valid empty string even if the lookup writes nothing.
  memset(value, 0, sizeof(value));
  __system_property_get("ro.hardware", value);
  return std::string(value);
}

}  // namespace rtc
