// The pacer on its real process thread, releasing UDP datagrams to loopback while a producer
// keeps it busy; tshark captures what left and the test bins it in 100 ms steps.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace {

constexpr size_t kPacketBytes = 500;
constexpr uint32_t kPacingBps = 2000000;
constexpr int kRunSeconds = 20;

// Sends each released packet as one datagram of its size; the first byte carries the probe
// cluster (0xFF: not a probe).
class UdpPacketSender : public PacedSender::PacketSender {
 public:
  explicit UdpPacketSender(uint16_t port) : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {
    addr_.sin_family = AF_INET;
    addr_.sin_port = htons(port);
    addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~UdpPacketSender() override { close(socket_); }

  bool SendMediaPacket(uint32_t, uint16_t, int64_t, bool, const PacingInfo& info) override {
    std::vector<uint8_t> payload(kPacketBytes, 0);
    payload[0] = info.IsProbe() ? static_cast<uint8_t>(info.probe_cluster_id) : 0xFF;
    sendto(socket_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr_),
           sizeof(addr_));
    ++sent_;
    return true;
  }
  size_t SendPaddingBytes(size_t, const PacingInfo&) override { return 0; }
  int sent() const { return sent_.load(); }

 private:
  int socket_;
  sockaddr_in addr_{};
  std::atomic<int> sent_{0};
};

// A bound socket nobody reads: datagrams are captured on loopback and then dropped, with no
// port-unreachable replies.
int BindSink(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

TEST(PacedSenderPeerTest, TwoMegabitsPerSecondOnLoopbackIn100MsBins) {
  qx::test::TempDir dir("qx-pacer");
  uint16_t port = 0;
  int sink = BindSink(&port);
  ASSERT_GT(port, 0);
  auto capture = qx::test::TsharkCapture::Start("lo", "udp and dst port " + std::to_string(port),
                                                dir.File("pacer.pcap"));
  ASSERT_NE(capture, nullptr);

  UdpPacketSender sender(port);
  ServerNotifyContext context;
  context.is_network_ok = 0;
  PacedSender pacer(mrtc::Clock::GetRealTimeClock(), &sender, nullptr, &context);
  pacer.SetPacingRates(kPacingBps, 0);
  auto thread = ProcessThread::Create("HOVT_PacerThread");
  thread->RegisterModule(&pacer, HOVT_MODULE_PLACE);
  thread->Start();

  // The producer offers 3 Mbit/s, more than the pacer may send, so the pacer always has work.
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    uint16_t seq = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      for (int i = 0; i < 15; ++i) {
        pacer.InsertPacket(RtpPacketSender::kLowPriority, 1234, seq++,
                           mrtc::Clock::GetRealTimeClock()->TimeInMilliseconds(), kPacketBytes,
                           false, RtpPacketSender::kVideoFrameDelta, false);
      }
      next += std::chrono::milliseconds(20);  // 15 x 500 bytes / 20 ms = 3 Mbit/s
      std::this_thread::sleep_until(next);
    }
  });
  const std::vector<std::pair<int, int>> probes = {{6, 4000000}, {12, 6000000}};
  for (int second = 0; second < kRunSeconds; ++second) {
    for (const auto& probe : probes) {
      if (probe.first == second) pacer.AddProbeCluster(probe.second);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  stop = true;
  producer.join();
  thread->DeRegisterModule(&pacer);
  thread->Stop();
  std::string error;
  ASSERT_TRUE(capture->Stop(&error)) << error;
  close(sink);

  qx::test::TsharkQuery query;
  query.fields = {"frame.time_relative", "udp.length", "udp.payload"};
  qx::test::TsharkResult result = qx::test::TsharkFields(capture->pcap_path(), query);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_GT(result.rows.size(), 1000u);
  // The capture may miss a few datagrams on a busy machine; the pacer's count is the truth.
  EXPECT_GE(static_cast<int>(result.rows.size()), sender.sent() * 99 / 100);

  std::map<int, int64_t> bins;                          // 100 ms bin -> payload bytes
  std::map<int, std::pair<double, double>> probe_span;  // cluster -> first, last time
  std::map<int, int64_t> probe_bytes;
  for (const auto& row : result.rows) {
    const double t = std::stod(row[0]);
    const int64_t bytes = std::stoll(row[1]) - 8;
    bins[static_cast<int>(t * 10)] += bytes;
    ASSERT_GE(row[2].size(), 2u) << "datagram without payload";
    const int cluster = std::stoi(row[2].substr(0, 2), nullptr, 16);
    if (cluster != 0xFF) {
      auto& span = probe_span.emplace(cluster, std::make_pair(t, t)).first->second;
      span.second = t;
      probe_bytes[cluster] += bytes;
    }
  }
  // Bins of the first and last second and those around a probe are left out of the rate
  // check; the cap holds for every bin: one full budget window plus one refill.
  const int64_t target = kPacingBps / 8 / 10;
  const int64_t cap = 2 * target;
  int checked = 0, within5 = 0;
  double worst = 0;
  int64_t total = 0;
  for (const auto& bin : bins) {
    EXPECT_LE(bin.second, cap) << "bin " << bin.first;
    if (bin.first < 10 || bin.first >= (kRunSeconds - 1) * 10) continue;
    bool near_probe = false;
    for (const auto& span : probe_span) {
      const int probe_bin = static_cast<int>(span.second.first * 10);
      if (bin.first >= probe_bin - 1 && bin.first <= probe_bin + 3) near_probe = true;
    }
    if (near_probe) continue;
    const double deviation = std::abs(static_cast<double>(bin.second - target)) / target;
    worst = std::max(worst, deviation);
    total += bin.second;
    ++checked;
    if (deviation <= 0.05) ++within5;
    EXPECT_LE(deviation, 0.15) << "bin " << bin.first << ": " << bin.second << " bytes";
  }
  ASSERT_GT(checked, 100);
  const double mean_bps = static_cast<double>(total) / checked * 8 * 10;
  std::printf("pacer: %d bins checked, mean %.0f bit/s, %d within 5 %%, worst %.1f %%\n", checked,
              mean_bps, within5, worst * 100);
  EXPECT_NEAR(mean_bps, kPacingBps, kPacingBps * 0.03);
  // Loopback timing on a shared machine moves a packet across a bin edge now and then.
  EXPECT_GE(within5, checked * 80 / 100);

  // The prober ran after each request (a late probe is re-created under a new id, so a request
  // may show as several clusters); the rates they reached are reported, not asserted: in the
  // class queues a probe is held to what the media budget lets through.
  EXPECT_GE(probe_span.size(), probes.size());
  for (const auto& span : probe_span) {
    const double duration = span.second.second - span.second.first;
    if (duration <= 0) continue;
    // The last packet's bytes are not part of the interval it closes.
    const double rate =
        (probe_bytes[span.first] - static_cast<int64_t>(kPacketBytes)) * 8 / duration;
    std::printf("probe cluster %d: %lld bytes, %.0f bit/s over %.1f ms\n", span.first,
                static_cast<long long>(probe_bytes[span.first]), rate, duration * 1000);
  }
}

}  // namespace
}  // namespace mrtc_qos
