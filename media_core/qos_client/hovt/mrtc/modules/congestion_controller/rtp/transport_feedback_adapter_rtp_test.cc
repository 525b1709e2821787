#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/transport_feedback_adapter_rtp.h"

#include <gtest/gtest.h>

#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/feedback_from_hex.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

class TransportFeedbackAdapterRtpTest : public ::testing::Test {
 protected:
  TransportFeedbackAdapterRtpTest() : clock_(1000000), adapter_(&clock_) {}

  void Register(uint16_t seq, size_t bytes, bool send = true, uint32_t ssrc = 1) {
    adapter_.AddPacket(ssrc, seq, bytes, PacingInfo());
    if (send) adapter_.ProcessSentPacket(rtc::SentPacket(seq, clock_.TimeInMilliseconds()));
  }

  // Feedback receiving `received` (each with its arrival us after the reference time).
  // `count`: the report's feedback packet count.
  static rtcp::TransportFeedback Feedback(uint16_t base, int64_t reference_us,
                                          const std::vector<std::pair<uint16_t, int64_t>>& received,
                                          uint8_t count = 0) {
    rtcp::TransportFeedback feedback;
    feedback.SetBase(base, reference_us);
    feedback.SetFeedbackSequenceNumber(count);
    for (const auto& [seq, at_us] : received) {
      EXPECT_TRUE(feedback.AddReceivedPacket(seq, reference_us + at_us));
    }
    return feedback;
  }

  mrtc::SimulatedClock clock_;
  TransportFeedbackAdapterRtp adapter_;
};

TEST_F(TransportFeedbackAdapterRtpTest, JoinsSendAndArrivalTimes) {
  Register(10, 1000);
  clock_.AdvanceTimeMilliseconds(5);
  Register(11, 500);
  clock_.AdvanceTimeMilliseconds(5);
  Register(12, 700);
  EXPECT_EQ(adapter_.GetOutstandingData(), 2200);
  clock_.AdvanceTimeMilliseconds(40);
  const auto msg = adapter_.ProcessTransportFeedback(Feedback(10, 64000, {{10, 0}, {12, 9000}}));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->feedback_time, 1050000);
  EXPECT_EQ(msg->prior_in_flight, 2200);
  EXPECT_EQ(msg->data_in_flight, 0);
  ASSERT_EQ(msg->packet_feedbacks.size(), 3u);
  // Sorted by arrival: the lost packet first.
  EXPECT_FALSE(msg->packet_feedbacks[0].IsReceived());
  EXPECT_EQ(msg->packet_feedbacks[0].sent_packet.sequence_number, 11);
  EXPECT_EQ(msg->packet_feedbacks[0].sent_packet.send_time, 1005000);
  EXPECT_EQ(msg->packet_feedbacks[1].sent_packet.sequence_number, 10);
  EXPECT_EQ(msg->packet_feedbacks[1].sent_packet.size, 1000);
  // The first feedback anchors arrival times at the local clock.
  EXPECT_EQ(msg->packet_feedbacks[1].receive_time, 1050000);
  EXPECT_EQ(msg->packet_feedbacks[2].receive_time, 1059000);
  EXPECT_EQ(adapter_.GetTransportFeedbackVector().size(), 3u);
}

