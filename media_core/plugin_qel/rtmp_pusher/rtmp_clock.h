// The clocks and the sleep of the RTMP pusher: time is read from an mrtc::Clock and the sleeps
// go through this seam, so that tests of its windows, time-outs and reconnect pauses run without
// waiting.
//
// Thread-safe: implementations are called from the plugin's queue and from the engine's thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_CLOCK_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_CLOCK_H_

#include <cstdint>
#include <functional>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace avcore {

class RtmpClock {
 public:
  // Reads time from `clock`, which must outlive this object.
  explicit RtmpClock(const mrtc::Clock* clock) : clock_(clock) {}
  virtual ~RtmpClock() = default;
  RtmpClock(const RtmpClock&) = delete;
  RtmpClock& operator=(const RtmpClock&) = delete;

  // Wall-clock microseconds: packet timestamps are wall-clock values.
  int64_t WallMicros() const { return clock_->WallTimeInMicroseconds(); }
  int64_t WallMillis() const { return WallMicros() / 1000; }
  // Monotonic milliseconds, for elapsed times.
  int64_t MonoMillis() const { return clock_->TimeInMilliseconds(); }
  virtual void SleepMs(int64_t ms) = 0;
  // Sleeps `ms`, but returns within about 100 ms once `stopped` answers true, so that a stop
  // does not wait out a whole reconnect pause. The default sleeps through SleepMs in slices.
  virtual void SleepUnless(int64_t ms, const std::function<bool()>& stopped);

 private:
  const mrtc::Clock* const clock_;
};

// The real-time clock and a real sleep; lives for the whole process.
RtmpClock* SystemRtmpClock();

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_CLOCK_H_
