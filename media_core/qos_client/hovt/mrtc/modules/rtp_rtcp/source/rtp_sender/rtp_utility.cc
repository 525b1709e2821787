/*
 * Stateless byte and text checks that read straight from the caller's memory, so the caller
 * guarantees the readable length.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_utility.h"

#include <strings.h>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace RtpUtility {

// Adding 3 and clearing the low two bits rounds up: 5 becomes 8, then 8; 4 becomes 7, then 4.
size_t Word32Align(size_t size) { return (size + 3) & ~static_cast<size_t>(3); }

uint32_t BufferToUWord24(const uint8_t* data) { return rtcp::ReadU24(data); }

bool LooksLikeRtcp(const uint8_t* data, size_t length) {
  if (data == nullptr || length < 4) return false;
  if (data[0] < 0x80 || data[0] > 0xBF) return false;
  const uint8_t packet_type = data[1];
  return packet_type == 192 || packet_type == 195 || (packet_type >= 200 && packet_type <= 207);
}

bool StringCompare(const char* str1, const char* str2, uint32_t length) {
  return strncasecmp(str1, str2, length) == 0;
}

}  // namespace RtpUtility
}  // namespace mrtc_qos
