// The net SDK's wall clock (an mrtc::Clock) that gives NTP time to the RTCP code, plus two small
// pieces of RTCP arithmetic (compact NTP intervals, target-bitrate layers). Its time-outs and
// ticks read the mrtc::Clock each part is given (the real-time clock by default).
//
// Thread-safe: the clocks are stateless readers.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_CLOCK_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_CLOCK_H_

#include <stdint.h>

#include "media_core/common/mrtc/system_wrappers/clock.h"

// Milliseconds of a compact NTP interval (16.16 seconds); never below 1.
int64_t CompactNtpRttToMs(uint32_t compact_ntp_interval);

namespace oxunet {

struct NtpTime {
  uint32_t seconds = 0;
  uint32_t fractions = 0;
};

struct WallTime {
  int64_t seconds = 0;
  int64_t micros = 0;
};

// NTP time of a wall-clock reading (seconds and microseconds since 1970).
NtpTime NtpFromWallTime(const WallTime& wall);
// The same instant in NTP milliseconds.
int64_t NtpMsFromWallTime(const WallTime& wall);

// The wall clock of the RTCP code: NTP time from gettimeofday.
class UnixRealTimeClock : public mrtc::Clock {
 public:
  // The process-wide clock, created on first use.
  static UnixRealTimeClock* Instance();

  // No nanosecond source is installed in this system, so both readings are 0.
  int64_t TimeInMilliseconds() const override;
  int64_t TimeInMicroseconds() const override;
  int64_t WallTimeInMicroseconds() const override;
  mrtc::NtpTime CurrentNtpTime() const override;
  WallTime CurrentWallTime() const;
};

// Target bitrate of each spatial (5) and temporal (4) layer of an extended report, with their sum.
struct TargetBitrateAllocation {
  static constexpr int kMaxSpatialLayers = 5;
  static constexpr int kMaxTemporalLayers = 4;
  uint32_t sum_bps = 0;
  uint32_t bitrates[kMaxSpatialLayers][kMaxTemporalLayers] = {};
};

// Stores one layer's bitrate; false (and nothing changed) when an index is out of range or the
// new sum does not fit in 32 bits.
bool SetLayerBitrate(TargetBitrateAllocation* allocation, int spatial_index, int temporal_index,
                     uint32_t bps);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_CLOCK_H_
