/*
 * Drives the controller on a simulated clock that moves only when a test advances it, and checks
 * the rate it reports after receiver reports, delay-based results, REMB and plain process ticks.
 * The fixture starts at 300000 bit/s within 30000 to 2000000, and its event log stamps each update
 * with the same clock, so rates and times compare exactly. Reports carry running sequence numbers,
 * so the first one of a stream only sets its starting point. Some tests change global
 * configuration switches, which the fixture's destructor sets again for the next test.
 */
#include "media_core/qos_client/hovt/mrtc/modules/bitrate_controller/bitrate_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace mrtc_qos {
namespace {

// The loss-based updates the estimate gives its event log, with the time they came.
class LossBasedUpdates : public RtcEventLog {
 public:
  struct Update {
    int64_t at_ms;
    int32_t bitrate_bps;
    uint8_t fraction_loss;
    int32_t expected_packets;
  };
  explicit LossBasedUpdates(const mrtc::Clock* clock) : clock_(clock) {}
  // Loss-based updates are the sole events expected, so a logged RTCP packet fails the running
  // test.
  void LogOutgoingRtcpPacket(const uint8_t*, size_t) override { ADD_FAILURE(); }
  void LogLossBasedBweUpdate(int32_t bitrate_bps, uint8_t fraction_loss,
                             int32_t expected_packets) override {
    updates.push_back({clock_->TimeInMilliseconds(), bitrate_bps, fraction_loss, expected_packets});
  }
  std::vector<Update> updates;

 private:
  const mrtc::Clock* const clock_;
};

class BitrateControllerTest : public ::testing::Test {
 protected:
  BitrateControllerTest()
      : clock_(1000000),
        event_log_(&clock_),
        controller_(&clock_, nullptr, &event_log_, true, nullptr, 0) {
    // The rate goes from 0 to 300000 here, which puts one entry into the event log before the test
    // body runs.
    controller_.SetBitrates(300000, 30000, 2000000);
  }
  // The switches are global and would leak into later tests. The value 1 has neither the 0x4 nor
  // the 0x8 bit, so the round-trip cap is off again.
  ~BitrateControllerTest() override {
    OxuGlobalConfig::qos_config.v_stg.enable_bwe_loss_base_min_bps = true;
    OxuGlobalConfig::qos_config.enable_bw_alloc_adjust = 1;
  }

  uint32_t Estimate() {
    uint32_t bps = 0;
    EXPECT_TRUE(controller_.AvailableBandwidth(&bps));
    return bps;
  }
  // One receiver report for SSRC 1 with `packets` more packets at `fraction_lost`.
  void Report(uint32_t packets, uint8_t fraction_lost, int64_t rtt_ms = 50) {
    seq_ += packets;
    RTCPReportBlock block;
    block.source_ssrc = 1;
    block.fraction_lost = fraction_lost;
    block.extended_highest_sequence_number = seq_;
    controller_.OnReceivedRtcpReceiverReport({block}, rtt_ms, clock_.TimeInMilliseconds());
  }
  // Steps match the 25 ms process interval; a length that is no multiple of 25 is rounded up.
  void RunMs(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 25) {
      clock_.AdvanceTimeMilliseconds(25);
      controller_.Process();
    }
  }

  // The log and the controller keep pointers to the clock, so it must be declared before them and
  // destroyed after them.
  mrtc::SimulatedClock clock_;
  LossBasedUpdates event_log_;
  BitrateControllerImpl controller_;
  uint32_t seq_ = 1000;
};

TEST_F(BitrateControllerTest, BeforeReportsProcessOnlyCaps) {
  RunMs(1000);
  EXPECT_EQ(Estimate(), 300000u);
  DelayBasedBweResult result;
  result.updated = true;
  result.target_bitrate_bps = 200000;
  controller_.OnDelayBasedBweResult(result);
  EXPECT_EQ(Estimate(), 200000u);
}

TEST_F(BitrateControllerTest, DelayBasedValueTakenInTheStartPhase) {
  DelayBasedBweResult result;
  result.updated = true;
  result.target_bitrate_bps = 900000;
  controller_.OnDelayBasedBweResult(result);
  // The result alone can only lower the rate. The tick raises it to 900000, because no report has
  // come yet and the loss is 0.
  RunMs(25);
  EXPECT_EQ(Estimate(), 900000u);
}

TEST_F(BitrateControllerTest, RampsUpAndHeavyLossDoesNotCut) {
  // With the switch on, the 500000 floor would hide the 348999 expected below.
  OxuGlobalConfig::qos_config.v_stg.enable_bwe_loss_base_min_bps = false;
  Report(0, 0);  // the stream is known from here on
  Report(100, 200);
  // One update: the minimum of the last second plus max(20 kbit/s, 16 %) plus 1 kbit/s.
  const uint32_t after_report = Estimate();
  EXPECT_EQ(after_report, static_cast<uint32_t>(300000 + 47999 + 0.5) + 1000);
  // The 300000 entry is still younger than a second, so the same step is computed again instead of
  // a second one on top.
  RunMs(25);
  EXPECT_GT(Estimate(), after_report - 1);
  for (int i = 0; i < 20; ++i) {
    Report(100, 255);
    RunMs(100);
  }
  EXPECT_GT(Estimate(), 300000u);
}

