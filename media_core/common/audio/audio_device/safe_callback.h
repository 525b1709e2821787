// rtc::SafeCallBack<T>: a guard around a callback pointer with a use count, meant to let a
// callback be withdrawn while calls through it may be in flight: destruction waits until no
// call is in progress. Nothing in this system arms one (the pointer stays null and the count
// 0), so the wait never happens. Thread-safe.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_SAFE_CALLBACK_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_SAFE_CALLBACK_H_

#include <stdint.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "media_core/common/log/logging.h"

namespace rtc {

template <class T>
class SafeCallBack {
 public:
  SafeCallBack() = default;
  SafeCallBack(const SafeCallBack&) = delete;
  SafeCallBack& operator=(const SafeCallBack&) = delete;
  ~SafeCallBack() { Reset(); }

  void Set(T* callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    disabled_ = false;
  }

  // The callback with one more use, or null (disabled or unset); pair with Release().
  T* Acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callback_ == nullptr || disabled_) return nullptr;
    ++use_count_;
    return callback_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (use_count_ > 0) --use_count_;
  }

  // Disables the guard and waits (polling every 10 ms, at most 200 polls) until no call is in
  // progress, then clears the pointer.
  void Reset() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disabled_ = true;
    }
    for (int polls = 0; polls < kPollLimit; ++polls) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (use_count_ == 0) break;
      }
      if ((polls + 1) % 201 == 0) RTC_LOG(LS_WARNING) << "call back busy!!!";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = nullptr;
  }

 private:
  static constexpr int kPollLimit = 200;

  std::mutex mutex_;
  T* callback_ = nullptr;
  int32_t use_count_ = 0;
  bool disabled_ = false;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_SAFE_CALLBACK_H_
