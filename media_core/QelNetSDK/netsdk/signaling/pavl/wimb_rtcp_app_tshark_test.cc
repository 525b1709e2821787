// The signalling packets the codec builds, dissected by tshark: each shows its APP name and
// subtype and none is malformed.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_golden.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"
#include "tests/support/media_tools.h"

namespace oxunet {
namespace pavl {
namespace {

TEST(SignalingTsharkTest, EveryCommandShowsItsAppNameAndSubtype) {
  WimbRtcpApp codec(4242);
  const std::vector<golden::Golden> packets = golden::Packets();
  std::string dump;
  char text[32];
  for (const golden::Golden& g : packets) {
    SignalingMessage message;
    message.msg_id = g.msg_id;
    message.command = g.command;
    message.kind = g.kind;
    message.body = g.with_body ? &g.body : nullptr;
    uint8_t packet[4096];
    const size_t size = codec.BuildPacket(message, packet, sizeof(packet), 2);
    for (size_t i = 0; i < size; ++i) {
      if (i % 16 == 0) {
        snprintf(text, sizeof(text), "%s%06zx", i == 0 ? "" : "\n", i);
        dump += text;
      }
      snprintf(text, sizeof(text), " %02x", packet[i]);
      dump += text;
    }
    dump += "\n";
  }
  qx::test::TempDir dir("netsdk-signaling");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(qx::test::WriteFile(dir.File("app.txt"), dump));
  ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"text2pcap", "-q", "-u", "40000,40001", dir.File("app.txt"), dir.File("app.pcap")})));
  qx::test::TsharkQuery query;
  query.decode_as = {"udp.port==40001,rtcp"};
  query.fields = {"rtcp.app.name", "rtcp.app.subtype", "rtcp.length", "_ws.malformed",
                  "_ws.expert.message"};
  qx::test::TsharkResult result = qx::test::TsharkFields(dir.File("app.pcap"), query);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(packets.size(), result.rows.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    const golden::Golden& g = packets[i];
    const std::vector<std::string>& row = result.rows[i];
    if (std::string(g.app_name).size() == 4) {
      EXPECT_EQ(g.app_name, row[0]) << g.name;
    } else {
      // "CON", "PUB" and "SUB" end in a zero byte, which tshark does not show as text.
      EXPECT_EQ("", row[0]) << g.name;
      EXPECT_NE(std::string::npos, row[4].find("Application name is not a string")) << g.name;
    }
    EXPECT_NE("", row[2]) << g.name << ": no length dissected";
    EXPECT_EQ(std::to_string(g.command & 0x1F), row[1]) << g.name;
    EXPECT_EQ("", row[3]) << g.name << " is malformed for tshark";
  }
}

}  // namespace
}  // namespace pavl
}  // namespace oxunet
