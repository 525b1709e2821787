// APP packets of every subtype, written by the codec and dissected by tshark: the APP name, a
// length of whole words and 0xFF padding, nothing malformed.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_pcap_test_util.h"
#include "tests/support/media_tools.h"

namespace wimb {
namespace {

constexpr int kPort = 5007;

TEST(WimbRtcpAppTsharkTest, DissectsEverySubtypeWithItsNameAndPadding) {
  const std::vector<std::pair<uint32_t, std::string>> subtypes = {
      {kAppCon, "CON"},
      {kAppPub, "PUB"},
      {kAppSub, "SUB"},
      {kAppPubUpdate, "PUBU"},
      {kAppSubUpdate, "SUBU"},
      {kAppStop, "STOP"},
      {kAppDisc, "DISC"},
      {kAppHeartbeat, "HEBT"},
      {kAppMtuDetect, "MTUD"},
      {kAppMtuEcho, "MTUE"},
      {kAppCtrl, "CTRL"},
      {kAppNotify, "NOTI"},
      {kAppNetworkRefresh, "NWRF"},
  };
  auto codec = CreateWimbRtcpApp();
  AppBody body;
  body.session = "s";  // odd lengths, so most packets need padding
  body.reason = "abc";
  body.code = 3;
  body.info = "i";
  std::vector<std::vector<uint8_t>> datagrams;
  std::vector<size_t> padding;
  for (const auto& subtype : subtypes) {
    AppMessage message;
    message.msg_id = static_cast<uint16_t>(subtype.first + 100);
    message.sub_type = subtype.first;
    message.kind = kAppRequest;
    message.body = &body;
    rtc::BufferT packet;
    ASSERT_TRUE(codec->WriteToBuffer(message, &packet));
    datagrams.emplace_back(packet.data(), packet.data() + packet.size());
    size_t pad = 0;
    while (pad < 3 && packet[packet.size() - 1 - pad] == 0xFF) ++pad;
    padding.push_back(pad);
  }
  qx::test::TempDir dir("app-tshark");
  const std::string pcap = mrtc_qos::rtcp::test::WritePcap(dir, datagrams, kPort);
  qx::test::TsharkQuery query;
  query.fields = {"rtcp.pt",       "rtcp.app.subtype", "rtcp.app.name",     "rtcp.length",
                  "rtcp.app.data", "_ws.malformed",    "_ws.expert.message"};
  query.decode_as = {"udp.port==" + std::to_string(kPort) + ",rtcp"};
  qx::test::TsharkResult result = qx::test::TsharkFields(pcap, query);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(subtypes.size(), result.rows.size());
  size_t padded = 0;
  for (size_t i = 0; i < subtypes.size(); ++i) {
    SCOPED_TRACE(subtypes[i].second);
    const std::vector<std::string>& row = result.rows[i];
    EXPECT_EQ("204", row[0]);
    EXPECT_EQ(std::to_string(subtypes[i].first), row[1]);
    // Four-letter names are shown as written. Three-letter names end in a zero byte, which the
    // format asks for and tshark notes as a name that is not a string.
    if (subtypes[i].second.size() == 4) {
      EXPECT_EQ(subtypes[i].second, row[2]);
      EXPECT_EQ("", row[6]);
    } else {
      EXPECT_EQ("Application name is not a string", row[6]);
      EXPECT_EQ(std::string(subtypes[i].second + '\0'),
                std::string(datagrams[i].begin() + 8, datagrams[i].begin() + 12));
    }
    EXPECT_EQ(std::to_string(datagrams[i].size() / 4 - 1), row[3]);
    EXPECT_EQ(0u, datagrams[i].size() % 4);
    // The data tshark shows ends in the padding bytes, all 0xFF.
    const std::string& data = row[4];
    ASSERT_GE(data.size(), 2 * padding[i]);
    EXPECT_EQ(std::string(2 * padding[i], 'f'), data.substr(data.size() - 2 * padding[i]));
    padded += padding[i] > 0;
    EXPECT_EQ("", row[5]);
  }
  EXPECT_GE(padded, 5u);
}

}  // namespace
}  // namespace wimb
