#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/aimd_rate_control.h"

#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

// Puts the switches the controller reads back to their load-time values after each test.
class AimdRateControlTest : public ::testing::Test {
 protected:
  ~AimdRateControlTest() override {
    auto& c = OxuGlobalConfig::qos_config;
    c.enable_audio_bw_adpt = 1;
    c.v_stg.enable_padding_opt = true;
    c.v_stg.disable_fast_bwe = false;
  }

  static RateControlInput Input(BandwidthUsage state, std::optional<uint32_t> incoming,
                                float exceed = 1.0f) {
    return RateControlInput(state, incoming, incoming, 0, 0, exceed, false);
  }
};

TEST_F(AimdRateControlTest, BeforeInitialisationOnlyOveruseMovesTheRate) {
  AimdRateControl aimd;
  EXPECT_EQ(aimd.Update(Input(kBwNormal, 500000), 0), 30000000u);
  EXPECT_EQ(aimd.Update(Input(kBwUnderusing, 500000), 100), 30000000u);
  EXPECT_FALSE(aimd.ValidEstimate());
  EXPECT_EQ(aimd.Update(Input(kBwOverusing, 500000), 200), 450000u);
  EXPECT_TRUE(aimd.ValidEstimate());
}

TEST_F(AimdRateControlTest, FiveSecondsOfIncomingRateInitialise) {
  AimdRateControl aimd;
  aimd.Update(Input(kBwNormal, 500000), 1000);
  aimd.Update(Input(kBwNormal, 500000), 6000);
  EXPECT_FALSE(aimd.ValidEstimate());
  aimd.Update(Input(kBwNormal, 500000), 6001);
  EXPECT_TRUE(aimd.ValidEstimate());
  // Initialised at the incoming rate, then the first increase step of that update.
  EXPECT_GE(aimd.LatestEstimate(), 500000u);
  EXPECT_LE(aimd.LatestEstimate(), 502000u);
}

TEST_F(AimdRateControlTest, DecreaseDepthFollowsTheQueueingDelay) {
  struct Case {
    int q_delay;
    uint32_t incoming;
    uint32_t expected;
  };
  const Case cases[] = {
      {100, 400000, 360000},  // beta 0.9
      // 1 - 0.85f is 0.14999998 in single precision: the cut truncates to 59999.
      {200, 400000, 360000},
      {201, 400000, 340001},
      {500, 400000, 340001},
      {501, 400000, 300000},  // 0.75
      {-5, 400000, 360000},
      {100, 15000, 13500},
      // 11000 - 1100 is not above the 10000 floor plus the cut: the floor.
      {100, 11000, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q_delay);
    SCOPED_TRACE(c.incoming);
    AimdRateControl aimd;
    aimd.SetStartBitrate(1000000);
    aimd.SetQueueDelay(c.q_delay);
    EXPECT_EQ(aimd.Update(Input(kBwOverusing, c.incoming), 1000), c.expected);
    EXPECT_EQ(aimd.state(), kRcHold);
    EXPECT_EQ(aimd.region(), kRcNearMax);
  }
}

TEST_F(AimdRateControlTest, DecreaseAboveTheCurrentRateKeepsTheCurrentRate) {
  AimdRateControl aimd;
  aimd.SetStartBitrate(300000);
  // 0.9 x 1 Mbit/s is above 300 kbit/s; with the capacity unknown the rate stays.
  EXPECT_EQ(aimd.Update(Input(kBwOverusing, 1000000), 1000), 300000u);
  // An incoming rate above the estimate is no cut to remember.
  EXPECT_EQ(aimd.GetExpectedBandwidthPeriodMs(), 3000);
}