TEST_F(BitrateControllerTest, LossBasedFloorComesBeforeTheDelayCap) {
  OxuGlobalConfig::qos_config.v_stg.enable_bwe_loss_base_min_bps = true;
  Report(0, 0);
  Report(100, 0);
  RunMs(2100);
  EXPECT_GE(Estimate(), 500000u);
  DelayBasedBweResult result;
  result.updated = true;
  result.target_bitrate_bps = 300000;
  controller_.OnDelayBasedBweResult(result);
  // Ticks raise the rate to the 500000 floor, and the delay-based value brings it back to 300000
  // in the same update.
  RunMs(100);
  EXPECT_EQ(Estimate(), 300000u);
}

TEST_F(BitrateControllerTest, RembIsLoggedNotApplied) {
  controller_.OnReceivedEstimatedBitrate(100000);
  EXPECT_EQ(Estimate(), 300000u);
  EXPECT_EQ(controller_.GetRecentRembBitrate(), 100000u);
  clock_.AdvanceTimeMilliseconds(60001);
  EXPECT_EQ(controller_.GetRecentRembBitrate(), 0u);
}

TEST_F(BitrateControllerTest, ReportBlocksCountFromTheLastNumber) {
  uint32_t bitrate = 0;
  uint8_t loss = 0;
  int64_t rtt = 0;
  // Takes up the initial change, so that the true result below can come only from the report.
  controller_.GetNetworkParameters(&bitrate, &loss, &rtt);
  // A new SSRC contributes nothing; two blocks of one SSRC in a list count one after the other.
  RTCPReportBlock a;
  a.source_ssrc = 7;
  a.fraction_lost = 128;
  a.extended_highest_sequence_number = 100;
  RTCPReportBlock b = a;
  b.extended_highest_sequence_number = 130;
  // 130 - 100 gives 30 packets, above the 20 needed for a loss figure: 128 * 30 / 30 = 128.
  controller_.OnReceivedRtcpReceiverReport({a, b}, 80, clock_.TimeInMilliseconds());
  EXPECT_TRUE(controller_.GetNetworkParameters(&bitrate, &loss, &rtt));
  EXPECT_EQ(rtt, 80);
  EXPECT_EQ(loss, 128);
  // Backwards numbers are ignored.
  b.extended_highest_sequence_number = 10;
  // A report without progress is dropped whole, so its 500 ms round trip must not show up either.
  controller_.OnReceivedRtcpReceiverReport({b}, 500, clock_.TimeInMilliseconds());
  controller_.GetNetworkParameters(&bitrate, &loss, &rtt);
  EXPECT_EQ(rtt, 80);
}

TEST_F(BitrateControllerTest, RoundTripCapOfTheReportedValue) {
  OxuGlobalConfig::qos_config.enable_bw_alloc_adjust = 0x4;
  Report(0, 0, 2500);
  Report(0, 0, 2500);
  // 2500 ms lies between the 2000 and 3000 thresholds. The cap also needs enable_audio_bw_adpt to
  // be non-zero, which this test leaves at its default.
  EXPECT_EQ(Estimate(), 200000u);
  // Halved thresholds: 2500 ms is at least 4000 × 0.5.
  OxuGlobalConfig::qos_config.enable_bw_alloc_adjust = 0x8;
  // The cap is worked out on reading, so the new switch acts without another report.
  EXPECT_EQ(Estimate(), 50000u);
}

TEST_F(BitrateControllerTest, TheEventLogGetsEveryChangeAndAtLeastOneUpdateIn5s) {
  using Update = LossBasedUpdates::Update;
  const std::vector<Update>& updates = event_log_.updates;
  // The configured start bitrate is the first change.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].at_ms, 1000);
  EXPECT_EQ(updates[0].bitrate_bps, 300000);
  EXPECT_EQ(updates[0].fraction_loss, 0);
  // Nothing changes: the next update comes once more than 5000 ms passed.
  RunMs(5000);
  // 6000 - 1000 is exactly 5000, which is not yet more than the period.
  EXPECT_EQ(updates.size(), 1u);
  RunMs(25);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].at_ms, 6025);
  EXPECT_EQ(updates[1].bitrate_bps, 300000);
  // A new bitrate is logged at once.
  DelayBasedBweResult result;
  result.updated = true;
  result.target_bitrate_bps = 200000;
  controller_.OnDelayBasedBweResult(result);
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[2].at_ms, 6025);
  EXPECT_EQ(updates[2].bitrate_bps, 200000);
  // Packets reported but too few for a loss figure: the update carries how many are counted.
  Report(0, 0);
  Report(12, 0);
  // 12 packets stay below the batch of 20 and remain counted; the periodic update falls due at
  // 11050, within this run.
  RunMs(5100);
  ASSERT_GE(updates.size(), 4u);
  EXPECT_EQ(updates.back().bitrate_bps, 200000);
  EXPECT_EQ(updates.back().expected_packets, 12);
}

}  // namespace
}  // namespace mrtc_qos
