// rtc::CriticalSection: a recursive mutex; the thread that holds it may enter it again and must
// leave it as often as it entered. rtc::CritScope holds one for the life of a scope.
// Thread-safe.
#ifndef MEDIA_CORE_COMMON_BASE_CRITICAL_SECTION_H_
#define MEDIA_CORE_COMMON_BASE_CRITICAL_SECTION_H_

#include <pthread.h>

namespace rtc {

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Const so that const methods of the guarded object can lock it.
  void Enter() const;
  void Leave() const;
  // Enters only when that needs no waiting; returns whether it entered.
  bool TryEnter() const;

 private:
  mutable pthread_mutex_t mutex_;
};

class CritScope {
 public:
  explicit CritScope(const CriticalSection* cs);
  ~CritScope();
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  const CriticalSection* const cs_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_BASE_CRITICAL_SECTION_H_
