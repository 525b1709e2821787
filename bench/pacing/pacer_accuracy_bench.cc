// Runs the pacer on "HOVT_PacerThread" against a producer that offers 1.5 x the pacing rate, for
// six seconds per rate; the packet sender sends each packet as a UDP datagram of its size to a
// loopback port nobody reads, and tshark captures them. Prints the worst and mean 100 ms bin of
// the capture against the target (the first second left out) and the process CPU per 1000
// packets sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"
#include "tests/support/media_tools.h"
#include "tests/support/udp_port.h"

namespace {

// Stands in for the transport: the pacer calls it when a packet is due, so the moment of each
// sendto is what the capture measures.
class UdpSender : public mrtc_qos::PacedSender::PacketSender {
 public:
  UdpSender(int port, size_t packet_bytes)
      : socket_(socket(AF_INET, SOCK_DGRAM, 0)), payload_(packet_bytes, 0) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~UdpSender() override { close(socket_); }
  bool SendMediaPacket(uint32_t, uint16_t, int64_t, bool, const mrtc_qos::PacingInfo&) override {
    // Unconnected: the port-unreachable answers do not fail the next send.
    sendto(socket_, payload_.data(), payload_.size(), 0, reinterpret_cast<sockaddr*>(&to_),
           sizeof(to_));
    // Counts calls, not deliveries: sendto's result is not looked at. Atomic because the pacer's
    // thread can write it while another thread reads it through sent().
    ++sent_;
    return true;
  }
  // Reports that no padding went out, so the capture holds media packets only.
  size_t SendPaddingBytes(size_t, const mrtc_qos::PacingInfo&) override { return 0; }
  int64_t sent() const { return sent_.load(); }

 private:
  int socket_;
  sockaddr_in to_{};
  std::vector<uint8_t> payload_;
  std::atomic<int64_t> sent_{0};
};

// User plus system time of the whole process, all threads together; child processes are not in
// RUSAGE_SELF. Only the difference of two calls is used.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Run(uint32_t rate_bps, size_t packet_bytes, int seconds) {
  const int port = qx::test::FreeLoopbackUdpPort();
  qx::test::TempDir dir("qx-pacer-bench");
  auto capture = qx::test::TsharkCapture::Start("lo", "udp and dst port " + std::to_string(port),
                                                dir.File("pacer.pcap"));
  if (!capture) return;
  // The pacer is given pointers to the sender and the context, so both are declared before it and
  // outlive it.
  UdpSender sender(port, packet_bytes);
  mrtc_qos::ServerNotifyContext context;
  context.is_network_ok = 0;
  mrtc_qos::PacedSender pacer(mrtc::Clock::GetRealTimeClock(), &sender, nullptr, &context);
  pacer.SetPacingRates(rate_bps, 0);
  auto thread = mrtc_qos::ProcessThread::Create("HOVT_PacerThread");
  thread->RegisterModule(&pacer, HOVT_MODULE_PLACE);
  const double cpu_start = CpuSeconds();
  thread->Start();
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    uint16_t seq = 0;
    // Packets to offer per 10 ms tick, usually not whole: 300000 bit/s with 150 bytes gives 3.75.
    // The remainder stays in owed, so the ticks insert 3, 4, 4, 4 and the average is exact.
    const double per_10ms = rate_bps * 1.5 / 8 / 100 / packet_bytes;
    double owed = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      owed += per_10ms;
      for (; owed >= 1; owed -= 1) {
        pacer.InsertPacket(mrtc_qos::RtpPacketSender::kLowPriority, 1, seq++,
                           mrtc::Clock::GetRealTimeClock()->TimeInMilliseconds(), packet_bytes,
                           false, mrtc_qos::RtpPacketSender::kVideoFrameDelta, false);
      }
      // The deadline advances from the previous deadline, not from now, so a late wake-up does not
      // lower the offered rate.
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  // The producer must have ended before the pacer is deregistered and its thread stopped. Packets
  // still queued are not waited for.
  producer.join();
  thread->DeRegisterModule(&pacer);
  thread->Stop();
  // Read before the capture is stopped and parsed, so that work is not charged to the pacer.
  const double cpu = CpuSeconds() - cpu_start;
  std::string error;
  if (!capture->Stop(&error)) {
    std::fprintf(stderr, "tshark: %s\n", error.c_str());
    return;
  }
  qx::test::TsharkQuery query;
  query.fields = {"frame.time_relative", "udp.length"};
  const qx::test::TsharkResult result = qx::test::TsharkFields(capture->pcap_path(), query);
  if (!result.ok || result.rows.empty()) {
    std::fprintf(stderr, "tshark: %s\n", result.error.c_str());
    return;
  }
  std::map<int64_t, int64_t> bins;
  const double first = std::stod(result.rows.front()[0]);
  for (const auto& row : result.rows) {
    // Ten bins a second, counted from the first captured packet. udp.length includes the 8-byte
    // UDP header: 158 becomes 150 payload bytes.
    bins[static_cast<int64_t>((std::stod(row[0]) - first) * 10)] += std::stoll(row[1]) - 8;
  }
  // Payload bytes per 100 ms: 3750 at 300000 bit/s.
  const double target = rate_bps / 8.0 / 10;
  double worst = 0, sum = 0;
  int count = 0;
  for (const auto& bin : bins) {
    // With 6 seconds, bins 10 to 58 remain; the end is cut because the last bin may be only partly
    // filled.
    if (bin.first < 10 || bin.first >= seconds * 10 - 1) continue;
    const double deviation = (bin.second - target) / target;
    // Compared by magnitude but stored with its sign, so the output tells a burst from a
    // shortfall.
    if (std::fabs(deviation) > std::fabs(worst)) worst = deviation;
    sum += bin.second;
    ++count;
  }
  std::printf(
      "%5.1f Mbit/s, %4zu-byte packets: %4d bins, mean %+.2f %%, worst bin %+.1f %%, CPU %.3f ms "
      "per 1000 packets (%lld sent, %zu captured)\n",
      rate_bps / 1e6, packet_bytes, count, (sum / count - target) / target * 100, worst * 100,
      cpu * 1e6 / static_cast<double>(sender.sent()), static_cast<long long>(sender.sent()),
      result.rows.size());
}

}  // namespace

int main() {
  // About 25 packets a bin at each rate, so one packet is 4 % of a bin.
  Run(300000, 150, 6);
  Run(1000000, 500, 6);
  Run(2000000, 1000, 6);
  // From here the size stays at 1200 bytes and the bins fill up: 31.25 packets at 3 Mbit/s, about
  // 83 at 8 Mbit/s, where one packet is 1.2 % of a bin.
  Run(3000000, 1200, 6);
  Run(6000000, 1200, 6);
  Run(8000000, 1200, 6);
  return 0;
}