TEST_F(TransportFeedbackAdapterRtpTest, WrappedReferenceTimeAdvancesByTheShortWay) {
  Register(1, 100);
  Register(2, 100);
  const int64_t wrap = rtcp::TransportFeedback::kTimeWrapPeriodUs;
  const int64_t late_reference = wrap - 64000;
  auto first = adapter_.ProcessTransportFeedback(Feedback(1, late_reference, {{1, 0}}));
  ASSERT_TRUE(first);
  // The next reference time wrapped to 0: 64 ms later, not about 12 days earlier.
  auto second = adapter_.ProcessTransportFeedback(Feedback(2, 0, {{2, 0}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->packet_feedbacks[0].receive_time - first->packet_feedbacks[0].receive_time,
            64000);
}

TEST_F(TransportFeedbackAdapterRtpTest, OldPacketsLeaveTheHistory) {
  Register(1, 100);
  clock_.AdvanceTimeMilliseconds(60001);
  Register(2, 100);
  EXPECT_EQ(adapter_.GetOutstandingData(), 100);
  const auto msg = adapter_.ProcessTransportFeedback(Feedback(1, 0, {{1, 0}, {2, 1000}}));
  ASSERT_TRUE(msg);
  ASSERT_EQ(msg->packet_feedbacks.size(), 1u);
  EXPECT_EQ(msg->packet_feedbacks[0].sent_packet.sequence_number, 2);
}

TEST_F(TransportFeedbackAdapterRtpTest, InFlightCountsEachPacketOnce) {
  // Acknowledged before it was sent: it never enters the count.
  Register(5, 300, false);
  EXPECT_EQ(adapter_.GetOutstandingData(), 0);
  adapter_.ProcessTransportFeedback(Feedback(5, 0, {{5, 0}}));
  adapter_.AddPacket(1, 6, 400, PacingInfo());
  adapter_.ProcessSentPacket(rtc::SentPacket(6, clock_.TimeInMilliseconds()));
  // A second note of the same send changes nothing.
  adapter_.ProcessSentPacket(rtc::SentPacket(6, clock_.TimeInMilliseconds()));
  EXPECT_EQ(adapter_.GetOutstandingData(), 400);
  adapter_.ProcessTransportFeedback(Feedback(6, 0, {{6, 0}}));
  EXPECT_EQ(adapter_.GetOutstandingData(), 0);
  // Unknown packets: no sent record, no feedback message.
  EXPECT_FALSE(adapter_.ProcessSentPacket(rtc::SentPacket(99, 0)));
  EXPECT_FALSE(adapter_.ProcessTransportFeedback(Feedback(200, 0, {{200, 0}})));
}

TEST_F(TransportFeedbackAdapterRtpTest, OtherRoutesAreNotMatched) {
  Register(1, 100);
  adapter_.SetNetworkIds(1, 2);
  Register(2, 100);
  const auto msg = adapter_.ProcessTransportFeedback(Feedback(1, 0, {{1, 0}, {2, 1000}}));
  ASSERT_TRUE(msg);
  ASSERT_EQ(msg->packet_feedbacks.size(), 1u);
  EXPECT_EQ(msg->packet_feedbacks[0].sent_packet.sequence_number, 2);
}

class CountingObserver : public PacketFeedbackObserver {
 public:
  void OnPacketAdded(uint32_t, uint16_t) override { ++added; }
  void OnPacketFeedbackVector(const std::vector<PacketFeedback>& v) override {
    vectors.push_back(v.size());
  }
  int added = 0;
  std::vector<size_t> vectors;
};

TEST_F(TransportFeedbackAdapterRtpTest, ObserversAreToldOnce) {
  CountingObserver observer;
  adapter_.RegisterPacketFeedbackObserver(&observer);
  adapter_.RegisterPacketFeedbackObserver(&observer);
  adapter_.RegisterPacketFeedbackObserver(nullptr);
  Register(1, 100);
  adapter_.ProcessTransportFeedback(Feedback(1, 0, {{1, 0}}));
  EXPECT_EQ(observer.added, 1);
  ASSERT_EQ(observer.vectors.size(), 1u);
  EXPECT_EQ(observer.vectors[0], 1u);
  adapter_.DeRegisterPacketFeedbackObserver(&observer);
  Register(2, 100);
  EXPECT_EQ(observer.added, 1);
}

// GStreamer's rtpbin reports the packets of its own session only. Its feedback on 3254..3256,
// as it sent it over the 1 Mbit/s lossy link: video 3254 and 3256 arrived, 3255 not received.
// 3255 was the sound's packet, which went to another receiver and arrived as well.
TEST_F(TransportFeedbackAdapterRtpTest, AReceiverThatReportsSomeStreamsOnlyLosesNoneOfTheOthers) {
  const char* const kRtpbinFeedback = "8fcd0005b99ad9fa64c1edaf0cb600030000bd20a800b97c";
  constexpr uint32_t kVideo = 0x64c1edaf, kAudio = 0x101b3a78;
  struct Case {
    uint32_t ssrc_of_3255;
    bool lost;
  };
  for (const Case& c : {Case{kAudio, false}, Case{kVideo, true}}) {
    mrtc::SimulatedClock clock(1000000);
    TransportFeedbackAdapterRtp adapter(&clock);
    for (uint16_t seq = 3254; seq <= 3256; ++seq) {
      adapter.AddPacket(seq == 3255 ? c.ssrc_of_3255 : kVideo, seq, 500, PacingInfo());
      adapter.ProcessSentPacket(rtc::SentPacket(seq, clock.TimeInMilliseconds()));
      clock.AdvanceTimeMilliseconds(10);
    }
    const auto msg = adapter.ProcessTransportFeedback(rtcp::FeedbackFromHex(kRtpbinFeedback));
    ASSERT_TRUE(msg);
    std::vector<int64_t> received, lost;
    for (const bbr::PacketResult& p : msg->packet_feedbacks)
      (p.IsReceived() ? received : lost).push_back(p.sent_packet.sequence_number);
    EXPECT_EQ(received, (std::vector<int64_t>{3254, 3256}));
    // A stream the receiver never reported arrived is not one it reports on: its number in
    // the span says nothing of a loss. The reported stream's own gap is one.
    EXPECT_EQ(lost, c.lost ? std::vector<int64_t>{3255} : std::vector<int64_t>{}) << c.ssrc_of_3255;
    EXPECT_EQ(adapter.GetOutstandingData(), 0);
  }
}

// rtpbin begins each report at the first packet it received since its last one, so a packet
// lost between two reports is named by neither. Video 13 was lost there and is a loss; the
// sound's 14 went to another receiver, which this one never reports on, and is left out. When
// the feedback packet counts show a report missing in between, what the later one skips past
// may have been reported arrived in it and is no loss. A report far past the last one is a
// jump, not a run of losses.
TEST_F(TransportFeedbackAdapterRtpTest, APacketLostBetweenTwoReportsIsALoss) {
  constexpr uint32_t kVideo = 1, kAudio = 2;
  for (uint8_t second_count : {8, 9}) {
    TransportFeedbackAdapterRtp adapter(&clock_);
    for (uint16_t seq = 10; seq < 20; ++seq) {
      adapter.AddPacket(seq == 14 ? kAudio : kVideo, seq, 500, PacingInfo());
      adapter.ProcessSentPacket(rtc::SentPacket(seq, clock_.TimeInMilliseconds()));
      clock_.AdvanceTimeMilliseconds(5);
    }
    auto first =
        adapter.ProcessTransportFeedback(Feedback(10, 0, {{10, 0}, {11, 5000}, {12, 10000}}, 7));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->packet_feedbacks.size(), 3u);
    auto second = adapter.ProcessTransportFeedback(Feedback(
        15, 64000, {{15, 0}, {16, 5000}, {17, 10000}, {18, 15000}, {19, 20000}}, second_count));
    ASSERT_TRUE(second);
    std::vector<int64_t> received, lost;
    for (const bbr::PacketResult& p : second->packet_feedbacks)
      (p.IsReceived() ? received : lost).push_back(p.sent_packet.sequence_number);
    EXPECT_EQ(lost, second_count == 8 ? std::vector<int64_t>{13} : std::vector<int64_t>{})
        << int{second_count};
    EXPECT_EQ(received, (std::vector<int64_t>{15, 16, 17, 18, 19}));
  }

  Register(10, 500);
  ASSERT_TRUE(adapter_.ProcessTransportFeedback(Feedback(10, 0, {{10, 0}}, 1)));
  for (uint16_t seq = 2000; seq < 2003; ++seq) Register(seq, 500);
  auto jump = adapter_.ProcessTransportFeedback(
      Feedback(2000, 128000, {{2000, 0}, {2001, 1000}, {2002, 2000}}, 2));
  ASSERT_TRUE(jump);
  for (const bbr::PacketResult& p : jump->packet_feedbacks) EXPECT_TRUE(p.IsReceived());
  EXPECT_EQ(jump->packet_feedbacks.size(), 3u);
}

}  // namespace
}  // namespace mrtc_qos