TEST_F(AimdRateControlTest, ExpectedPeriodIsTheTimeToWinBackTheLastCut) {
  AimdRateControl aimd;
  aimd.SetStartBitrate(400000);
  EXPECT_EQ(aimd.GetExpectedBandwidthPeriodMs(), 3000);
  ASSERT_EQ(aimd.Update(Input(kBwOverusing, 380000), 1000), 342000u);
  // Cut 58000 bps; near the maximum at 342 kbit/s with the 200 ms default RTT the increase is
  // 2 packets of 5700 bits per 600 ms: 9500 bps.
  EXPECT_EQ(aimd.GetExpectedBandwidthPeriodMs(), 58000 * 1000 / 9500);
  // Long and short periods are held to 2-50 s.
  AimdRateControl deep;
  deep.SetStartBitrate(1000000);
  deep.Update(Input(kBwOverusing, 400000), 1000);
  EXPECT_EQ(deep.GetExpectedBandwidthPeriodMs(), 50000);
  // A 10001 bps cut at 90 kbit/s with a 10 ms RTT is won back in 733 ms.
  AimdRateControl shallow;
  shallow.SetRtt(10);
  shallow.SetStartBitrate(100001);
  ASSERT_EQ(shallow.Update(Input(kBwOverusing, 100000), 1000), 90000u);
  EXPECT_EQ(shallow.GetExpectedBandwidthPeriodMs(), 2000);
}

TEST_F(AimdRateControlTest, PaddingOptimisationHoldsBackOneOveruse) {
  OxuGlobalConfig::qos_config.v_stg.enable_padding_opt = true;
  AimdRateControl aimd;
  aimd.SetStartBitrate(1000000);
  aimd.Update(Input(kBwUnderusing, 800000, 0.3f), 0);  // starts the padding-opt clock
  // 3 s later, under-filled (exceed 0.3) and the incoming rate below the estimate: held back.
  EXPECT_EQ(aimd.Update(Input(kBwOverusing, 800000, 0.3f), 3000), 1000000u);
  EXPECT_TRUE(aimd.PaddingOptSkippedDecrease());
  EXPECT_EQ(aimd.state(), kRcHold);
  // The next over-use cuts.
  EXPECT_EQ(aimd.Update(Input(kBwOverusing, 800000, 0.3f), 3100), 720000u);
  EXPECT_FALSE(aimd.PaddingOptSkippedDecrease());
  // Less than 2001 ms after the held one: cut again, no hold.
  EXPECT_EQ(aimd.Update(Input(kBwOverusing, 700000, 0.3f), 5000), 630000u);
  // 2001 ms after the held one: held again.
  EXPECT_EQ(aimd.Update(Input(kBwOverusing, 600000, 0.3f), 5001), 630000u);
  EXPECT_TRUE(aimd.PaddingOptSkippedDecrease());
}

TEST_F(AimdRateControlTest, PaddingOptimisationNeedsTheSwitchAndAnUnderfilledSender) {
  struct Case {
    bool enabled;
    float exceed;
    uint32_t incoming;
  };
  const Case cases[] = {{false, 0.3f, 800000}, {true, 0.5f, 800000}, {true, 0.3f, 1000001}};
  for (const Case& c : cases) {
    OxuGlobalConfig::qos_config.v_stg.enable_padding_opt = c.enabled;
    AimdRateControl aimd;
    aimd.SetStartBitrate(1000000);
    aimd.Update(Input(kBwUnderusing, c.incoming, c.exceed), 0);
    EXPECT_LT(aimd.Update(Input(kBwOverusing, c.incoming, c.exceed), 3000), 1000000u)
        << c.enabled << " " << c.exceed << " " << c.incoming;
    EXPECT_FALSE(aimd.PaddingOptSkippedDecrease());
  }
}

