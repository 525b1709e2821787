#include "media_core/plugin_qel/rtmp_pusher/rtmp_clock.h"

#include <chrono>
#include <thread>

#include "media_core/common/base/time_utils.h"

namespace avcore {

void RtmpClock::SleepUnless(int64_t ms, const std::function<bool()>& stopped) {
  constexpr int64_t kSliceMs = 100;
  while (ms > 0 && !stopped()) {
    const int64_t slice = ms < kSliceMs ? ms : kSliceMs;
    SleepMs(slice);
    ms -= slice;
  }
}

namespace {

class SystemClock : public RtmpClock {
 public:
  int64_t WallMicros() override { return rtc::TimeUTCMicros(); }
  int64_t MonoMillis() override { return rtc::TimeMillis(); }
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

RtmpClock* SystemRtmpClock() {
  static SystemClock* clock = new SystemClock();
  return clock;
}

}  // namespace avcore
