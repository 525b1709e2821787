// Writes RTCP datagrams into a capture file for tshark: a hex dump that text2pcap wraps as UDP
// packets from port 5004 to `port`, one packet per datagram.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PCAP_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PCAP_TEST_UTIL_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace rtcp {
namespace test {

inline std::string HexDump(const std::vector<std::vector<uint8_t>>& datagrams) {
  std::string text;
  char field[32];
  for (const std::vector<uint8_t>& data : datagrams) {
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % 16 == 0) {
        if (i != 0) text += "\n";
        snprintf(field, sizeof(field), "%06zx", i);
        text += field;
      }
      snprintf(field, sizeof(field), " %02x", data[i]);
      text += field;
    }
    text += "\n";
  }
  return text;
}

// The capture file's path in `dir`, or "" with a test failure.
inline std::string WritePcap(const qx::test::TempDir& dir,
                             const std::vector<std::vector<uint8_t>>& datagrams, int port) {
  const std::string hex = dir.File("rtcp.txt");
  const std::string pcap = dir.File("rtcp.pcap");
  if (!qx::test::WriteFile(hex, HexDump(datagrams))) {
    ADD_FAILURE() << "cannot write " << hex;
    return "";
  }
  EXPECT_TRUE(qx::test::Succeeded(
      qx::test::RunCommand({"text2pcap", "-q", "-u", "5004," + std::to_string(port), hex, pcap})));
  return pcap;
}

}  // namespace test
}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_RTCP_PCAP_TEST_UTIL_H_
