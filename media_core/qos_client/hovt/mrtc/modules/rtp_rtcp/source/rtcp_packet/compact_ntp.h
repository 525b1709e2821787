// Compact NTP (16.16 fixed-point seconds) intervals, the unit of the report blocks' last-SR
// delays and of extended-report round trips.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPACT_NTP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPACT_NTP_H_

#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

// Milliseconds of a compact NTP interval, rounded to the nearest. Intervals of at most 32 units
// (under half a millisecond) and those above 2^31 (which stand for negative ones) give 1, so a
// round trip is never 0 or negative.
int64_t CompactNtpIntervalToMs(uint32_t compact_ntp_interval);

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_COMPACT_NTP_H_
