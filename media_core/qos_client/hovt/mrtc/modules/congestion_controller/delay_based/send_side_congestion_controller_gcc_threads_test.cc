// The delay/loss controller under the thread layout of the engine: the loop (pacer sends,
// feedback, the module process thread's Process) on one thread while the call's worker reads
// and reconfigures it, for ThreadSanitizer.
#include <atomic>
#include <thread>

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/send_side_congestion_controller_gcc.h"
#include "tests/support/send_side_loop.h"

namespace mrtc_qos {
namespace {

// The estimate is judged only after the worker has been joined, so the test checks the final
// target and not what the concurrent getters returned.
TEST(GccThreadsTest, ConcurrentCallsKeepTheEstimateSane) {
  // The switch is process-wide, so its value is saved here and put back at the end for later
  // tests.
  const int32_t saved_bbr = OxuGlobalConfig::qos_config.enable_bbr;
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  qx_test::SendSideLoop::Config config;
  // At 1 Mbit/s the 62500-byte queue holds 500 ms of traffic, on top of the 25 ms propagation
  // delay.
  config.link.rate_bps = 1000000;
  config.link.propagation_delay_us = 25000;
  config.link.queue_bytes = 62500;
  config.make_controller = [](mrtc::Clock* clock, PacedSender::PacketSender* sender,
                              ServerNotifyContext* context) {
    return std::make_unique<SendSideCongestionControllerGcc>(clock, nullptr, sender, context, 0);
  };
  qx_test::SendSideLoop loop(config);
  SendSideCongestionController& controller = loop.any_controller();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    int i = 0;
    while (!done.load()) {
      uint32_t bitrate = 0;
      controller.AvailableBandwidth(&bitrate);
      int loss = 0;
      int64_t rtt = 0, lost = 0, expected = 0;
      controller.GetTwccNetInfo(&loss, &rtt, &lost, &expected);
      controller.GetNetworkLossInfo(&bitrate, nullptr, nullptr, nullptr, &rtt, nullptr, nullptr);
      controller.OnRttStats(60, 80);
      // Limits change on every 50th pass only, so most passes just read and report RTT while
      // reconfiguration still overlaps the loop.
      if (++i % 50 == 0) controller.SetAllocatedBitrateLimits(30000, 1500000, 0);
      controller.GetPacerQueuingDelayMs();
      std::this_thread::yield();
    }
  });
  loop.RunForMs(15000);
  done.store(true);
  // The worker holds references to the loop's controller and to this frame's locals, so it must
  // end before they go away and before the switch is restored.
  worker.join();
  OxuGlobalConfig::qos_config.enable_bbr = saved_bbr;
  // The accepted range is 30 % to 130 % of the link rate.
  EXPECT_GT(loop.target_bps(), 300000u);
  EXPECT_LT(loop.target_bps(), 1300000u);
}

}  // namespace
}  // namespace mrtc_qos
