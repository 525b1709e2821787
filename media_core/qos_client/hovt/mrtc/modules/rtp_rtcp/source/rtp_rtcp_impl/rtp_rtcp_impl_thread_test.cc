// The module as the call runs it: its periodic work on the module process thread, its packets
// released by the pacer on the pacer thread through the packet router, frames and RTCP arriving
// on the test's thread.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/paced_module_test_util.h"
#include "tests/support/test_kit.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x0BADCAFE;
constexpr uint32_t kRemoteSsrc = 0x0000FEED;
constexpr int8_t kPayloadType = 96;

// Stands in for the network on both paths. Packets are appended from the engine's threads while
// the test thread polls, so each access takes the lock and rtp() hands out a copy that later sends
// cannot change.
class LockedWire : public RtpTransport, public Transport {
 public:
  bool SendRtp(const uint8_t* data, size_t size, const PacketOptions&) override {
    std::lock_guard<std::mutex> lock(lock_);
    rtp_.emplace_back(data, data + size);
    return true;
  }
  bool SendRtcp(const uint8_t* data, size_t size) override {
    std::lock_guard<std::mutex> lock(lock_);
    rtcp::CommonHeader header;
    // Just the first header of the packet is parsed. A compound RTCP packet from a sender opens
    // with its sender report (type 200), so it counts once whatever blocks follow.
    if (header.Parse(data, size) && header.type() == 200) ++sender_reports_;
    return true;
  }
  std::vector<std::vector<uint8_t>> rtp() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rtp_;
  }
  int sender_reports() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sender_reports_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::vector<uint8_t>> rtp_;
  int sender_reports_ = 0;
};

// At most 10 s (a loaded machine gets a wide margin).
template <typename F>
bool WaitFor(F done) {
  return qx::test::WaitFor(done, std::chrono::seconds(10));
}

TEST(RtpRtcpImplThreadTest, PacedFramesResendsAndReportsFlowOnTheEngineThreads) {
  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  LockedWire wire;
  // The same wire is passed for both transports, so media and reports are recorded under one lock.
  test::PacedModule paced(clock, &wire, &wire, 4000000, 0);
  RtpRtcp* module = paced.module();
  module->SetSSRC(kSsrc);
  module->SetRemoteSSRC(kRemoteSsrc);
  module->RegisterVideoSendPayload(kPayloadType, "H264");
  ASSERT_EQ(0, module->RegisterSendRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5));
  module->SetRTCPStatus(RtcpMode::kCompound);
  ASSERT_EQ(0, module->SetSendingStatus(true));
  paced.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));

  constexpr int kFrames = 20;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame;
    RTPFragmentationHeader fragmentation;
    // Two NAL units per frame, each with its own fragmentation entry: 0x65 heads an IDR slice,
    // 0x41 a non-IDR one. The resize counts the header byte already pushed, so a unit is exactly
    // 1800 bytes and a frame 3600.
    for (int n = 0; n < 2; ++n) {
      const size_t start = frame.size();
      frame.push_back(f == 0 ? 0x65 : 0x41);
      frame.resize(start + 1800, static_cast<uint8_t>(f));
      fragmentation.Add(start, frame.size() - start);
    }
    RTPVideoHeader header;
    header.codec = kRtpVideoH264;
    uint32_t frame_id = 0;
    // Timestamps step by 3000, a thirtieth of a second on the 90 kHz video clock, though frames
    // are handed in about 10 ms apart.
    ASSERT_TRUE(module->SendOutgoingData(f == 0 ? kVideoFrameKey : 4, kPayloadType,
                                         static_cast<uint32_t>(f * 3000),
                                         clock->TimeInMilliseconds(), frame.data(), frame.size(),
                                         &fragmentation, &header, &frame_id));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 20 frames of 4 packets make 80, the base for the exact counts below.
  const size_t media_packets = static_cast<size_t>(kFrames) * 4;  // 1800 bytes -> 2 FU-A each
  ASSERT_TRUE(WaitFor([&] { return wire.rtp().size() >= media_packets; }));

  // The receiver lost the fifth packet.
  const uint16_t lost = rtcp::ReadU16(&wire.rtp()[4][2]);
  rtcp::Nack nack;
  // The SSRCs mirror the module's setup: the remote one sends the NACK, the module's own is the
  // media it asks for.
  nack.SetSenderSsrc(kRemoteSsrc);
  nack.SetMediaSsrc(kSsrc);
  nack.SetPacketIds({lost});
  rtc::BufferT built = nack.Build();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(0, module->IncomingRtcpPacket(built.data(), built.size()));
  ASSERT_TRUE(WaitFor([&] { return wire.rtp().size() > media_packets; }));
  // Reports come from the module thread on their own (the first 500 ms after RTCP was on).
  ASSERT_TRUE(WaitFor([&] { return wire.sender_reports() >= 1; }));

  // Stopped before the snapshot, since the waits above prove lower bounds and the checks below
  // need final counts.
  paced.Stop();

  const std::vector<std::vector<uint8_t>> sent = wire.rtp();
  ASSERT_EQ(media_packets + 1, sent.size());
  std::map<uint16_t, int> copies;
  for (const auto& packet : sent) ++copies[rtcp::ReadU16(&packet[2])];
  // 81 packets but 80 distinct numbers: the resend goes out under its original sequence number, so
  // that one has two copies.
  EXPECT_EQ(media_packets, copies.size());
  EXPECT_EQ(2, copies[lost]);
  // The pacer kept the media in order; the resend came last.
  for (size_t i = 1; i < media_packets; ++i) {
    // The cast wraps 65535 + 1 to 0; without it the sum would be the int 65536 and a run crossing
    // the wrap would fail. The loop ends at index 79, leaving out the resend at index 80.
    EXPECT_EQ(static_cast<uint16_t>(rtcp::ReadU16(&sent[i - 1][2]) + 1),
              rtcp::ReadU16(&sent[i][2]));
  }
  EXPECT_EQ(lost, rtcp::ReadU16(&sent.back()[2]));
  StreamDataCounters rtp, rtx;
  module->GetSendStreamDataCounters(&rtp, &rtx);
  // The transmitted count includes the resend, which is also counted on its own as retransmitted.
  EXPECT_EQ(media_packets + 1, rtp.transmitted.packets);
  EXPECT_EQ(1u, rtp.retransmitted.packets);
}

}  // namespace
}  // namespace mrtc_qos
