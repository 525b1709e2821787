// GStreamer as the sending peer: its payloader writes the transport-wide sequence number
// extension into real RTP, our receive-side controller answers with transport-wide feedback
// through the packet router and a real RTCP sender, and tshark dissects what we sent: one
// transport-cc feedback every 50-250 ms, together covering every number that arrived, none
// larger than the RTCP sender's packet size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_module_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_side_congestion_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/rtp_header_reader.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/udp_test_socket.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace {

using SteadyClock = std::chrono::steady_clock;
using rtcp::test::UdpSocket;

constexpr int kTwccExtensionId = 3;
constexpr uint32_t kOurSsrc = 0x600DF00D;

// Every RTCP datagram the sender puts on the wire, with the time it left.
class CapturingTransport : public Transport {
 public:
  explicit CapturingTransport(const mrtc::Clock* clock) : clock_(clock) {}
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    datagrams.emplace_back(packet, packet + length);
    times_us.push_back(clock_->TimeInMicroseconds());
    return true;
  }
  std::vector<std::vector<uint8_t>> datagrams;
  std::vector<int64_t> times_us;

 private:
  const mrtc::Clock* const clock_;
};

// The receive module the router sends feedback through: a real RTCP sender.
class RtcpModule : public test::ReceiveOnlyModule {
 public:
  RtcpModule(mrtc::Clock* clock, Transport* transport)
      : ReceiveOnlyModule(kOurSsrc), sender_(false, clock, nullptr, nullptr, nullptr, transport) {
    sender_.SetSsrc(kOurSsrc);
    sender_.SetMode(RtcpMode::kCompound);
  }
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) override {
    return sender_.SendFeedbackPacket(packet);
  }

 private:
  RTCPSender sender_;
};

// A hex dump with a time line before each datagram, for text2pcap -t.
std::string TimedHexDump(const std::vector<std::vector<uint8_t>>& datagrams,
                         const std::vector<int64_t>& times_us) {
  std::string text;
  char field[64];
  const int64_t base = times_us.empty() ? 0 : times_us.front();
  for (size_t d = 0; d < datagrams.size(); ++d) {
    const int64_t t = times_us[d] - base;
    snprintf(field, sizeof(field), "00:%02d:%02d.%06d\n", static_cast<int>(t / 60000000),
             static_cast<int>(t / 1000000 % 60), static_cast<int>(t % 1000000));
    text += field;
    for (size_t i = 0; i < datagrams[d].size(); ++i) {
      if (i % 16 == 0) {
        if (i != 0) text += "\n";
        snprintf(field, sizeof(field), "%06zx", i);
        text += field;
      }
      snprintf(field, sizeof(field), " %02x", datagrams[d][i]);
      text += field;
    }
    text += "\n";
  }
  return text;
}

struct DissectedFeedback {
  double time_s;
  int udp_payload;
  int base;
  int count;
};

std::vector<DissectedFeedback> Dissect(const std::string& pcap) {
  qx::test::CommandResult r = qx::test::RunCommand(
      {"tshark", "-r", pcap, "-d", "udp.port==5005,rtcp", "-Y", "rtcp.rtpfb.fmt == 15", "-T",
       "fields", "-E", "separator=,", "-e", "frame.time_relative", "-e", "udp.length", "-e",
       "rtcp.rtpfb.transportcc.baseseq", "-e", "rtcp.rtpfb.transportcc.statuscount"});
  EXPECT_TRUE(qx::test::Succeeded(r));
  std::vector<DissectedFeedback> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    DissectedFeedback f{};
    int udp_length = 0;
    if (sscanf(line.c_str(), "%lf,%d,%d,%d", &f.time_s, &udp_length, &f.base, &f.count) == 4) {
      f.udp_payload = udp_length - 8;
      out.push_back(f);
    }
  }
  return out;
}

