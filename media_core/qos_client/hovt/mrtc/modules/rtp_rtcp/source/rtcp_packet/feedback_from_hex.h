// For tests: a transport-wide feedback packet as a receiver sent it over the wire, written in
// hex, parsed by our parser.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_FROM_HEX_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_FROM_HEX_H_

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace rtcp {

inline TransportFeedback FeedbackFromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  CommonHeader header;
  EXPECT_TRUE(header.Parse(bytes.data(), bytes.size())) << hex;
  TransportFeedback feedback;
  EXPECT_TRUE(feedback.Parse(header)) << hex;
  return feedback;
}

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_FEEDBACK_FROM_HEX_H_
