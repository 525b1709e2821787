// GStreamer's rtpbin as the remote receiver, behind a relay that delays every datagram by a fixed
// time each way: our sender reports must be accepted (its receiver reports echo them with sane
// reception figures), and the RTT our receiver computes from those reports must match the
// relay's round trip.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/udp_test_socket.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace {

using SteadyClock = std::chrono::steady_clock;
using rtcp::test::FreePort;
using rtcp::test::UdpSocket;

constexpr uint32_t kSsrc = 0x51525354;
constexpr int64_t kOneWayDelayMs = 25;
// rtpbin takes the transit time (arrival in RTP units less the RTP timestamp) modulo 2^32 and
// compares consecutive ones without regard to the wrap: when they straddle zero, the difference
// it adds to its jitter is a few thousand below zero, its unsigned jitter wraps to about 2^32 and
// then decays by 1/16 a packet (reports of hundreds of seconds). Its running time starts about
// when our first packets arrive, so timestamps counted from zero give transits within a few
// milliseconds of zero. Counting from half the range keeps them far from the wrap.
constexpr uint32_t kFirstRtpTimestamp = 0x80000000u;

// Forwards what arrives on each of its sockets to a fixed port after the delay.
class DelayRelay {
 public:
  explicit DelayRelay(int64_t delay_ms) : delay_(std::chrono::milliseconds(delay_ms)) {}
  ~DelayRelay() { Stop(); }

