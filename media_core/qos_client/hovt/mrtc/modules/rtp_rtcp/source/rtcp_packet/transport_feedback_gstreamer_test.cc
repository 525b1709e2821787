// GStreamer's rtpbin as the receiving peer: fed RTP with the transport-wide sequence number
// header extension, its session answers with transport-cc feedback, which our parser must read
// with exactly the packets that were sent and none of those that were held back.

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/udp_test_socket.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

using Clock = std::chrono::steady_clock;
using test::UdpSocket;

constexpr uint32_t kMediaSsrc = 0x0A0B0C0D;
constexpr int kTwccExtensionId = 1;

// An RTP packet with the one-byte header extension carrying the transport-wide number.
std::vector<uint8_t> RtpWithTwcc(uint16_t seq, uint16_t twcc_seq, bool marker) {
  std::vector<uint8_t> packet(12 + 8 + 40, 0x5a);
  packet[0] = 0x90;  // version 2, extension
  packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | 96);
  WriteU16(&packet[2], seq);
  WriteU32(&packet[4], seq * 3000u);
  WriteU32(&packet[8], kMediaSsrc);
  WriteU16(&packet[12], 0xBEDE);
  WriteU16(&packet[14], 1);  // one word of extension
  packet[16] = static_cast<uint8_t>((kTwccExtensionId << 4) | 1);
  WriteU16(&packet[17], twcc_seq);
  packet[19] = 0;
  return packet;
}

// Every transport-wide feedback in one RTCP datagram, parsed by our parser.
std::vector<TransportFeedback> FeedbackIn(const std::vector<uint8_t>& datagram) {
  std::vector<TransportFeedback> found;
  if (!IsRtcpPacket(datagram.data(), datagram.size())) return found;
  const uint8_t* at = datagram.data();
  const uint8_t* const end = at + datagram.size();
  CommonHeader header;
  while (at < end && header.Parse(at, end - at)) {
    if (header.type() == Rtpfb::kPacketType &&
        header.fmt() == TransportFeedback::kFeedbackMessageType) {
      TransportFeedback feedback;
      EXPECT_TRUE(feedback.Parse(header));
      found.push_back(feedback);
    }
    at = header.NextPacket();
  }
  EXPECT_EQ(end, at) << "the datagram did not parse to its end";
  return found;
}

TEST(TransportFeedbackGstreamerTest, RtpbinFeedbackReadsBackThePacketsSent) {
  qx::test::TempDir dir("twcc-gst");
  UdpSocket rtp_out;
  UdpSocket rtcp_in;
  ASSERT_GT(rtcp_in.port(), 0);
  int rtp_port = 0;
  {
    UdpSocket probe;  // a free port for rtpbin's RTP input
    rtp_port = probe.port();
  }
  ASSERT_GT(rtp_port, 0);
  const std::string caps =
      "application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96,"
      "extmap-" +
      std::to_string(kTwccExtensionId) +
      "=(string)http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("gst.out");
  options.stderr_path = dir.File("gst.err");
  std::string error;
  std::unique_ptr<qx::test::ChildProcess> gst =
      qx::test::ChildProcess::Spawn({"gst-launch-1.0",
                                     "-q",
                                     "rtpbin",
                                     "name=rb",
                                     "rtp-profile=avpf",
                                     "udpsrc",
                                     "address=127.0.0.1",
                                     "port=" + std::to_string(rtp_port),
                                     "caps=" + caps,
                                     "!",
                                     "rb.recv_rtp_sink_0",
                                     "rb.send_rtcp_src_0",
                                     "!",
                                     "udpsink",
                                     "host=127.0.0.1",
                                     "port=" + std::to_string(rtcp_in.port()),
                                     "sync=false",
                                     "async=false",
                                     "rb.",
                                     "!",
                                     "fakesink"},
                                    options, &error);
  ASSERT_TRUE(gst) << error;

  // Warm up until rtpbin answers with feedback at all: it needs a moment to start and to
  // accept the source. Marked packets make its session send feedback.
  uint16_t seq = 0;
  bool answered = false;
  const auto warm_up_end = Clock::now() + std::chrono::seconds(20);
  while (!answered && Clock::now() < warm_up_end) {
    ASSERT_TRUE(gst->Running()) << qx::test::ReadFile(dir.File("gst.err")).value_or("");
    for (int i = 0; i < 5; ++i, ++seq)
      ASSERT_TRUE(rtp_out.SendTo(rtp_port, RtpWithTwcc(seq, seq, i == 4)));
    for (auto d = rtcp_in.Receive(std::chrono::milliseconds(50)); !d.empty();
         d = rtcp_in.Receive(std::chrono::milliseconds(0))) {
      if (!FeedbackIn(d).empty()) answered = true;
    }
  }
  ASSERT_TRUE(answered) << "rtpbin never sent transport-cc feedback";

  // The measured run: 60 numbers of which five are held back.
  const uint16_t first = seq;
  const uint16_t last = static_cast<uint16_t>(first + 59);
  const std::set<uint16_t> held_back = {
      static_cast<uint16_t>(first + 3), static_cast<uint16_t>(first + 17),
      static_cast<uint16_t>(first + 18), static_cast<uint16_t>(first + 40),
      static_cast<uint16_t>(first + 58)};
  std::set<uint16_t> sent;
  for (uint16_t n = first; n != static_cast<uint16_t>(last + 1); ++n, ++seq) {
    const bool marker = (n - first) % 10 == 9;
    if (held_back.count(n)) continue;
    ASSERT_TRUE(rtp_out.SendTo(rtp_port, RtpWithTwcc(seq, n, marker)));
    sent.insert(n);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  std::set<uint16_t> reported_received;
  std::set<uint16_t> covered;
  int feedback_packets = 0;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!covered.count(last) && Clock::now() < end) {
    std::vector<uint8_t> datagram = rtcp_in.Receive(std::chrono::milliseconds(100));
    for (const TransportFeedback& fb : FeedbackIn(datagram)) {
      ++feedback_packets;
      EXPECT_EQ(kMediaSsrc, fb.media_ssrc());
      for (uint16_t i = 0; i < fb.GetPacketStatusCount(); ++i) {
        covered.insert(static_cast<uint16_t>(fb.GetBaseSequence() + i));
      }
      for (const auto& packet : fb.GetReceivedPackets()) {
        const uint16_t n = packet.sequence_number();
        if (static_cast<uint16_t>(n - first) <= 59) reported_received.insert(n);
        // Loopback arrivals: no delta anywhere near a second.
        EXPECT_LT(packet.delta_us(), 1000000);
        EXPECT_GT(packet.delta_us(), -1000000);
      }
    }
    if (datagram.empty() && !gst->Running()) break;
  }
  ASSERT_TRUE(covered.count(last)) << "no feedback reached number " << last;
  EXPECT_GE(feedback_packets, 1);
  EXPECT_EQ(sent, reported_received);
  EXPECT_EQ(55u, reported_received.size());
  for (uint16_t n : held_back) EXPECT_FALSE(reported_received.count(n)) << n;
  // Numbers held back after others of the same feedback run are reported as not received;
  // rtpbin starts each feedback at the first packet it received since the last one, so the
  // first of a run (3 and 40) may not be covered at all.
  for (int offset : {17, 18, 58}) {
    EXPECT_TRUE(covered.count(static_cast<uint16_t>(first + offset))) << offset;
  }
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos
