// The RTCP sender's rules: when a report is due, what a compound packet holds, its limits and
// the packets sent on their own.
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_test_helpers.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

using test::PacketTypes;
using ::testing::HasSubstr;

// Shares one video sender that already has compound RTCP on. The clock starts at 1000000
// microseconds, which is 1000 ms, so the first report is due at 1500 ms. Sending stays off until a
// test turns it on, so the reports are receiver reports by default.
class RtcpSenderTest : public ::testing::Test {
 protected:
  RtcpSenderTest()
      : clock_(1000000), sender_(false, &clock_, &stats_, nullptr, nullptr, &transport_) {
    sender_.SetSsrc(0x1234);
    sender_.SetRemoteSsrc(0x5678);
    sender_.SetCname("cname");
    sender_.SetMode(RtcpMode::kCompound);
  }
  RTCPSender::FeedbackState state_;
  mrtc::SimulatedClock clock_;
  test::FixedStatistics stats_;
  test::RecordingTransport transport_;
  // Declared after the clock, statistics and transport so that it is destroyed before them; it
  // keeps raw pointers to all three.
  RTCPSender sender_;
};

TEST_F(RtcpSenderTest, NothingIsSentBeforeTheFirstMedia) {
  // Turning sending on emits nothing itself, but from here a report has to be a sender report,
  // which needs the RTP time of some media.
  ASSERT_EQ(0, sender_.SetSending(state_, true));
  // A periodic report of a sender without media: nothing to report yet.
  EXPECT_EQ(0, sender_.SendRtcpOfType(state_, kRtcpReport));
  EXPECT_TRUE(transport_.sent.empty());
  const uint16_t nack[] = {1};
  // Compound RTCP needs a sender report, which cannot be made yet.
  EXPECT_EQ(-1, sender_.SendRtcpOfType(state_, kRtcpNack, 1, nack));
  EXPECT_TRUE(transport_.sent.empty());
  // The capture time of -1 stands for now. With a media time known the sender report can be built,
  // and the same NACK request that failed above goes through.
  sender_.SetLastRtpTime(0, -1, 96);
  EXPECT_EQ(0, sender_.SendRtcpOfType(state_, kRtcpNack, 1, nack));
  ASSERT_EQ(1u, transport_.sent.size());
  const auto types = PacketTypes(transport_.sent[0]);
  ASSERT_EQ(3u, types.size());
  EXPECT_EQ(200, types[0].first);  // SR first
  // 202 is the SDES and 205 the transport-layer feedback holding the NACK. All three share one
  // datagram, with the feedback behind the report and the SDES.
  EXPECT_EQ(202, types[1].first);
  EXPECT_EQ(205, types[2].first);
}

TEST_F(RtcpSenderTest, ReportTimingRules) {
  // Video: the first report is due 500 ms after RTCP went on.
  EXPECT_FALSE(sender_.IsTimeToSendReport(false));
  // Now 1400 ms, exactly 100 ms short of the report time of 1500 ms, so the key frame check below
  // also pins that its margin is inclusive.
  clock_.AdvanceTimeMilliseconds(400);
  EXPECT_FALSE(sender_.IsTimeToSendReport(false));
  // A key frame within 100 ms of the report time brings it forward.
  EXPECT_TRUE(sender_.IsTimeToSendReport(true));
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_TRUE(sender_.IsTimeToSendReport(false));

  // This sender never leaves kOff, so nothing is scheduled however far the clock moves, and an
  // explicit request fails with -1.
  RTCPSender off(false, &clock_, nullptr, nullptr, nullptr, &transport_);
  clock_.AdvanceTimeMilliseconds(10000);
  EXPECT_FALSE(off.IsTimeToSendReport(false));
  EXPECT_EQ(-1, off.SendRtcpOfType(state_, kRtcpReport));
}

// A plain comparison of now (256 ms) with the much larger next report time would hold reports back
// for weeks; the sender must treat this pair as a wrapped clock and report at once.
TEST(RtcpSenderWrapTest, ANextReportTimeNearTheWrapIsDue) {
  // Now 0x100 ms, next report at 0xffff0100 (a time from before a 32-bit wrap).
  mrtc::SimulatedClock clock(int64_t{0xffff0100 - 500} * 1000);
  test::RecordingTransport transport;
  RTCPSender sender(false, &clock, nullptr, nullptr, nullptr, &transport);
  sender.SetMode(RtcpMode::kCompound);  // next report at 0xffff0100
  // Moves the clock backwards. From 0xffff0100 - 500 ms, the first term takes off 0xffff0100 -
  // 0x100 ms and the added 500000 microseconds cancel the 500 ms, leaving 0x100 ms.
  clock.AdvanceTimeMicroseconds(-(int64_t{0xffff0100} - 0x100) * 1000 + 500000);
  EXPECT_EQ(0x100, clock.TimeInMilliseconds());
  EXPECT_TRUE(sender.IsTimeToSendReport(false));
}

// Each flag is requested alone and must give a single XR packet (type 207). The blocks come from
// the stored data and not from the flag: the last pass asks for the target bitrate only, yet its
// packet is expected to hold all four.
TEST_F(RtcpSenderTest, EveryExtendedReportFlagMakesOneXrPacket) {
  sender_.SetLastRtpTime(0, -1, 96);
  sender_.SetXrRrtrEnabled(true);
  state_.has_last_xr_rr = true;
  state_.last_xr_rr = {0x99, 1, 2};
  for (RTCPPacketType type : {kRtcpXrVoipMetric, kRtcpXrReceiverReferenceTime,
                              kRtcpXrDlrrReportBlock, kRtcpXrTargetBitrate}) {
    transport_.sent.clear();
    // The metric and the allocation are set again on each pass, so the last send has them
    // available whatever the earlier sends used up.
    sender_.SetVoipMetric(rtcp::VoipMetricBlock());
    BitrateAllocation allocation;
    allocation.SetBitrate(0, 0, 300000);
    sender_.SetTargetBitrateAllocation(allocation);
    ASSERT_EQ(0, sender_.SendCompoundRtcp(state_, {type}));
    ASSERT_EQ(1u, transport_.sent.size());
    int xr_packets = 0;
    for (const auto& t : PacketTypes(transport_.sent[0])) xr_packets += t.first == 207;
    EXPECT_EQ(1, xr_packets) << type;
  }
  // The last one carried all four blocks.
  const std::vector<uint8_t>& datagram = transport_.sent[0];
  const uint8_t* at = datagram.data();
  rtcp::CommonHeader header;
  // Steps through the compound datagram one RTCP header at a time, passing the bytes left each
  // time, until the XR packet is reached.
  while (header.Parse(at, datagram.data() + datagram.size() - at) && header.type() != 207) {
    at = header.NextPacket();
  }
  rtcp::ExtendedReports xr;
  ASSERT_TRUE(xr.Parse(header));
  EXPECT_TRUE(xr.rrtr());
  EXPECT_EQ(1u, xr.dlrr().sub_blocks().size());
  EXPECT_TRUE(xr.voip_metric());
  ASSERT_TRUE(xr.target_bitrate());
  EXPECT_EQ(300u, xr.target_bitrate()->GetTargetBitrates()[0].target_bitrate_kbps);
}

// The limit is the sender's own: the five-bit count in the RTCP header could hold 31. The 31st
// block is dropped with a warning and the send still succeeds.
TEST_F(RtcpSenderTest, HoldsAtMostThirtyReportBlocks) {
  std::vector<test::FixedStatistician> statisticians(31);
  for (uint32_t i = 0; i < 31; ++i) stats_.statisticians[100 + i] = &statisticians[i];
  sender_.SetLastRtpTime(0, -1, 96);
  qx::test::LogCapture sink(rtc::LS_WARNING);
  ASSERT_EQ(0, sender_.SendRtcpOfType(state_, kRtcpReport));
  EXPECT_THAT(sink.last(), HasSubstr("Too many report blocks."));
  ASSERT_EQ(1u, transport_.sent.size());
  // Byte 1 is the packet type. It is 201, a receiver report, despite the known media time, because
  // sending was never turned on.
  EXPECT_EQ(201, transport_.sent[0][1]);
  EXPECT_EQ(30, transport_.sent[0][0] & 0x1f);
}

TEST_F(RtcpSenderTest, SetterLimits) {
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(0, sender_.AddMixedCname(i, "m"));
  EXPECT_EQ(-1, sender_.AddMixedCname(30, "m"));
  EXPECT_EQ(0, sender_.RemoveMixedCname(3));
  EXPECT_EQ(-1, sender_.RemoveMixedCname(3));
  EXPECT_EQ(-1, sender_.SetCname(nullptr));
  const uint8_t data[8] = {};
  qx::test::LogCapture sink(rtc::LS_ERROR);
  // Six bytes are one and a half 32-bit words and are refused; the eight bytes below are two whole
  // words.
  EXPECT_EQ(-1, sender_.SetApplicationSpecificData(1, 0x41424344, data, 6));
  EXPECT_THAT(sink.last(), HasSubstr("Failed to SetApplicationSpecificData."));
  EXPECT_EQ(0, sender_.SetApplicationSpecificData(1, 0x41424344, data, 8));
}

TEST_F(RtcpSenderTest, CnameOf256BytesOrMoreIsCutTo255) {
  sender_.SetLastRtpTime(0, -1, 96);
  // The temporary string is gone after this statement, so the later SDES depends on the sender
  // having made its own copy.
  sender_.SetCname(std::string(300, 'c').c_str());
  ASSERT_EQ(0, sender_.SendRtcpOfType(state_, kRtcpSdes));
  ASSERT_EQ(1u, transport_.sent.size());
  const std::vector<uint8_t>& datagram = transport_.sent[0];
  const uint8_t* at = datagram.data();
  rtcp::CommonHeader header;
  while (header.Parse(at, datagram.data() + datagram.size() - at) && header.type() != 202) {
    at = header.NextPacket();
  }
  rtcp::Sdes sdes;
  ASSERT_TRUE(sdes.Parse(header));
  ASSERT_FALSE(sdes.chunks().empty());
  EXPECT_EQ(std::string(255, 'c'), sdes.chunks()[0].cname);
}

TEST_F(RtcpSenderTest, ALargeTransportFeedbackGoesOutInPiecesThatKeepEveryPacket) {
  rtcp::TransportFeedback feedback;
  feedback.SetSenderSsrc(0x1234);
  feedback.SetMediaSsrc(0x5678);
  // Arrival deltas count in 250 microsecond ticks. A step of 250 is one tick and takes one byte;
  // 100000 is 400 ticks, above 255, and takes two. The 1000 packets thus need 500 + 1000 = 1500
  // bytes for deltas alone, more than the 1472 byte limit.
  feedback.SetBase(0, 64000);
  // Every other packet lost and alternating delta sizes: about 2 bytes per packet.
  int64_t t = 64000;
  std::vector<uint16_t> sent_numbers;
  for (uint16_t seq = 0; seq < 2000; seq += 2) {
    t += (seq % 4 == 0) ? 100000 : 250;
    ASSERT_TRUE(feedback.AddReceivedPacket(seq, t));
    sent_numbers.push_back(seq);
  }
  ASSERT_GT(feedback.BlockLength(), RTCPSender::kDefaultMaxPacketSize);
  ASSERT_TRUE(sender_.SendFeedbackPacket(feedback));
  ASSERT_GE(transport_.sent.size(), 2u);
  std::vector<uint16_t> numbers;
  int64_t last_arrival = -1;
  for (const auto& datagram : transport_.sent) {
    EXPECT_LE(datagram.size(), RTCPSender::kDefaultMaxPacketSize);
    rtcp::CommonHeader header;
    ASSERT_TRUE(header.Parse(datagram.data(), datagram.size()));
    rtcp::TransportFeedback part;
    ASSERT_TRUE(part.Parse(header));
    // Each piece has its own base time, so the sum restarts here, while last_arrival carries over
    // to check the order across pieces.
    int64_t arrival = part.GetBaseTimeUs();
    for (const auto& packet : part.GetReceivedPackets()) {
      numbers.push_back(packet.sequence_number());
      arrival += packet.delta_us();
      EXPECT_GT(arrival, last_arrival);
      last_arrival = arrival;
    }
  }
  // Equal lists mean that no packet was lost, repeated or reordered at a split. The arrival time
  // can match exactly because the steps are whole ticks.
  EXPECT_EQ(sent_numbers, numbers);
  EXPECT_EQ(t, last_arrival);
}