  // The port to send to for `destination_port`.
  int AddRoute(int destination_port) {
    routes_.push_back({std::make_unique<UdpSocket>(), destination_port});
    return routes_.back().socket->port();
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Route {
    std::unique_ptr<UdpSocket> socket;
    int destination_port;
  };
  struct Pending {
    SteadyClock::time_point due;
    size_t route;
    std::vector<uint8_t> data;
  };

  void Run() {
    std::deque<Pending> pending;
    while (running_) {
      std::vector<pollfd> fds;
      for (const Route& route : routes_) fds.push_back({route.socket->fd(), POLLIN, 0});
      // Wake up when the next datagram is due, not on a millisecond grid.
      timespec wait{0, 1000000};
      if (!pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(pending.front().due -
                                                                               SteadyClock::now());
        wait.tv_nsec = std::max<long>(0, std::min<long>(left.count(), 1000000));
      }
      ppoll(fds.data(), fds.size(), &wait, nullptr);
      for (size_t i = 0; i < routes_.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        std::vector<uint8_t> data = routes_[i].socket->Receive(std::chrono::milliseconds(0));
        if (!data.empty()) pending.push_back({SteadyClock::now() + delay_, i, std::move(data)});
      }
      while (!pending.empty() && pending.front().due <= SteadyClock::now()) {
        const Pending& p = pending.front();
        routes_[p.route].socket->SendTo(routes_[p.route].destination_port, p.data);
        pending.pop_front();
      }
    }
  }

  const SteadyClock::duration delay_;
  std::vector<Route> routes_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class SocketTransport : public Transport {
 public:
  SocketTransport(UdpSocket* socket, int port) : socket_(socket), port_(port) {}
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    const std::vector<uint8_t> data(packet, packet + length);
    rtcp::CommonHeader header;
    if (header.Parse(data.data(), data.size()) && header.type() == 200) {
      // The compact NTP time of every sender report, as a receiver echoes it, and when it left.
      sent_sr[static_cast<uint32_t>(rtcp::ReadU64(header.payload() + 4) >> 16)] =
          SteadyClock::now();
    }
    return socket_->SendTo(port_, data);
  }
  std::map<uint32_t, SteadyClock::time_point> sent_sr;

 private:
  UdpSocket* const socket_;
  const int port_;
};

std::vector<uint8_t> RtpPacket(uint16_t seq, uint32_t timestamp) {
  std::vector<uint8_t> packet(12 + 100, 0x33);
  packet[0] = 0x80;
  packet[1] = 96;
  rtcp::WriteU16(&packet[2], seq);
  rtcp::WriteU32(&packet[4], timestamp);
  rtcp::WriteU32(&packet[8], kSsrc);
  return packet;
}

TEST(HovtRtcpGstreamerTest, SenderReportsAreEchoedAndRttMatchesTheRelayDelay) {
  qx::test::TempDir dir("rtcp-gst");
  UdpSocket media_socket;  // ours: RTP and RTCP out, RTCP in
  const int gst_rtp_port = FreePort();
  const int gst_rtcp_port = FreePort();
  DelayRelay relay(kOneWayDelayMs);
  const int relay_rtp = relay.AddRoute(gst_rtp_port);
  const int relay_rtcp = relay.AddRoute(gst_rtcp_port);
  const int relay_back = relay.AddRoute(media_socket.port());
  relay.Start();

  qx::test::SpawnOptions options;
  options.stdout_path = dir.File("gst.out");
  options.stderr_path = dir.File("gst.err");
  std::string error;
  auto gst = qx::test::ChildProcess::Spawn(
      rtcp::test::RtpbinReceiverCommand(
          {}, gst_rtp_port,
          "application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96",
          gst_rtcp_port, relay_back, {"fakesink"}),
      options, &error);
  ASSERT_TRUE(gst) << error;

  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  SocketTransport transport(&media_socket, relay_rtcp);
  RTCPSender sender(false, clock, nullptr, nullptr, nullptr, &transport);
  sender.SetSsrc(kSsrc);
  sender.SetCname("qx-sender");
  sender.SetMode(RtcpMode::kCompound);
  RTCPReceiver receiver(clock, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  receiver.SetLocalSsrcs(kSsrc, {});
  RTCPSender::FeedbackState state;
  ASSERT_EQ(0, sender.SetSending(state, true));

  // Media every 20 ms with timestamps in step with the clock, so the jitter stays small.
  const int64_t start_ms = clock->TimeInMilliseconds();
  uint16_t seq = 0;
  int64_t next_rtp_ms = start_ms;
  std::vector<int64_t> rtts;
  std::vector<RTCPReportBlock> echoes;
  std::vector<uint16_t> sent_at_echo;
  // The round trip each echo really took: from our report leaving to its echo arriving, less
  // the time rtpbin held it.
  std::vector<double> path_rtts;
  const auto end = SteadyClock::now() + std::chrono::seconds(60);
  while (rtts.size() < 3 && SteadyClock::now() < end) {
    ASSERT_TRUE(gst->Running()) << qx::test::ReadFile(dir.File("gst.err")).value_or("");
    const int64_t now_ms = clock->TimeInMilliseconds();
    if (now_ms >= next_rtp_ms) {
      const uint32_t timestamp =
          kFirstRtpTimestamp + static_cast<uint32_t>((now_ms - start_ms) * 90);
      ASSERT_TRUE(media_socket.SendTo(relay_rtp, RtpPacket(seq++, timestamp)));
      sender.SetLastRtpTime(timestamp, now_ms, 96);
      state.packets_sent = seq;
      state.media_bytes_sent += 100;
      next_rtp_ms += 20;
    }
    if (sender.IsTimeToSendReport(false)) {
      EXPECT_EQ(0, sender.SendRtcpOfType(state, kRtcpReport));
    }
    std::vector<uint8_t> datagram = media_socket.Receive(std::chrono::milliseconds(2));
    if (datagram.empty()) continue;
    const SteadyClock::time_point arrival = SteadyClock::now();
    ASSERT_TRUE(receiver.IncomingPacket(datagram.data(), datagram.size()));
    std::vector<RTCPReportBlock> blocks;
    receiver.GetReportBlocks(&blocks);
    for (const RTCPReportBlock& block : blocks) {
      if (block.last_sender_report_timestamp == 0) continue;
      int64_t last_rtt = 0;
      if (receiver.GetRtt(block.sender_ssrc, &last_rtt, nullptr, nullptr, nullptr) != 0) continue;
      if (!echoes.empty() &&
          echoes.back().last_sender_report_timestamp == block.last_sender_report_timestamp) {
        continue;
      }
      auto sent = transport.sent_sr.find(block.last_sender_report_timestamp);
      ASSERT_NE(transport.sent_sr.end(), sent) << "an echo of a report we never sent";
      const double held_ms = block.delay_since_last_sender_report * 1000.0 / 65536.0;
      path_rtts.push_back(
          std::chrono::duration<double, std::milli>(arrival - sent->second).count() - held_ms);
      echoes.push_back(block);
      sent_at_echo.push_back(seq);
      rtts.push_back(last_rtt);
    }
  }
  relay.Stop();
  ASSERT_EQ(3u, rtts.size()) << "rtpbin sent too few receiver reports about our sender reports";
  for (size_t i = 0; i < rtts.size(); ++i) {
    SCOPED_TRACE(i);
    const RTCPReportBlock& block = echoes[i];
    EXPECT_EQ(kSsrc, block.source_ssrc);
    // Its last-SR field is one of the sender reports we sent: ours were accepted.
    EXPECT_TRUE(transport.sent_sr.count(block.last_sender_report_timestamp));
    EXPECT_EQ(0, block.fraction_lost);
    // The field is signed on the wire: rtpbin counts a packet or two of its probation as
    // received beyond what it expected.
    const int32_t lost = static_cast<int32_t>(block.packets_lost << 8) >> 8;
    EXPECT_LE(lost, 0);
    EXPECT_GE(lost, -2);
    // It has seen what we sent up to about a round trip ago.
    EXPECT_LT(block.extended_highest_sequence_number, sent_at_echo[i]);
    EXPECT_GT(block.extended_highest_sequence_number + 50u, sent_at_echo[i]);
    // Never shorter than the relay's round trip, and what the datagrams really took.
    EXPECT_GE(rtts[i], 2 * kOneWayDelayMs - 2);
    EXPECT_NEAR(path_rtts[i], static_cast<double>(rtts[i]), 2.0);
  }
  // The link's round trip: late wake-ups of a loaded machine can only lengthen a path, so the
  // shortest one shows the delay the relay was set to, when the machine kept to it at all.
  const size_t best = std::min_element(path_rtts.begin(), path_rtts.end()) - path_rtts.begin();
  if (path_rtts[best] <= 2 * kOneWayDelayMs + 1) {
    EXPECT_NEAR(2 * kOneWayDelayMs, rtts[best], 2);
    // Jitter in 90 kHz units: a steady stream through a fixed delay has little, well under
    // 100 ms even with other processes around. (On a machine too loaded to hold the delay,
    // rtpbin's own threads stamp arrivals late and in bursts, and its figure says more about
    // the machine than about the stream.)
    for (const RTCPReportBlock& block : echoes) EXPECT_LT(block.jitter, 9000u);  // 100 ms
  } else {
    printf("machine too loaded to hold the relay delay: shortest path %.1f ms\n", path_rtts[best]);
  }
}

}  // namespace
}  // namespace mrtc_qos
