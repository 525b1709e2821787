// Engine figures against nginx-rtmp on loopback: the time from StartPush to the server's
// accepting the publish (the connected event), median of 5, and the engine's own CPU time per
// second while a push runs (its queue, the one-second tick and the pusher's send loop; with no
// capture or encoder in the pipeline yet, no media is sent).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "tests/support/nginx_rtmp.h"

namespace {

struct Connected {
  std::mutex mutex;
  std::condition_variable cond;
  std::chrono::steady_clock::time_point at;
  bool seen = false;

  static void OnEvent(int code, avcore::LivePusherCallbackData&, void* user) {
    if (static_cast<uint32_t>(code) != 0xf0030901) return;
    auto* self = static_cast<Connected*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->at = std::chrono::steady_clock::now();
    self->seen = true;
    self->cond.notify_all();
  }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(EngineBench, StartPushToConnectedAndIdleCpu) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  std::vector<double> startup_ms;
  double cpu_per_second = 0;
  for (int run = 0; run < 5; ++run) {
    Connected connected;
    engine::NativeLivePusher pusher;
    avcore::LivePusherConfig config;
    config.enableCrashHandler = false;
    config.audioOnly = true;
    ASSERT_EQ(pusher.InitWithConfig(config, &Connected::OnEvent, nullptr, &connected), 0);
    ASSERT_EQ(pusher.StartPreview(nullptr, 0, 0, true), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(pusher.StartPush(server->StreamUrl("bench" + std::to_string(run)).c_str(), true), 0);
    {
      std::unique_lock<std::mutex> lock(connected.mutex);
      ASSERT_TRUE(
          connected.cond.wait_for(lock, std::chrono::seconds(10), [&] { return connected.seen; }));
      startup_ms.push_back(std::chrono::duration<double, std::milli>(connected.at - start).count());
    }
    if (run == 0) {
      const double cpu_before = CpuSeconds();
      const auto wall_before = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(5));
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
      cpu_per_second = (CpuSeconds() - cpu_before) / wall;
    }
    ASSERT_EQ(pusher.UnInit(), 0);
  }
  std::sort(startup_ms.begin(), startup_ms.end());
  std::printf("engine start-push to connected: median %.2f ms (min %.2f, max %.2f)\n",
              startup_ms[2], startup_ms.front(), startup_ms.back());
  std::printf("engine CPU while pushing without media: %.2f ms per second\n",
              cpu_per_second * 1000);
}

}  // namespace
