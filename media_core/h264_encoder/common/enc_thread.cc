/*
 * Wraps POSIX mutexes, threads and semaphores, mostly passing the library's result straight back.
 * Semaphores live on the heap: EncSemaphoreCreate allocates what the handle points to, and
 * EncSemaphoreDestroy frees it. A waiter takes one count per successful wait, by blocking or by
 * polling first, while EncCountdownSignal posts once a shared counter has run out.
 */
#include "media_core/h264_encoder/common/enc_thread.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumo {

int32_t EncMutexInit(EncMutex* mutex) { return pthread_mutex_init(mutex, nullptr); }
int32_t EncMutexLock(EncMutex* mutex) { return pthread_mutex_lock(mutex); }
int32_t EncMutexUnlock(EncMutex* mutex) { return pthread_mutex_unlock(mutex); }
int32_t EncMutexDestroy(EncMutex* mutex) { return pthread_mutex_destroy(mutex); }

int32_t EncThreadCreate(EncThread* thread, EncThreadRoutine routine, void* arg) {
  pthread_attr_t attr;
  const int32_t init = pthread_attr_init(&attr);
  if (init != 0) return init;
  const int32_t result = pthread_create(thread, &attr, routine, arg);
  pthread_attr_destroy(&attr);
  return result;
}

int32_t EncThreadSetName(const char* name) {
  // pthread_setname_np rejects a name that does not fit 16 bytes with its terminator, so longer
  // ones are cut; strncpy adds no terminator to a cut name, hence the explicit one.
  char cut[16];
  std::strncpy(cut, name, sizeof(cut) - 1);
  cut[sizeof(cut) - 1] = '\0';
  return pthread_setname_np(pthread_self(), cut);
}

int32_t EncThreadJoin(EncThread thread) { return pthread_join(thread, nullptr); }

int32_t EncSemaphoreCreate(EncSemaphore* handle) {
  sem_t* sem = static_cast<sem_t*>(std::malloc(sizeof(sem_t)));
  if (sem == nullptr) {
    *handle = nullptr;
    return -1;
  }
  if (sem_init(sem, 0, 0) != 0) {
    // Saved before free, which may change errno; sem_init itself reports only -1.
    const int32_t error = errno;
    std::free(sem);
    *handle = nullptr;
    return error != 0 ? error : -1;
  }
  *handle = sem;
  return 0;
}

int32_t EncSemaphoreDestroy(EncSemaphore* handle) {
  // A handle already destroyed or never created counts as success, so repeated calls do no harm.
  if (*handle == nullptr) return 0;
  const int32_t result = sem_destroy(*handle);
  std::free(*handle);
  *handle = nullptr;
  return result;
}

int32_t EncSemaphoreWait(EncSemaphore handle) {
  int32_t result;
  // A signal handler interrupting the wait is not a wake-up.
  do {
    result = sem_wait(handle);
  } while (result != 0 && errno == EINTR);
  return result;
}

namespace {

// Tells the processor that the thread is polling (lets a sibling hardware thread run meanwhile).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace

int32_t EncSemaphoreWaitSpinning(EncSemaphore handle, int32_t spin_us) {
  if (spin_us > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_us);
    do {
      // The clock is read once per 64 polls, so polling can run slightly past the deadline.
      for (int i = 0; i < 64; ++i) {
        // Read before trying, so polling does not keep taking the line from the posting thread.
        int value = 0;
        // sem_trywait can still fail after a positive count when another waiter took it first;
        // polling then goes on.
        if (sem_getvalue(handle, &value) == 0 && value > 0 && sem_trywait(handle) == 0) return 0;
        CpuRelax();
      }
    } while (std::chrono::steady_clock::now() < deadline);
  }
  return EncSemaphoreWait(handle);
}

int32_t EncCountdownSignal(EncSemaphore handle, int32_t* countdown) {
  --*countdown;
  // From a countdown of 3, two calls return 0 and the third posts; further calls post again until
  // the counter is reset.
  if (*countdown <= 0 && handle != nullptr) return sem_post(handle);
  return 0;
}

void EncSleepMs(uint32_t milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

EncLock::EncLock() { EncMutexInit(&mutex_); }
EncLock::~EncLock() { EncMutexDestroy(&mutex_); }
void EncLock::Lock() { EncMutexLock(&mutex_); }
void EncLock::Unlock() { EncMutexUnlock(&mutex_); }

}  // namespace lumo
