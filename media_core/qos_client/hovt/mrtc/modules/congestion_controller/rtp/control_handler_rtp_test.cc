/*
 * Runs the handler against a real pacer on a simulated clock. The fixture stands at both ends: it
 * accepts what the pacer sends and records what the handler reports. A test fills the pacer's
 * queue, moves the clock and posts updates, then checks the reports, the encoding ratio or the
 * pacer's settings. The global config and the two published queue lengths are process-wide, so
 * values left there reach the next test.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/rtp/control_handler_rtp.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"

namespace mrtc_qos {
namespace {

constexpr int kMaxBandwidthKbps = 1000;  // 125 bytes per queued millisecond

class ControlHandlerRtpTest : public ::testing::Test,
                              public PacedSender::PacketSender,
                              public SendSideCongestionController::Observer {
 protected:
  ControlHandlerRtpTest()
      : clock_(1000000),
        pacer_(&clock_, this, nullptr, &context_),
        handler_(this, &pacer_, &context_, &clock_) {
    pacer_.SetMaxBandwidthKbps(kMaxBandwidthKbps);
  }
  ~ControlHandlerRtpTest() override {
    // A failed ASSERT ends a test early, so the reset sits in the destructor, which runs either
    // way.
    OxuGlobalConfig::qos_config.pacer_len_level = 0;
    OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing = false;
  }

  bool SendMediaPacket(uint32_t, uint16_t, int64_t, bool, const PacingInfo&) override {
    return true;
  }
  size_t SendPaddingBytes(size_t bytes, const PacingInfo&) override { return bytes; }
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t background_loss, bool,
                        int64_t rtt_ms, int64_t probing_interval_ms) override {
    reports_.push_back({target_bitrate_bps, background_loss, rtt_ms, probing_interval_ms});
  }

  // Milliseconds of queue at the pacer's maximum bandwidth.
  void QueueVideo(int ms, bool screen = false) {
    // Each packet holds 1000 / 8 = 125 bytes, which is one millisecond at 1000 kbit/s, so 400
    // packets make 400 ms.
    for (int i = 0; i < ms; ++i) {
      pacer_.InsertPacket(RtpPacketSender::kNormalPriority, screen ? 2 : 1, sequence_++,
                          clock_.TimeInMilliseconds(), kMaxBandwidthKbps / 8, false,
                          RtpPacketSender::kVideoFrameDelta, screen);
    }
  }
  void EmptyQueues() {
    pacer_.CleanPacedAllVideoBuffer();
    pacer_.Process();
  }

  // Loss is on a scale of 0 to 255 and the round trip is in microseconds. The period set here
  // comes back as the probing interval: 80000 us times 8 is 640000 us, reported as 640 ms.
  void PostTarget(int64_t target_bps, float loss_255 = 0, int64_t rtt_us = 100000) {
    bbr::NetworkControlUpdate update;
    bbr::TargetTransferRate rate;
    rate.target_rate = target_bps;
    rate.network_estimate.loss_255 = loss_255;
    rate.network_estimate.round_trip_time = rtt_us;
    rate.network_estimate.bwe_period = 8 * rtt_us;
    update.target_rate = rate;
    handler_.PostUpdates(update);
  }

  struct Report {
    uint32_t target;
    uint8_t loss;
    int64_t rtt_ms;
    int64_t probing_interval_ms;
  };

  // The declaration order matters: pacer_ is given the addresses of clock_ and context_, and
  // handler_ that of pacer_, so each must be built after what it points to.
  mrtc::SimulatedClock clock_;
  ServerNotifyContext context_;
  PacedSender pacer_;
  ControlHandlerRtp handler_;
  std::vector<Report> reports_;
  uint16_t sequence_ = 0;
};

struct TierCase {
  int level_switch;
  uint64_t av_ms;
  uint64_t screen_ms;
  double ratio;  // 1.0: no row
  uint64_t len_limit_ms;
  uint64_t screen_len_ms;
};

TEST(PacerLengthTierTest, FirstMatchingRow) {
  // A row matches only above its threshold: at level 0, an av_ms of 50 gets no cap and 51 gets
  // 0.9. A match also lifts both lengths to at least the row's own: av_ms 51 expects a screen
  // length of 200, and screen_ms 201 alone expects a limit of 50. Levels 7 and -3 expect the same
  // as 3 and 0.
  const TierCase cases[] = {
      {0, 0, 0, 1.0, 0, 0},         {0, 50, 0, 1.0, 50, 0},      {0, 51, 0, 0.9, 51, 200},
      {0, 101, 0, 0.8, 101, 400},   {0, 151, 0, 0.7, 151, 500},  {0, 200, 0, 0.7, 200, 500},
      {0, 251, 0, 0.5, 251, 750},   {0, 351, 0, 0.3, 351, 1500}, {1, 200, 0, 0.9, 200, 200},
      {1, 201, 0, 0.8, 201, 400},   {3, 351, 0, 0.9, 351, 200},  {3, 1401, 0, 0.3, 1401, 1500},
      {0, 0, 201, 0.9, 50, 201},    {0, 0, 401, 0.8, 100, 401},  {0, 0, 751, 0.5, 250, 751},
      {0, 0, 1501, 0.3, 350, 1501}, {0, 20, 200, 1.0, 20, 200},  {7, 351, 0, 0.9, 351, 200},
      {-3, 51, 0, 0.9, 51, 200},
  };
  for (const TierCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "level " << c.level_switch << " A " << c.av_ms << " S " << c.screen_ms);
    const PacerLengthTier tier = SelectPacerLengthTier(c.av_ms, c.screen_ms, c.level_switch);
    EXPECT_DOUBLE_EQ(tier.ratio_cap.value_or(1.0), c.ratio);
    // The value_or check alone would let a cap of exactly 1.0 pass for no cap, so presence is
    // checked too.
    EXPECT_EQ(tier.ratio_cap.has_value(), c.ratio != 1.0);
    EXPECT_EQ(tier.len_limit_ms, c.len_limit_ms);
    EXPECT_EQ(tier.screen_len_ms, c.screen_len_ms);
  }
}

TEST_F(ControlHandlerRtpTest, RatioOnlyFallsUntilTheQueueEmpties) {
  // A steady 400 ms queue: the average climbs towards it until the 0.3 row (above 350).
  QueueVideo(400);
  // Sixty steps are about 6 s of simulated time. The targets differ so that the last report can be
  // tied to the last update: 0.3 * 1000059 = 300017.7, cut to 300017.
  for (int i = 0; i < 60; ++i) {
    clock_.AdvanceTimeMilliseconds(101);
    PostTarget(1000000 + i);
  }
  EXPECT_DOUBLE_EQ(handler_.encoding_rate_ratio(), 0.3);
  EXPECT_GT(g_pacer_len_limit_ms_.load(), 350);
  // This length is not smoothed, unlike the limit checked before it, so it shows the full 400 ms.
  EXPECT_EQ(g_pacer_len_ms_.load(), 400);
  EXPECT_EQ(reports_.back().target, static_cast<uint32_t>(0.3 * (1000000 + 59)));
  // A shorter queue takes the average down at once, into the 0.9 row: the ratio stays.
  EmptyQueues();
  QueueVideo(60);
  clock_.AdvanceTimeMilliseconds(101);
  PostTarget(1000000);
  EXPECT_DOUBLE_EQ(handler_.encoding_rate_ratio(), 0.3);
  EXPECT_EQ(g_pacer_len_limit_ms_.load(), 60);
  // Only an empty enough queue restores it (to the 0.9 every full ratio is scaled to).
  EmptyQueues();
  clock_.AdvanceTimeMilliseconds(101);
  PostTarget(1000000);
  EXPECT_DOUBLE_EQ(handler_.encoding_rate_ratio(), 0.9);
  EXPECT_EQ(reports_.back().target, 900000u);
}

TEST_F(ControlHandlerRtpTest, AFullRatioIsScaledToNineTenthsOnAGoodNetworkToo) {
  // A source given the whole estimate would fill the link by itself.
  for (uint8_t network_ok : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(network_ok));
    context_.is_network_ok = network_ok;
    reports_.clear();
    // Both passes post the same target, and an unchanged report is held back within 100 ms.
    // Without this step the second pass would find reports_ empty.
    clock_.AdvanceTimeMilliseconds(101);
    PostTarget(1000000);
    EXPECT_DOUBLE_EQ(handler_.encoding_rate_ratio(), 0.9);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].target, 900000u);
  }
}

TEST_F(ControlHandlerRtpTest, LowBandwidthMapping) {
  OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing = true;
  // The targets are first scaled by 0.9: 54000, 36000, 90000 and 100000.
  PostTarget(60000);
  PostTarget(40000);
  PostTarget(100000);
  // 111112 * 0.9 is 100000.8, cut to 100000; 111111 would fall just short of it.
  PostTarget(111112);
  ASSERT_EQ(reports_.size(), 4u);
  EXPECT_EQ(reports_[0].target, 24000u);
  EXPECT_EQ(reports_[1].target, 20000u);
  EXPECT_EQ(reports_[2].target, 60000u);
  EXPECT_EQ(reports_[3].target, 100000u);
}

TEST_F(ControlHandlerRtpTest, ReportsOnlyChangesWithin100Ms) {
  PostTarget(500000, 10, 80000);
  clock_.AdvanceTimeMilliseconds(10);
  PostTarget(500000, 10, 80000);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].loss, 10);
  EXPECT_EQ(reports_[0].rtt_ms, 80);
  EXPECT_EQ(reports_[0].probing_interval_ms, 640);
  PostTarget(500000, 11, 80000);
  EXPECT_EQ(reports_.size(), 2u);
  // The same values go out again exactly 100 ms after the last report, so the limit is inclusive.
  clock_.AdvanceTimeMilliseconds(100);
  PostTarget(500000, 11, 80000);
  EXPECT_EQ(reports_.size(), 3u);
  const ControlHandlerRtp::ReportedValues values = handler_.GetLastReportedValues();
  EXPECT_TRUE(values.reported);
  EXPECT_EQ(values.target_bitrate_bps, 450000);
  // Reading the values clears the flag, so a second read with no report in between says false.
  EXPECT_FALSE(handler_.GetLastReportedValues().reported);
}

TEST_F(ControlHandlerRtpTest, ProcessBeforeATargetReportsNothing) {
  handler_.Process(true);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(handler_.TimeUntilNextProcess(), 50);
  clock_.AdvanceTimeMilliseconds(30);
  EXPECT_EQ(handler_.TimeUntilNextProcess(), 20);
  PostTarget(300000);
  clock_.AdvanceTimeMilliseconds(200);
  // PostTarget made the first report; Process repeats the known target because more than 100 ms
  // have passed.
  handler_.Process(true);
  EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(ControlHandlerRtpTest, WindowAndRatesReachThePacer) {
  // On a good network the pacer multiplies the rate; a bad one shows it as given.
  context_.is_network_ok = 0;
  bbr::NetworkControlUpdate update;
  update.congestion_window = 30000;
  bbr::PacerConfig pacer;
  pacer.time_window = 25000;
  // 3125 bytes are 25000 bits, spread over 25000 us, which gives the 1000 kbit/s expected below.
  pacer.data_window = 3125;  // 1 Mbit/s
  pacer.pad_window = 0;
  update.pacer_config = pacer;
  update.bandwidth_estimate = 1200400;
  handler_.PostUpdates(update);
  // The pacer widens the window by 1.5 under the default switches.
  EXPECT_EQ(pacer_.congestion_window_bytes(), 45000);
  EXPECT_EQ(pacer_.pacing_bitrate_kbps(), 1000);
  handler_.SetOutstandingData(12345);
  EXPECT_EQ(pacer_.outstanding_bytes(), 12345);
  // An infinite window reaches the pacer as -1 and is not scaled by 1.5.
  update.congestion_window = bbr::kPlusInfinity;
  update.pacer_config.reset();
  handler_.PostUpdates(update);
  EXPECT_EQ(pacer_.congestion_window_bytes(), -1);
}

class NullRtpTransport : public RtpTransport {
 public:
  bool SendRtp(const uint8_t*, size_t, const PacketOptions&) override { return true; }
};

TEST_F(ControlHandlerRtpTest, ALongVideoQueueTheHandlerPublishesMakesTheRtpSenderCleanIt) {
  // The fixture's destructor does not restore this field, so the test keeps the old value and
  // writes it back at the end.
  const int bbr = OxuGlobalConfig::qos_config.enable_bbr;
  OxuGlobalConfig::qos_config.enable_bbr = 1;
  NullRtpTransport transport;
  RTPSender::Config config;
  config.clock = &clock_;
  config.transport = &transport;
  config.paced_sender = &pacer_;
  RTPSender sender(config);
  sender.SetSSRC(1);
  auto send_video = [&] {
    auto packet = sender.AllocatePacket();
    packet->SetPayloadType(96);
    packet->set_capture_time_ms(clock_.TimeInMilliseconds());
    packet->SetPayloadSize(100);
    ASSERT_TRUE(sender.AssignSequenceNumber(packet.get()));
    sender.SendToNetwork(std::move(packet), 1, RtpPacketSender::kLowPriority,
                         RtpPacketSender::kVideoFrameDelta, false);
  };
  send_video();  // the sender learns the pacer's last clean time
  // Three seconds of video wait in the pacer (nothing drains it here); the handler's smoothed
  // length climbs past the senders' 1000 ms level.
  QueueVideo(3000);
  // The limit is an average and needs several updates to pass 1000, while the plain length shows
  // the whole 3000 ms.
  for (int i = 0; i < 10; ++i) {
    clock_.AdvanceTimeMilliseconds(101);
    PostTarget(1000000);
  }
  ASSERT_GT(g_pacer_len_limit_ms_.load(), 1000);
  EXPECT_EQ(g_pacer_len_ms_.load(), 3000);
  EXPECT_GT(pacer_.VideoBytesToMs(), 1000);
  // The next video packet asks for the clean, which the pacer's next step makes; the one after
  // it sees the clean and asks for a key frame.
  send_video();
  pacer_.Process();
  EXPECT_LT(pacer_.VideoBytesToMs(), 10);
  EXPECT_FALSE(sender.VideoFrameDroppedFlag());
  clock_.AdvanceTimeMilliseconds(10);
  send_video();
  EXPECT_TRUE(sender.VideoFrameDroppedFlag());
  EmptyQueues();
  // Both lengths outlive the fixture, and a following test would otherwise start from a queue of 3
  // s.
  g_pacer_len_limit_ms_ = 0;
  g_pacer_len_ms_ = 0;
  OxuGlobalConfig::qos_config.enable_bbr = bbr;
}

}  // namespace
}  // namespace mrtc_qos
