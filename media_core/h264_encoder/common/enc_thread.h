// A thin layer over POSIX threads and unnamed POSIX semaphores for the encoder's threading code.
// Every operation returns the POSIX result (0 for success) unless said otherwise; none logs.
// All may be called from any thread; none adds locking of its own.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_ENC_THREAD_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_ENC_THREAD_H_

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

namespace lumo {

using EncMutex = pthread_mutex_t;
using EncThread = pthread_t;
using EncSemaphore = sem_t*;  // null when not created
using EncThreadRoutine = void* (*)(void*);

int32_t EncMutexInit(EncMutex* mutex);
int32_t EncMutexLock(EncMutex* mutex);
int32_t EncMutexUnlock(EncMutex* mutex);
int32_t EncMutexDestroy(EncMutex* mutex);

// A joinable thread with default attributes.
int32_t EncThreadCreate(EncThread* thread, EncThreadRoutine routine, void* arg);
// Names the calling thread (the OS keeps 15 characters).
int32_t EncThreadSetName(const char* name);
int32_t EncThreadJoin(EncThread thread);

// A process-private semaphore with count 0. On success *handle is set and 0 returned; when the
// allocation fails *handle is null and -1 returned; when the initialisation fails the memory is
// freed, *handle is null and the initialisation result returned.
int32_t EncSemaphoreCreate(EncSemaphore* handle);
// Destroys and frees the semaphore and nulls *handle; returns the destroy result.
int32_t EncSemaphoreDestroy(EncSemaphore* handle);
int32_t EncSemaphoreWait(EncSemaphore handle);
// As EncSemaphoreWait, but first polls the semaphore for up to spin_us microseconds: a post that
// comes within that time is taken without the thread going to sleep and being woken again.
int32_t EncSemaphoreWaitSpinning(EncSemaphore handle, int32_t spin_us);
// Decrements *countdown; when it reaches 0 or less and handle is not null, posts handle and
// returns the post result, else 0. The caller guards *countdown with the lock of the pair.
int32_t EncCountdownSignal(EncSemaphore handle, int32_t* countdown);
void EncSleepMs(uint32_t milliseconds);

// Owns one plain (non-recursive) mutex for its whole life.
class EncLock {
 public:
  EncLock();
  virtual ~EncLock();
  EncLock(const EncLock&) = delete;
  EncLock& operator=(const EncLock&) = delete;
  void Lock();
  void Unlock();

 private:
  EncMutex mutex_;
};

// Scoped holder of an EncLock.
class EncLockGuard {
 public:
  explicit EncLockGuard(EncLock& lock) : lock_(lock) { lock_.Lock(); }
  ~EncLockGuard() { lock_.Unlock(); }
  EncLockGuard(const EncLockGuard&) = delete;
  EncLockGuard& operator=(const EncLockGuard&) = delete;

 private:
  EncLock& lock_;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_ENC_THREAD_H_
