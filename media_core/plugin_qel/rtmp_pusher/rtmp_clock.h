// The clocks and the sleep of the RTMP pusher, behind one seam so that tests of its windows,
// time-outs and reconnect pauses run without waiting.
//
// Thread-safe: implementations are called from the plugin's queue and from the engine's thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_CLOCK_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_CLOCK_H_

#include <cstdint>
#include <functional>

namespace avcore {

class RtmpClock {
 public:
  virtual ~RtmpClock() = default;
  // Wall-clock microseconds (gettimeofday): packet timestamps are wall-clock values.
  virtual int64_t WallMicros() = 0;
  int64_t WallMillis() { return WallMicros() / 1000; }
  // Monotonic milliseconds, for elapsed times.
  virtual int64_t MonoMillis() = 0;
  virtual void SleepMs(int64_t ms) = 0;
  // Sleeps `ms`, but returns within about 100 ms once `stopped` answers true, so that a stop
  // does not wait out a whole reconnect pause. The default sleeps through SleepMs in slices.
  virtual void SleepUnless(int64_t ms, const std::function<bool()>& stopped);
};

// The system clocks and a real sleep; lives for the whole process.
RtmpClock* SystemRtmpClock();

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_CLOCK_H_
