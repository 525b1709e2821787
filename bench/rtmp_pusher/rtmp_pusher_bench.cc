// Publishes real H.264 and AAC into nginx-rtmp on loopback through avcore::RtmpPusherPlugin.
//
//   throughput: the stream is fed as fast as the plugin takes it (the feeder backs off when the
//               plugin queue is full), with the whole process pinned to one core; the figure is
//               payload Mbit/s written to the server.
//   latency:    a 4 Mbit/s stream fed in real time; for every packet the time from its hand-over
//               to the plugin's link until the writer returned from writing its last byte.
//
// Usage: bench_rtmp_pusher [throughput_seconds=10] [latency_seconds=20]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/test_media.h"
#include "tests/support/media_tools.h"
#include "tests/support/nginx_rtmp.h"

namespace {

using avcore::test::MediaFrame;
using Clock = std::chrono::steady_clock;

// Remembers when each payload was handed over and when its write finished.
class Stamps {
 public:
  void Intake(const uint8_t* payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    intake_[payload] = Clock::now();
  }
  void Written(const uint8_t* payload) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = intake_.find(payload);
    if (it == intake_.end()) return;
    latencies_us_.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(now - it->second).count());
    intake_.erase(it);
  }
  std::vector<int64_t> Latencies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latencies_us_;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const uint8_t*, Clock::time_point> intake_;
  std::vector<int64_t> latencies_us_;
};

// The real writer, stamping every send that went out.
class StampingWriter : public avcore::RtmpPusher {
 public:
  explicit StampingWriter(Stamps* stamps) : stamps_(stamps) {}
  int32_t SendH264(const uint8_t* p, int32_t n, int32_t f, int64_t pts, int64_t cts,
                   bool sps) override {
    const int32_t r = RtmpPusher::SendH264(p, n, f, pts, cts, sps);
    if (r != 0) stamps_->Written(p);
    return r;
  }
  int32_t SendAAC(const uint8_t* p, int32_t n, int32_t f, int64_t pts) override {
    const int32_t r = RtmpPusher::SendAAC(p, n, f, pts);
    if (r != 0) stamps_->Written(p);
    return r;
  }

 private:
  Stamps* stamps_;
};

struct Run {
  avcore::MicroCoreHandler handler;
  std::shared_ptr<avcore::RtmpPusherPlugin> pusher;
  std::shared_ptr<avcore::test::PacketSource> source;
  Stamps stamps;

  bool Start(const std::string& url) {
    Stamps* s = &stamps;
    pusher = std::make_shared<avcore::RtmpPusherPlugin>(
        &handler, avcore::RtmpPusherPlugin::kPluginId, "Android.PusherSDK.v4.4.1",
        [s] { return std::make_unique<StampingWriter>(s); });
    source = std::make_shared<avcore::test::PacketSource>(&handler, 5);
    pusher->CommonInit();
    source->CommonInit();
    handler.LinkSourceDest(source, pusher, nullptr);
    source->GetTaskQueue()->Flush(true, true);
    avcore::PusherInitReq req;
    req.max_video_list_size = 1000000;  // never drop: every byte is to be measured
    req.max_timeout_count = 1000000;
    pusher->Init(req);
    return pusher->Start(url) == 0;
  }
  // Hands one packet over; retries while the plugin queue is full.
  void Send(const MediaFrame& f, int64_t wall_us) {
    auto packet = avcore::test::MakePacket(f, wall_us);
    const uint8_t* payload = static_cast<avcore::Packet*>(packet.get())->data;
    stamps.Intake(payload);
    while (source->Send(packet) == -1) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void Stop() {
    pusher->GetTaskQueue()->Flush(true, true);
    pusher->Reset();
    pusher->Uninit();
    source->CommonUnInit();
    pusher->CommonUnInit();
  }
};

int64_t Percentile(std::vector<int64_t> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int throughput_seconds = argc > 1 ? atoi(argv[1]) : 10;
  const int latency_seconds = argc > 2 ? atoi(argv[2]) : 20;
  // Only errors reach stderr (the host log reads this once, at its first line).
  setenv("QX_ANDROID_LOG_LEVEL", "6", 0);

  // One core for the whole process (every thread inherits it); nginx runs on its own.
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);

  qx::test::TempDir dir("rtmp-pusher-bench");
  auto nginx = qx::test::NginxRtmp::Start();
  if (!nginx) return 1;

  // ---- throughput ----
  {
    const auto video = avcore::test::MakeH264(dir.path(), 1280, 720, 25, 10, 50, 8000);
    const auto audio = avcore::test::MakeAac(dir.path(), 48000, 2, 10);
    const auto frames = avcore::test::Merge(audio, video);
    if (frames.empty()) return 1;
    Run run;
    if (!run.Start(nginx->StreamUrl("tput"))) return 1;
    const int64_t wall = rtc::TimeUTCMicros();
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(throughput_seconds);
    int64_t loop_offset = 0;
    while (Clock::now() < until) {
      for (const MediaFrame& f : frames) {
        if (f.flags == avcore::kPacketAudioConfig && loop_offset > 0) continue;
        run.Send(f, wall + loop_offset + f.offset_us);
        if (Clock::now() >= until) break;
      }
      loop_offset += 10000000;
    }
    run.pusher->GetTaskQueue()->Flush(true, true);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const int64_t bytes = run.pusher->context().bytes_sent.load();
    printf(
        "throughput: %.1f Mbit/s payload (%lld bytes in %.2f s, %lld packets, one core: cpu %d)\n",
        bytes * 8 / secs / 1e6, static_cast<long long>(bytes), secs,
        static_cast<long long>(run.pusher->context().video_packets_sent.load() +
                               run.pusher->context().audio_packets_sent.load()),
        cpu);
    run.Stop();
  }

  // ---- latency at 4 Mbit/s ----
  {
    const auto video = avcore::test::MakeH264(dir.path(), 1280, 720, 25, latency_seconds, 50, 4000);
    const auto audio = avcore::test::MakeAac(dir.path(), 48000, 2, latency_seconds);
    const auto frames = avcore::test::Merge(audio, video);
    if (frames.empty()) return 1;
    Run run;
    if (!run.Start(nginx->StreamUrl("lat"))) return 1;
    const int64_t wall = rtc::TimeUTCMicros();
    const auto start = Clock::now();
    int64_t bytes = 0;
    for (const MediaFrame& f : frames) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(f.offset_us));
      bytes += static_cast<int64_t>(f.payload.size());
      run.Send(f, wall + f.offset_us);
    }
    run.pusher->GetTaskQueue()->Flush(true, true);
    std::vector<int64_t> v = run.stamps.Latencies();
    printf(
        "latency at %.2f Mbit/s over %d s, %zu packets: median %lld us, p99 %lld us, max %lld us\n",
        bytes * 8.0 / latency_seconds / 1e6, latency_seconds, v.size(),
        static_cast<long long>(Percentile(v, 0.5)), static_cast<long long>(Percentile(v, 0.99)),
        static_cast<long long>(Percentile(v, 1.0)));
    run.Stop();
  }
  return 0;
}
