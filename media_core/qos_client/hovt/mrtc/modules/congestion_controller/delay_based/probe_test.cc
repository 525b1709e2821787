/*
 * Checks the probe estimator with hand-made packet feedback and the probe controller with a
 * simulated clock and a recording pacer. Estimator cases feed packets one by one and look at the
 * last result; controller cases set bitrates, feed results, move the clock and compare the
 * requested clusters and the state. Time moves just when a test advances it, so the limits can be
 * tested to the millisecond. Several tests clear the recorded clusters after the setup so that the
 * comparison sees later probes alone.
 */
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/probe_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/probe_controller.h"

namespace mrtc_qos {
namespace {

// 5 probes and 5000 bytes are asked for, so at the default 1000 bytes the fourth packet of a
// cluster reaches both 80 % limits.
PacketFeedback Probe(int cluster, int64_t send_ms, int64_t arrival_ms, size_t size = 1000) {
  PacketFeedback p;
  p.send_time_ms = send_ms;
  p.arrival_time_ms = arrival_ms;
  p.payload_size = size;
  p.pacing_info = PacingInfo(800000, cluster, 5, 5000);
  return p;
}

TEST(ProbeBitrateEstimatorTest, ClusterTable) {
  struct Case {
    const char* name;
    std::vector<int64_t> send_ms;
    std::vector<int64_t> arrival_ms;
    int expected;
  };
  // A case with five packets is measured twice, after the fourth and the fifth, and the last
  // result counts. In the saturated case the fourth gives about 616216 (24000 bits in 37 ms, times
  // 0.95) and the fifth 608000 (32000 bits in 50 ms, times 0.95).
  const Case cases[] = {
      // 4 x 8000 bits over 40 ms each way.
      {"equal rates", {0, 10, 20, 30, 40}, {100, 110, 120, 130, 140}, 800000},
      // Received at 0.8 of the send rate: the link is saturated, 0.95 x the receive rate.
      {"saturated", {0, 10, 20, 30, 40}, {100, 112, 125, 137, 150}, 608000},  // within 1 bps
      // Received at 2.5 x the send rate: refused.
      {"ratio too high", {0, 10, 20, 30, 40}, {100, 104, 108, 112, 116}, -1},
      // Sent all at once: no send interval.
      {"no send interval", {0, 0, 0, 0, 0}, {100, 110, 120, 130, 140}, -1},
      // Spread over more than a second.
      {"too long", {0, 400, 800, 1201}, {100, 500, 900, 1301}, -1},
      // 3 of 5 probes are fewer than 80 %.
      {"too few", {0, 10, 20}, {100, 110, 120}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeBitrateEstimator estimator;
    int result = -1;
    for (size_t i = 0; i < c.send_ms.size(); ++i) {
      result = estimator.HandleProbeAndEstimateBitrate(Probe(7, c.send_ms[i], c.arrival_ms[i]));
    }
    // The tolerance of 1 absorbs float rounding and the truncating cast to int.
    EXPECT_NEAR(result, c.expected, 1);
    const std::optional<int> fetched = estimator.FetchAndResetLastEstimatedBitrateBps();
    // A refused case must not have stored an estimate at an earlier packet either.
    EXPECT_EQ(fetched.value_or(-1), result);
    EXPECT_FALSE(estimator.FetchAndResetLastEstimatedBitrateBps());
  }
}

TEST(ProbeBitrateEstimatorTest, ClustersAreKeptApartAndForgottenAfterASecond) {
  ProbeBitrateEstimator estimator;
  for (int i = 0; i < 3; ++i)
    estimator.HandleProbeAndEstimateBitrate(Probe(1, 10 * i, 100 + 10 * i));
  // Another cluster in between does not complete the first.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(estimator.HandleProbeAndEstimateBitrate(Probe(2, 50 + 5 * i, 150 + 5 * i)), -1);
  }
  // The fourth probe of cluster 1: 24000 bits over 30 ms both ways. The three earlier probes still
  // count because the last of them arrived 10 ms before, well inside the second kept.
  EXPECT_EQ(estimator.HandleProbeAndEstimateBitrate(Probe(1, 30, 130)), 800000);
  // Cluster 2's last arrival is more than 1000 ms old: its aggregate was dropped, so two more
  // probes are not enough.
  EXPECT_EQ(estimator.HandleProbeAndEstimateBitrate(Probe(2, 1500, 1500)), -1);
  EXPECT_EQ(estimator.HandleProbeAndEstimateBitrate(Probe(2, 1505, 1505)), -1);
}

// Records the requested bitrates in order and lets a test set the start of the application-limited
// region directly.
class FakePacer : public ProbePacer {
 public:
  void CreateProbeCluster(int bitrate_bps) override { clusters.push_back(bitrate_bps); }
  std::optional<int64_t> GetApplicationLimitedRegionStartTime() const override { return alr_start; }
  std::vector<int> clusters;
  std::optional<int64_t> alr_start;
};

class ProbeControllerTest : public ::testing::Test {
 protected:
  // The clock and pacer are declared before the controller, which keeps pointers to both and reads
  // the clock while it is constructed.
  mrtc::SimulatedClock clock_{1000000000};
  FakePacer pacer_;
  ProbeController controller_{&pacer_, &clock_};
};

TEST_F(ProbeControllerTest, ExponentialProbesCappedAtTheMaximumEndProbing) {
  controller_.SetBitrates(100000, 300000, 1000000);
  EXPECT_EQ(pacer_.clusters, (std::vector<int>{900000, 1000000}));
  EXPECT_EQ(controller_.state(), ProbeController::State::kProbingComplete);
}

TEST_F(ProbeControllerTest, ProbesFurtherWhileResultsRiseThenTimesOut) {
  controller_.SetBitrates(100000, 300000, 5000000);
  EXPECT_EQ(pacer_.clusters, (std::vector<int>{900000, 1800000}));
  EXPECT_EQ(controller_.state(), ProbeController::State::kWaitingForProbingResult);
  // Above 70 % of the last probe (1260000): probe at twice the result.
  controller_.SetEstimatedBitrate(1300000);
  EXPECT_EQ(pacer_.clusters.back(), 2600000);
  // 70 % of 2600000 is 1820000: not reached.
  controller_.SetEstimatedBitrate(1800000);
  EXPECT_EQ(pacer_.clusters.size(), 3u);
  // The wait counts from the probe at 2600000, the last one sent. At 1000 ms it still holds, at
  // 1001 it is over.
  clock_.AdvanceTimeMilliseconds(1000);
  controller_.Process();
  EXPECT_EQ(controller_.state(), ProbeController::State::kWaitingForProbingResult);
  clock_.AdvanceTimeMilliseconds(1);
  controller_.Process();
  EXPECT_EQ(controller_.state(), ProbeController::State::kProbingComplete);
}

TEST_F(ProbeControllerTest, NoProbingWhileTheNetworkIsDown) {
  // The controller starts with the network up, so it has to be told of the outage before the
  // bitrates come.
  controller_.OnNetworkStateChanged(NetworkState::kNetworkDown);
  controller_.SetBitrates(100000, 300000, 1000000);
  EXPECT_TRUE(pacer_.clusters.empty());
  controller_.OnNetworkStateChanged(NetworkState::kNetworkUp);
  EXPECT_EQ(pacer_.clusters, (std::vector<int>{900000, 1000000}));
}

TEST_F(ProbeControllerTest, RaisedMaximumMidCallIsProbedOnce) {
  controller_.SetBitrates(100000, 300000, 1000000);
  controller_.SetEstimatedBitrate(800000);
  pacer_.clusters.clear();
  // A start bitrate of 0 keeps the estimate at 800000, below the new maximum, and the maximum
  // rises from 1000000: both conditions for the probe.
  controller_.SetBitrates(100000, 0, 2000000);
  EXPECT_EQ(pacer_.clusters, std::vector<int>{2000000});
  EXPECT_EQ(controller_.state(), ProbeController::State::kProbingComplete);
  // The same maximum again is no raise.
  controller_.SetBitrates(100000, 0, 2000000);
  EXPECT_EQ(pacer_.clusters.size(), 1u);
}

TEST_F(ProbeControllerTest, BigDropWhileApplicationLimitedProbesBackOncePerFiveSeconds) {
  controller_.SetBitrates(100000, 300000, 1000000);
  controller_.SetEstimatedBitrate(900000);
  pacer_.clusters.clear();
  pacer_.alr_start = clock_.TimeInMilliseconds();
  // Within 5000 ms of the reset: no drop probing yet.
  controller_.SetEstimatedBitrate(500000);
  EXPECT_TRUE(pacer_.clusters.empty());
  // Puts the estimate back, since a drop is measured against the value set last.
  controller_.SetEstimatedBitrate(900000);
  clock_.AdvanceTimeMilliseconds(5001);
  // 600000 is not below 2/3 of 900000.
  controller_.SetEstimatedBitrate(600000);
  EXPECT_TRUE(pacer_.clusters.empty());
  controller_.SetEstimatedBitrate(900000);
  controller_.SetEstimatedBitrate(599999);
  EXPECT_EQ(pacer_.clusters, std::vector<int>{900000});
  controller_.SetEstimatedBitrate(900000);
  // Also a drop below 600000, but no time has passed since the drop probe before it.
  controller_.SetEstimatedBitrate(500000);
  EXPECT_EQ(pacer_.clusters.size(), 1u);
  // Not application-limited: no drop probing.
  pacer_.alr_start.reset();
  clock_.AdvanceTimeMilliseconds(6000);
  controller_.SetEstimatedBitrate(900000);
  controller_.SetEstimatedBitrate(100000);
  EXPECT_EQ(pacer_.clusters.size(), 1u);
}

TEST_F(ProbeControllerTest, ProbeAtWaitsForAnOutstandingProbeAndProbesFurther) {
  controller_.SetBitrates(100000, 300000, 5000000);
  ASSERT_EQ(controller_.state(), ProbeController::State::kWaitingForProbingResult);
  pacer_.clusters.clear();
  controller_.ProbeAt(1000000);
  EXPECT_TRUE(pacer_.clusters.empty());
  clock_.AdvanceTimeMilliseconds(1001);
  controller_.Process();
  ASSERT_EQ(controller_.state(), ProbeController::State::kProbingComplete);
  controller_.SetEstimatedBitrate(500000);
  controller_.ProbeAt(0);
  EXPECT_TRUE(pacer_.clusters.empty());
  controller_.ProbeAt(1000000);
  EXPECT_EQ(pacer_.clusters, std::vector<int>{1000000});
  // The link took it: on at twice the result, as after the first probes.
  controller_.SetEstimatedBitrate(900000);
  EXPECT_EQ(pacer_.clusters, (std::vector<int>{1000000, 1800000}));
  // Capped at the maximum like every probe.
  clock_.AdvanceTimeMilliseconds(1001);
  controller_.Process();
  controller_.ProbeAt(9000000);
  EXPECT_EQ(pacer_.clusters.back(), 5000000);
}

TEST_F(ProbeControllerTest, PeriodicProbingWhileApplicationLimited) {
  controller_.EnablePeriodicAlrProbing(true);
  controller_.SetBitrates(100000, 300000, 1000000);
  controller_.SetEstimatedBitrate(400000);
  pacer_.clusters.clear();
  // The region begins 1000 ms after the probes of the setup, so the 5000 ms run from there:
  // nothing at 5999, and at 6000 a probe at twice 400000.
  pacer_.alr_start = clock_.TimeInMilliseconds() + 1000;
  clock_.AdvanceTimeMilliseconds(5999);
  controller_.Process();
  EXPECT_TRUE(pacer_.clusters.empty());
  clock_.AdvanceTimeMilliseconds(1);
  controller_.Process();
  EXPECT_EQ(pacer_.clusters, std::vector<int>{800000});
  controller_.EnablePeriodicAlrProbing(false);
}

}  // namespace
}  // namespace mrtc_qos
