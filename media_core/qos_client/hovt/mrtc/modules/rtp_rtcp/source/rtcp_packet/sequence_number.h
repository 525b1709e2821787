// Order of 16-bit sequence numbers across the wrap.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SEQUENCE_NUMBER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SEQUENCE_NUMBER_H_

#include <cstdint>

namespace mrtc_qos {
namespace rtcp {

// True when `value` is newer than `prev_value`: their 16-bit difference is positive as a signed
// value; a difference of exactly 0x8000 counts as newer when `value` is the larger.
inline bool IsNewerSequenceNumber(uint16_t value, uint16_t prev_value) {
  const uint16_t diff = static_cast<uint16_t>(value - prev_value);
  if (diff == 0x8000) return value > prev_value;
  return value != prev_value && diff < 0x8000;
}

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_SEQUENCE_NUMBER_H_
