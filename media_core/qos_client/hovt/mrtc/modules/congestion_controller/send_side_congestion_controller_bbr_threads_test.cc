// The controller shell with the engine's thread layout: the pacer on "HOVT_PacerThread", the
// shell's periodic work on "HOVT_ModuleProcessThread", feedback, REMB and receiver reports on a
// receive thread, configuration and queries on a worker, and a video source inserting packets.
// Under ThreadSanitizer this shows that every path into the controller and the handler is
// serialised.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/send_side_congestion_controller_bbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"
#include "tests/support/transport_feedback_source.h"

namespace mrtc_qos {
namespace {

// Added to the send time of a packet to get its arrival, so the receive thread can take it 20 ms
// after sending at the earliest.
constexpr int64_t kOneWayUs = 20000;
constexpr size_t kPacketBytes = 1000;

// Plays the network and the bitrate observer at once. The pacer hands it packets, Send reports
// each to the controller and parks it with an arrival time, and the receive thread drains the
// arrivals into feedback. The counters are atomic because other threads read them while the test
// runs.
class Road : public PacedSender::PacketSender, public SendSideCongestionController::Observer {
 public:
  // The controller takes the road in its constructor, so the pointer back can only be set
  // afterwards. That must happen before the pacer thread starts, since Send uses controller_
  // without a null check or a lock.
  void set_controller(SendSideCongestionControllerBbr* controller) { controller_ = controller; }

  bool SendMediaPacket(uint32_t ssrc, uint16_t, int64_t, bool,
                       const PacingInfo& pacing_info) override {
    // The sequence number passed in is ignored: Send numbers media and padding in one series, so
    // feedback covers both.
    Send(ssrc, kPacketBytes, pacing_info);
    return true;
  }
  size_t SendPaddingBytes(size_t bytes, const PacingInfo& pacing_info) override {
    // At most one packet per call: a request for 2500 bytes sends and returns 1000.
    const size_t sent = std::min(bytes, kPacketBytes);
    Send(1, sent, pacing_info);
    return sent;
  }
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t, bool, int64_t,
                        int64_t) override {
    // The source thread reads this value to decide how much video to insert, which closes the loop
    // from estimate to send rate.
    target_bps.store(target_bitrate_bps);
    reports.fetch_add(1);
  }

  // Packets whose arrival time has come (arrival = send + one way), oldest first.
  std::vector<std::pair<int64_t, int64_t>> TakeArrived(int64_t now_us) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int64_t, int64_t>> out;
    size_t i = 0;
    // Stopping at the first packet still on its way is enough, because the delay is constant and
    // packets are appended in send order. With arrivals 45000, 50000 and 50400, a call at 50000
    // takes the first two.
    for (; i < on_the_way_.size() && on_the_way_[i].second <= now_us; ++i) {
      out.push_back(on_the_way_[i]);
    }
    on_the_way_.erase(on_the_way_.begin(), on_the_way_.begin() + static_cast<long>(i));
    return out;
  }

  std::atomic<uint32_t> target_bps{0};
  std::atomic<int> reports{0};
  std::atomic<int> packets{0};

 private:
  void Send(uint32_t ssrc, size_t bytes, const PacingInfo& pacing_info) {
    const int64_t now_us = mrtc::Clock::GetRealTimeClock()->TimeInMicroseconds();
    // Wraps from 65535 to 0, while long_sequence_ keeps counting. Both start at 0 and advance once
    // per packet, so their low 16 bits agree: packet 65536 goes out as sequence 0.
    const uint16_t sequence = sequence_++;
    // The packet is registered before its send time is reported, and both come before it is queued
    // below. The receive thread therefore can't produce feedback for a packet the controller has
    // not been told about.
    controller_->AddPacket(ssrc, sequence, bytes, pacing_info);
    controller_->OnPacketSent(rtc::SentPacket(sequence, now_us / 1000));
    packets.fetch_add(1);
    // Locked only after the calls into the controller, so mutex_ is never held while the
    // controller may take locks of its own.
    std::lock_guard<std::mutex> lock(mutex_);
    on_the_way_.emplace_back(long_sequence_++, now_us + kOneWayUs);
  }

  SendSideCongestionControllerBbr* controller_ = nullptr;
  uint16_t sequence_ = 0;  // pacer thread only
  int64_t long_sequence_ = 0;
  std::mutex mutex_;
  std::vector<std::pair<int64_t, int64_t>> on_the_way_;  // guarded by mutex_
};

