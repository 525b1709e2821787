/*
 * Drives a PacketRouter through fake RTP modules that record what they are handed, then checks
 * which module was chosen. The tests cover media packets, padding, transport-wide sequence
 * numbers, REMB and transport feedback. Modules are registered by raw pointer and removed before
 * each test ends. Locals are destroyed in reverse order, so the modules die before the router,
 * which must not be left pointing at them.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"

#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

// Answers from its public fields, which a test may change even after registration, and logs each
// packet, padding request, REMB and feedback it receives. The SSRC and RTX status are fixed at
// construction.
class FakeModule : public PacketRouter::RtpModule {
 public:
  explicit FakeModule(uint32_t ssrc, int rtx_status = 0) : ssrc_(ssrc), rtx_status_(rtx_status) {}
  bool SendingMedia() const override { return sending; }
  bool MediaHasBeenSent() const override { return media_sent; }
  uint32_t SSRC() const override { return ssrc_; }
  std::optional<uint32_t> FlexfecSsrc() const override { return fec_ssrc; }
  int RtxSendStatus() const override { return rtx_status_; }
  bool HasBweExtensions() const override { return bwe_extensions; }
  bool TimeToSendPacket(uint32_t ssrc, uint16_t seq, int64_t, bool, const PacingInfo&) override {
    sent.push_back({ssrc, seq});
    return true;
  }
  // Logs the full request before capping it, so a test can tell what the router asked for from
  // what the module delivered.
  size_t TimeToSendPadding(size_t bytes, const PacingInfo&) override {
    padding_asked.push_back(bytes);
    return std::min(bytes, padding_capacity);
  }
  void SetREMBStatus(bool enable) override { remb = enable; }
  void SetREMBData(uint32_t bitrate, const std::vector<uint32_t>&) override {
    remb_bitrates.push_back(bitrate);
  }
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) override {
    feedback_sender_ssrcs.push_back(packet.sender_ssrc());
    return accepts_feedback;
  }

  bool sending = true;
  bool media_sent = true;
  bool bwe_extensions = true;
  bool remb = false;
  bool accepts_feedback = true;
  size_t padding_capacity = 1000000;
  std::optional<uint32_t> fec_ssrc;
  std::vector<std::pair<uint32_t, uint16_t>> sent;
  std::vector<size_t> padding_asked;
  std::vector<uint32_t> remb_bitrates;
  std::vector<uint32_t> feedback_sender_ssrcs;

 private:
  uint32_t ssrc_;
  int rtx_status_;
};

TEST(PacketRouterTest, PacketsGoToTheirModuleUnknownOnesAreDropped) {
  PacketRouter router;
  FakeModule a(1), b(2);
  b.fec_ssrc = 20;
  router.AddSendRtpModule(&a);
  router.AddSendRtpModule(&b);
  EXPECT_TRUE(router.SendMediaPacket(2, 7, 0, false, PacingInfo()));
  EXPECT_TRUE(router.SendMediaPacket(20, 8, 0, false, PacingInfo()));
  // SSRC 99 matches no media or FEC stream, yet the call reports success: a dropped packet looks
  // like a sent one to the caller.
  EXPECT_TRUE(router.SendMediaPacket(99, 9, 0, false, PacingInfo()));
  EXPECT_TRUE(a.sent.empty());
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_EQ(b.sent[1].first, 20u);
  router.RemoveSendRtpModule(&a);
  router.RemoveSendRtpModule(&b);
}

TEST(PacketRouterTest, RedundantPayloadModuleGoesFirstCarriesRembAndPadsFirst) {
  PacketRouter router;
  FakeModule plain(1), rtx(2, PacketRouter::RtpModule::kRtxRedundantPayloads);
  router.AddSendRtpModule(&plain);
  EXPECT_TRUE(plain.remb);
  // The REMB role moves as soon as a redundant-payload module arrives, although the plain one was
  // there first.
  router.AddSendRtpModule(&rtx);
  EXPECT_TRUE(rtx.remb);
  EXPECT_FALSE(plain.remb);
  // With room for only 300 bytes, the first module leaves 1000 - 300 = 700 for the next, and the
  // router reports the sum of both.
  rtx.padding_capacity = 300;
  EXPECT_EQ(router.SendPaddingBytes(1000, PacingInfo()), 1000u);
  ASSERT_EQ(rtx.padding_asked.size(), 1u);
  EXPECT_EQ(rtx.padding_asked[0], 1000u);
  ASSERT_EQ(plain.padding_asked.size(), 1u);
  EXPECT_EQ(plain.padding_asked[0], 700u);
  router.RemoveSendRtpModule(&rtx);
  EXPECT_FALSE(rtx.remb);
  EXPECT_TRUE(plain.remb);
  router.RemoveSendRtpModule(&plain);
}

TEST(PacketRouterTest, ModesThreeAndFourPadThroughOneModule) {
  ServerNotifyContext context;
  context.mode = 3;
  PacketRouter router(&context);
  FakeModule a(1), b(2), c(3);
  a.media_sent = false;  // not a candidate
  router.AddSendRtpModule(&a);
  router.AddSendRtpModule(&b);
  router.AddSendRtpModule(&c);
  EXPECT_EQ(router.SendPaddingBytes(500, PacingInfo()), 500u);
  EXPECT_EQ(b.padding_asked.size(), 1u);  // the first candidate
  // The context is changed after the router was built and still takes effect, so it must outlive
  // the router. SSRC 3 now selects c instead of the first candidate.
  context.padding_ssrc_second = 3;
  router.SendPaddingBytes(500, PacingInfo());
  EXPECT_EQ(c.padding_asked.size(), 1u);
  // With both fields set the first one wins: b is asked a second time and c is passed over.
  context.padding_ssrc_first = 2;
  router.SendPaddingBytes(500, PacingInfo());
  EXPECT_EQ(b.padding_asked.size(), 2u);
  EXPECT_TRUE(a.padding_asked.empty());
  for (FakeModule* m : {&a, &b, &c}) router.RemoveSendRtpModule(m);
}

TEST(PacketRouterTest, TransportSequenceNumbersStartAtOneAndWrap) {
  PacketRouter router;
  EXPECT_EQ(router.NextTransportSequenceNumber(), 1);
  EXPECT_EQ(router.NextTransportSequenceNumber(), 2);
  // The value set counts as already used: the next number is 65535, and the 16-bit counter then
  // wraps to 0.
  router.SetTransportWideSequenceNumber(65534);
  EXPECT_EQ(router.NextTransportSequenceNumber(), 65535);
  EXPECT_EQ(router.NextTransportSequenceNumber(), 0);
}

TEST(PacketRouterTest, RembAtMostEvery200MsUnlessTheEstimateDrops) {
  mrtc::SimulatedClock clock(1000000);
  PacketRouter router(nullptr, &clock);
  FakeModule module(1);
  router.AddSendRtpModule(&module);
  clock.AdvanceTimeMilliseconds(200);
  router.OnRemoteEstimate({1}, 1000000);
  ASSERT_EQ(module.remb_bitrates.size(), 1u);
  clock.AdvanceTimeMilliseconds(50);
  router.OnRemoteEstimate({1}, 980000);  // 2 % down: waits
  EXPECT_EQ(module.remb_bitrates.size(), 1u);
  clock.AdvanceTimeMilliseconds(10);
  // Only 60 ms have passed since the last REMB. 940000 is about 4 % under the previous estimate of
  // 980000, although that one was never sent.
  router.OnRemoteEstimate({1}, 940000);  // 4 % down from the last estimate: at once
  ASSERT_EQ(module.remb_bitrates.size(), 2u);
  EXPECT_EQ(module.remb_bitrates[1], 940000u);
  clock.AdvanceTimeMilliseconds(200);
  router.OnRemoteEstimate({1}, 970000);
  EXPECT_EQ(module.remb_bitrates.size(), 3u);
  router.RemoveSendRtpModule(&module);
  // With its only module gone, the router has nobody to carry a REMB and reports failure.
  EXPECT_FALSE(router.SendReceiverEstimate(1, {}));
}

TEST(PacketRouterTest, FeedbackGoesThroughTheFirstModuleThatTakesIt) {
  PacketRouter router;
  FakeModule send(10), receive(20);
  send.accepts_feedback = false;
  router.AddSendRtpModule(&send);
  router.AddReceiveRtpModule(&receive);
  rtcp::TransportFeedback feedback;
  // The sending module is offered the packet first and refuses, then the receiving one takes it.
  // The recorded values 10 and 20 show that the sender SSRC is rewritten for each module before
  // the offer.
  EXPECT_TRUE(router.SendFeedback(&feedback));
  EXPECT_EQ(send.feedback_sender_ssrcs, std::vector<uint32_t>{10});
  EXPECT_EQ(receive.feedback_sender_ssrcs, std::vector<uint32_t>{20});
  receive.accepts_feedback = false;
  EXPECT_FALSE(router.SendFeedback(&feedback));
  router.RemoveSendRtpModule(&send);
  router.RemoveReceiveRtpModule(&receive);
}

}  // namespace
}  // namespace mrtc_qos
