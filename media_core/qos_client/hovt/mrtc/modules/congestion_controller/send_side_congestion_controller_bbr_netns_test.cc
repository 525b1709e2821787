// The BBR road over real sockets: the controller shell, its pacer on "HOVT_PacerThread" and its
// periodic work on "HOVT_ModuleProcessThread" send UDP from one network namespace to another
// through vde-wirefilter (1 Mbit/s, 50 ms each way); the receiving side answers with
// transport-wide feedback over the return path; nftables cuts the path for 3 s. Real time, so the
// bounds are wide.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/send_side_congestion_controller_bbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"
#include "tests/support/netns_link.h"
#include "tests/support/transport_feedback_source.h"

namespace mrtc_qos {
namespace {

constexpr uint16_t kMediaPort = 5004;
constexpr uint16_t kFeedbackPort = 5005;
constexpr size_t kPacketBytes = 1000;

sockaddr_in AddressOf(qx_test::NetnsLink::Side side, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, qx_test::NetnsLink::Address(side), &a.sin_addr);
  return a;
}

int64_t NowUs() { return mrtc::Clock::GetRealTimeClock()->TimeInMicroseconds(); }

// The sending side: every packet the pacer releases is a datagram that starts with its
// transport-wide number.
class Sender : public PacedSender::PacketSender, public SendSideCongestionController::Observer {
 public:
  Sender(int fd, SendSideCongestionControllerBbr** controller) : fd_(fd), controller_(controller) {}

  bool SendMediaPacket(uint32_t ssrc, uint16_t, int64_t, bool, const PacingInfo& info) override {
    Send(ssrc, kPacketBytes, info);
    return true;
  }
  size_t SendPaddingBytes(size_t bytes, const PacingInfo& info) override {
    const size_t sent = std::clamp<size_t>(bytes, 200, kPacketBytes);
    Send(1, sent, info);
    return sent;
  }
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t, bool, int64_t,
                        int64_t) override {
    target_bps.store(target_bitrate_bps);
  }

  std::atomic<uint32_t> target_bps{0};
  std::atomic<int64_t> bytes_sent{0};

 private:
  void Send(uint32_t ssrc, size_t bytes, const PacingInfo& info) {
    const uint16_t sequence = sequence_++;
    (*controller_)->AddPacket(ssrc, sequence, bytes, info);
    std::vector<uint8_t> datagram(bytes, 0);
    datagram[0] = static_cast<uint8_t>(sequence >> 8);
    datagram[1] = static_cast<uint8_t>(sequence);
    const sockaddr_in to = AddressOf(qx_test::NetnsLink::kSideB, kMediaPort);
    sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof(to));
    (*controller_)->OnPacketSent(rtc::SentPacket(sequence, NowUs() / 1000));
    bytes_sent.fetch_add(static_cast<int64_t>(bytes));
  }

  const int fd_;
  SendSideCongestionControllerBbr** const controller_;
  uint16_t sequence_ = 0;  // pacer thread only
};

class BbrOverNamespacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx_test::NetnsLink::Config config;
    config.a_to_b = {1000000, 50, 0.0};
    config.b_to_a = {1000000, 50, 0.0};
    config.queue_bytes = 40000;  // about 300 ms at the link rate
    std::string why_not;
    link_ = qx_test::NetnsLink::Create(config, &why_not);
    if (!link_ && !why_not.empty()) GTEST_SKIP() << why_not;
    ASSERT_TRUE(link_);
    media_out_ = link_->OpenUdpSocket(qx_test::NetnsLink::kSideA, kMediaPort);
    media_in_ = link_->OpenUdpSocket(qx_test::NetnsLink::kSideB, kMediaPort);
    feedback_out_ = link_->OpenUdpSocket(qx_test::NetnsLink::kSideB, kFeedbackPort);
    feedback_in_ = link_->OpenUdpSocket(qx_test::NetnsLink::kSideA, kFeedbackPort);
    ASSERT_GE(media_out_, 0);
    ASSERT_GE(media_in_, 0);
    ASSERT_GE(feedback_out_, 0);
    ASSERT_GE(feedback_in_, 0);
  }
  void TearDown() override {
    for (int fd : {media_out_, media_in_, feedback_out_, feedback_in_}) {
      if (fd >= 0) close(fd);
    }
  }

  std::unique_ptr<qx_test::NetnsLink> link_;
  int media_out_ = -1, media_in_ = -1, feedback_out_ = -1, feedback_in_ = -1;
};

