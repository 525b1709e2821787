/*
 * Turns gettimeofday readings into NTP time and does the RTCP arithmetic on compact intervals and
 * layer bitrates. Both NTP conversions go through SplitWall, so they agree on the epoch shift and
 * on the carry of a full second. The clock object holds no state: each call takes a new reading.
 */
#include "media_core/QelNetSDK/netsdk/common/clock.h"

#include <sys/time.h>

int64_t CompactNtpRttToMs(uint32_t compact_ntp_interval) {
  // Results that would round to 0 are raised to 1: 32 gives (32000 + 32768) >> 16 = 0, while 33
  // gives 65768 >> 16 = 1. Values above 2^31 also yield 1.
  if (compact_ntp_interval > 0x80000000u || compact_ntp_interval <= 32) return 1;
  // Widened to 64 bits before multiplying, since the product can exceed 32 bits. Adding 0x8000
  // rounds to nearest: 0x8000 (half a second) gives 500.
  return (static_cast<int64_t>(compact_ntp_interval) * 1000 + 0x8000) >> 16;
}

namespace oxunet {

namespace {

// Seconds between the NTP epoch (1900) and the Unix epoch (1970): 25567 days of 86400 seconds.
constexpr int64_t kNtpJan1970 = 2208988800LL;

// Whole NTP seconds and the remaining fraction of a second (0 <= f < 1 after the carry).
void SplitWall(const WallTime& wall, int64_t* seconds, double* fraction) {
  double f = static_cast<double>(wall.micros) / 1000000.0;
  int64_t s = wall.seconds + kNtpJan1970;
  if (f >= 1) {
    s += 1;
    f -= 1;
  } else if (f < -1) {
    s -= 1;
    f += 1;
  }
  *seconds = s;
  *fraction = f;
}

}  // namespace

NtpTime NtpFromWallTime(const WallTime& wall) {
  int64_t seconds;
  double f;
  SplitWall(wall, &seconds, &f);
  NtpTime ntp;
  // Keeps the low 32 bits, so the NTP seconds wrap to 0 at Unix second 2085978496.
  ntp.seconds = static_cast<uint32_t>(seconds);
  ntp.fractions = static_cast<uint32_t>(f * 4294967296.0 + 0.5);
  return ntp;
}

int64_t NtpMsFromWallTime(const WallTime& wall) {
  int64_t seconds;
  double f;
  SplitWall(wall, &seconds, &f);
  // Rounds to the nearest millisecond; 999600 microseconds round to 1000 and so reach the next
  // second.
  return seconds * 1000 + static_cast<int64_t>(f * 1000 + 0.5);
}

UnixRealTimeClock* UnixRealTimeClock::Instance() {
  static UnixRealTimeClock* const clock = new UnixRealTimeClock();
  return clock;
}

int64_t UnixRealTimeClock::TimeInMilliseconds() const { return 0; }
int64_t UnixRealTimeClock::TimeInMicroseconds() const { return 0; }

int64_t UnixRealTimeClock::WallTimeInMicroseconds() const {
  const WallTime wall = CurrentWallTime();
  return wall.seconds * 1000000 + wall.micros;
}

mrtc::NtpTime UnixRealTimeClock::CurrentNtpTime() const {
  const NtpTime ntp = NtpFromWallTime(CurrentWallTime());
  return mrtc::NtpTime(ntp.seconds, ntp.fractions);
}

WallTime UnixRealTimeClock::CurrentWallTime() const {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  WallTime wall;
  wall.seconds = tv.tv_sec;
  wall.micros = tv.tv_usec;
  return wall;
}

bool SetLayerBitrate(TargetBitrateAllocation* allocation, int spatial_index, int temporal_index,
                     uint32_t bps) {
  if (allocation == nullptr || spatial_index < 0 ||
      spatial_index >= TargetBitrateAllocation::kMaxSpatialLayers || temporal_index < 0 ||
      temporal_index >= TargetBitrateAllocation::kMaxTemporalLayers) {
    return false;
  }
  uint32_t& layer = allocation->bitrates[spatial_index][temporal_index];
  // Swaps the layer's old share for the new one: sum 3000 with a layer going from 1000 to 500
  // gives 2500. The 64-bit sum makes overflow visible before anything is written.
  const uint64_t sum = static_cast<uint64_t>(allocation->sum_bps) - layer + bps;
  if (sum > 0xFFFFFFFFull) return false;
  layer = bps;
  allocation->sum_bps = static_cast<uint32_t>(sum);
  return true;
}

}  // namespace oxunet
