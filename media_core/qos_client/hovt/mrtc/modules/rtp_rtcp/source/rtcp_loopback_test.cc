// A sender-side module and a receiver-side module exchanging RTCP over a simulated link with a
// fixed one-way delay: the sender's RTT from the receiver's reports, the report intervals and
// the BYE at the end.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_test_helpers.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kMediaSsrc = 0x1111;
constexpr uint32_t kReceiverSsrc = 0x2222;

// Delivers every datagram `delay_ms` after it was sent, on the simulated clock.
class DelayedLink : public Transport {
 public:
  DelayedLink(mrtc::SimulatedClock* clock, int64_t delay_ms) : clock_(clock), delay_ms_(delay_ms) {}
  void Connect(RTCPReceiver* destination) { destination_ = destination; }

  bool SendRtcp(const uint8_t* packet, size_t length) override {
    queue_.push_back({clock_->TimeInMilliseconds() + delay_ms_, {packet, packet + length}});
    sent_.push_back({clock_->TimeInMilliseconds(), {packet, packet + length}});
    return true;
  }
  void DeliverDue() {
    while (!queue_.empty() && queue_.front().first <= clock_->TimeInMilliseconds()) {
      destination_->IncomingPacket(queue_.front().second.data(), queue_.front().second.size());
      queue_.pop_front();
    }
  }
  const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& sent() const { return sent_; }

 private:
  mrtc::SimulatedClock* const clock_;
  const int64_t delay_ms_;
  RTCPReceiver* destination_ = nullptr;
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> queue_;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> sent_;
};

// One end: a sender and a receiver sharing an SSRC, as a module has them.
struct End {
  End(mrtc::SimulatedClock* clock, bool audio, uint32_t ssrc, uint32_t remote_ssrc,
      ReceiveStatisticsProvider* stats, Transport* out)
      : sender(audio, clock, stats, nullptr, nullptr, out),
        receiver(clock, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {
    sender.SetSsrc(ssrc);
    sender.SetRemoteSsrc(remote_ssrc);
    sender.SetCname(("end-" + std::to_string(ssrc)).c_str());
    sender.SetMode(RtcpMode::kCompound);
    receiver.SetLocalSsrcs(ssrc, {});
    receiver.SetRemoteSsrc(remote_ssrc);
  }
  // What the module gives the sender: the remote side's last sender report.
  RTCPSender::FeedbackState State() const {
    RTCPSender::FeedbackState state;
    state.send_bitrate = send_bitrate;
    uint32_t ntp_secs = 0, ntp_frac = 0, arrival_secs = 0, arrival_frac = 0;
    if (receiver.GetRemoteNtp(&ntp_secs, &ntp_frac, &arrival_secs, &arrival_frac, nullptr)) {
      state.remote_sr = mrtc::NtpTime(ntp_secs, ntp_frac).ToCompact();
      state.last_rr_ntp_secs = arrival_secs;
      state.last_rr_ntp_frac = arrival_frac;
    }
    return state;
  }
  RTCPSender sender;
  RTCPReceiver receiver;
  uint32_t send_bitrate = 0;
};

struct Loopback {
  Loopback(bool audio, int64_t one_way_delay_ms, uint32_t send_bitrate)
      : clock(123456789),
        a_to_b(&clock, one_way_delay_ms),
        b_to_a(&clock, one_way_delay_ms),
        media_end(&clock, audio, kMediaSsrc, kReceiverSsrc, nullptr, &a_to_b),
        receiving_end(&clock, audio, kReceiverSsrc, kMediaSsrc, &stats, &b_to_a) {
    statistician.stats.extended_highest_sequence_number = 100;
    statistician.stats.jitter = 12;
    stats.statisticians[kMediaSsrc] = &statistician;
    a_to_b.Connect(&receiving_end.receiver);
    b_to_a.Connect(&media_end.receiver);
    media_end.send_bitrate = send_bitrate;
    EXPECT_EQ(0, media_end.sender.SetSending(media_end.State(), true));
    media_end.sender.SetLastRtpTime(9000, clock.TimeInMilliseconds(), 96);
  }
  // Runs the modules' ticks for `ms` milliseconds, one per millisecond.
  void Run(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock.AdvanceTimeMilliseconds(1);
      a_to_b.DeliverDue();
      b_to_a.DeliverDue();
      for (End* end : {&media_end, &receiving_end}) {
        if (end->sender.IsTimeToSendReport(false)) {
          EXPECT_EQ(0, end->sender.SendRtcpOfType(end->State(), kRtcpReport));
        }
      }
    }
  }