TEST_F(BbrOverNamespacesTest, HoldsTheLinkAndRidesOutAPartition) {
  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  ServerNotifyContext context;
  SendSideCongestionControllerBbr* controller_ptr = nullptr;
  Sender sender(media_out_, &controller_ptr);
  SendSideCongestionControllerBbr controller(clock, nullptr, &sender, 800000, 30000, 2000000,
                                             &context, 0);
  controller_ptr = &controller;
  controller.SetNetworkObserver(&sender);
  controller.SetBweBitrates(30000, 800000, 2000000);
  controller.SetAllocatedBitrateLimits(30000, 1500000, 0);

  std::unique_ptr<ProcessThread> pacer_thread = ProcessThread::Create("HOVT_PacerThread");
  std::unique_ptr<ProcessThread> module_thread = ProcessThread::Create("HOVT_ModuleProcessThread");
  pacer_thread->RegisterModule(controller.pacer(), HOVT_MODULE_PLACE);
  module_thread->RegisterModule(&controller, HOVT_MODULE_PLACE);
  pacer_thread->Start();
  module_thread->Start();

  std::atomic<bool> stop{false};
  std::atomic<int64_t> bytes_received{0};
  // Side B: arrivals become feedback every 50 ms, sent back over the return path.
  std::thread receiver([&] {
    qx_test::TransportFeedbackSource source(50000);
    int64_t unwrapped = -1;
    uint8_t buffer[2000];
    while (!stop.load()) {
      pollfd p = {media_in_, POLLIN, 0};
      if (poll(&p, 1, 5) == 1) {
        const ssize_t n = recv(media_in_, buffer, sizeof(buffer), 0);
        if (n >= 2) {
          const uint16_t seq = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
          unwrapped =
              unwrapped < 0
                  ? seq
                  : unwrapped + static_cast<int16_t>(seq - static_cast<uint16_t>(unwrapped));
          source.OnPacketArrived(unwrapped, NowUs());
          bytes_received.fetch_add(n);
        }
      }
      for (const rtcp::TransportFeedback& feedback : source.MaybeBuild(NowUs())) {
        const auto bytes = feedback.Build();
        const sockaddr_in to = AddressOf(qx_test::NetnsLink::kSideA, kFeedbackPort);
        sendto(feedback_out_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof(to));
      }
    }
  });
  // Side A: feedback parsed as the RTCP receiver would and handed to the controller.
  std::thread feedback([&] {
    uint8_t buffer[2000];
    while (!stop.load()) {
      pollfd p = {feedback_in_, POLLIN, 0};
      if (poll(&p, 1, 5) != 1) continue;
      const ssize_t n = recv(feedback_in_, buffer, sizeof(buffer), 0);
      rtcp::CommonHeader header;
      rtcp::TransportFeedback parsed;
      if (n > 0 && header.Parse(buffer, static_cast<size_t>(n)) && parsed.Parse(header)) {
        controller.OnTransportFeedback(parsed);
      }
    }
  });
  std::thread source([&] {
    uint16_t sequence = 0;
    double due = 0;
    while (!stop.load()) {
      due += sender.target_bps.load() / 8.0 * 0.01;
      for (; due >= kPacketBytes; due -= kPacketBytes) {
        controller.pacer()->InsertPacket(RtpPacketSender::kNormalPriority, 2, sequence++,
                                         clock->TimeInMilliseconds(), kPacketBytes, false,
                                         RtpPacketSender::kVideoFrameDelta, false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // Steady state: the target over the last 5 of 15 s.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::vector<uint32_t> targets;
  const int64_t received_before = bytes_received.load();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    targets.push_back(sender.target_bps.load());
  }
  const double received_bps = (bytes_received.load() - received_before) * 8.0 / 5.0;
  double mean_target = 0;
  for (uint32_t t : targets) mean_target += t;
  mean_target /= static_cast<double>(targets.size());

  // A 3 s partition. Without feedback the pacer drains its count of data in flight at twice the
  // minimum pacing rate, so it keeps sending at about the old rate, and no faster.
  ASSERT_TRUE(link_->SetPartition(true));
  const int64_t sent_before_partition = sender.bytes_sent.load();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int64_t sent_in_partition = sender.bytes_sent.load() - sent_before_partition;
  const double target_after_partition = sender.target_bps.load();
  ASSERT_TRUE(link_->SetPartition(false));
  int64_t recovered_ms = -1;
  for (int i = 0; i < 150 && recovered_ms < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (sender.target_bps.load() >= 600000) recovered_ms = i * 100;
  }

  stop.store(true);
  receiver.join();
  feedback.join();
  source.join();
  module_thread->DeRegisterModule(&controller);
  pacer_thread->DeRegisterModule(controller.pacer());
  module_thread->Stop();
  pacer_thread->Stop();

  EXPECT_GE(mean_target, 600000) << "received " << received_bps << " bit/s";
  RecordProperty("mean_target_bps", static_cast<int>(mean_target));
  RecordProperty("received_bps", static_cast<int>(received_bps));
  RecordProperty("partition_send_bps", static_cast<int>(sent_in_partition * 8 / 3));
  RecordProperty("recovered_ms", static_cast<int>(recovered_ms));
  EXPECT_LE(mean_target, 1050000);
  EXPECT_GE(received_bps, 600000);
  EXPECT_LE(received_bps, 1100000);
  EXPECT_LT(sent_in_partition * 8.0 / 3.0, 2.0 * mean_target);
  // The feedback gap does not unsettle the estimate. In about one run in six the target read
  // after the gap sits at 0.56 of the mean (the same figure each time: a phase of the estimate
  // that the gap holds, not a fall); a collapsed estimate is far below the bound.
  EXPECT_GE(target_after_partition, 0.45 * mean_target);
  EXPECT_GE(recovered_ms, 0);
  EXPECT_LE(recovered_ms, 10000);
}

}  // namespace
}  // namespace mrtc_qos