TEST(BbrShellThreadsTest, EnginesThreadLayout) {
  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  ServerNotifyContext context;
  Road road;
  // The context and the road are declared before the controller, so they are destroyed after it
  // and the pointers it was given stay valid throughout its life.
  SendSideCongestionControllerBbr controller(clock, nullptr, &road, 800000, 30000, 2000000,
                                             &context, 0);
  road.set_controller(&controller);
  controller.SetNetworkObserver(&road);
  controller.SetBweBitrates(30000, 800000, 2000000);
  controller.SetAllocatedBitrateLimits(30000, 1000000, 0);

  std::unique_ptr<ProcessThread> pacer_thread = ProcessThread::Create("HOVT_PacerThread");
  std::unique_ptr<ProcessThread> module_thread = ProcessThread::Create("HOVT_ModuleProcessThread");
  pacer_thread->RegisterModule(controller.pacer(), HOVT_MODULE_PLACE);
  module_thread->RegisterModule(&controller, HOVT_MODULE_PLACE);
  pacer_thread->Start();
  module_thread->Start();

  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    qx_test::TransportFeedbackSource source(50000);
    int round = 0;
    while (!stop.load()) {
      const int64_t now_us = clock->TimeInMicroseconds();
      for (const auto& [sequence, arrival_us] : road.TakeArrived(now_us)) {
        source.OnPacketArrived(sequence, arrival_us);
      }
      for (const rtcp::TransportFeedback& feedback : source.MaybeBuild(now_us)) {
        controller.OnTransportFeedback(feedback);
      }
      // Every 20th round, about every 100 ms with the 5 ms sleep. The highest sequence number
      // grows with the round (200, then 400), so successive reports show progress.
      if (++round % 20 == 0) {
        controller.OnReceivedEstimatedBitrate(700000);
        RTCPReportBlock block;
        block.source_ssrc = 1;
        block.extended_highest_sequence_number = static_cast<uint32_t>(round * 10);
        controller.OnReceivedRtcpReceiverReport({block}, 40, now_us / 1000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::thread source([&] {
    uint16_t sequence = 0;
    double due = 0;
    while (!stop.load()) {
      // Bytes due in 10 ms at the current target; the rest below one packet carries over. At
      // 1000000 bit/s each pass adds 1250 bytes, so three passes insert one packet and the fourth
      // inserts two. Until the first report the target is 0 and nothing is inserted.
      due += road.target_bps.load() / 8.0 * 0.01;
      for (; due >= kPacketBytes; due -= kPacketBytes) {
        controller.pacer()->InsertPacket(RtpPacketSender::kNormalPriority, 2, sequence++,
                                         clock->TimeInMilliseconds(), kPacketBytes, false,
                                         RtpPacketSender::kVideoFrameDelta, false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::thread worker([&] {
    int round = 0;
    while (!stop.load()) {
      uint32_t bandwidth = 0;
      controller.AvailableBandwidth(&bandwidth);
      uint32_t origin = 0;
      uint8_t loss = 0;
      controller.GetNetworkLossInfo(&origin, nullptr, nullptr, &loss, nullptr, nullptr, nullptr);
      int twcc_loss = 0;
      int64_t rtt = 0, lost = 0, expected = 0;
      controller.GetTwccNetInfo(&twcc_loss, &rtt, &lost, &expected);
      controller.GetNetworkParameters();
      controller.GetTransportFeedbackVector();
      // The limit differs on each call (1000010, then 1000020), so configuration keeps changing
      // while the other threads work.
      if (++round % 10 == 0) controller.SetAllocatedBitrateLimits(30000, 1000000 + round, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // The three threads capture locals by reference and call the controller, so they are joined
  // before anything they use is taken down.
  stop.store(true);
  receiver.join();
  source.join();
  worker.join();
  // Measured from after the joins, so the limit covers only deregistering the modules and stopping
  // the process threads.
  const auto stop_start = std::chrono::steady_clock::now();
  module_thread->DeRegisterModule(&controller);
  pacer_thread->DeRegisterModule(controller.pacer());
  module_thread->Stop();
  pacer_thread->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(5));

  EXPECT_TRUE(controller.packet_feedback_available());
  // 100 media packets of 1000 bytes in 2.5 s correspond to 320 kbit/s.
  EXPECT_GT(road.packets.load(), 100);
  EXPECT_GT(road.reports.load(), 10);
  // An unlimited path: the estimate stays up (well above the 300 kbit/s floor of a bad run).
  EXPECT_GT(road.target_bps.load(), 300000u);
  uint32_t bandwidth = 0;
  EXPECT_TRUE(controller.AvailableBandwidth(&bandwidth));
  EXPECT_GT(bandwidth, 0u);
}

}  // namespace
}  // namespace mrtc_qos
