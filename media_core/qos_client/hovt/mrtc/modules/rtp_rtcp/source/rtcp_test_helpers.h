// Test doubles of the RTCP sender and receiver tests: a transport that keeps what was sent, a
// statistician with fixed figures, and a walk over the packets of a datagram.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_TEST_HELPERS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_TEST_HELPERS_H_

#include <map>
#include <utility>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace mrtc_qos {
namespace test {

class RecordingTransport : public Transport {
 public:
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    sent.emplace_back(packet, packet + length);
    return succeed;
  }
  std::vector<std::vector<uint8_t>> sent;
  bool succeed = true;
};

class FixedStatistician : public StreamStatistician {
 public:
  bool GetStatistics(RtcpStatistics* statistics, bool /*reset*/) override {
    *statistics = stats;
    return true;
  }
  RtcpStatistics stats;
};

class FixedStatistics : public ReceiveStatisticsProvider {
 public:
  std::map<uint32_t, StreamStatistician*> GetActiveStatisticians() const override {
    return statisticians;
  }
  std::map<uint32_t, StreamStatistician*> statisticians;
};

// (packet type, count or format) of every packet in a datagram.
inline std::vector<std::pair<int, int>> PacketTypes(const std::vector<uint8_t>& datagram) {
  std::vector<std::pair<int, int>> types;
  const uint8_t* at = datagram.data();
  const uint8_t* end = at + datagram.size();
  rtcp::CommonHeader header;
  while (at < end && header.Parse(at, end - at)) {
    types.emplace_back(header.type(), header.fmt());
    at = header.NextPacket();
  }
  return types;
}

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_TEST_HELPERS_H_
