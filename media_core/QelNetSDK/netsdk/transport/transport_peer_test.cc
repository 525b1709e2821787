// The transport plugin against a python UDP server on loopback: it counts what it sends, ignores
// a datagram from another address (reporting it once) and drops an oversized one whole.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/dispatcher.h"
#include "media_core/QelNetSDK/netsdk/transport/transport_plugin.h"
#include "media_core/QelNetSDK/netsdk/transport/transport_test_util.h"
#include "tests/support/media_tools.h"

namespace oxunet {
namespace {

using namespace transport_test;  // NOLINT

// Waits for our 10 datagrams, then sends 2 from a second socket, one of 5000 bytes and 3 RTP
// packets of 172 bytes from the server socket, and reports what it received.
constexpr char kPeer[] = R"(
import socket, sys
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", 0))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
server.settimeout(20)
sizes = []
client = None
while len(sizes) < 10:
    data, client = server.recvfrom(65535)
    sizes.append(len(data))
for i in range(2):
    other.sendto(b"\x80\x60" + bytes(40), client)
server.sendto(b"\x80\x60" + bytes(4998), client)
for seq in (1, 2, 3):
    server.sendto(bytes([0x80, 0x60, 0, seq]) + bytes(168), client)
print("received", len(sizes), sum(sizes), flush=True)
)";

// Polls up to 200 times with 50 ms pauses, about 10 seconds, and returns the line at a zero-based
// index, or an empty string on timeout. Text without its newline is not counted, so a half-written
// port number is never returned.
std::string WaitForLine(const std::string& path, size_t index) {
  for (int i = 0; i < 200; ++i) {
    auto text = qx::test::ReadFile(path);
    if (text) {
      std::vector<std::string> lines;
      size_t start = 0, end;
      while ((end = text->find('\n', start)) != std::string::npos) {
        lines.push_back(text->substr(start, end - start));
        start = end + 1;
      }
      if (lines.size() > index) return lines[index];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

TEST(TransportPeerTest, CountsSendsIgnoresStrangersAndDropsOversizedDatagrams) {
  LogLines log;
  qx::test::TempDir dir("netsdk-peer");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(qx::test::WriteFile(dir.File("peer.py"), kPeer));
  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("peer.out");
  options.stderr_path = dir.File("peer.err");
  std::string error;
  auto peer = qx::test::ChildProcess::Spawn({"python3", dir.File("peer.py")}, options, &error);
  ASSERT_NE(nullptr, peer) << error;
  // The script prints its port once its sockets are bound, so datagrams sent after this line find
  // a listener.
  const std::string port_line = WaitForLine(dir.File("peer.out"), 0);
  ASSERT_FALSE(port_line.empty()) << qx::test::ReadFile(dir.File("peer.err")).value_or("");
  const int port = std::stoi(port_line);

  // Three recorders stand in for the three destinations of the plugin, so a message sent to the
  // wrong one shows up as missing.
  RecorderPlugin engine, media, signaling;
  TransportPlugin plugin;
  for (Plugin* p : std::vector<Plugin*>{&engine, &media, &signaling}) {
    ASSERT_EQ(0, Dispatcher::Instance().RegPlugin(p, "", kPluginThreadInline, 0));
  }
  ASSERT_EQ(0,
            Dispatcher::Instance().RegPlugin(&plugin, "peer_trans_qos", kPluginThreadWithTick, 15));
  plugin.SetEventAddr(engine.address());
  plugin.SetMediaDataProcessor(media.address());
  plugin.SetSignalingProcessor(signaling.address());
  auto* connect = new TransportConnectMsg();
  connect->server_ip_ = "127.0.0.1";
  connect->server_port_ = port;
  // A report at every count, so the last one holds every count.
  connect->config_.trans_stats_interval = -1;
  ASSERT_EQ(0, plugin.PostMsg(connect));
  // Ten packets of 100 bytes give the 1000 bytes that the script and the statistics must both
  // show.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(0, plugin.PostMsg(new ByteDataMsg(MakeBuffer(RtpBytes(i, 100)))));
  }
  // The script sends these three packets last, after the strangers' datagrams and the oversized
  // one, so their arrival is the cue to check the drops.
  ASSERT_TRUE(media.WaitFor(kMsgIdRtp, 3));
  EXPECT_EQ("received 10 1000", WaitForLine(dir.File("peer.out"), 1));
  // Exit code 0 shows that the script got all ten datagrams and did not run into its 20 second
  // socket timeout.
  EXPECT_EQ(0, peer->WaitFor(std::chrono::seconds(20)).value_or(-1));
  plugin.WaitMsgsProcessed();

  std::vector<Received> rtp = media.Of(kMsgIdRtp);
  ASSERT_EQ(3u, rtp.size()) << "the stranger's and the oversized datagrams are not passed on";
  for (size_t i = 0; i < rtp.size(); ++i) {
    // The script numbers its packets 1 to 3, and each holds 4 + 168 = 172 bytes.
    EXPECT_EQ(i + 1, rtp[i].rtp_seq);
    EXPECT_EQ(172u, rtp[i].bytes.size());
  }
  ASSERT_NE(nullptr, plugin.transport());
  // Both datagrams from the second socket are counted, while the log line below appears once. They
  // come from the same IP address as the server, so it is the port that gives them away.
  EXPECT_EQ(2, plugin.transport()->foreign_dropped());
  EXPECT_EQ(1, log.Count("ignore datagram from 127.0.0.1:")) << "reported once";
  EXPECT_EQ(1, plugin.transport()->oversize_dropped());
  // The log shows the full 2 + 4998 bytes, not the length cut to the buffer. The test relies on
  // the default receive buffer being smaller than that.
  EXPECT_EQ(1, log.Count("drop oversized datagram, size=5000"));
  // The received total is 3 * 172 = 516, so dropped datagrams do not enter the statistics.
  EXPECT_NE("", log.Last("total[send pkt=10 bytes=1000 fail=0, recv pkt=3 bytes=516]"))
      << log.Last("trans_stats:");
  std::vector<Received> stats = engine.Of(kMsgIdTransportStatistic);
  ASSERT_FALSE(stats.empty());
  // The indexes follow the order in which the plugin fills its report: 1 is received packets, 2
  // sent bytes and 3 sent packets.
  EXPECT_EQ(10, stats.back().counters[3]);
  EXPECT_EQ(1000, stats.back().counters[2]);
  EXPECT_EQ(3, stats.back().counters[1]);
  std::vector<Received> events = engine.Of(kMsgIdTransportEvent);
  ASSERT_EQ(1u, events.size()) << "the socket-ready event, once";
  EXPECT_EQ(kNetEventSocketReady, events[0].event.type_);
  // The event carries the server's port, not the local one.
  EXPECT_EQ(port, events[0].event.port_);

  ASSERT_EQ(0, plugin.PostMsg(new TransportDisConnectMsg()));
  plugin.WaitMsgsProcessed();
  // The transport must be gone before the plugins are unregistered, so no I/O thread is left to
  // post to them.
  EXPECT_EQ(nullptr, plugin.transport());
  Dispatcher::Instance().UnregPlugin(&plugin);
  for (Plugin* p : std::vector<Plugin*>{&engine, &media, &signaling}) {
    Dispatcher::Instance().UnregPlugin(p);
  }
}

}  // namespace
}  // namespace oxunet