TEST(ReceiveSideGstreamerTest, TransportFeedbackForGstreamerRtpAsTsharkSeesIt) {
  qx::test::TempDir dir("twcc-recv");
  UdpSocket rtp_in;
  ASSERT_GT(rtp_in.port(), 0);
  qx::test::SpawnOptions options;
  options.stderr_path = dir.File("gst.err");
  std::string error;
  std::unique_ptr<qx::test::ChildProcess> gst = qx::test::ChildProcess::Spawn(
      {"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "num-buffers=150", "!",
       "video/x-raw,width=64,height=48,framerate=30/1", "!", "rtpvrawpay", "mtu=400", "!",
       "application/x-rtp,extmap-" + std::to_string(kTwccExtensionId) +
           "=(string)http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
       "!", "udpsink", "host=127.0.0.1", "port=" + std::to_string(rtp_in.port())},
      options, &error);
  ASSERT_TRUE(gst) << error;

  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  CapturingTransport transport(clock);
  RtcpModule module(clock, &transport);
  PacketRouter router(nullptr, clock);
  router.AddReceiveRtpModule(&module);
  ReceiveSideCongestionController controller(clock, &router);
  RtpHeaderExtensionMap extensions;
  ASSERT_TRUE(extensions.RegisterByType(kTwccExtensionId, kRtpExtensionTransportSequenceNumber));

  // Five seconds of 30 fps video in packets of 400 bytes. Halfway, the call's rate drops to
  // 54.4 kbit/s in mode 3, which stretches the feedback interval to 200 ms.
  std::vector<uint16_t> received;
  std::vector<int64_t> arrival_us;
  std::set<uint32_t> ssrcs;
  size_t slow_from = 0;
  const auto end = SteadyClock::now() + std::chrono::seconds(30);
  while (SteadyClock::now() < end) {
    std::vector<uint8_t> datagram = rtp_in.Receive(std::chrono::milliseconds(500));
    if (datagram.empty()) {
      if (!gst->Running()) break;
      continue;
    }
    RTPHeader header;
    size_t payload_size = 0;
    ASSERT_TRUE(
        ReadRtpHeader(datagram.data(), datagram.size(), extensions, &header, &payload_size));
    ASSERT_TRUE(header.extension.has_transport_sequence_number);
    received.push_back(header.extension.transport_sequence_number);
    arrival_us.push_back(clock->TimeInMicroseconds());
    ssrcs.insert(header.ssrc);
    controller.OnReceivedPacket(clock->TimeInMilliseconds(), payload_size, header);
    if (received.size() == 900) {
      controller.UpdateFeedbackInterval(54400, 3);
      slow_from = transport.datagrams.size();
    }
  }
  router.RemoveReceiveRtpModule(&module);
  ASSERT_GE(received.size(), 1200u) << qx::test::ReadFile(dir.File("gst.err")).value_or("");
  ASSERT_EQ(ssrcs.size(), 1u);
  ASSERT_GT(slow_from, 0u);

  const std::string hex = dir.File("twcc.txt");
  const std::string pcap = dir.File("twcc.pcap");
  ASSERT_TRUE(qx::test::WriteFile(hex, TimedHexDump(transport.datagrams, transport.times_us)));
  ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
      {"text2pcap", "-q", "-t", "%H:%M:%S.%f", "-u", "5004,5005", hex, pcap})));
  const std::vector<DissectedFeedback> feedback = Dissect(pcap);
  ASSERT_EQ(feedback.size(), transport.datagrams.size()) << "every datagram is one feedback";
  ASSERT_GT(feedback.size(), slow_from + 5);

  for (size_t i = 0; i < feedback.size(); ++i) {
    EXPECT_LE(feedback[i].udp_payload, static_cast<int>(RTCPSender::kDefaultMaxPacketSize));
    if (i == 0) continue;
    // The proxy decides on whole milliseconds; the capture times are in microseconds.
    const double gap_ms = 1000 * (feedback[i].time_s - feedback[i - 1].time_s);
    EXPECT_GE(gap_ms, 49.0) << "feedback " << i;
    EXPECT_LE(gap_ms, 250.0) << "feedback " << i;
    // Each feedback takes up where the last one ended.
    EXPECT_EQ(feedback[i].base, (feedback[i - 1].base + feedback[i - 1].count) & 0xFFFF) << i;
    if (i > slow_from) {
      EXPECT_GE(gap_ms, 199.0) << "feedback " << i;
    }
  }

  // Every number that arrived before the last feedback went out is inside one.
  std::set<uint16_t> covered;
  for (const DissectedFeedback& f : feedback) {
    for (int k = 0; k < f.count; ++k) covered.insert(static_cast<uint16_t>(f.base + k));
  }
  size_t checked = 0;
  for (size_t i = 0; i < received.size() && arrival_us[i] <= transport.times_us.back(); ++i) {
    EXPECT_TRUE(covered.count(received[i])) << received[i];
    ++checked;
  }
  EXPECT_GE(checked, received.size() * 9 / 10);
}

}  // namespace
}  // namespace mrtc_qos
