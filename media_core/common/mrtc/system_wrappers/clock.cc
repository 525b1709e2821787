/*
 * Supplies time from the system or from a counter that tests advance. Both clocks build NTP times
 * through one helper that splits microseconds into seconds and a binary fraction.
 */
#include "media_core/common/mrtc/system_wrappers/clock.h"

#include "media_core/common/base/time_utils.h"

namespace mrtc {
namespace {

// Seconds from 1900-01-01 (NTP) to 1970-01-01 (Unix).
constexpr int64_t kNtpJan1970 = 2208988800;
constexpr double kMagicNtpFractionalUnit = 4294967296.0;  // 2^32

NtpTime MicrosToNtp(int64_t seconds_offset, int64_t time_us) {
  const int64_t seconds = time_us / rtc::kNumMicrosecsPerSec;
  const int64_t micros = time_us % rtc::kNumMicrosecsPerSec;
  // Half a second, 500000 us, becomes 2^31. The largest remainder, 999999, still gives less than
  // 2^32, so the cast fits.
  const uint32_t fractions =
      static_cast<uint32_t>(micros * kMagicNtpFractionalUnit / rtc::kNumMicrosecsPerSec);
  return NtpTime(static_cast<uint32_t>(seconds + seconds_offset), fractions);
}

class RealTimeClock : public Clock {
 public:
  int64_t TimeInMilliseconds() const override { return rtc::TimeMillis(); }
  int64_t TimeInMicroseconds() const override { return rtc::TimeMicros(); }
  int64_t WallTimeInMicroseconds() const override { return rtc::TimeUTCMicros(); }
  NtpTime CurrentNtpTime() const override { return MicrosToNtp(kNtpJan1970, rtc::TimeUTCMicros()); }
};

}  // namespace

int64_t NtpTime::ToMs() const {
  // Scales the fraction back to milliseconds; the 0.5 added below rounds to nearest, undoing the
  // truncation in MicrosToNtp for whole milliseconds.
  const double fraction_ms = fractions_ * 1000.0 / kMagicNtpFractionalUnit;
  return static_cast<int64_t>(seconds_) * 1000 + static_cast<int64_t>(fraction_ms + 0.5);
}

Clock* Clock::GetRealTimeClock() {
  static RealTimeClock* const clock = new RealTimeClock();
  return clock;
}

SimulatedClock::SimulatedClock(int64_t initial_time_us, int64_t wall_offset_us)
    : time_us_(initial_time_us), wall_offset_us_(wall_offset_us) {}

// Rounds to the nearest millisecond, so 1499 us reads as 1 and 1500 us as 2.
int64_t SimulatedClock::TimeInMilliseconds() const { return (time_us_.load() + 500) / 1000; }

int64_t SimulatedClock::TimeInMicroseconds() const { return time_us_.load(); }

int64_t SimulatedClock::WallTimeInMicroseconds() const { return time_us_.load() + wall_offset_us_; }

NtpTime SimulatedClock::CurrentNtpTime() const {
  // Built from the simulated time alone; wall_offset_us_ does not shift it.
  return MicrosToNtp(int64_t{1} << 31, time_us_.load());
}

void SimulatedClock::AdvanceTimeMilliseconds(int64_t milliseconds) {
  AdvanceTimeMicroseconds(milliseconds * 1000);
}

void SimulatedClock::AdvanceTimeMicroseconds(int64_t microseconds) {
  // An atomic add, so advances made on several threads at once are all counted.
  time_us_.fetch_add(microseconds);
}

}  // namespace mrtc
