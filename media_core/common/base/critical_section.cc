#include "media_core/common/base/critical_section.h"

namespace rtc {

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&mutex_); }

void CriticalSection::Enter() const { pthread_mutex_lock(&mutex_); }

void CriticalSection::Leave() const { pthread_mutex_unlock(&mutex_); }

bool CriticalSection::TryEnter() const { return pthread_mutex_trylock(&mutex_) == 0; }

CritScope::CritScope(const CriticalSection* cs) : cs_(cs) { cs_->Enter(); }

CritScope::~CritScope() { cs_->Leave(); }

}  // namespace rtc
