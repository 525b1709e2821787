/*
 * Cuts a long sleep into slices of at most 100 ms with a stop check before each, and supplies the
 * one process-wide clock that really sleeps.
 */
#include "media_core/plugin_qel/rtmp_pusher/rtmp_clock.h"

#include <chrono>
#include <thread>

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
  SystemClock() : RtmpClock(mrtc::Clock::GetRealTimeClock()) {}
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

RtmpClock* SystemRtmpClock() {
  // Never deleted, so it stays usable by threads that still run during process exit.
  static SystemClock* clock = new SystemClock();
  return clock;
}

}  // namespace avcore
