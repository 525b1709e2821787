// Helpers of the packet tests: parse raw bytes or a built packet back into a packet object.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PACKET_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PACKET_TEST_UTIL_H_

#include <cstdint>
#include <vector>

#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"

namespace mrtc_qos {
namespace rtcp {
namespace test {

// Parses the header, then the packet; false when either fails.
template <typename Packet>
bool ParseSinglePacket(const uint8_t* data, size_t size, Packet* packet) {
  CommonHeader header;
  return header.Parse(data, size) && packet->Parse(header);
}

template <typename Packet>
bool ParseSinglePacket(const std::vector<uint8_t>& data, Packet* packet) {
  return ParseSinglePacket(data.data(), data.size(), packet);
}

template <typename Packet>
bool ParseSinglePacket(const rtc::BufferT& data, Packet* packet) {
  return ParseSinglePacket(data.data(), data.size(), packet);
}

inline std::vector<uint8_t> Bytes(const rtc::BufferT& buffer) {
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

}  // namespace test
}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PACKET_TEST_UTIL_H_