TEST_F(AimdRateControlTest, IncreaseCoefficientFollowsQueueDelayWhenAllowed) {
  struct Case {
    int64_t rtt;
    int q_delay;
    double threshold;
    int audio_bw_adpt;
    bool disable_fast_bwe;
    double coeff;
  };
  const Case cases[] = {
      {200, 0, 6.0, 1, false, 3.0},  {200, 100, 6.0, 1, false, 1.0}, {200, 50, 6.0, 1, false, 1.5},
      {200, 25, 6.0, 1, false, 2.0}, {200, 500, 6.0, 1, false, 1.0},  // 0.27 raised to 1
      {249, 0, 6.0, 1, false, 3.0},  {250, 0, 6.0, 1, false, 1.0},   {200, 0, 10.0, 1, false, 1.0},
      {200, 0, 6.0, 0, false, 1.0},  {200, 0, 6.0, 1, true, 1.0},
  };
  for (const Case& c : cases) {
    OxuGlobalConfig::qos_config.enable_audio_bw_adpt = c.audio_bw_adpt;
    OxuGlobalConfig::qos_config.v_stg.disable_fast_bwe = c.disable_fast_bwe;
    AimdRateControl aimd;
    aimd.SetStartBitrate(300000);
    aimd.SetRtt(c.rtt);
    aimd.SetQueueDelay(c.q_delay);
    aimd.SetDetectorThreshold(c.threshold);
    aimd.Update(Input(kBwNormal, std::nullopt), 0);
    EXPECT_NEAR(aimd.bw_up_coeff(), c.coeff, 1e-6)
        << "rtt " << c.rtt << " q " << c.q_delay << " thr " << c.threshold;
  }
}

TEST_F(AimdRateControlTest, MultiplicativeIncreaseWithAndWithoutTheCoefficient) {
  for (int adapt : {1, 0}) {
    SCOPED_TRACE(adapt);
    OxuGlobalConfig::qos_config.enable_audio_bw_adpt = adapt;
    AimdRateControl aimd;
    aimd.SetStartBitrate(300000);
    // First step after hold: no time has passed, so both increases are the 1000 bps minimum.
    EXPECT_EQ(aimd.Update(Input(kBwNormal, std::nullopt), 0), 301000u);
    EXPECT_FALSE(aimd.IsNeedUpdateForce());
    // One second later: plain 8 % gives 301000 + 24080; the coefficient 3 gives 24 % of that
    // result on top of 301000 (301000 + 78019), which wins when audio bandwidth adaptation is on.
    EXPECT_EQ(aimd.Update(Input(kBwNormal, std::nullopt), 1000), adapt ? 379019u : 325080u);
    EXPECT_EQ(aimd.IsNeedUpdateForce(), adapt == 1);
    EXPECT_EQ(aimd.region(), kRcMaxUnknown);
  }
}

TEST_F(AimdRateControlTest, IncreaseIsHeldNearTheIncomingRate) {
  // 1 Mbit/s estimate, 300 kbit/s arriving: neither increase may pass its clamp, so the
  // estimate stays where it is (it is never lowered by the clamp).
  AimdRateControl aimd;
  aimd.SetStartBitrate(1000000);
  aimd.Update(Input(kBwNormal, 300000), 0);
  EXPECT_EQ(aimd.Update(Input(kBwNormal, 300000), 1000), 1000000u);
  // From 500 kbit/s with 300 kbit/s arriving: the coefficient path is held to the current rate
  // (its bound 1.24 x 300k + 10k is below it), the plain path (bound 2.2 x 300k + 10k) goes on:
  // 501000, then 8 % more.
  AimdRateControl low;
  low.SetStartBitrate(500000);
  EXPECT_EQ(low.Update(Input(kBwNormal, 300000), 0), 501000u);
  EXPECT_EQ(low.Update(Input(kBwNormal, 300000), 1000), 501000u + 40080u);
}

TEST_F(AimdRateControlTest, AdditiveIncreaseNearTheMaximum) {
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
  AimdRateControl aimd;
  aimd.SetStartBitrate(1000000);
  aimd.Update(Input(kBwOverusing, 900000), 0);  // 810000, near max
  ASSERT_EQ(aimd.LatestEstimate(), 810000u);
  aimd.Update(Input(kBwNormal, 810000), 100);  // hold -> increase, no time passed
  ASSERT_EQ(aimd.LatestEstimate(), 810000u);
  // 810 kbit/s: 27000 bits per frame in 3 packets of 9000 bits, over 600 ms: 15000 bps, so
  // 500 ms add 7500 bps.
  EXPECT_EQ(aimd.Update(Input(kBwNormal, 810000), 600), 817500u);
  EXPECT_EQ(aimd.region(), kRcNearMax);
}

