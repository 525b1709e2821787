// A transport for tests that keeps every datagram the sender hands it.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_TEST_UTIL_H_

#include <cstdint>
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

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_TEST_UTIL_H_
