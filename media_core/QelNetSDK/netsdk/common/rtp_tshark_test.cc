// Our RTP header parser against tshark's dissector on the same packets, from a real RTP sender:
// ffmpeg sends a µ-law tone to a socket of ours on loopback while tshark captures it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"
#include "tests/support/media_tools.h"

namespace oxunet {
namespace {

using qx::test::RunCommand;
using qx::test::Succeeded;

// (SSRC, sequence, timestamp, payload type, marker)
typedef std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, bool> RtpKey;

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  // Binds to a free loopback port; 0 on failure.
  uint16_t BindLoopback() {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 0;
    socklen_t len = sizeof(addr);
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
  }
  // Every datagram waiting, without blocking.
  std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> out;
    for (;;) {
      uint8_t buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buf, buf + n);
    }
    return out;
  }

 private:
  int fd_;
};

bool ParseMarker(const std::string& text) { return text == "1" || text == "True"; }

TEST(RtpTsharkTest, ParsedHeadersOfFfmpegRtpEqualTsharksDissection) {
  qx::test::TempDir dir("netsdk-rtp");
  ASSERT_FALSE(dir.path().empty());
  UdpSocket socket;
  const uint16_t port = socket.BindLoopback();
  ASSERT_NE(0, port);
  const std::string pcap = dir.File("rtp.pcap");
  auto capture = qx::test::TsharkCapture::Start("lo", "udp dst port " + std::to_string(port), pcap);
  ASSERT_NE(nullptr, capture);
  // One second of a 440 Hz tone, µ-law at 8 kHz; small packets so there are many of them.
  ASSERT_TRUE(Succeeded(
      RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=8000:duration=1", "-ac", "1", "-c:a", "pcm_mulaw",
                  "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=172"})));
  std::string error;
  ASSERT_TRUE(capture->Stop(&error)) << error;

  std::vector<RtpKey> ours;
  for (const std::vector<uint8_t>& datagram : socket.Drain()) {
    RtpHeader header;
    ASSERT_EQ(0, ParseHeader(datagram.data(), datagram.size(), &header));
    RtpPacket packet(datagram.data(), datagram.size());
    ASSERT_TRUE(packet.Parse());
    EXPECT_EQ(datagram.size() - 12, packet.payload_length());
    ours.emplace_back(header.ssrc, header.sequence_number, header.timestamp, header.payload_type,
                      header.marker);
  }
  ASSERT_GE(ours.size(), 40u) << "a second of 8 kHz audio in 160-byte packets";

  qx::test::TsharkQuery query;
  query.decode_as = {"udp.port==" + std::to_string(port) + ",rtp"};
  query.fields = {"rtp.ssrc", "rtp.seq", "rtp.timestamp", "rtp.p_type", "rtp.marker"};
  query.display_filter = "rtp";
  qx::test::TsharkResult result = qx::test::TsharkFields(pcap, query);
  ASSERT_TRUE(result.ok) << result.error;
  std::vector<RtpKey> theirs;
  for (const std::vector<std::string>& row : result.rows) {
    ASSERT_EQ(5u, row.size());
    theirs.emplace_back(static_cast<uint32_t>(std::stoul(row[0], nullptr, 0)),
                        static_cast<uint32_t>(std::stoul(row[1])),
                        static_cast<uint32_t>(std::stoul(row[2])),
                        static_cast<uint32_t>(std::stoul(row[3])), ParseMarker(row[4]));
  }
  EXPECT_EQ(theirs, ours);
  // µ-law is static payload type 0; ffmpeg marks the first packet.
  EXPECT_EQ(0u, std::get<3>(ours.front()));
}

}  // namespace
}  // namespace oxunet