// The acknowledgement turns the direction round: this sender's SSRC becomes the sender SSRC and
// the requester's becomes the media SSRC, so the configured remote SSRC 0x5678 plays no part.
TEST_F(RtcpSenderTest, SnfsAcknowledgementCarriesTheRequestsMessageId) {
  rtcp::Snfs request;
  request.SetSenderSsrc(0xabc);
  request.SetMsgId(77);
  request.SetAckValue(5);
  ASSERT_TRUE(sender_.SendSnfsAck(request));
  ASSERT_EQ(1u, transport_.sent.size());
  const std::vector<uint8_t>& ack = transport_.sent[0];
  ASSERT_EQ(24u, ack.size());
  EXPECT_EQ(0xb0, ack[0]);
  EXPECT_EQ(206, ack[1]);
  // SSRCs are big-endian from bytes 4 and 8: 0x00001234 puts 0x12 in byte 6, and 0x00000abc puts
  // 0x0a in byte 10.
  EXPECT_EQ(0x12, ack[6]);   // sender SSRC 0x1234
  EXPECT_EQ(0x0a, ack[10]);  // media SSRC 0xabc
  EXPECT_EQ(3, ack[13]);
  EXPECT_EQ(77, ack[15]);
  EXPECT_EQ(5, ack[22]);
  sender_.SetMode(RtcpMode::kOff);
  EXPECT_FALSE(sender_.SendSnfsAck(request));
}

// The hand-off needs mode word 3 or 4, the private protocol value and the process-wide switch
// together. The first two are set in both passes, so the switch alone decides the outcome.
TEST(RtcpSenderPrivateProtocolTest, ReceiverReportGoesToTheOwnerInsteadOfTheNetwork) {
  struct Taken {
    std::string media;
    uint32_t remote_ssrc = 0;
    size_t blocks = 0;
    int calls = 0;
  } taken;
  RtcpOwnerCallbacks callbacks;
  // A plain function pointer cannot hold captures, so the result travels through the user pointer,
  // which is set before the callbacks are copied into a sender.
  callbacks.report_callback = [](const char* media, int, uint32_t remote_ssrc,
                                 const rtcp::ReceiverReport& report, void* user) {
    Taken* t = static_cast<Taken*>(user);
    t->media = media;
    t->remote_ssrc = remote_ssrc;
    t->blocks = report.report_blocks().size();
    ++t->calls;
  };
  callbacks.user = &taken;
  mrtc::SimulatedClock clock(1000000);
  test::FixedStatistician statistician;
  test::FixedStatistics stats;
  stats.statisticians[0x77] = &statistician;
  test::RecordingTransport transport;
  RTCPSender::FeedbackState state;
  for (bool on : {false, true}) {
    // A new sender for each pass keeps the flags and report schedule of the first from affecting
    // the second.
    RTCPSender sender(true, &clock, &stats, nullptr, nullptr, &transport, 3, callbacks);
    sender.SetRemoteSsrc(0x5678);
    sender.SetMode(RtcpMode::kCompound);
    sender.SetPrivateProtocolValue(1);
    OxuGlobalConfig::qos_config.v_stg.enable_rr_real_sn_private_protocal = on;
    transport.sent.clear();
    ASSERT_EQ(0, sender.SendRtcpOfType(state, kRtcpReport));
    ASSERT_EQ(1u, transport.sent.size());
    // The RR on the wire: empty when handed off, with the block otherwise.
    EXPECT_EQ(on ? 0 : 1, transport.sent[0][0] & 0x1f) << on;
  }
  OxuGlobalConfig::qos_config.v_stg.enable_rr_real_sn_private_protocal = true;  // its default
  // One call over both passes: with the switch off, the block went out on the wire and the owner
  // was not called.
  EXPECT_EQ(1, taken.calls);
  EXPECT_EQ("audio", taken.media);
  EXPECT_EQ(0x5678u, taken.remote_ssrc);
  EXPECT_EQ(1u, taken.blocks);
}

}  // namespace
}  // namespace mrtc_qos
