// rtc::PlatformThread: a named pthread with a 1 MB stack that runs a function of its owner,
// either once or in a loop until it is stopped; and the thread-identity helpers the threading
// code shares.
//
// Thread contract: a PlatformThread is thread-compatible: Start, Stop and SetPriority belong to
// its owner and are never called from the platform thread itself. The free functions are
// thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_PLATFORM_THREAD_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_PLATFORM_THREAD_H_

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <string>

#include "media_core/common/base/platform_thread_types.h"

namespace rtc {

// The caller's pthread handle.
PlatformThreadRef CurrentThreadRef();
bool IsThreadRefEqual(const PlatformThreadRef& a, const PlatformThreadRef& b);
// Names the calling thread for the kernel; the kernel keeps the first 15 characters.
void SetCurrentThreadName(const char* name);

enum ThreadPriority : int32_t {
  kLowPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 3,
  kHighestPriority = 4,
  kRealtimePriority = 5,
};

// Called again and again until it returns false or the thread is stopped.
typedef bool (*ThreadRunFunctionDeprecated)(void*);
// Called once.
typedef void (*ThreadRunFunction)(void*);

class PlatformThread {
 public:
  // Looping form. A null name becomes "mrtc". Normal priority, which the loop never applies.
  PlatformThread(ThreadRunFunctionDeprecated func, void* obj, const char* thread_name);
  // Run-once form: the thread applies `priority` to itself (SCHED_FIFO; ignored when the
  // process may not use it) and then calls `func` once. `thread_name` must not be null.
  PlatformThread(ThreadRunFunction func, void* obj, const char* thread_name,
                 ThreadPriority priority = kNormalPriority);
  // Neither stops nor joins: the owner stops a started thread first.
  virtual ~PlatformThread();
  PlatformThread(const PlatformThread&) = delete;
  PlatformThread& operator=(const PlatformThread&) = delete;

  // Creates the thread; a failed creation is fatal. A started thread is stopped before it is
  // started again.
  void Start();
  // Looping form: lets the current call of the run function finish, makes no further call and
  // joins. Run-once form: joins. Returns at once when no thread is started.
  void Stop();

  // Moves the started thread to SCHED_FIFO at a level derived from `priority`. Returns false,
  // leaving the thread at its inherited scheduling, when no thread is started, when the policy's
  // range is too narrow, or when the system refuses (an unprivileged process usually is).
  bool SetPriority(ThreadPriority priority);

  // The started thread's handle, 0 while none is started.
  PlatformThreadRef GetThreadRef() const { return thread_; }
  bool IsRunning() const { return thread_ != 0; }
  const std::string& name() const { return name_; }

 private:
  static void* StartThread(void* param);
  void Run();

  ThreadRunFunctionDeprecated const run_function_deprecated_ = nullptr;
  ThreadRunFunction const run_function_ = nullptr;
  const ThreadPriority priority_ = kNormalPriority;
  void* const obj_;
  const std::string name_;
  std::atomic<int32_t> stop_flag_{0};
  pthread_t thread_ = 0;
};

namespace internal {
// The SCHED_FIFO level for `priority` within a policy range of [min_prio, max_prio]; -1 when the
// range is unusable (either end -1, or narrower than 3).
int FifoSchedulingPriority(ThreadPriority priority, int min_prio, int max_prio);
// Applies `priority` to `thread` as PlatformThread::SetPriority does.
bool SetThreadPriority(pthread_t thread, ThreadPriority priority);
}  // namespace internal

// The system property "ro.hardware", "" when unset.
std::string GetSystemHardware();

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_PLATFORM_THREAD_H_
