// rtc::Event: a manual- or auto-reset event. Set wakes every waiter; of the waiters of an
// auto-reset event the first to run takes the signal and the others wait on. Thread-safe:
// setters and waiters may be on any threads.
#ifndef MEDIA_CORE_COMMON_BASE_EVENT_H_
#define MEDIA_CORE_COMMON_BASE_EVENT_H_

#include <pthread.h>
#include <sys/time.h>
#include <time.h>

namespace rtc {

class Event {
 public:
  static constexpr int kForever = -1;

  Event(bool manual_reset, bool initially_signaled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();

  // Waits up to `milliseconds` (kForever: no limit) for the event to be set. Returns true when
  // it was set (an auto-reset event is cleared again), false on a time-out.
  bool Wait(int milliseconds);

 private:
  pthread_mutex_t event_mutex_;
  pthread_cond_t event_cond_;
  const bool is_manual_reset_;
  bool event_status_;
};

namespace internal {
// The absolute wall-clock deadline `milliseconds` after `now`, as the timed wait takes it.
timespec EventDeadline(const timeval& now, int milliseconds);
}  // namespace internal

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_EVENT_H_
