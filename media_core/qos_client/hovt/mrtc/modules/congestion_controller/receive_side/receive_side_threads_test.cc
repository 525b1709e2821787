// The receive side under its thread layout, for ThreadSanitizer: packets from the receive path
// on one thread, the module process thread's Process and timing on another, the call's worker
// changing the feedback interval and asking for the loss on a third.
#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_module_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/receive_side_congestion_controller.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

class CountingModule : public test::ReceiveOnlyModule {
 public:
  CountingModule() : ReceiveOnlyModule(1) {}
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) override {
    reported += packet.GetReceivedPackets().size();
    return true;
  }
  std::atomic<size_t> reported{0};
};

TEST(ReceiveSideThreadsTest, PacketsProcessAndIntervalChangesFromTheirThreads) {
  mrtc::SimulatedClock clock(1000000000);
  CountingModule module;
  PacketRouter router(nullptr, &clock);
  router.AddReceiveRtpModule(&module);
  ReceiveSideCongestionController controller(&clock, &router);
  std::atomic<bool> done{false};
  std::thread process_thread([&] {
    while (!done.load()) {
      if (controller.TimeUntilNextRun() <= 0) controller.Process();
      std::this_thread::yield();
    }
  });
  std::thread worker([&] {
    int i = 0;
    while (!done.load()) {
      controller.UpdateFeedbackInterval(++i % 2 ? 1000000 : 20000, 3);
      int percent = 0;
      int64_t lost = 0;
      int64_t expected = 0;
      controller.GetReceiveLossStats(&percent, &lost, &expected);
      controller.OnRttUpdated(50);
      std::this_thread::yield();
    }
  });
  RTPHeader twcc;
  twcc.ssrc = 5;
  twcc.extension.has_transport_sequence_number = true;
  RTPHeader plain;
  plain.ssrc = 6;
  for (int i = 0; i < 20000; ++i) {
    twcc.extension.transport_sequence_number = static_cast<uint16_t>(i);
    controller.OnReceivedPacket(clock.TimeInMilliseconds(), 1000, twcc);
    plain.timestamp = 900u * i;
    controller.OnReceivedPacket(clock.TimeInMilliseconds(), 1000, plain);
    clock.AdvanceTimeMilliseconds(2);
  }
  done.store(true);
  process_thread.join();
  worker.join();
  router.RemoveReceiveRtpModule(&module);
  // Everything but the last interval's packets was reported, each once.
  EXPECT_LE(module.reported.load(), 20000u);
  EXPECT_GE(module.reported.load(), 20000u - 130);
}

}  // namespace
}  // namespace mrtc_qos
