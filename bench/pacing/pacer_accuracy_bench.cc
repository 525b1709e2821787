// Runs the pacer on "HOVT_PacerThread" against a producer that offers 1.5 x the pacing rate, for
// six seconds per rate; the packet sender only records when each packet left. Prints the worst
// and mean 100 ms bin against the target (the first second left out) and the process CPU per
// 1000 packets sent.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"

namespace {

class RecordingSender : public mrtc_qos::PacedSender::PacketSender {
 public:
  bool SendMediaPacket(uint32_t, uint16_t, int64_t, bool, const mrtc_qos::PacingInfo&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    times_us_.push_back(mrtc::Clock::GetRealTimeClock()->TimeInMicroseconds());
    return true;
  }
  size_t SendPaddingBytes(size_t, const mrtc_qos::PacingInfo&) override { return 0; }
  std::vector<int64_t> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_us_;
  }

 private:
  std::mutex mutex_;
  std::vector<int64_t> times_us_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Run(uint32_t rate_bps, size_t packet_bytes, int seconds) {
  RecordingSender sender;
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
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  producer.join();
  thread->DeRegisterModule(&pacer);
  thread->Stop();
  const double cpu = CpuSeconds() - cpu_start;
  std::vector<int64_t> times = sender.times();
  if (times.empty()) return;
  std::map<int64_t, int64_t> bins;
  for (int64_t t : times) bins[(t - times.front()) / 100000] += packet_bytes;
  const double target = rate_bps / 8.0 / 10;
  double worst = 0, sum = 0;
  int count = 0;
  for (const auto& bin : bins) {
    if (bin.first < 10 || bin.first >= seconds * 10 - 1) continue;
    worst = std::max(worst, std::fabs(bin.second - target) / target);
    sum += bin.second;
    ++count;
  }
  std::printf(
      "%5.1f Mbit/s, %4zu-byte packets: %4d bins, mean %+.2f %%, worst bin %+.1f %%, CPU %.3f ms "
      "per 1000 "
      "packets (%zu packets)\n",
      rate_bps / 1e6, packet_bytes, count, (sum / count - target) / target * 100, worst * 100,
      cpu * 1e6 / times.size(), times.size());
}

}  // namespace

int main() {
  // About 25 packets a bin at each rate, so one packet is 4 % of a bin.
  Run(300000, 150, 6);
  Run(1000000, 500, 6);
  Run(2000000, 1000, 6);
  Run(3000000, 1200, 6);
  Run(6000000, 1200, 6);
  Run(8000000, 1200, 6);
  return 0;
}