  mrtc::SimulatedClock clock;
  test::FixedStatistician statistician;
  test::FixedStatistics stats;
  DelayedLink a_to_b;
  DelayedLink b_to_a;
  End media_end;
  End receiving_end;
};

TEST(RtcpLoopbackTest, RttFromReceiverReportsMatchesTheLinkDelay) {
  for (int64_t one_way : {5, 20, 73, 150}) {
    SCOPED_TRACE(one_way);
    Loopback loop(false, one_way, 0);
    loop.Run(10000);
    int64_t last = 0, avg = 0, min = 0, max = 0;
    ASSERT_EQ(0, loop.media_end.receiver.GetRtt(kReceiverSsrc, &last, &avg, &min, &max));
    EXPECT_NEAR(2 * one_way, last, 1);
    EXPECT_NEAR(2 * one_way, min, 1);
    EXPECT_NEAR(2 * one_way, max, 1);
    // The receiving end got our sender reports with the fields we wrote.
    RTCPReceiver::SenderInfo info;
    ASSERT_EQ(0, loop.receiving_end.receiver.GetSenderInfo(&info));
    char cname[256];
    ASSERT_EQ(0, loop.receiving_end.receiver.GetRemoteCname(kMediaSsrc, cname));
    EXPECT_EQ("end-" + std::to_string(kMediaSsrc), std::string(cname));
  }
}

TEST(RtcpLoopbackTest, ReportIntervalsStayWithinHalfAndOneAndAHalfTimesTheInterval) {
  struct Case {
    bool audio;
    uint32_t send_bitrate;
    int64_t interval_ms;
  };
  for (const Case& c : {Case{false, 0, 1000}, Case{true, 0, 5000}, Case{false, 720000, 500},
                        Case{false, 300000, 1000}}) {
    SCOPED_TRACE(c.interval_ms);
    Loopback loop(c.audio, 10, c.send_bitrate);
    loop.Run(c.interval_ms * 60);
    const auto& sent = loop.a_to_b.sent();
    ASSERT_GE(sent.size(), 30u);
    int64_t sum = 0;
    // The first report comes after half an interval; the rest at random within the bounds.
    for (size_t i = 1; i < sent.size(); ++i) {
      const int64_t gap = sent[i].first - sent[i - 1].first;
      EXPECT_GE(gap, c.interval_ms / 2);
      EXPECT_LE(gap, c.interval_ms * 3 / 2 + 1);
      sum += gap;
    }
    // Uniform in the window: the mean is near the interval.
    const double mean = static_cast<double>(sum) / (sent.size() - 1);
    EXPECT_NEAR(static_cast<double>(c.interval_ms), mean, c.interval_ms * 0.2);
    // Each is SR + SDES from a sending end.
    EXPECT_EQ(200, test::PacketTypes(sent.back().second)[0].first);
  }
}

TEST(RtcpLoopbackTest, ByeComesLastWhenSendingStops) {
  Loopback loop(false, 10, 0);
  loop.Run(3000);
  ASSERT_EQ(0, loop.media_end.sender.SetSending(loop.media_end.State(), false));
  const auto types = test::PacketTypes(loop.a_to_b.sent().back().second);
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(203, types.back().first);
  for (size_t i = 0; i + 1 < types.size(); ++i) EXPECT_NE(203, types[i].first);

  // BYE asked for with other packets also goes last.
  const uint16_t nacks[] = {5, 6, 9};
  ASSERT_EQ(0, loop.media_end.sender.SendCompoundRtcp(
                   loop.media_end.State(), {kRtcpBye, kRtcpPli, kRtcpNack, kRtcpRemb}, 3, nacks));
  const auto types2 = test::PacketTypes(loop.a_to_b.sent().back().second);
  ASSERT_GE(types2.size(), 4u);
  EXPECT_EQ(203, types2.back().first);
}

}  // namespace
}  // namespace mrtc_qos
