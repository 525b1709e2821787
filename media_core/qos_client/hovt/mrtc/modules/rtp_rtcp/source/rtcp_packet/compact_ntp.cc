#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compact_ntp.h"

namespace mrtc_qos {
namespace rtcp {

int64_t CompactNtpIntervalToMs(uint32_t compact_ntp_interval) {
  if (compact_ntp_interval <= 32 || compact_ntp_interval > 0x80000000u) return 1;
  // In 64 bits: an interval above 4.3 million units (66 s) times 1000 would overflow 32.
  const uint64_t value = compact_ntp_interval;
  return static_cast<int64_t>((value * 1000 + (1 << 15)) >> 16);
}

}  // namespace rtcp
}  // namespace mrtc_qos
