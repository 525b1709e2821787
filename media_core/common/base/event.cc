/*
 * Keeps one flag under a mutex, with a condition variable to wake waiters. Set and Reset change
 * the flag, and Wait sleeps until it is true or the deadline passes. The flag outlasts the
 * wake-up, so a Set before Wait is not lost.
 */
#include "media_core/common/base/event.h"

#include <errno.h>

#include "media_core/common/base/checks.h"

namespace rtc {

Event::Event(bool manual_reset, bool initially_signaled)
    : is_manual_reset_(manual_reset), event_status_(initially_signaled) {
  RTC_CHECK(pthread_mutex_init(&event_mutex_, nullptr) == 0);
  RTC_CHECK(pthread_cond_init(&event_cond_, nullptr) == 0);
}

Event::~Event() {
  pthread_mutex_destroy(&event_mutex_);
  pthread_cond_destroy(&event_cond_);
}

void Event::Set() {
  pthread_mutex_lock(&event_mutex_);
  event_status_ = true;
  pthread_cond_broadcast(&event_cond_);
  pthread_mutex_unlock(&event_mutex_);
}

void Event::Reset() {
  pthread_mutex_lock(&event_mutex_);
  event_status_ = false;
  pthread_mutex_unlock(&event_mutex_);
}

namespace internal {

timespec EventDeadline(const timeval& now, int milliseconds) {
  timespec ts;
  ts.tv_sec = now.tv_sec + milliseconds / 1000;
  ts.tv_nsec = now.tv_usec * 1000L + (milliseconds % 1000) * 1000000L;
  // Both parts are below one second, so one carry is enough: 10.5 s plus 500 ms gives 1000000000
  // ns, which becomes 11 s and 0 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace internal

bool Event::Wait(int milliseconds) {
  int error = 0;
  timespec ts;
  if (milliseconds != kForever) {
    // Any other negative limit would make an invalid deadline; it means "do not wait".
    if (milliseconds < 0) milliseconds = 0;
    timeval tv;
    // With default attributes the condition variable measures its deadline on the wall clock.
    gettimeofday(&tv, nullptr);
    ts = internal::EventDeadline(tv, milliseconds);
  }

  pthread_mutex_lock(&event_mutex_);
  if (milliseconds != kForever) {
    // Loops because a wait may return without a Set, or after another waiter took the signal.
    while (!event_status_ && error == 0) {
      error = pthread_cond_timedwait(&event_cond_, &event_mutex_, &ts);
    }
  } else {
    while (!event_status_ && error == 0) {
      error = pthread_cond_wait(&event_cond_, &event_mutex_);
    }
  }
  // Cleared before the mutex is released, so only one waiter takes the signal.
  if (error == 0 && !is_manual_reset_) event_status_ = false;
  pthread_mutex_unlock(&event_mutex_);
  return error == 0;
}

}  // namespace rtc
