// mrtc::Clock: the one time source of everything that waits, ticks or stamps: monotonic
// milliseconds and microseconds, the wall clock, and NTP time. GetRealTimeClock() is the
// process-wide clock (CLOCK_MONOTONIC, with wall and NTP time from gettimeofday); SimulatedClock
// only moves when told, so tests of 5 s windows run in milliseconds. Both are thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_SYSTEM_WRAPPERS_CLOCK_H_
#define MEDIA_CORE_COMMON_MRTC_SYSTEM_WRAPPERS_CLOCK_H_

#include <atomic>
#include <cstdint>

namespace mrtc {

// An NTP time: seconds since 1900 and a 32-bit fraction of a second.
class NtpTime {
 public:
  NtpTime() = default;
  NtpTime(uint32_t seconds, uint32_t fractions) : seconds_(seconds), fractions_(fractions) {}
  uint32_t seconds() const { return seconds_; }
  uint32_t fractions() const { return fractions_; }
  uint64_t ToU64() const { return (uint64_t{seconds_} << 32) | fractions_; }
  // The middle 32 bits: 16.16 fixed-point seconds, the unit of RTCP's round-trip fields.
  uint32_t ToCompact() const { return (seconds_ << 16) | (fractions_ >> 16); }
  int64_t ToMs() const;

 private:
  uint32_t seconds_ = 0;
  uint32_t fractions_ = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time; never goes back.
  virtual int64_t TimeInMilliseconds() const = 0;
  virtual int64_t TimeInMicroseconds() const = 0;
  // Wall-clock microseconds since 1970; may jump when the system time is set.
  virtual int64_t WallTimeInMicroseconds() const = 0;
  // The current NTP time.
  virtual NtpTime CurrentNtpTime() const = 0;
  int64_t CurrentNtpInMilliseconds() const { return CurrentNtpTime().ToMs(); }

  // The process-wide real-time clock; lives as long as the process.
  static Clock* GetRealTimeClock();
};

class SimulatedClock : public Clock {
 public:
  // Wall time is the simulated time plus `wall_offset_us`.
  explicit SimulatedClock(int64_t initial_time_us, int64_t wall_offset_us = 0);

  int64_t TimeInMilliseconds() const override;
  int64_t TimeInMicroseconds() const override;
  int64_t WallTimeInMicroseconds() const override;
  // The simulated time plus a fixed offset of 2^31 NTP seconds, so NTP times are never small.
  NtpTime CurrentNtpTime() const override;

  void AdvanceTimeMilliseconds(int64_t milliseconds);
  void AdvanceTimeMicroseconds(int64_t microseconds);

 private:
  std::atomic<int64_t> time_us_;
  const int64_t wall_offset_us_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_SYSTEM_WRAPPERS_CLOCK_H_