// With the ceiling on, an over-use leaves 0.9 of the incoming rate as the highest the increase
// may go: it holds there (and says since when) until a probe moves the ceiling; without it the
// additive increase runs on.
TEST_F(AimdRateControlTest, CapacityCeilingHoldsTheIncreaseUntilAProbeMovesIt) {
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
  AimdRateControl plain;
  AimdRateControl capped;
  capped.EnableCapacityCeiling();
  for (AimdRateControl* aimd : {&plain, &capped}) {
    aimd->SetStartBitrate(1000000);
    aimd->Update(Input(kBwOverusing, 900000), 0);
    aimd->Update(Input(kBwNormal, 810000), 100);
  }
  EXPECT_EQ(plain.capacity_ceiling_bps(), 0u);
  EXPECT_EQ(capped.capacity_ceiling_bps(), 810000u);
  EXPECT_EQ(plain.Update(Input(kBwNormal, 810000), 600), 817500u);
  EXPECT_EQ(capped.Update(Input(kBwNormal, 810000), 600), 810000u);
  EXPECT_EQ(capped.held_at_ceiling_since_ms(), 600);
  EXPECT_GT(plain.Update(Input(kBwNormal, 810000), 5000), 840000u);
  EXPECT_EQ(capped.Update(Input(kBwNormal, 810000), 5000), 810000u);
  EXPECT_EQ(capped.held_at_ceiling_since_ms(), 600);

  // A probe found more: the increase goes on from where it was, up to the new ceiling.
  capped.SetCapacityCeiling(830000);
  EXPECT_EQ(capped.held_at_ceiling_since_ms(), -1);
  EXPECT_EQ(capped.Update(Input(kBwNormal, 810000), 5600), 819000u);
  EXPECT_EQ(capped.held_at_ceiling_since_ms(), -1);
  EXPECT_EQ(capped.Update(Input(kBwNormal, 810000), 8000), 830000u);
  EXPECT_EQ(capped.held_at_ceiling_since_ms(), 8000);

  // A later over-use measures the link again, lower.
  EXPECT_EQ(capped.Update(Input(kBwOverusing, 500000), 9000), 450000u);
  EXPECT_EQ(capped.capacity_ceiling_bps(), 450000u);
  EXPECT_EQ(capped.held_at_ceiling_since_ms(), -1);
}

TEST_F(AimdRateControlTest, TimeToReduceFurtherUsesTheRoundTripWithin30To200Ms) {
  struct Case {
    int64_t rtt;
    int64_t interval;
  };
  for (const Case& c : {Case{10, 30}, Case{100, 100}, Case{500, 200}}) {
    AimdRateControl aimd;
    aimd.SetRtt(c.rtt);
    aimd.SetEstimate(500000, 1000);
    EXPECT_FALSE(aimd.TimeToReduceFurther(1000 + c.interval - 1, 500000)) << c.rtt;
    EXPECT_TRUE(aimd.TimeToReduceFurther(1000 + c.interval, 500000)) << c.rtt;
    // A rate that fell below half the estimate may be cut at once.
    EXPECT_TRUE(aimd.TimeToReduceFurther(1001, 249999)) << c.rtt;
    EXPECT_FALSE(aimd.TimeToReduceFurther(1001, 250000)) << c.rtt;
  }
}

TEST_F(AimdRateControlTest, FeedbackIntervalAndMinimumBitrate) {
  AimdRateControl aimd;
  aimd.SetStartBitrate(30000);
  EXPECT_EQ(aimd.GetFeedbackInterval(), 427);  // 640000 / 1500
  aimd.SetStartBitrate(1000000);
  EXPECT_EQ(aimd.GetFeedbackInterval(), 200);
  aimd.SetStartBitrate(5000);
  EXPECT_EQ(aimd.GetFeedbackInterval(), 1000);
  // The minimum raises the current rate and bounds SetEstimate.
  aimd.SetMinBitrate(50000);
  EXPECT_EQ(aimd.LatestEstimate(), 50000u);
  aimd.SetEstimate(20000, 0);
  EXPECT_EQ(aimd.LatestEstimate(), 50000u);
}

}  // namespace
}  // namespace mrtc_qos
