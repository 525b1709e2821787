// The kernel identity of threads. Thread-safe.
#ifndef MEDIA_CORE_COMMON_BASE_PLATFORM_THREAD_TYPES_H_
#define MEDIA_CORE_COMMON_BASE_PLATFORM_THREAD_TYPES_H_

#include <pthread.h>
#include <sys/types.h>

namespace rtc {

// A kernel thread id (what gettid answers and `ps -L` shows).
typedef pid_t PlatformThreadId;
// A pthread handle.
typedef pthread_t PlatformThreadRef;

// The calling thread's kernel thread id.
PlatformThreadId CurrentThreadId();

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_PLATFORM_THREAD_TYPES_H_
