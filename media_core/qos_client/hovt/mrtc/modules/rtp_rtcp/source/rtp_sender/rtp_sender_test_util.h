// A transport for tests that keeps every datagram the sender hands it, and a reader of the
// one-byte header extensions of what it kept.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_interfaces.h"

namespace mrtc_qos {
namespace test {

class CapturingTransport : public RtpTransport {
 public:
  bool SendRtp(const uint8_t* data, size_t size, const PacketOptions&) override {
    packets.emplace_back(data, data + size);
    return true;
  }
  std::vector<std::vector<uint8_t>> packets;
};

// The value bytes of one-byte header extension `id` of a serialised packet, if it has one.
inline std::optional<std::vector<uint8_t>> Extension(const std::vector<uint8_t>& packet, int id) {
  if (packet.size() < 12 || !(packet[0] & 0x10)) return std::nullopt;
  const size_t start = 12 + 4 * (packet[0] & 0x0F);
  if (packet.size() < start + 4) return std::nullopt;
  const size_t end =
      std::min(packet.size(),
               start + 4 + 4 * static_cast<size_t>(packet[start + 2] << 8 | packet[start + 3]));
  for (size_t at = start + 4; at < end;) {
    if (packet[at] == 0) {
      ++at;
      continue;
    }
    const int element_id = packet[at] >> 4;
    const size_t length = (packet[at] & 0x0F) + 1;
    if (at + 1 + length > end) break;
    if (element_id == id) {
      return std::vector<uint8_t>(packet.begin() + at + 1, packet.begin() + at + 1 + length);
    }
    at += 1 + length;
  }
  return std::nullopt;
}

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_TEST_UTIL_H_
